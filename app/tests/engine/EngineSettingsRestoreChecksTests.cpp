// The restore at launch refuses what applying a settings profile refuses: a stored value
// outside its setting's range or meaning gives the initial value (the split fraction is
// clamped), and every other setting comes back as stored. Input channel indices are checked
// against the device's input count when the device is present, and kept when it is absent.

#include "FakeDevices.h"
#include "TestSupport.h"
#include "engine/MeterEngine.h"
#include "engine/settings/Persistence.h"
#include "engine/settings/PersistenceCoding.h"
#include "engine/settings/SettingsFileNotices.h"
#include "engine/settings/SettingsSnapshot.h"
#include "sonacore/JsonCoding.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace tonvista;

namespace {

// Builds one line of the settings file in the form QSettings uses for a QByteArray. The JSON
// stands inside a quoted INI value, so its own quotes and backslashes are escaped; otherwise the
// first inner quote would end the value. For example, viewMode with the text "Banded" gives
// Tonvista.viewMode="@ByteArray(\"Banded\")".
QByteArray storedJson(const std::string& key, std::string_view text)
{
    QByteArray escaped;
    for (char c : text) {
        if (c == '\\' || c == '"')
            escaped += '\\';
        escaped += c;
    }
    return QByteArray("Tonvista.") + QByteArray::fromStdString(key) + "=\"@ByteArray(" + escaped + ")\"\n";
}

// Builds a plain, unquoted entry, which QSettings reads as a string. Nothing is escaped, so it
// suits numbers, identifiers and simple names; a comma in the text would make QSettings read a
// list.
QByteArray storedText(const std::string& key, std::string_view text)
{
    return QByteArray("Tonvista.") + QByteArray::fromStdString(key) + "="
        + QByteArray(text.data(), qsizetype(text.size())) + "\n";
}

// One stored entry: its key, its text, and whether the text is JSON data or a plain entry.
struct Entry {
    // The key without the "Tonvista." prefix, which storedJson and storedText add.
    std::string key;
    // An empty text in a change passed to withEntries means that the entry is removed, not that an
    // empty value is stored.
    std::string text;
    // JSON is the default form, so an entry written with two members is JSON and a plain one needs
    // an explicit false.
    bool isJson = true;
};

// The one extra channel of the usable store. The channel choices, overlay lists and window layout
// there all refer to this id, so changing it in one place alone would leave them pointing at no
// channel.
constexpr const char* extraID = "0F8E6A2C-1B3D-4E5F-A6B7-C8D9E0F1A2B3";

// Every setting at a usable value other than its initial one.
std::vector<Entry> usableStore()
{
    // The values also have to fit each other and the devices of presentDevices: inputs 2 and 3
    // exist on the 8-input interface, while the extra channel names a device that is not present,
    // so its index has no input count to be checked against. Numbers lie within the ranges tested
    // below, such as 900 s of Leq integration within 1 to 86,400. A value outside its range would
    // add a notice or a changed setting to every test that starts from this store.
    return {
        {"deviceUID", "interface", false},
        {"channelIndex", "2"},
        {"mainInputIsStereo", "true"},
        {"mainInputRightChannelIndex", "3"},
        {"mainInputIsDigital", "true"},
        {"mainInputMeasuresLoudness", "true"},
        {"loudnessReadout", R"("integrated")"},
        {"loudnessTarget", R"({"name":"Streaming","targetLUFS":-14,"toleranceLU":1,"truePeakCeilingDBTP":-1})"},
        {"loudnessColors", R"({"onTarget":{"red":0,"green":0,"blue":1,"alpha":1}})"},
        {"extraChannels",
            std::string(R"([{"id":")") + extraID
                + R"(","name":"Stage left","deviceUID":"unplugged","channelIndex":1,"isDigital":false}])"},
        {"splMeterChannelID", extraID, false},
        {"rtaChannelID", extraID, false},
        {"spectrogramChannelID", extraID, false},
        {"levelHistoryChannelID", extraID, false},
        {"levelHistoryOverlayChannelIDs", std::string("[\"") + extraID + "\"]"},
        {"channelWindowLayouts", std::string(R"({")") + extraID + R"(":{"showsRTA":false,"splitFraction":0.7}})"},
        {"rtaOverlayChannelIDs", std::string("[\"") + extraID + "\"]"},
        {"octaveFraction", "6"},
        {"viewMode", R"("Banded")"},
        {"octaveNormalizedSpectrumDisplay", "false"},
        {"rtaColor", R"({"red":0.5,"green":0.5,"blue":0.5,"alpha":1})"},
        {"rtaPeakColor", R"({"red":1,"green":0.6,"blue":0.2,"alpha":0.5})"},
        {"showPeakHold", "false"},
        {"rtaTimeWeighting", R"("Slow")"},
        {"targetCurveName", "Flat", false},
        {"targetCurveReferenceDB", "83.5", false},
        {"targetCurveReferenceDBFS", "-18.25", false},
        {"metricMode", R"("Leq")"},
        {"splWeighting", R"("C")"},
        {"splTimeWeighting", R"("Slow")"},
        {"peakWeighting", R"("Z")"},
        {"leqWeighting", R"("C")"},
        {"leqIntegrationSeconds", "900", false},
        {"trafficLightConfigDBFS",
            R"({"name":"Empty","bands":[],"belowAllColor":{"red":0,"green":0,"blue":0,"alpha":1}})"},
        {"calibration", R"({"name":"Main mic","micCalFileReferenceSPL":90})"},
        {"spectrogramRanges", R"({"spl":{"floorDB":35,"ceilingDB":105}})"},
        {"spectrogramTimeSpanSeconds", "4", false},
        {"spectrogramSliceHeightMultiplier", "2", false},
        {"spectrogramColorStops",
            R"([{"id":"AAAAAAAA-0000-4000-8000-000000000001","position":0,"color":{"red":0,"green":0,"blue":0,"alpha":1}},{"id":"AAAAAAAA-0000-4000-8000-000000000002","position":1,"color":{"red":1,"green":1,"blue":1,"alpha":1}}])"},
        {"spectrogramColorPresets", R"([{"name":"Grey","stops":[]}])"},
        {"panelLayout", R"("RTA Only")"},
        {"panelSplitFraction", "0.35", false},
        {"ringOutEnabled", "false"},
        {"ringOutSensitivity", R"("high")"},
        {"splMeterPlacement", R"("Separate Window")"},
        {"rtaPlacement", R"("Hidden")"},
        {"levelHistoryPlacement", R"("Separate Window")"},
        {"graphOrientation", R"("Side by Side")"},
        {"graphOrder", R"("Spectrogram First")"},
        {"levelHistoryPosition", R"("Below Graphs")"},
        {"splReadoutShowsDBFS", "true"},
        {"splReadoutShowsClock", "true"},
        {"levelHistoryZoom", R"("Last 5 min")"},
        {"levelHistoryShowsMomentary", "true"},
        {"splMeterShowsLevelBar", "false"},
    };
}

// Turns the entries into file text, one line each, in the form that isJson selects. Keys are not
// checked for duplicates here; withEntries keeps them unique.
QByteArray iniLines(const std::vector<Entry>& entries)
{
    QByteArray lines;
    for (const Entry& e : entries)
        lines += e.isJson ? storedJson(e.key, e.text) : storedText(e.key, e.text);
    return lines;
}

// The usable store with some entries replaced (or added); an empty text removes the entry.
std::vector<Entry> withEntries(std::vector<Entry> entries, const std::vector<Entry>& changes)
{
    for (const Entry& change : changes) {
        // The old entry goes first, so that the key stands in the file once, with the new text. A
        // key that the store does not have, such as spectrogramFloorDB, removes nothing and is
        // simply added. If two changes name the same key, the later one wins.
        std::erase_if(entries, [&change](const Entry& e) { return e.key == change.key; });
        if (!change.text.empty())
            entries.push_back(change);
    }
    return entries;
}

// The devices present: the 8-input interface that the main input reads, and a one-input
// microphone, the default input.
std::unique_ptr<test::FakeDevices> presentDevices(bool withDefaultInput = true)
{
    // The device UIDs "interface" and "mono" are what the stored deviceUID entries refer to. Any
    // other UID, such as "unplugged", counts as an absent device in these tests, apart from the
    // system output, which is not in this list.
    auto devices = std::make_unique<test::FakeDevices>();
    test::FakeDevice interface;
    interface.device = sonacore::AudioInputDevice{2, "interface", "Studio Interface", 8};
    test::FakeDevice mono;
    mono.device = sonacore::AudioInputDevice{1, "mono", "Built-in Microphone", 1};
    devices->devices = {interface, mono};
    if (withDefaultInput)
        devices->defaultID = 1;
    return devices;
}

// Starts engines over seeded settings files and reads back what they restored. The folder is a
// member and the engines are locals of the tests, so each engine is destroyed before the folder
// that holds its file.
class RestoreChecksTest : public ::testing::Test {
protected:
    void SetUp() override { test::application(); }

    // Seeds a file with the entries and constructs an engine on it. The restore is part of
    // construction, so the settings can be read as soon as this returns. The engine owns both the
    // store and the fake devices.
    std::unique_ptr<MeterEngine> engineFrom(const std::vector<Entry>& entries, bool withDefaultInput = true)
    {
        return std::make_unique<MeterEngine>(
            std::make_unique<Persistence>(folder.seed(iniLines(entries))), presentDevices(withDefaultInput));
    }

    // Every setting of an engine, as one comparable record.
    static SettingsSnapshot settingsOf(MeterEngine& engine)
    {
        auto snapshot = engine.captureSettings();
        // A fatal assertion cannot be used in a function that returns a value, so a missing
        // snapshot is recorded as a failure and an empty one is returned for the comparison to go
        // on with.
        EXPECT_TRUE(snapshot.has_value());
        return snapshot.value_or(SettingsSnapshot());
    }

    test::StoreFolder folder;
};

TEST_F(RestoreChecksTest, UsableStoreComesBackAsStored)
{
    // The reference for the table below: none of these values is an initial one.
    auto engine = engineFrom(usableStore());
    // A second engine on a path without stored settings supplies the initial values, with the same
    // devices, so that a difference between the two comes from the stored entries.
    auto initial = std::make_unique<MeterEngine>(std::make_unique<Persistence>(folder.freshPath()), presentDevices());
    const SettingsSnapshot restored = settingsOf(*engine);
    const SettingsSnapshot defaults = settingsOf(*initial);
    EXPECT_EQ(restored.audioInput, (SettingsSnapshot::AudioInput{"interface", 2}));
    EXPECT_EQ(restored.mainInputRightChannelIndex, 3);
    EXPECT_EQ(restored.leqIntegrationSeconds, 900.0);
    EXPECT_EQ(restored.panelSplitFraction, 0.35);
    EXPECT_EQ(restored.channelWindowLayouts->size(), 1u);
    // The comparisons with the defaults guard the next test. If a usable value were equal to the
    // initial one, a refused value and a kept value would look the same there and its cases would
    // prove nothing.
    EXPECT_NE(restored.mainDisplay.template get<&ChannelDisplaySettings::targetCurveReferenceDB>(),
        defaults.mainDisplay.get<&ChannelDisplaySettings::targetCurveReferenceDB>());
    EXPECT_NE(restored.mainDisplay.template get<&ChannelDisplaySettings::targetCurveReferenceDBFS>(),
        defaults.mainDisplay.get<&ChannelDisplaySettings::targetCurveReferenceDBFS>());
    EXPECT_NE(restored.spectrogramTimeSpanSeconds, defaults.spectrogramTimeSpanSeconds);
    EXPECT_NE(restored.spectrogramSliceHeightMultiplier, defaults.spectrogramSliceHeightMultiplier);
    EXPECT_NE(restored.spectrogramRanges, defaults.spectrogramRanges);
    EXPECT_NE(restored.spectrogramColorStops, defaults.spectrogramColorStops);
    EXPECT_NE(restored.loudnessReadout, defaults.loudnessReadout);
    // The extra channel's device is absent, and that alone must not be reported as an error after
    // the restore.
    EXPECT_EQ(engine->status().errorMessage(), std::nullopt);
}

// Each case replaces one setting in the usable store and states what that does to the snapshot.
// The expected snapshot is the usable one with that single change made, and comparing it as a
// whole shows both that the value was refused and that its neighbours survived.
TEST_F(RestoreChecksTest, StoredValueOutsideItsRangeGivesTheInitialValueAndKeepsEveryOtherSetting)
{
    using Expect = std::function<void(SettingsSnapshot & expected, const SettingsSnapshot& defaults)>;
    // Just the index is reset; the stored device stays. With the usable store, the input goes from
    // "interface", 2 to "interface" and the initial index.
    const Expect initialChannelIndex
        = [](auto& e, const auto& d) { e.audioInput->channelIndex = d.audioInput->channelIndex; };
    const Expect initialRightIndex
        = [](auto& e, const auto& d) { e.mainInputRightChannelIndex = d.mainInputRightChannelIndex; };
    // The parameters are auto, so the type of mainDisplay depends on them and the word template is
    // needed before get and set for the call to parse. The getter's result is dereferenced because
    // the setter takes the value itself.
    const Expect initialReferenceDB = [](auto& e, const auto& d) {
        e.mainDisplay.template set<&ChannelDisplaySettings::targetCurveReferenceDB>(
            *d.mainDisplay.template get<&ChannelDisplaySettings::targetCurveReferenceDB>());
    };
    const Expect initialReferenceDBFS = [](auto& e, const auto& d) {
        e.mainDisplay.template set<&ChannelDisplaySettings::targetCurveReferenceDBFS>(
            *d.mainDisplay.template get<&ChannelDisplaySettings::targetCurveReferenceDBFS>());
    };
    const Expect initialLeq = [](auto& e, const auto& d) { e.leqIntegrationSeconds = d.leqIntegrationSeconds; };
    const Expect initialTimeSpan
        = [](auto& e, const auto& d) { e.spectrogramTimeSpanSeconds = d.spectrogramTimeSpanSeconds; };
    const Expect initialSliceHeight
        = [](auto& e, const auto& d) { e.spectrogramSliceHeightMultiplier = d.spectrogramSliceHeightMultiplier; };
    const Expect initialRanges = [](auto& e, const auto& d) { e.spectrogramRanges = d.spectrogramRanges; };
    const Expect initialReadout = [](auto& e, const auto& d) { e.loudnessReadout = d.loudnessReadout; };
    const Expect initialStops = [](auto& e, const auto& d) { e.spectrogramColorStops = d.spectrogramColorStops; };
    const Expect initialSplit = [](auto& e, const auto& d) { e.panelSplitFraction = d.panelSplitFraction; };
    // Makes an expectation for a known clamped value, which does not look at the defaults. The
    // value is captured by copy because the returned function outlives this call.
    const auto split
        = [](double clamped) -> Expect { return [clamped](auto& e, const auto&) { e.panelSplitFraction = clamped; }; };

    // The entries to change in the usable store and the effect on the expected snapshot.
    struct Case {
        std::vector<Entry> stored;
        Expect expect;
    };
    // The numbers sit on the edges of each check. With 8 inputs the valid indices are 0 to 7, so 8
    // is the first one refused, and 2147483648 is one more than an int can hold. 1e999 is too
    // large for a double and cannot give a finite value. -0 equals 0 and -4.9e-324 is the negative
    // double nearest to 0, so neither is above 0. The color stop cases have one stop and none,
    // where the usable store has two.
    const Case cases[] = {
        // The main input's channels, on its 8-input device.
        {{{"channelIndex", "-1"}}, initialChannelIndex},
        {{{"channelIndex", "8"}}, initialChannelIndex},
        {{{"channelIndex", "2147483647"}}, initialChannelIndex},
        {{{"channelIndex", "2147483648"}}, initialChannelIndex}, // beyond an Int: unreadable
        {{{"mainInputRightChannelIndex", "-1"}}, initialRightIndex},
        {{{"mainInputRightChannelIndex", "8"}}, initialRightIndex},
        {{{"mainInputRightChannelIndex", "2147483647"}}, initialRightIndex},
        // Target-curve reference levels: any finite level.
        {{{"targetCurveReferenceDB", "1e999", false}}, initialReferenceDB},
        {{{"targetCurveReferenceDB", "nan", false}}, initialReferenceDB},
        {{{"targetCurveReferenceDBFS", "-inf", false}}, initialReferenceDBFS},
        {{{"targetCurveReferenceDBFS", "-1e999", false}}, initialReferenceDBFS},
        // Times and sizes: finite and above 0.
        {{{"leqIntegrationSeconds", "-1", false}}, initialLeq},
        {{{"leqIntegrationSeconds", "0", false}}, initialLeq},
        {{{"leqIntegrationSeconds", "-0", false}}, initialLeq},
        {{{"leqIntegrationSeconds", "1e999", false}}, initialLeq},
        {{{"spectrogramTimeSpanSeconds", "0", false}}, initialTimeSpan},
        {{{"spectrogramTimeSpanSeconds", "-2.5", false}}, initialTimeSpan},
        {{{"spectrogramTimeSpanSeconds", "-4.9e-324", false}}, initialTimeSpan},
        {{{"spectrogramSliceHeightMultiplier", "-3", false}}, initialSliceHeight},
        {{{"spectrogramSliceHeightMultiplier", "0", false}}, initialSliceHeight},
        {{{"spectrogramSliceHeightMultiplier", "inf", false}}, initialSliceHeight},
        // The split is clamped into 0.15...0.85, not refused.
        {{{"panelSplitFraction", "1e300", false}}, split(0.85)},
        {{{"panelSplitFraction", "-1e300", false}}, split(0.15)},
        {{{"panelSplitFraction", "0.95", false}}, split(0.85)},
        {{{"panelSplitFraction", "0", false}}, split(0.15)},
        {{{"panelSplitFraction", "0.15", false}}, split(0.15)},
        // A text that is no number cannot be read: the initial value.
        {{{"panelSplitFraction", "wide", false}}, initialSplit},
        {{{"leqIntegrationSeconds", "long", false}}, initialLeq},
        // The legacy floor and ceiling, read only without stored ranges.
        {{{"spectrogramRanges", ""}, {"spectrogramFloorDB", "-1e999", false}, {"spectrogramCeilingDB", "-10", false}},
            initialRanges},
        {{{"spectrogramRanges", ""}, {"spectrogramFloorDB", "-90", false}, {"spectrogramCeilingDB", "nan", false}},
            initialRanges},
        // Values outside a setting's meaning.
        {{{"loudnessReadout", R"("truePeakMax")"}}, initialReadout},
        {{{"loudnessReadout", R"("range")"}}, initialReadout},
        {{{"spectrogramColorStops",
             R"([{"id":"AAAAAAAA-0000-4000-8000-000000000001","position":0,"color":{"red":0,"green":0,"blue":0,"alpha":1}}])"}},
            initialStops},
        {{{"spectrogramColorStops", "[]"}}, initialStops},
    };

    auto initialEngine
        = std::make_unique<MeterEngine>(std::make_unique<Persistence>(folder.freshPath()), presentDevices());
    const SettingsSnapshot defaults = settingsOf(*initialEngine);
    // The baseline is read back from an engine, not written out by hand, so the cases differ from
    // it just by what they change.
    auto usableEngine = engineFrom(usableStore());
    const SettingsSnapshot usable = settingsOf(*usableEngine);

    for (const Case& c : cases) {
        std::string label;
        for (const Entry& e : c.stored)
            label += e.key + "=" + e.text + " ";
        SCOPED_TRACE(label);
        auto engine = engineFrom(withEntries(usableStore(), c.stored));
        // A fresh copy for each case, so that the change made for one does not carry over to the
        // next.
        SettingsSnapshot expected = usable;
        c.expect(expected, defaults);
        // Setting by setting, so that a failure names the one that differs.
        const sonacore::Json restored = settingsOf(*engine).toJson();
        const sonacore::Json wanted = expected.toJson();
        // The loop below walks the wanted keys, so a surplus key in the restored settings would go
        // unnoticed without this count. A missing key reads as null there and fails under its own
        // name.
        EXPECT_EQ(restored.size(), wanted.size());
        for (const auto& [key, value] : wanted.items())
            EXPECT_EQ(restored.value(key, sonacore::Json()), value) << key;
    }
}

// A stored value beyond the range its control offers is brought to the nearer end of it (one
// outside the setting's meaning to its initial value), written back so, and named in the
// settings notice as the user knows the setting.
TEST_F(RestoreChecksTest, StoredValueBeyondItsRangeIsClampedWrittenBackAndNamed)
{
    using Read = std::function<double(const EngineSettings&)>;
    // Each reader picks one number out of the settings, so that settings of different kinds can
    // share one table.
    const Read sliceHeight = [](const EngineSettings& s) { return s.spectrogramSliceHeightMultiplier(); };
    const Read timeSpan = [](const EngineSettings& s) { return s.spectrogramTimeSpanSeconds(); };
    const Read leq = [](const EngineSettings& s) { return s.leqIntegrationSeconds(); };
    const Read split = [](const EngineSettings& s) { return s.panelSplitFraction(); };
    const Read targetLUFS = [](const EngineSettings& s) { return s.loudnessTarget().targetLUFS; };
    const Read toleranceLU = [](const EngineSettings& s) { return s.loudnessTarget().toleranceLU; };
    // One stored entry, how to read the setting back, the value it must have, and the name that
    // the notice gives it.
    struct Case {
        Entry stored;
        Read read;
        double expected;
        const char* label;
    };
    // The slice height shows both rules. 1e308 and 0.01 are usable sizes beyond the range and go
    // to its nearer end, 4 and 0.5, but -3 is no size at all and gives the initial 1, not the
    // lower end. A loudness target is one record with several numbers: a level of -100 is raised
    // to -40 and a tolerance of 50 lowered to 5, and either way the notice names the record, not
    // the number inside it.
    const Case cases[] = {
        {{"spectrogramSliceHeightMultiplier", "1e308", false}, sliceHeight, 4.0, "Spectrogram slice height"},
        {{"spectrogramSliceHeightMultiplier", "0.01", false}, sliceHeight, 0.5, "Spectrogram slice height"},
        {{"spectrogramSliceHeightMultiplier", "-3", false}, sliceHeight, 1.0, "Spectrogram slice height"},
        {{"spectrogramTimeSpanSeconds", "3600", false}, timeSpan, 6.0, "Spectrogram speed"},
        {{"leqIntegrationSeconds", "1e9", false}, leq, 86400.0, "Leq integration time"},
        {{"leqIntegrationSeconds", "0.125", false}, leq, 1.0, "Leq integration time"},
        {{"panelSplitFraction", "0.95", false}, split, 0.85, "Split between RTA and spectrogram"},
        {{"loudnessTarget", R"({"name":"Custom","targetLUFS":-100,"toleranceLU":1,"truePeakCeilingDBTP":-1})"},
            targetLUFS, -40.0, "Loudness target"},
        {{"loudnessTarget", R"({"name":"Custom","targetLUFS":-23,"toleranceLU":50,"truePeakCeilingDBTP":-1})"},
            toleranceLU, 5.0, "Loudness target"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.key + "=" + c.stored.text);
        auto engine = engineFrom(withEntries(usableStore(), {c.stored}));
        EXPECT_EQ(c.read(engine->settings()), c.expected);
        // The whole text is compared, so a second setting named beside the expected one would fail
        // too. That holds just as long as the usable store itself is within range.
        EXPECT_EQ(settingsDamagedNotice(engine->settings()),
            QStringLiteral("These settings were out of range and were set within it: %1.").arg(c.label));
        // Written back as it is now: the next launch finds nothing to tell.
        const QString path = engine->settings().store().filePath();
        // The first engine is gone before the file is opened again, so the second store reads what
        // was left on disk. The path was copied out beforehand because the engine owns the store
        // it came from.
        engine.reset();
        Persistence store(path);
        // The settings are built straight from the store, without an engine or devices.
        const EngineSettings again(store);
        EXPECT_EQ(c.read(again), c.expected);
        // This is the proof of the write-back. Had the file kept the old text, the second reading
        // would clamp it again and the value above would still match, but the notice would return.
        EXPECT_EQ(settingsDamagedNotice(again), std::nullopt);
    }
    // The values at the ends of the ranges are the user's and are not named.
    auto edges = engineFrom(withEntries(usableStore(),
        {{"spectrogramSliceHeightMultiplier", "4", false}, {"spectrogramTimeSpanSeconds", "0.5", false},
            {"leqIntegrationSeconds", "86400", false}}));
    // The ranges include their ends: a slice height of 4, a time span of 0.5 s and an integration
    // time of 86,400 s are kept without a word.
    EXPECT_EQ(settingsDamagedNotice(edges->settings()), std::nullopt);
}

// A microphone calibration file that no microphone came with (too many points, absurd values)
// leaves the settings at launch, told once; the rest of the calibration stays.
TEST_F(RestoreChecksTest, StoredCalibrationFileNoMicrophoneCameWithIsDroppedAndTold)
{
    // The points run from 1 Hz to 10,001 Hz at 0 dB, all within the allowed frequencies, so the
    // count alone is the reason for dropping the file: it is one more than the 10,000 permitted.
    std::string many = R"({"name":"Main mic","micCalFileReferenceSPL":90,"micCalFile":{"points":[)";
    for (int i = 1; i <= 10'001; ++i)
        many += (i > 1 ? "," : "") + std::string(R"({"frequencyHz":)") + std::to_string(i) + R"(,"magnitudeDB":0})";
    many += "]}}";
    // A single point, so the count is fine here and the frequency is what is refused. Its
    // magnitude is just as extreme, but the notice gives one reason for each file.
    const std::string absurd = std::string(R"([{"id":")") + extraID
        + R"(","name":"Stage left","isDigital":false,"calibration":{"name":"Lav","micCalFileReferenceSPL":94,"micCalFile":{"serialNumber":"NAN1","points":[{"frequencyHz":1e308,"magnitudeDB":-1e308}]}}}])";
    auto engine = engineFrom(withEntries(usableStore(), {{"calibration", many}, {"extraChannels", absurd}}));
    // The file goes but the reference level stored beside it stays at 90, so the calibration is
    // not reset as a whole.
    EXPECT_FALSE(engine->settings().calibration().micCalFile);
    EXPECT_EQ(engine->settings().calibration().micCalFileReferenceSPL, 90.0);
    // These checks are fatal because the lines after them index the list and dereference the
    // calibration.
    ASSERT_EQ(engine->settings().extraChannels().size(), 1u);
    ASSERT_TRUE(engine->settings().extraChannels()[0].calibration);
    EXPECT_FALSE(engine->settings().extraChannels()[0].calibration->micCalFile);
    // Both removals are told in one notice, the main input under a fixed name and the extra
    // channel under its own, each with the value found and the limit it broke.
    EXPECT_EQ(settingsDamagedNotice(engine->settings()),
        QStringLiteral("A microphone calibration file that no microphone came with was removed from the settings "
                       "\u2014 Main Input: it holds 10,001 points (at most 10,000); Stage left: it holds a frequency "
                       "of 1e+308 Hz (1 Hz to 100 kHz). Load a valid file in Settings \u203a Audio."));
    // The settings file no longer carries them.
    QFile file(engine->settings().store().filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A stored point takes more than 30 bytes, so the 10,001 points would need over 300,000.
    // Staying below 20,000 shows that they are gone, and as the engine is still running, the file
    // was rewritten during launch and not at exit.
    EXPECT_LT(file.size(), 20'000);
}

TEST_F(RestoreChecksTest, ChannelWindowLayoutThatShowsNothingIsDroppedAndTheOthersKept)
{
    // All four modules are switched off, which leaves a window with nothing in it. The other
    // layout in this test hides just one module and is an ordinary choice.
    const std::string hidden
        = R"({"showsSPLMeter":false,"showsRTA":false,"showsSpectrogram":false,"showsLevelHistory":false})";
    auto engine = engineFrom(withEntries(usableStore(),
        {{"channelWindowLayouts",
            std::string(R"({")") + extraID + R"(":{"showsRTA":false},"6A1D0000-0000-4000-8000-000000000001":)" + hidden
                + "}"}}));
    // Exactly one layout must be left before begin() is dereferenced. The flag and the key below
    // then show that it is the extra channel's and not the main input's.
    ASSERT_EQ(engine->settings().channelWindowLayouts().size(), 1u);
    EXPECT_FALSE(engine->settings().channelWindowLayouts().begin()->second.showsRTA);
    EXPECT_EQ(engine->settings().channelWindowLayouts().begin()->first, *parseUUID(extraID));
}

TEST_F(RestoreChecksTest, ExtraChannelCalibrationIsRepairedAsOnApply)
{
    // The calibration is repaired part by part. The reference level of 250 comes back as 94, the
    // reference with its offset of 350 is removed as a whole, and the names of the calibration and
    // the channel stay.
    auto engine = engineFrom(withEntries(usableStore(),
        {{"extraChannels",
            std::string(R"([{"id":")") + extraID
                + R"(","name":"Stage left","isDigital":false,"calibration":{"name":"Lav","micCalFileReferenceSPL":250,"reference":{"offsetDB":350,"referenceDeviceUID":"mono","calibratedAt":0}}}])"}}));
    ASSERT_EQ(engine->settings().extraChannels().size(), 1u);
    const auto& calibration = engine->settings().extraChannels()[0].calibration;
    ASSERT_TRUE(calibration.has_value());
    EXPECT_EQ(calibration->name, "Lav");
    EXPECT_EQ(calibration->micCalFileReferenceSPL, 94.0);
    EXPECT_FALSE(calibration->reference.has_value());
    EXPECT_EQ(engine->settings().extraChannels()[0].name, "Stage left");
}

// Input indices: kept when their device is absent, checked against its input count when it is
// present (System Output has two inputs; no device named means the default input).
TEST_F(RestoreChecksTest, InputIndicesAreCheckedAgainstThePresentDevice)
{
    // The largest int, stored as 2147483647 in the cases. It can still be read as an index, so
    // what happens to it depends on the device check and not on parsing.
    constexpr int big = std::numeric_limits<int>::max();
    // The stored entries, whether a default input exists, and the two indices expected after the
    // restore. The deviceUID entry must come first in stored, because the loop reads the expected
    // device from there.
    struct Case {
        const char* what;
        std::vector<Entry> stored;
        bool withDefaultInput;
        int channelIndex;
        int rightChannelIndex;
    };
    // A negative index is refused even when the device is absent and gives the initial values, 0
    // for the left and 1 for the right. An absent device has no count to compare with, so
    // 2147483647 is kept. The same number on the mono device gives 0 and 1. On the two-input
    // System Output, 2 is one too many and 1 is fine. Without a named device and without a default
    // input there is again nothing to check against, so 5 stays.
    const Case cases[] = {
        {"absent device",
            {{"deviceUID", "unplugged", false}, {"channelIndex", "2147483647"},
                {"mainInputRightChannelIndex", "2147483647"}},
            true, big, big},
        {"absent device, negative",
            {{"deviceUID", "unplugged", false}, {"channelIndex", "-3"}, {"mainInputRightChannelIndex", "-1"}}, true, 0,
            1},
        {"present mono device",
            {{"deviceUID", "mono", false}, {"channelIndex", "2147483647"},
                {"mainInputRightChannelIndex", "2147483647"}},
            true, 0, 1},
        {"present mono device, first input",
            {{"deviceUID", "mono", false}, {"channelIndex", "0"}, {"mainInputRightChannelIndex", "0"}}, true, 0, 0},
        {"default input, mono",
            {{"deviceUID", ""}, {"channelIndex", "2147483647"}, {"mainInputRightChannelIndex", "5"}}, true, 0, 1},
        {"no default input", {{"deviceUID", ""}, {"channelIndex", "2147483647"}, {"mainInputRightChannelIndex", "5"}},
            false, big, 5},
        {"System Output",
            {{"deviceUID", "tonvista.system-output", false}, {"channelIndex", "2"},
                {"mainInputRightChannelIndex", "1"}},
            true, 0, 1},
        {"last input of the interface",
            {{"deviceUID", "interface", false}, {"channelIndex", "7"}, {"mainInputRightChannelIndex", "7"}}, true, 7,
            7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto engine = engineFrom(withEntries(usableStore(), c.stored), c.withDefaultInput);
        EXPECT_EQ(engine->settings().selectedChannelIndex(), c.channelIndex);
        EXPECT_EQ(engine->settings().mainInputRightChannelIndex(), c.rightChannelIndex);
        // The device choice and the stereo switch stay as stored.
        EXPECT_TRUE(engine->settings().mainInputIsStereo());
        // An empty text removed the entry, so no device is selected. In the other cases the stored
        // UID must survive, even where the device is absent or its indices were refused.
        EXPECT_EQ(engine->settings().selectedDeviceUID(),
            c.stored[0].text.empty() ? std::nullopt : std::optional(c.stored[0].text));
    }
}

TEST_F(RestoreChecksTest, ExtraChannelInputIndicesAreCheckedAgainstTheirPresentDevice)
{
    constexpr int big = std::numeric_limits<int>::max();
    // The device and the indices are pieces of JSON put into the channel record as they are.
    struct Case {
        const char* what;
        const char* device; // JSON member, or empty for none
        const char* indices;
        int channelIndex;
        int rightChannelIndex;
    };
    // The left index is settled first, and a refused right index becomes the one after it: 4 with
    // -1 gives 5, and 6 with 9 on the 8-input interface gives 7. Where the left index was itself
    // refused, the count starts from its new value, so the mono device gives 0 and 1. With the
    // left at the largest int, adding one would overflow, and the right index becomes 1 instead.
    const Case cases[] = {
        {"absent device", R"("deviceUID":"unplugged",)", R"("channelIndex":2147483647,"rightChannelIndex":2147483647)",
            big, big},
        {"absent device, negative right", R"("deviceUID":"unplugged",)", R"("channelIndex":4,"rightChannelIndex":-1)",
            4, 5},
        {"absent device, last index, negative right", R"("deviceUID":"unplugged",)",
            R"("channelIndex":2147483647,"rightChannelIndex":-1)", big, 1},
        {"present mono device", R"("deviceUID":"mono",)", R"("channelIndex":2147483647,"rightChannelIndex":2147483647)",
            0, 1},
        {"present interface", R"("deviceUID":"interface",)", R"("channelIndex":8,"rightChannelIndex":3)", 0, 3},
        {"present interface, right out", R"("deviceUID":"interface",)", R"("channelIndex":6,"rightChannelIndex":9)", 6,
            7},
        {"default input, mono", "", R"("channelIndex":-2,"rightChannelIndex":1)", 0, 1},
        {"System Output", R"("deviceUID":"tonvista.system-output",)", R"("channelIndex":1,"rightChannelIndex":2)", 1,
            2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The device piece carries its own trailing comma, so leaving it empty still gives valid
        // JSON, with no deviceUID member and hence the default input.
        const std::string channels = std::string(R"([{"id":")") + extraID + R"(","name":"Stage left",)" + c.device
            + R"("isStereo":true,"isDigital":false,"measuresLoudness":true,)" + c.indices + "}]";
        auto engine = engineFrom(withEntries(usableStore(), {{"extraChannels", channels}}));
        // Fatal, because the next line takes a reference to the first channel. The reference
        // points into the engine's settings and is used while this engine lives.
        ASSERT_EQ(engine->settings().extraChannels().size(), 1u);
        const ChannelConfig& channel = engine->settings().extraChannels()[0];
        EXPECT_EQ(channel.channelIndex, c.channelIndex);
        EXPECT_EQ(channel.rightChannelIndex, c.rightChannelIndex);
        // The rest of the record stays.
        EXPECT_EQ(channel.name, "Stage left");
        EXPECT_TRUE(channel.isStereo);
        EXPECT_FALSE(channel.isDigital);
        EXPECT_TRUE(channel.measuresLoudness);
        // And so does the main input, on its own device.
        EXPECT_EQ(engine->settings().selectedChannelIndex(), 2);
        EXPECT_EQ(engine->settings().mainInputRightChannelIndex(), 3);
    }
}

} // namespace
