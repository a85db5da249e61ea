/*
 * Checks how a SettingsSnapshot is written as JSON and read back, down to the member names and the
 * form of the values. A field is either present or absent: an absent one writes no member, and a
 * missing or null member reads back as absent. Encoding tests start from fullSnapshot, which
 * builds a new snapshot on each call, while decoding tests start mostly from JSON text written by
 * hand. Failures are tested as all or nothing: one bad value anywhere makes the whole conversion
 * throw, with a message that starts with the name of the top-level member. The tests keep no state
 * between them and can run in any order.
 */
#include "engine/Identifiers.h"
#include "engine/settings/SettingsSnapshot.h"
#include "sonacore/JsonCoding.h"
#include "tests/NonFinite.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <set>
#include <string>

using namespace tonvista;
using sonacore::DecodeError;
using sonacore::EncodeError;
using sonacore::Json;
using sonacore::RGBAColor;

namespace {

// Both identifiers are kept in upper case because ValueForms compares the written JSON with these
// very strings. The decoding test lowers them itself where it wants the other case.
constexpr const char* channelA = "0F8E6A2C-1B3D-4E5F-A6B7-C8D9E0F1A2B3";
constexpr const char* channelB = "9C41D7E2-55AA-4B0C-8D1E-2F3A4B5C6D7E";
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
using tonvista::testvalues::inf;

// For text known to be a valid identifier only, as the result of parseUUID is dereferenced without
// a test.
QUuid uuidOf(const char* text)
{
    return *parseUUID(text);
}

// sys_days counts from midnight UTC, so adding nine hours gives 09:00 UTC whatever the time zone
// of the machine. The time is a whole second, so the text form, which stops at seconds, loses
// nothing in the round trip.
std::chrono::system_clock::time_point march1st0900()
{
    using namespace std::chrono;
    return sys_days{year{2026} / 3 / 1} + hours{9};
}

// The profile always carries a reference calibration. The encoding test relies on that when it
// reaches through the reference to spoil offsetDB.
sonacore::CalibrationProfile calibrated(const char* name, double offsetDB)
{
    return {
        name, std::nullopt, sonacore::ReferenceCalibration(offsetDB, "usb-mic", "USB Mic", march1st0900(), 24.0), 94.0};
}

// Every one of the 58 fields present, none at its usual default, so that a field dropped or
// swapped by the coding shows.
SettingsSnapshot fullSnapshot()
{
    using namespace sonacore;
    // A new snapshot field has to be given a value here and its key added to the list in
    // KeysAreTheFieldNames. If it is left out here, it stays absent on both sides of the round
    // trip and no test notices that its coding is missing. Several values, such as channel index
    // 3, 900 seconds and the name "House", are repeated as literals in ValueForms and have to
    // change together with it.
    SettingsSnapshot s;
    s.audioInput = SettingsSnapshot::AudioInput{"alsa_input.usb-mic", 3};
    s.calibration = calibrated("Main mic", 112.25);
    s.mainInputIsDigital = false;
    s.mainInputIsStereo = true;
    s.mainInputRightChannelIndex = 4;
    s.mainInputMeasuresLoudness = true;

    ChannelConfig first;
    first.id = uuidOf(channelA);
    first.name = "Stage left";
    first.deviceUID = "tonvista.system-output";
    first.channelIndex = 1;
    first.color = {1.0, 0.45, 0.75, 1.0};
    first.isDigital = false;
    first.calibration = calibrated("Stage mic", 101.5);
    first.ringOutEnabled = true;
    // The display settings are optional, so they need a value before metricMode can be written
    // through the arrow on the next line.
    first.display = ChannelDisplaySettings{};
    first.display->metricMode = MetricMode::leq;
    // The second channel sets just an identifier and a name, so the list holds a sparse entry
    // beside a well-filled one. ValueForms and the encoding test address the two by position.
    ChannelConfig second;
    second.id = uuidOf(channelB);
    second.name = "Desk";
    s.channels = std::vector{first, second};

    // Settings in mainDisplay are set through a pointer to member, which marks that one setting as
    // present. In JSON they sit at the top level beside the snapshot's own fields, some under
    // another name: octaveNormalized is written as octaveNormalizedSpectrumDisplay, and showsDBFS
    // as splReadoutShowsDBFS.
    s.mainDisplay.set<&ChannelDisplaySettings::octaveFraction>(OctaveFraction::twelfthOctave);
    s.mainDisplay.set<&ChannelDisplaySettings::viewMode>(SpectrumViewMode::line);
    s.mainDisplay.set<&ChannelDisplaySettings::octaveNormalized>(false);
    s.rtaColor = RGBAColor{0.1, 0.2, 0.3, 0.4};
    s.mainDisplay.set<&ChannelDisplaySettings::peakHoldColor>(RGBAColor{0.9, 0.8, 0.7, 0.6});
    s.mainDisplay.set<&ChannelDisplaySettings::showsPeakHold>(false);
    s.rtaTimeWeighting = TimeWeighting::slow;
    // This setting is optional twice over: the outer level says whether the snapshot holds the
    // setting, the inner one whether a curve is chosen. The value is therefore passed as an
    // explicit optional string.
    s.mainDisplay.set<&ChannelDisplaySettings::targetCurveName>(std::optional<std::string>("House"));
    s.mainDisplay.set<&ChannelDisplaySettings::targetCurveReferenceDB>(79.5);
    s.mainDisplay.set<&ChannelDisplaySettings::targetCurveReferenceDBFS>(-18.25);
    s.mainDisplay.set<&ChannelDisplaySettings::metricMode>(MetricMode::peak);
    s.mainDisplay.set<&ChannelDisplaySettings::splWeighting>(Weighting::c);
    s.mainDisplay.set<&ChannelDisplaySettings::splTimeWeighting>(TimeWeighting::infinite);
    s.mainDisplay.set<&ChannelDisplaySettings::peakWeighting>(Weighting::z);
    s.leqWeighting = Weighting::a;
    s.leqIntegrationSeconds = 900.0;
    s.trafficLightConfig = TrafficLightConfig("Club", {{102.0, RGBAColor::redColor()}}, RGBAColor::greenColor());
    s.trafficLightConfigDBFS = TrafficLightConfig::defaultDBFS();
    s.loudnessReadout = LoudnessMetric::shortTerm;
    s.loudnessTarget = LoudnessTarget{"Podcast", -16.0, 1.0, -1.0};
    s.loudnessColors = LoudnessColors{RGBAColor{0.5, 0.5, 0.5, 1.0}, RGBAColor::greenColor(), RGBAColor::yellowColor(),
        RGBAColor::redColor(), RGBAColor::greenColor()};
    s.spectrogramRanges = SpectrogramRanges{{40.0, 100.0}, {-90.0, -10.0}};
    s.spectrogramFloorDB = 25.0;
    s.spectrogramCeilingDB = 105.0;
    s.spectrogramTimeSpanSeconds = 20.0;
    s.spectrogramSliceHeightMultiplier = 2.0;
    // The stop with channelB's identifier comes first, and ValueForms expects it at index 0, so
    // the order of the list has to survive the coding.
    s.spectrogramColorStops = std::vector<SpectrogramColorStop>{
        {uuidOf(channelB), 0.0, {0, 0, 0, 1}}, {uuidOf(channelA), 1.0, {1, 1, 1, 1}}};
    // The first preset copies the stops set just above, so it must come after them. It also has to
    // stay first, because the encoding test spoils stop 0 of preset 0 and the "Empty" preset has
    // no stops.
    s.spectrogramColorPresets = std::vector<SpectrogramColorPreset>{{"Mono", *s.spectrogramColorStops}, {"Empty", {}}};
    s.panelLayout = PanelLayout::spectrogramOnly;
    s.panelSplitFraction = 0.35;
    s.ringOutEnabled = true;
    s.mainDisplay.set<&ChannelDisplaySettings::ringOutSensitivity>(RingOutDetector::Sensitivity::high);
    s.splMeterPlacement = ModulePlacement::separateWindow;
    s.rtaPlacement = ModulePlacement::hidden;
    s.spectrogramPlacement = ModulePlacement::mainWindow;
    s.levelHistoryPlacement = ModulePlacement::separateWindow;
    s.graphOrientation = GraphOrientation::sideBySide;
    s.graphOrder = GraphOrder::spectrogramFirst;
    s.levelHistoryPosition = LevelHistoryPosition::aboveGraphs;
    s.mainDisplay.set<&ChannelDisplaySettings::showsDBFS>(true);
    s.splReadoutShowsClock = true;
    s.splMeterShowsLevelBar = false;
    s.levelHistoryZoom = LevelHistoryZoom::last5Min;
    s.levelHistoryShowsMomentary = false;
    s.splMeterChannelID = uuidOf(channelA);
    s.rtaChannelID = UUID::main;
    s.spectrogramChannelID = uuidOf(channelB);
    s.rtaOverlayChannelIDs = std::vector{uuidOf(channelB), UUID::main};
    s.levelHistoryChannelID = SettingsSnapshot::ChannelChoice{uuidOf(channelB)};
    // An empty list is a present value: it is written as [] and must not be mistaken for an absent
    // field.
    s.levelHistoryOverlayChannelIDs = std::vector<QUuid>{};
    ChannelWindowLayout layout;
    layout.showsRTA = false;
    layout.graphOrder = GraphOrder::rtaFirst;
    layout.splitFraction = 0.7;
    // One layout has changed values and the other is default-constructed, so the map covers both
    // kinds of entry.
    s.channelWindowLayouts = std::map<QUuid, ChannelWindowLayout>{{uuidOf(channelA), layout}, {uuidOf(channelB), {}}};
    return s;
}

// The text has to be well-formed JSON, so that what is tested is the snapshot's decoding and not
// the parser.
SettingsSnapshot decodeSnapshot(const char* text)
{
    return SettingsSnapshot::fromJson(Json::parse(text));
}

} // namespace

// Going through text rather than handing the Json value straight back also covers what printing
// and reading could change, such as the digits of 0.45 or 0.35.
TEST(SettingsSnapshot, FullSnapshotRoundTripsThroughText)
{
    const SettingsSnapshot full = fullSnapshot();
    const std::string text = full.toJson().dump();
    EXPECT_EQ(SettingsSnapshot::fromJson(Json::parse(text)), full);
}

// A default-constructed snapshot has no field present. If a field started out with a value, it
// would show up here as an unwanted member.
TEST(SettingsSnapshot, EmptySnapshotIsAnEmptyObject)
{
    EXPECT_EQ(SettingsSnapshot{}.toJson(), Json::object());
    EXPECT_EQ(SettingsSnapshot{}.toJson().dump(), "{}");
    EXPECT_EQ(decodeSnapshot("{}"), SettingsSnapshot{});
}

TEST(SettingsSnapshot, KeysAreTheFieldNames)
{
    // The names are spelled out by hand instead of being taken from the code under test, so a
    // renamed key fails here. Files already written under the old name would otherwise lose that
    // setting without an error, since unknown members are ignored on reading.
    const std::set<std::string> expected{"audioInput", "calibration", "mainInputIsDigital", "mainInputIsStereo",
        "mainInputRightChannelIndex", "mainInputMeasuresLoudness", "channels", "octaveFraction", "viewMode",
        "octaveNormalizedSpectrumDisplay", "rtaColor", "rtaPeakColor", "showPeakHold", "rtaTimeWeighting",
        "targetCurveName", "targetCurveReferenceDB", "targetCurveReferenceDBFS", "metricMode", "splWeighting",
        "splTimeWeighting", "peakWeighting", "leqWeighting", "leqIntegrationSeconds", "trafficLightConfig",
        "trafficLightConfigDBFS", "loudnessReadout", "loudnessTarget", "loudnessColors", "spectrogramRanges",
        "spectrogramFloorDB", "spectrogramCeilingDB", "spectrogramTimeSpanSeconds", "spectrogramSliceHeightMultiplier",
        "spectrogramColorStops", "spectrogramColorPresets", "panelLayout", "panelSplitFraction", "ringOutEnabled",
        "ringOutSensitivity", "splMeterPlacement", "rtaPlacement", "spectrogramPlacement", "levelHistoryPlacement",
        "graphOrientation", "graphOrder", "levelHistoryPosition", "splReadoutShowsDBFS", "splReadoutShowsClock",
        "splMeterShowsLevelBar", "levelHistoryZoom", "levelHistoryShowsMomentary", "splMeterChannelID", "rtaChannelID",
        "spectrogramChannelID", "rtaOverlayChannelIDs", "levelHistoryChannelID", "levelHistoryOverlayChannelIDs",
        "channelWindowLayouts"};
    // A set swallows duplicates, so a name typed twice in place of another would leave 57 entries.
    // The count catches that before the comparison below gives a confusing result.
    ASSERT_EQ(expected.size(), 58u);

    const Json full = fullSnapshot().toJson();
    std::set<std::string> written;
    for (const auto& [key, value] : full.items()) {
        written.insert(key);
        EXPECT_FALSE(value.is_null()) << key;
    }
    // Comparing whole sets finds a key that was not written as well as one that was not expected.
    EXPECT_EQ(written, expected);

    // One member per present field, never a null for an absent one.
    SettingsSnapshot few;
    few.mainDisplay.set<&ChannelDisplaySettings::metricMode>(MetricMode::leq);
    few.mainDisplay.set<&ChannelDisplaySettings::targetCurveReferenceDB>(85.0);
    EXPECT_EQ(few.toJson(), Json::parse(R"({"metricMode": "Leq", "targetCurveReferenceDB": 85.0})"));
}

TEST(SettingsSnapshot, ValueForms)
{
    const Json json = fullSnapshot().toJson();
    // Dates inside calibrations: ISO 8601 in UTC, to the second, main input and extra channels alike.
    EXPECT_EQ(json["calibration"]["reference"]["calibratedAt"], "2026-03-01T09:00:00Z");
    EXPECT_EQ(json["channels"][0]["calibration"]["reference"]["calibratedAt"], "2026-03-01T09:00:00Z");
    // Identifiers as upper-case text, wherever they occur.
    EXPECT_EQ(json["splMeterChannelID"], channelA);
    // UUID::main is written like any other identifier, so this text is part of the stored format.
    // Changing the constant would leave existing files pointing at an identifier that no longer
    // means the main input.
    EXPECT_EQ(json["rtaChannelID"], "6A1D0000-0000-4000-8000-000000000001");
    EXPECT_EQ(json["rtaOverlayChannelIDs"],
        Json::parse(std::string("[\"") + channelB + "\", \"6A1D0000-0000-4000-8000-000000000001\"]"));
    // The choice is an object around the identifier rather than bare text, which leaves the empty
    // object free to mean that no channel is chosen.
    EXPECT_EQ(json["levelHistoryChannelID"], Json({{"id", channelB}}));
    // The map becomes an object whose keys are the identifiers as text, not an array of pairs. The
    // decoding test for bad members checks that the array form is refused.
    EXPECT_TRUE(json["channelWindowLayouts"].contains(channelA));
    EXPECT_EQ(json["channels"][1]["id"], channelB);
    EXPECT_EQ(json["spectrogramColorStops"][0]["id"], channelB);
    // Plain values and raw-value enumerations.
    EXPECT_EQ(json["audioInput"], Json::parse(R"({"deviceUID": "alsa_input.usb-mic", "channelIndex": 3})"));
    EXPECT_EQ(json["targetCurveName"], Json::parse(R"({"name": "House"})"));
    // This enumeration is stored as a number, 12 for a twelfth of an octave, while the ones below
    // are stored as text.
    EXPECT_EQ(json["octaveFraction"], 12);
    EXPECT_EQ(json["mainInputRightChannelIndex"], 4);
    EXPECT_EQ(json["leqIntegrationSeconds"], 900.0);
    EXPECT_EQ(json["rtaTimeWeighting"], "Slow");
    EXPECT_EQ(json["splWeighting"], "C");
    EXPECT_EQ(json["panelLayout"], "Spectrogram Only");
    EXPECT_EQ(json["levelHistoryZoom"], "Last 5 min");
    EXPECT_EQ(json["ringOutSensitivity"], "high");
    EXPECT_EQ(json["loudnessReadout"], "shortTerm");
    EXPECT_EQ(json["levelHistoryOverlayChannelIDs"], Json::array());

    // The choice records tell "none" (an empty object) from "unchanged" (no member).
    SettingsSnapshot choices;
    // With no device, deviceUID is left out but channelIndex is still written, even at 0, because
    // decoding refuses an audioInput without it.
    choices.audioInput = SettingsSnapshot::AudioInput{std::nullopt, 0};
    // The outer optional is set and the inner one is empty, which gives {} rather than no member
    // at all.
    choices.mainDisplay.set<&ChannelDisplaySettings::targetCurveName>(std::optional<std::string>());
    choices.levelHistoryChannelID = SettingsSnapshot::ChannelChoice{};
    EXPECT_EQ(choices.toJson(), Json::parse(R"({"audioInput": {"channelIndex": 0}, "targetCurveName": {},
                                                "levelHistoryChannelID": {}})"));
    // Reading the object back must keep the three empty choices present; if they came back as
    // absent, "none" would turn into "unchanged".
    EXPECT_EQ(SettingsSnapshot::fromJson(choices.toJson()), choices);
}

TEST(SettingsSnapshot, DecodesWhatIsThere)
{
    // Lowers an identifier for the JSON text. The checks compare with uuidOf of the upper-case
    // form, so they pass only if reading ignores case.
    const auto lower = [](const char* text) { return QString::fromLatin1(text).toLower().toStdString(); };
    struct Case {
        std::string json;
        std::function<void(const SettingsSnapshot&)> check;
    };
    const Case cases[] = {
        {R"({"targetCurveName": {}})",
            [](const SettingsSnapshot& s) {
                // The expected value is a set outer optional holding an empty one. Comparing with
                // a plain std::nullopt would instead ask whether the setting is absent.
                EXPECT_EQ(s.mainDisplay.get<&ChannelDisplaySettings::targetCurveName>(),
                    std::optional<std::optional<std::string>>(std::optional<std::string>()));
            }},
        {R"({"targetCurveName": {"name": null}})",
            [](const SettingsSnapshot& s) {
                // Inside the record, a null name counts as a missing name: the setting stays
                // present with no curve chosen. A null in place of the whole record would make the
                // setting absent.
                EXPECT_EQ(s.mainDisplay.get<&ChannelDisplaySettings::targetCurveName>(),
                    std::optional<std::optional<std::string>>(std::optional<std::string>()));
            }},
        {R"({"targetCurveName": {"name": "X-curve"}})",
            [](const SettingsSnapshot& s) {
                EXPECT_EQ(s.mainDisplay.get<&ChannelDisplaySettings::targetCurveName>(),
                    std::optional<std::optional<std::string>>(std::optional<std::string>("X-curve")));
            }},
        {R"({"levelHistoryChannelID": {}})",
            [](const SettingsSnapshot& s) { EXPECT_EQ(s.levelHistoryChannelID, SettingsSnapshot::ChannelChoice{}); }},
        {R"({"levelHistoryChannelID": {"id": ")" + lower(channelA) + R"("}})",
            [](const SettingsSnapshot& s) { EXPECT_EQ(s.levelHistoryChannelID->id, uuidOf(channelA)); }},
        {R"({"audioInput": {"channelIndex": 0}})",
            [](const SettingsSnapshot& s) {
                EXPECT_EQ(s.audioInput, (SettingsSnapshot::AudioInput{std::nullopt, 0}));
            }},
        {R"({"audioInput": {"deviceUID": "tonvista.system-output", "channelIndex": 2.0}})",
            [](const SettingsSnapshot& s) {
                // The index is written as 2.0 in the text and still accepted, since its value is
                // whole. An index with a fraction, such as 1.5, is refused in the next test.
                EXPECT_EQ(s.audioInput, (SettingsSnapshot::AudioInput{"tonvista.system-output", 2}));
            }},
        // Files written before the spectrogram ranges existed.
        {R"({"spectrogramFloorDB": 20, "spectrogramCeilingDB": 100.5})",
            [](const SettingsSnapshot& s) {
                // Comparing the whole snapshot also shows that spectrogramRanges stays absent:
                // decoding does not fill it in from the older floor and ceiling values.
                SettingsSnapshot expected;
                expected.spectrogramFloorDB = 20.0;
                expected.spectrogramCeilingDB = 100.5;
                EXPECT_EQ(s, expected);
            }},
        // A setting of a later version is ignored; null is the same as absent.
        {R"({"futureSetting": {"x": 1}, "metricMode": "Leq", "channels": null, "calibration": null})",
            [](const SettingsSnapshot& s) {
                // The null channels must come out as absent, not as an empty list, or this
                // comparison fails.
                SettingsSnapshot expected;
                expected.mainDisplay.set<&ChannelDisplaySettings::metricMode>(MetricMode::leq);
                EXPECT_EQ(s, expected);
            }},
        {R"({"rtaOverlayChannelIDs": [")" + lower(channelB)
                + R"("], "octaveFraction": 3, "spectrogramColorPresets": []})",
            [](const SettingsSnapshot& s) {
                EXPECT_EQ(s.rtaOverlayChannelIDs, std::vector{uuidOf(channelB)});
                EXPECT_EQ(s.mainDisplay.get<&ChannelDisplaySettings::octaveFraction>(),
                    sonacore::OctaveFraction::thirdOctave);
                EXPECT_EQ(s.spectrogramColorPresets, std::vector<SpectrogramColorPreset>{});
            }},
        // Nested records keep their decoding defaults.
        {R"({"channels": [{"id": ")" + std::string(channelA) + R"("}], "channelWindowLayouts": {")" + lower(channelB)
                + R"(": {}}, "loudnessColors": {}})",
            [](const SettingsSnapshot& s) {
                // An entry with just an identifier must equal a default-constructed channel given
                // that identifier, so members missing from the JSON take the defaults of the type.
                ChannelConfig channel;
                channel.id = uuidOf(channelA);
                EXPECT_EQ(s.channels, std::vector{channel});
                EXPECT_EQ(s.channelWindowLayouts, (std::map<QUuid, ChannelWindowLayout>{{uuidOf(channelB), {}}}));
                EXPECT_EQ(s.loudnessColors, LoudnessColors::defaultColors());
            }},
        {R"({"calibration": {"name": "Mic", "micCalFileReferenceSPL": 94,
             "reference": {"offsetDB": 112.25, "calibratedAt": "2026-03-01T10:00:00+01:00"}}})",
            [](const SettingsSnapshot& s) {
                // Both optionals are tested before the next line reaches through them. A failed
                // ASSERT here leaves this lambda only, and the loop goes on with the next case.
                ASSERT_TRUE(s.calibration && s.calibration->reference);
                // 10:00 at an offset of +01:00 is 09:00 UTC, so the offset has to be subtracted
                // and not just skipped.
                EXPECT_EQ(s.calibration->reference->calibratedAt, march1st0900());
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        SettingsSnapshot s;
        // The snapshot is declared outside the macro because the check below needs it. If decoding
        // throws, the assertion leaves the whole test and the later cases do not run.
        ASSERT_NO_THROW(s = SettingsSnapshot::fromJson(Json::parse(c.json)));
        c.check(s);
    }
}

TEST(SettingsSnapshot, OneBadMemberFailsTheWholeSnapshot)
{
    const std::string goodChannel = R"({"id": ")" + std::string(channelA) + R"("})";
    struct Case {
        std::string json;
        const char* member; // named at the start of the message
    };
    // The numbers aim at silent conversions: 1.5 would be cut to 1, and 4294967296 is 2 to the
    // power of 32, which becomes 0 when only the low 32 bits are kept. The identifier in braces is
    // a form that QUuid itself can read, so the refusal has to come from stricter parsing. For a
    // fault deep inside a record, the expected name is still that of the top-level member.
    const Case cases[] = {
        {R"({"metricMode": "Loud"})", "metricMode"},
        {R"({"metricMode": "leq"})", "metricMode"}, // raw values are matched exactly
        {R"({"ringOutSensitivity": "extreme"})", "ringOutSensitivity"},
        {R"({"viewMode": 1})", "viewMode"},
        {R"({"octaveFraction": 5})", "octaveFraction"},
        {R"({"showPeakHold": "yes"})", "showPeakHold"},
        {R"({"showPeakHold": 1})", "showPeakHold"},
        {R"({"mainInputRightChannelIndex": 1.5})", "mainInputRightChannelIndex"},
        {R"({"mainInputRightChannelIndex": 4294967296})", "mainInputRightChannelIndex"},
        {R"({"leqIntegrationSeconds": "60"})", "leqIntegrationSeconds"},
        {R"({"audioInput": {}})", "audioInput"},
        {R"({"audioInput": {"deviceUID": "usb-mic"}})", "audioInput"},
        {R"({"audioInput": {"channelIndex": null}})", "audioInput"},
        {R"({"audioInput": {"deviceUID": 7, "channelIndex": 0}})", "audioInput"},
        {R"({"audioInput": 0})", "audioInput"},
        {R"({"targetCurveName": "X-curve"})", "targetCurveName"},
        {R"({"targetCurveName": {"name": 3}})", "targetCurveName"},
        {R"({"levelHistoryChannelID": {"id": "main"}})", "levelHistoryChannelID"},
        {R"({"splMeterChannelID": "{0F8E6A2C-1B3D-4E5F-A6B7-C8D9E0F1A2B3}"})", "splMeterChannelID"},
        {R"({"rtaOverlayChannelIDs": ["0F8E6A2C-1B3D-4E5F-A6B7-C8D9E0F1A2B3", 1]})", "rtaOverlayChannelIDs"},
        {R"({"rtaOverlayChannelIDs": "0F8E6A2C-1B3D-4E5F-A6B7-C8D9E0F1A2B3"})", "rtaOverlayChannelIDs"},
        {R"({"rtaColor": {"red": 1, "green": 1, "blue": 1}})", "rtaColor"},
        {R"({"loudnessTarget": {"name": "EBU R128", "targetLUFS": -23}})", "loudnessTarget"},
        // A damaged channel fails the snapshot rather than quietly dropping out of a profile.
        {R"({"channels": [)" + goodChannel + R"(, {"name": "no identifier"}]})", "channels"},
        {R"({"channels": {}})", "channels"},
        {R"({"channelWindowLayouts": {"not an identifier": {}}})", "channelWindowLayouts"},
        {R"({"channelWindowLayouts": [")" + std::string(channelA) + R"(", {}]})", "channelWindowLayouts"},
        // Profile files hold dates as text, not as the settings store's seconds.
        {R"({"calibration": {"name": "Mic", "micCalFileReferenceSPL": 94,
             "reference": {"offsetDB": 112.25, "calibratedAt": 794048400}}})",
            "calibration"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            (void)SettingsSnapshot::fromJson(Json::parse(c.json));
            // Reached only if nothing was thrown. The failure is not fatal, so the remaining cases
            // still run.
            ADD_FAILURE() << "decoded";
        } catch (const DecodeError& error) {
            // Searching backwards from position 0 can match only at the very start, so the result
            // is 0 if the message begins with the member name and npos otherwise.
            EXPECT_EQ(std::string(error.what()).rfind(c.member, 0), 0u) << error.what();
        }
    }
    // A JSON value built in memory can hold what no text can.
    EXPECT_THROW(SettingsSnapshot::fromJson(Json{{"leqIntegrationSeconds", inf}}), DecodeError);
    EXPECT_THROW(SettingsSnapshot::fromJson(Json{{"panelSplitFraction", notANumber}}), DecodeError);
    // The top level must be an object. Null is refused here, although a null member inside the
    // object counts as absent.
    for (const char* notAnObject : {"null", "[]", "\"settings\"", "58"})
        EXPECT_THROW(decodeSnapshot(notAnObject), DecodeError) << notAnObject;
}

// Encoding has to throw rather than write null for such a number, because null reads back as an
// absent setting and the value would vanish without an error.
TEST(SettingsSnapshot, NumbersThatJsonCannotHoldFailTheEncoding)
{
    struct Case {
        const char* member;
        // Receives a full snapshot and changes one number in it. The cases reach through optionals
        // and index into lists without testing them, so they depend on fullSnapshot filling in the
        // calibrations, both channels, the first traffic light band and the colour stops.
        std::function<void(SettingsSnapshot&)> spoil;
    };
    const Case cases[] = {
        {"targetCurveReferenceDB",
            [](SettingsSnapshot& s) {
                s.mainDisplay.set<&ChannelDisplaySettings::targetCurveReferenceDB>(notANumber);
            }},
        {"spectrogramFloorDB", [](SettingsSnapshot& s) { s.spectrogramFloorDB = -inf; }},
        {"panelSplitFraction", [](SettingsSnapshot& s) { s.panelSplitFraction = inf; }},
        {"calibration", [](SettingsSnapshot& s) { s.calibration->reference->offsetDB = notANumber; }},
        {"channels", [](SettingsSnapshot& s) { (*s.channels)[1].color.alpha = notANumber; }},
        {"channels", [](SettingsSnapshot& s) { (*s.channels)[0].calibration->micCalFileReferenceSPL = inf; }},
        {"rtaColor", [](SettingsSnapshot& s) { s.rtaColor->red = inf; }},
        {"trafficLightConfig", [](SettingsSnapshot& s) { s.trafficLightConfig->bands[0].thresholdDB = notANumber; }},
        {"loudnessTarget", [](SettingsSnapshot& s) { s.loudnessTarget->truePeakCeilingDBTP = -inf; }},
        {"spectrogramRanges", [](SettingsSnapshot& s) { s.spectrogramRanges->dbfs.ceilingDB = notANumber; }},
        {"spectrogramColorStops", [](SettingsSnapshot& s) { (*s.spectrogramColorStops)[1].position = notANumber; }},
        {"spectrogramColorPresets",
            [](SettingsSnapshot& s) { (*s.spectrogramColorPresets)[0].stops[0].color.blue = inf; }},
        {"channelWindowLayouts",
            [](SettingsSnapshot& s) { s.channelWindowLayouts->begin()->second.splitFraction = notANumber; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        // Each case starts from a new snapshot. With a shared one, the values spoiled by earlier
        // cases would remain, and the error could name one of those members instead of the one
        // under test.
        SettingsSnapshot s = fullSnapshot();
        c.spoil(s);
        try {
            (void)s.toJson();
            ADD_FAILURE() << "encoded";
        } catch (const EncodeError& error) {
            // The message must start with the top-level member here too: a bad alpha in the second
            // channel is reported under "channels".
            EXPECT_EQ(std::string(error.what()).rfind(c.member, 0), 0u) << error.what();
        }
    }
}
