// A settings file as an earlier run of the program left it, read back into every type.

#include "TestSupport.h"
#include "engine/Identifiers.h"
#include "engine/settings/ChannelConfig.h"
#include "engine/settings/ChannelWindowLayout.h"
#include "engine/settings/EngineEnums.h"
#include "engine/settings/LoudnessColors.h"
#include "engine/settings/LoudnessTarget.h"
#include "engine/settings/PersistenceCoding.h"
#include "engine/settings/SpectrogramColorPreset.h"
#include "engine/settings/SpectrogramColorStop.h"
#include "engine/settings/SpectrogramRanges.h"

#include "sonacore/Calibration/CalibrationProfile.h"
#include "sonacore/DSP/OctaveFraction.h"
#include "sonacore/DSP/RingOutDetector.h"
#include "sonacore/DSP/TimeWeighting.h"
#include "sonacore/DSP/Weighting.h"
#include "sonacore/Metrics/LoudnessMetric.h"
#include "sonacore/Metrics/RGBAColor.h"
#include "sonacore/Metrics/TrafficLightConfig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

using namespace tonvista;
using Key = Persistence::Key;
using sonacore::RGBAColor;

namespace {

// One INI line holding JSON data the way QSettings writes it: a quoted @ByteArray(...) with
// backslashes and double quotes escaped.
QByteArray json(const char* key, std::string_view text)
{
    // For viewMode the text "Banded", quotes included, comes out as
    // Tonvista.viewMode="@ByteArray(\"Banded\")", while a bare 2 or false passes through
    // unchanged.
    QByteArray escaped;
    for (char c : text) {
        // A bare double quote would end the INI value early, and QSettings would take a lone
        // backslash as the start of an escape sequence, so both get a backslash in front.
        if (c == '\\' || c == '"')
            escaped += '\\';
        escaped += c;
    }
    // The outer quotes keep the commas of JSON objects and arrays inside one value, because
    // QSettings splits an unquoted value at commas into a list. The closing newline lets callers
    // join entries with + into a whole file.
    return QByteArray("Tonvista.") + key + "=\"@ByteArray(" + escaped + ")\"\n";
}

// Writes an entry as bare text, the form these tests use for values read with loadString,
// loadDouble, loadIdentifier and loadTargetCurveName. Nothing is quoted or escaped here, so the
// text must not contain commas, quotes, backslashes or outer spaces. An empty text gives an entry
// that is present but has no value.
QByteArray plain(const char* key, const char* text)
{
    return QByteArray("Tonvista.") + key + "=" + text + "\n";
}

// Both identifiers are spliced into the seeded JSON and also parsed again for the expected values,
// so a change here moves both sides together. The exception is spectrogramChannelID below, which
// spells out the text of extraB and has to be edited with it.
constexpr const char* extraA = "0F8E6A2C-1B3D-4E5F-A6B7-C8D9E0F1A2B3";
constexpr const char* extraB = "11111111-2222-4333-8444-555555555555";

// Turns a literal from this test into the QUuid to compare with. The result of parseUUID is
// dereferenced without a check, so pass only text that is known to parse.
QUuid id(const char* text)
{
    return *parseUUID(text);
}

} // namespace

// Seeds one settings file with entries of both kinds, JSON data and bare text, and reads them back
// with the matching load call. Several objects are incomplete on purpose, so the test also fixes
// what the missing fields become. The kind matters: load<T> expects the JSON form and loadDouble
// the bare one, and an entry written with the wrong helper would read as none.
TEST(PersistenceSeeded, EveryKeyReadsBackIntoItsType)
{
    test::StoreFolder folder;
    const QByteArray ini = plain("deviceUID", "alsa_input.usb-Mic_USB-00.analog-stereo") + json("channelIndex", "2")
        + json("octaveFraction", "6") + json("viewMode", R"("Banded")")
        + json("rtaColor", R"({"red":0.35,"green":0.95,"blue":0.55,"alpha":1})")
        + json("rtaPeakColor", R"({"red":1,"green":0.6,"blue":0.2,"alpha":0.5})") + json("showPeakHold", "false")
        + json("rtaTimeWeighting", R"("Slow")") + plain("targetCurveName", "Flat")
        + plain("targetCurveReferenceDB", "83.5") + plain("targetCurveReferenceDBFS", "-18.25")
        + json("octaveNormalizedSpectrumDisplay", "false") + json("metricMode", R"("Leq")")
        + json("splWeighting", R"("C")") + json("splTimeWeighting", R"("Slow")") + json("peakWeighting", R"("Z")")
        + json("leqWeighting", R"("C")") + plain("leqIntegrationSeconds", "900")
        + json("trafficLightConfig",
            R"({"name":"Club","bands":[{"thresholdDB":102,"color":{"red":0.9,"green":0.2,"blue":0.2,"alpha":1}}],"belowAllColor":{"red":0.2,"green":0.8,"blue":0.3,"alpha":1}})")
        + json("trafficLightConfigDBFS",
            R"({"name":"Empty","bands":[],"belowAllColor":{"red":0,"green":0,"blue":0,"alpha":1}})")
        + json("calibration",
            R"({"name":"Main mic","micCalFile":{"sensFactorDB":-1.25,"serialNumber":"1234567","points":[{"frequencyHz":20,"magnitudeDB":-0.5},{"frequencyHz":1000,"magnitudeDB":0}]},"reference":{"offsetDB":120.5,"referenceDeviceUID":"usb-mic","calibratedAt":794048400,"inputGainDB":24},"micCalFileReferenceSPL":94})")
        + json("spectrogramRanges", R"({"spl":{"floorDB":35,"ceilingDB":105}})") + plain("spectrogramFloorDB", "40")
        + plain("spectrogramCeilingDB", "100") + plain("spectrogramTimeSpanSeconds", "4")
        + json("spectrogramColorStops",
            R"([{"id":"AAAAAAAA-0000-4000-8000-000000000001","position":0,"color":{"red":0,"green":0,"blue":0,"alpha":1}},{"id":"AAAAAAAA-0000-4000-8000-000000000002","position":1,"color":{"red":1,"green":1,"blue":1,"alpha":1}}])")
        + plain("spectrogramSliceHeightMultiplier", "2")
        + json("spectrogramColorPresets",
            R"([{"name":"Grey","stops":[{"id":"AAAAAAAA-0000-4000-8000-000000000003","position":0.5,"color":{"red":0.5,"green":0.5,"blue":0.5,"alpha":1}}]}])")
        + json("panelLayout", R"("Spectrogram Only")") + plain("panelSplitFraction", "0.35")
        + json("ringOutEnabled", "false") + json("ringOutSensitivity", R"("high")")
        + json("splMeterPlacement", R"("Separate Window")") + json("rtaPlacement", R"("Hidden")")
        + json("spectrogramPlacement", R"("Main Window")") + json("graphOrientation", R"("Side by Side")")
        + json("splReadoutShowsClock", "true") + json("splReadoutShowsDBFS", "true")
        + json("levelHistoryPlacement", R"("Main Window")") + json("levelHistoryZoom", R"("Last 5 min")")
        + json("graphOrder", R"("Spectrogram First")") + json("levelHistoryPosition", R"("Below Graphs")")
        + json("levelHistoryShowsMomentary", "true") + json("splMeterShowsLevelBar", "false")
        + plain("activeProfileName", "Front of house") + json("profilesIncludeAudioAndCalibration", "true")
        + json("mainInputIsDigital", "true")
        + json("extraChannels",
            std::string(R"([{"id":")") + extraA
                + R"(","name":"Stage left","channelIndex":1,"isDigital":false,"spectrogramFloorDB":-90,"spectrogramCeilingDB":-30},{"id":")"
                + extraB
                + R"(","name":"Feed","deviceUID":"tonvista.system-output","isStereo":true,"display":{"metricMode":"Peak"}}])")
        + plain("splMeterChannelID", extraA) + plain("rtaChannelID", "6A1D0000-0000-4000-8000-000000000001")
        + plain("spectrogramChannelID", "11111111-2222-4333-8444-555555555555")
        + json("rtaOverlayChannelIDs", std::string("[\"") + extraA + "\",\"" + extraB + "\"]")
        + json("mainInputIsStereo", "true") + json("mainInputRightChannelIndex", "3")
        + plain("levelHistoryChannelID", "") + json("levelHistoryOverlayChannelIDs", "[]")
        + json("channelWindowLayouts",
            std::string(R"({"6A1D0000-0000-4000-8000-000000000001":{"showsRTA":false},")") + extraA
                + R"(":{"graphOrientation":"Stacked","splitFraction":0.7}})")
        + json("mainInputMeasuresLoudness", "true") + json("loudnessReadout", R"("integrated")")
        + json("loudnessTarget", R"({"name":"Streaming","targetLUFS":-14,"toleranceLU":1,"truePeakCeilingDBTP":-1})")
        + json("loudnessColors", R"({"onTarget":{"red":0,"green":0,"blue":1,"alpha":1}})");

    // The store is const because this test only reads: whatever the checks see comes from the
    // seeded text and not from an earlier save.
    const Persistence s(folder.seed(ini));

    EXPECT_EQ(s.loadString(Key::deviceUID), "alsa_input.usb-Mic_USB-00.analog-stereo");
    EXPECT_EQ(s.load<int>(Key::channelIndex), 2);
    EXPECT_EQ(s.load<sonacore::OctaveFraction>(Key::octaveFraction), sonacore::OctaveFraction::sixthOctave);
    EXPECT_EQ(s.load<SpectrumViewMode>(Key::viewMode), SpectrumViewMode::banded);
    // The components are compared exactly. That works for decimals such as 0.35 because the JSON
    // text and the C++ literal both have to become the same nearest double.
    EXPECT_EQ(s.load<RGBAColor>(Key::rtaColor), (RGBAColor{0.35, 0.95, 0.55, 1.0}));
    EXPECT_EQ(s.load<RGBAColor>(Key::rtaPeakColor), (RGBAColor{1.0, 0.6, 0.2, 0.5}));
    EXPECT_EQ(s.load<bool>(Key::showPeakHold), false);
    EXPECT_EQ(s.load<sonacore::TimeWeighting>(Key::rtaTimeWeighting), sonacore::TimeWeighting::slow);
    // The result has two layers: the outer optional says whether a choice was stored at all, the
    // inner one which curve it was. The expected value spells out both, so a missing entry could
    // not pass as a stored "Flat".
    EXPECT_EQ(s.loadTargetCurveName(), std::optional<std::optional<std::string>>(std::string("Flat")));
    EXPECT_EQ(s.loadDouble(Key::targetCurveReferenceDB), 83.5);
    EXPECT_EQ(s.loadDouble(Key::targetCurveReferenceDBFS), -18.25);
    EXPECT_EQ(s.load<bool>(Key::octaveNormalizedSpectrumDisplay), false);
    EXPECT_EQ(s.load<MetricMode>(Key::metricMode), MetricMode::leq);
    EXPECT_EQ(s.load<sonacore::Weighting>(Key::splWeighting), sonacore::Weighting::c);
    EXPECT_EQ(s.load<sonacore::TimeWeighting>(Key::splTimeWeighting), sonacore::TimeWeighting::slow);
    EXPECT_EQ(s.load<sonacore::Weighting>(Key::peakWeighting), sonacore::Weighting::z);
    EXPECT_EQ(s.load<sonacore::Weighting>(Key::leqWeighting), sonacore::Weighting::c);
    EXPECT_EQ(s.loadDouble(Key::leqIntegrationSeconds), 900.0);

    // The ASSERT lines stop the test before an empty optional is dereferenced or a missing band is
    // indexed. EXPECT would record the failure and then carry on into the bad access.
    const auto lights = s.load<sonacore::TrafficLightConfig>(Key::trafficLightConfig);
    ASSERT_TRUE(lights);
    EXPECT_EQ(lights->name, "Club");
    ASSERT_EQ(lights->bands.size(), 1u);
    EXPECT_EQ(lights->bands[0].thresholdDB, 102.0);
    const auto lightsDBFS = s.load<sonacore::TrafficLightConfig>(Key::trafficLightConfigDBFS);
    ASSERT_TRUE(lightsDBFS);
    // A config with no bands is a valid value: it loads with an empty vector and is not treated as
    // damaged.
    EXPECT_TRUE(lightsDBFS->bands.empty());

    const auto calibration = s.load<sonacore::CalibrationProfile>(Key::calibration);
    ASSERT_TRUE(calibration);
    EXPECT_EQ(calibration->name, "Main mic");
    ASSERT_TRUE(calibration->micCalFile);
    EXPECT_EQ(calibration->micCalFile->sensFactorDB, -1.25);
    ASSERT_TRUE(calibration->reference);
    using namespace std::chrono;
    // The stored number counts from the start of 2001, not from the Unix epoch. 794048400 is 9190
    // days of 86400 seconds plus 32400 seconds, and day 9190 after 1 January 2001 is 1 March 2026,
    // at 09:00.
    EXPECT_EQ(calibration->reference->calibratedAt, sys_days{year{2026} / 3 / 1} + hours{9}); // seconds since 2001
    // The profile holds a mic file with a sensitivity of -1.25 as well as a reference of 120.5.
    // The result is the reference offset as it stands, with the sensitivity not added to it.
    EXPECT_EQ(calibration->broadbandOffsetDB(), 120.5);

    // The seeded object has only the "spl" pair, 35 to 105. The second pair is absent from the
    // text and comes back as -100 to -20, so a partly filled object still loads.
    EXPECT_EQ(s.load<SpectrogramRanges>(Key::spectrogramRanges), (SpectrogramRanges{{35.0, 105.0}, {-100.0, -20.0}}));
    EXPECT_EQ(s.loadDouble(Key::spectrogramFloorDB), 40.0);
    EXPECT_EQ(s.loadDouble(Key::spectrogramCeilingDB), 100.0);
    EXPECT_EQ(s.loadDouble(Key::spectrogramTimeSpanSeconds), 4.0);
    const auto stops = s.load<std::vector<SpectrogramColorStop>>(Key::spectrogramColorStops);
    ASSERT_TRUE(stops);
    ASSERT_EQ(stops->size(), 2u);
    // Checking the second stop shows that the array order is kept and that each stop gets its own
    // stored identifier back, not a newly created one.
    EXPECT_EQ((*stops)[1].id, id("AAAAAAAA-0000-4000-8000-000000000002"));
    EXPECT_EQ((*stops)[1].color, (RGBAColor{1.0, 1.0, 1.0, 1.0}));
    EXPECT_EQ(s.loadDouble(Key::spectrogramSliceHeightMultiplier), 2.0);
    const auto presets = s.load<std::vector<SpectrogramColorPreset>>(Key::spectrogramColorPresets);
    ASSERT_TRUE(presets);
    ASSERT_EQ(presets->size(), 1u);
    EXPECT_EQ((*presets)[0].name, "Grey");
    // The at call throws when the preset has no stops, which gtest reports as a failure of this
    // test.
    EXPECT_EQ((*presets)[0].stops.at(0).position, 0.5);

    EXPECT_EQ(s.load<PanelLayout>(Key::panelLayout), PanelLayout::spectrogramOnly);
    EXPECT_EQ(s.loadDouble(Key::panelSplitFraction), 0.35);
    EXPECT_EQ(s.load<bool>(Key::ringOutEnabled), false);
    EXPECT_EQ(s.load<sonacore::RingOutDetector::Sensitivity>(Key::ringOutSensitivity),
        sonacore::RingOutDetector::Sensitivity::high);
    EXPECT_EQ(s.load<ModulePlacement>(Key::splMeterPlacement), ModulePlacement::separateWindow);
    EXPECT_EQ(s.load<ModulePlacement>(Key::rtaPlacement), ModulePlacement::hidden);
    EXPECT_EQ(s.load<ModulePlacement>(Key::spectrogramPlacement), ModulePlacement::mainWindow);
    EXPECT_EQ(s.load<GraphOrientation>(Key::graphOrientation), GraphOrientation::sideBySide);
    EXPECT_EQ(s.load<bool>(Key::splReadoutShowsClock), true);
    EXPECT_EQ(s.load<bool>(Key::splReadoutShowsDBFS), true);
    EXPECT_EQ(s.load<ModulePlacement>(Key::levelHistoryPlacement), ModulePlacement::mainWindow);
    EXPECT_EQ(s.load<LevelHistoryZoom>(Key::levelHistoryZoom), LevelHistoryZoom::last5Min);
    EXPECT_EQ(s.load<GraphOrder>(Key::graphOrder), GraphOrder::spectrogramFirst);
    EXPECT_EQ(s.load<LevelHistoryPosition>(Key::levelHistoryPosition), LevelHistoryPosition::belowGraphs);
    EXPECT_EQ(s.load<bool>(Key::levelHistoryShowsMomentary), true);
    EXPECT_EQ(s.load<bool>(Key::splMeterShowsLevelBar), false);
    EXPECT_EQ(s.loadString(Key::activeProfileName), "Front of house");
    EXPECT_EQ(s.load<bool>(Key::profilesIncludeAudioAndCalibration), true);
    EXPECT_EQ(s.load<bool>(Key::mainInputIsDigital), true);

    const auto channels = s.load<std::vector<ChannelConfig>>(Key::extraChannels);
    ASSERT_TRUE(channels);
    ASSERT_EQ(channels->size(), 2u);
    EXPECT_EQ((*channels)[0].name, "Stage left");
    EXPECT_TRUE((*channels)[0].ringOutEnabled); // not digital
    // The entry gives channelIndex 1 and no right channel, and the right channel then reads as 2.
    EXPECT_EQ((*channels)[0].rightChannelIndex, 2);
    // This entry carries the bare spectrogramFloorDB and spectrogramCeilingDB fields instead of a
    // spectrogramRanges object. Their values, -90 and -30, end up in the second pair, while the
    // first pair, for which the entry has nothing, reads as 30 to 110.
    EXPECT_EQ((*channels)[0].spectrogramRanges, (SpectrogramRanges{{30.0, 110.0}, {-90.0, -30.0}}));
    EXPECT_EQ((*channels)[1].deviceUID, "tonvista.system-output");
    // The display object in the second entry holds metricMode alone. It must still load as a
    // whole, with the target curve name left at none.
    ASSERT_TRUE((*channels)[1].display);
    EXPECT_EQ((*channels)[1].display->metricMode, MetricMode::peak);
    EXPECT_EQ((*channels)[1].display->targetCurveName, std::nullopt);

    EXPECT_EQ(s.loadIdentifier(Key::splMeterChannelID), id(extraA));
    EXPECT_EQ(s.loadIdentifier(Key::rtaChannelID), UUID::main);
    EXPECT_EQ(s.loadIdentifier(Key::spectrogramChannelID), id(extraB));
    // The overlay list is an ordered vector, so the identifiers have to come back in the order in
    // which they were written.
    EXPECT_EQ(s.load<std::vector<QUuid>>(Key::rtaOverlayChannelIDs), (std::vector<QUuid>{id(extraA), id(extraB)}));
    EXPECT_EQ(s.load<bool>(Key::mainInputIsStereo), true);
    EXPECT_EQ(s.load<int>(Key::mainInputRightChannelIndex), 3);
    // An entry with an empty value counts as present, yet it loads as no identifier. Only contains
    // can tell it from an entry that was never written, so both lines are needed.
    EXPECT_TRUE(s.contains(Key::levelHistoryChannelID));
    EXPECT_EQ(s.loadIdentifier(Key::levelHistoryChannelID), std::nullopt);
    // The text [] loads as an empty list, which differs from none: an absent or unreadable entry
    // would give nullopt and fail this comparison.
    EXPECT_EQ(s.load<std::vector<QUuid>>(Key::levelHistoryOverlayChannelIDs), std::vector<QUuid>());

    // The object keys are identifiers in text form and become the QUuid keys of the map. Each
    // layout lists just some of its fields, and the at calls throw if a key was not parsed to the
    // expected identifier.
    const auto layouts = s.load<std::map<QUuid, ChannelWindowLayout>>(Key::channelWindowLayouts);
    ASSERT_TRUE(layouts);
    ASSERT_EQ(layouts->size(), 2u);
    EXPECT_FALSE(layouts->at(UUID::main).showsRTA);
    EXPECT_EQ(layouts->at(id(extraA)).graphOrientation, GraphOrientation::stacked);
    EXPECT_EQ(layouts->at(id(extraA)).splitFraction, 0.7);

    EXPECT_EQ(s.load<bool>(Key::mainInputMeasuresLoudness), true);
    EXPECT_EQ(s.load<sonacore::LoudnessMetric>(Key::loudnessReadout), sonacore::LoudnessMetric::integrated);
    EXPECT_EQ(s.load<LoudnessTarget>(Key::loudnessTarget), (LoudnessTarget{"Streaming", -14.0, 1.0, -1.0}));
    // Only onTarget is in the seeded object, so the expected value starts from the defaults and
    // replaces that one colour. The comparison fails if the other colours do not fall back to
    // defaultColors.
    LoudnessColors colors = LoudnessColors::defaultColors();
    colors.onTarget = {0.0, 0.0, 1.0, 1.0};
    EXPECT_EQ(s.load<LoudnessColors>(Key::loudnessColors), colors);
}

// Seeds four channel entries, of which the second has an identifier that does not parse and the
// third a text where channelIndex needs a number. Each bad entry is dropped alone, so the first
// and fourth remain, in their order. Without this, one bad entry would cost the user the whole
// list and the calibrations stored in it.
TEST(PersistenceSeeded, OneDamagedChannelKeepsTheOthersAndTheirCalibrations)
{
    test::StoreFolder folder;
    const Persistence s(folder.seed(json("extraChannels",
        std::string(R"([{"id":")") + extraA
            + R"(","calibration":{"name":"Mic A","reference":{"offsetDB":118,"calibratedAt":0},"micCalFileReferenceSPL":94}},)"
            + R"({"id":"broken","name":"B"},)" + R"({"id":")" + extraB + R"(","channelIndex":"two"},)" + R"({"id":")"
            + extraB + R"(","name":"C"}])")));
    const auto channels = s.load<std::vector<ChannelConfig>>(Key::extraChannels);
    ASSERT_TRUE(channels);
    ASSERT_EQ(channels->size(), 2u);
    // The fourth entry repeats the identifier of the dropped third one, so it is the name "C"
    // further down that shows which of the two survived.
    EXPECT_EQ((*channels)[0].id, id(extraA));
    ASSERT_TRUE((*channels)[0].calibration);
    // The calibration nested in the first entry must come through intact: its offset of 118 is
    // what the profile reports.
    EXPECT_EQ((*channels)[0].calibration->broadbandOffsetDB(), 118.0);
    EXPECT_EQ((*channels)[1].name, "C");
}

// Saves values through one store and reads them through a second one opened on the path that
// relaunch returns. Whole objects are compared, so a field that is written but not read, or read
// but not written, shows up once its value differs from the default.
TEST(PersistenceSeeded, EveryTypeSurvivesARelaunch)
{
    test::StoreFolder folder;
    Persistence store(folder.freshPath());

    ChannelConfig channel;
    channel.id = QUuid::createUuid();
    // The name holds an en dash and a u with umlaut, which take several bytes in UTF-8, so the
    // text must pass through both the JSON and the INI layer without loss.
    channel.name = "Stage right \u2013 \u00fc";
    channel.calibration = sonacore::CalibrationProfile("Mic", 94.0);
    channel.display = ChannelDisplaySettings();
    const std::vector<ChannelConfig> channels{channel};
    // Values such as 0.1 and 0.2 have no exact binary form. They compare equal after the relaunch
    // only if the JSON is written with enough digits.
    const std::vector<SpectrogramColorStop> stops{{QUuid::createUuid(), 0.25, {0.1, 0.2, 0.3, 1.0}}};
    const std::vector<SpectrogramColorPreset> presets{{"Mine", stops}};
    const LoudnessColors colors = LoudnessColors::defaultColors();
    const auto lights = sonacore::TrafficLightConfig::defaultDBFS();

    store.save(Key::extraChannels, channels);
    store.save(Key::spectrogramColorStops, stops);
    store.save(Key::spectrogramColorPresets, presets);
    store.save(Key::loudnessColors, colors);
    store.save(Key::trafficLightConfigDBFS, lights);
    store.save(Key::octaveFraction, sonacore::OctaveFraction::twentyFourthOctave);
    store.save(Key::ringOutSensitivity, sonacore::RingOutDetector::Sensitivity::low);
    store.save(Key::rtaColor, RGBAColor{0.35, 0.95, 0.55, 1.0});

    // The path is taken after the last save, so the second store sees all of the entries above.
    const Persistence next(folder.relaunch(store.filePath()));
    EXPECT_EQ(next.load<std::vector<ChannelConfig>>(Key::extraChannels), channels);
    EXPECT_EQ(next.load<std::vector<SpectrogramColorStop>>(Key::spectrogramColorStops), stops);
    EXPECT_EQ(next.load<std::vector<SpectrogramColorPreset>>(Key::spectrogramColorPresets), presets);
    EXPECT_EQ(next.load<LoudnessColors>(Key::loudnessColors), colors);
    EXPECT_EQ(next.load<sonacore::TrafficLightConfig>(Key::trafficLightConfigDBFS), lights);
    EXPECT_EQ(next.load<sonacore::OctaveFraction>(Key::octaveFraction), sonacore::OctaveFraction::twentyFourthOctave);
    EXPECT_EQ(next.load<sonacore::RingOutDetector::Sensitivity>(Key::ringOutSensitivity),
        sonacore::RingOutDetector::Sensitivity::low);
    EXPECT_EQ(next.load<RGBAColor>(Key::rtaColor), (RGBAColor{0.35, 0.95, 0.55, 1.0}));
}
