// The readout unit of a channel: derived from its loudness switch, calibration and showsDBFS
// choice, written back as the switch and the choice, and always agreeing with the channel's
// RTA scale.

#include "ViewEngineFixture.h"
#include "bindings/ReadoutUnit.h"

using namespace tonvista;

namespace {

// What a profile offers for turning levels into SPL. The two file kinds differ only in having a
// sensitivity, and that decides the unit: with it an analog channel can read SPL, without it the
// channel reads dBFS.
enum class Calibration { none, reference, fileWithSensitivity, fileWithoutSensitivity };
enum class Channel { main, extra, unknown };

// How one channel is set up: the main input, an extra channel with its own settings, or an
// identifier that names no channel (the main input then set up as described).
struct Situation {
    Channel channel = Channel::main;
    Calibration calibration = Calibration::none;
    bool digital = false;
    // Matters only where the channel could read SPL; it then turns the readout to dBFS.
    bool showsDBFS = false;
    // Comes before everything else on a known channel: with it on, the unit is LUFS whatever the
    // other fields say.
    bool measuresLoudness = false;
};

// Sets at most one source of calibration, so each case tests that source by itself. For `none` the
// profile keeps just its name and the 94.0, which does not count as calibrated: such a channel
// reads dBFS.
sonacore::CalibrationProfile profile(Calibration calibration)
{
    sonacore::CalibrationProfile p("Measurement mic", 94.0);
    if (calibration == Calibration::reference)
        p.reference = sonacore::ReferenceCalibration(100.0, std::nullopt, std::nullopt, {});
    if (calibration == Calibration::fileWithSensitivity)
        p.micCalFile = sonacore::MicCalFile(-1.0, std::nullopt, {{1000.0, 0.0}});
    if (calibration == Calibration::fileWithoutSensitivity)
        p.micCalFile = sonacore::MicCalFile(std::nullopt, std::nullopt, {{1000.0, 0.0}});
    return p;
}

class ReadoutUnitTest : public tonvista::testing::ViewEngineFixture {
protected:
    // Sets the situation up and returns the identifier to ask about.
    QUuid setUp(MeterEngine& e, const Situation& s)
    {
        // An extra channel carries all its settings in one config. Setting the list replaces it,
        // so this is the only extra channel afterwards.
        if (s.channel == Channel::extra) {
            ChannelConfig config;
            config.id = QUuid::createUuid();
            config.isDigital = s.digital;
            config.calibration = profile(s.calibration);
            config.measuresLoudness = s.measuresLoudness;
            // The display settings need a value before showsDBFS is written through them on the
            // next line.
            config.display = ChannelDisplaySettings();
            config.display->showsDBFS = s.showsDBFS;
            e.settings().extraChannels.set({config});
            return config.id;
        }
        // The main input's settings are spread over several places. An unknown channel comes this
        // way too, so a readout that wrongly fell back to the main input would show its unit
        // instead of dBFS.
        e.settings().mainInputIsDigital.set(s.digital);
        e.settings().calibration.set(profile(s.calibration));
        e.settings().mainInputMeasuresLoudness.set(s.measuresLoudness);
        e.displays().updateDisplay(UUID::main, [&s](ChannelDisplaySettings& d) { d.showsDBFS = s.showsDBFS; });
        // A fresh identifier, given to no channel, stands for the unknown one.
        return s.channel == Channel::main ? UUID::main : QUuid::createUuid();
    }

    static void expectUnit(const MeterEngine& e, const QUuid& id, ReadoutUnit expected)
    {
        // Every test reads the unit through here, so the RTA scale is checked along with it each
        // time.
        EXPECT_EQ(readoutUnit(e, id), expected);
        // The RTA scale is SPL exactly when the readout is.
        EXPECT_EQ(e.channelView(id).rtaScale() == RTAScale::spl, expected == ReadoutUnit::spl);
    }
    // An identifier without a channel has no info and counts as not measuring loudness.
    static bool measuresLoudness(const MeterEngine& e, const QUuid& id)
    {
        const ChannelInfo* info = e.channels().findChannelInfo(id);
        return info && info->measuresLoudness;
    }
};

struct UnitCase {
    const char* name;
    Situation situation;
    ReadoutUnit expected;
};

// Takes the engine fixture and adds the table row as parameter, so each row runs as a test of its
// own with a new engine.
class ReadoutUnitReadTest : public ReadoutUnitTest, public ::testing::WithParamInterface<UnitCase> { };

TEST_P(ReadoutUnitReadTest, ReadsTheUnitAndTheMatchingRTAScale)
{
    MeterEngine& e = makeEngine();
    const QUuid id = setUp(e, GetParam().situation);
    expectUnit(e, id, GetParam().expected);
}

using enum Calibration;
using enum ReadoutUnit;

// The rows fix an order of precedence. An unknown channel reads dBFS. Loudness then gives LUFS,
// even on a digital or uncalibrated channel. A digital channel, or one without a reference or
// sensitivity, reads dBFS. What is left reads SPL unless showsDBFS is set: MainReference gives
// SPL, MainReferenceShownInDBFS gives dBFS. The names become test names, so they must be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(Channels, ReadoutUnitReadTest,
    ::testing::Values(
        // name, {channel, calibration, digital, showsDBFS, measuresLoudness}, unit
        UnitCase{"MainUncalibrated", {Channel::main, none, false, false, false}, dbfs},
        UnitCase{"MainReference", {Channel::main, reference, false, false, false}, spl},
        UnitCase{"MainReferenceShownInDBFS", {Channel::main, reference, false, true, false}, dbfs},
        UnitCase{"MainFileWithSensitivity", {Channel::main, fileWithSensitivity, false, false, false}, spl},
        UnitCase{"MainFileWithoutSensitivity", {Channel::main, fileWithoutSensitivity, false, false, false}, dbfs},
        UnitCase{"MainDigitalWithReference", {Channel::main, reference, true, false, false}, dbfs},
        UnitCase{"MainCalibratedLoudness", {Channel::main, reference, false, false, true}, lufs},
        UnitCase{"MainUncalibratedLoudness", {Channel::main, none, false, true, true}, lufs},
        UnitCase{"MainDigitalLoudness", {Channel::main, none, true, false, true}, lufs},
        UnitCase{"ExtraReference", {Channel::extra, reference, false, false, false}, spl},
        UnitCase{"ExtraReferenceShownInDBFS", {Channel::extra, reference, false, true, false}, dbfs},
        UnitCase{"ExtraDigitalWithReference", {Channel::extra, reference, true, false, false}, dbfs},
        UnitCase{"ExtraFileWithoutSensitivity", {Channel::extra, fileWithoutSensitivity, false, false, false}, dbfs},
        UnitCase{"ExtraLoudness", {Channel::extra, fileWithSensitivity, false, false, true}, lufs},
        UnitCase{"UnknownWhileMainReadsSPL", {Channel::unknown, reference, false, false, false}, dbfs},
        UnitCase{"UnknownWhileMainReadsLUFS", {Channel::unknown, reference, false, false, true}, dbfs}),
    [](const ::testing::TestParamInfo<UnitCase>& info) { return std::string(info.param.name); });

// `chosen` and `expected` differ where SPL is asked of a channel that cannot give it: the choice
// is stored, yet the readout stays dBFS.
struct ChoiceCase {
    const char* name;
    Situation situation;
    ReadoutUnit chosen;
    ReadoutUnit expected;   // read back after the choice
    bool expectedShowsDBFS; // stored choice
    bool expectedLoudness;  // stored loudness switch
};

class ReadoutUnitChoiceTest : public ReadoutUnitTest, public ::testing::WithParamInterface<ChoiceCase> { };

TEST_P(ReadoutUnitChoiceTest, StoresTheLoudnessSwitchAndTheDBFSChoice)
{
    const ChoiceCase& c = GetParam();
    MeterEngine& e = makeEngine();
    const QUuid id = setUp(e, c.situation);
    // Takes both the channels and the displays because a choice is stored in two parts: the
    // loudness switch and showsDBFS.
    setReadoutUnit(e.channels(), e.displays(), c.chosen, id);
    expectUnit(e, id, c.expected);
    // The stored parts are checked apart from the unit, since LUFS reads the same whichever way
    // showsDBFS stands.
    EXPECT_EQ(e.displays().display(id).showsDBFS, c.expectedShowsDBFS);
    EXPECT_EQ(measuresLoudness(e, id), c.expectedLoudness);
}

// Choosing LUFS turns the switch on and leaves showsDBFS alone: LUFSKeepsDBFSChoice starts and
// ends with true. Choosing SPL or dBFS turns the switch off and sets showsDBFS to match, so
// LoudnessToSPL goes from true, true to false, false. UncalibratedToSPLReadsDBFS clears showsDBFS
// too, though the unit read stays dBFS.
INSTANTIATE_TEST_SUITE_P(Choices, ReadoutUnitChoiceTest,
    ::testing::Values(
        // name, {channel, calibration, digital, showsDBFS, measuresLoudness}, chosen, read,
        // showsDBFS, loudness
        ChoiceCase{"CalibratedToDBFS", {Channel::main, reference, false, false, false}, dbfs, dbfs, true, false},
        ChoiceCase{"CalibratedToSPL", {Channel::main, reference, false, true, false}, spl, spl, false, false},
        ChoiceCase{"LUFSKeepsDBFSChoice", {Channel::main, reference, false, true, false}, lufs, lufs, true, true},
        ChoiceCase{"LUFSKeepsSPLChoice", {Channel::main, reference, false, false, false}, lufs, lufs, false, true},
        ChoiceCase{"LoudnessToSPL", {Channel::main, reference, false, true, true}, spl, spl, false, false},
        ChoiceCase{"UncalibratedToSPLReadsDBFS", {Channel::main, none, false, true, false}, spl, dbfs, false, false},
        ChoiceCase{"ExtraLoudnessToDBFS", {Channel::extra, reference, false, false, true}, dbfs, dbfs, true, false},
        ChoiceCase{"ExtraToLUFS", {Channel::extra, reference, false, false, false}, lufs, lufs, false, true},
        ChoiceCase{"DigitalToSPLReadsDBFS", {Channel::extra, reference, true, true, false}, spl, dbfs, false, false}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

TEST_F(ReadoutUnitTest, AChoiceForAnUnknownChannelStoresNothing)
{
    MeterEngine& e = makeEngine();
    setUp(e, {Channel::main, reference, false, false, false});
    // The list of keys is taken after the setup, whose own writes would otherwise count as a
    // difference.
    const QStringList keysBefore = stored()->allKeys();
    // Each unit is tried with an identifier of its own, none of them known to the engine.
    for (ReadoutUnit unit : {lufs, dbfs, spl})
        setReadoutUnit(e.channels(), e.displays(), unit, QUuid::createUuid());
    EXPECT_EQ(stored()->allKeys(), keysBefore);
    expectUnit(e, UUID::main, spl);
}

TEST_F(ReadoutUnitTest, LoudnessSwitchedOffElsewhereReturnsToTheEarlierUnit)
{
    MeterEngine& e = makeEngine();
    setUp(e, {Channel::main, reference, false, false, false});
    // Both rounds use one engine: the second starts from SPL, where the first ended, and moves to
    // dBFS before going to LUFS.
    for (ReadoutUnit earlier : {spl, dbfs}) {
        SCOPED_TRACE(readoutUnitLabel(earlier));
        setReadoutUnit(e.channels(), e.displays(), earlier, UUID::main);
        setReadoutUnit(e.channels(), e.displays(), lufs, UUID::main);
        expectUnit(e, UUID::main, lufs);
        // Only the switch is turned off here, not through setReadoutUnit(). The earlier unit can
        // therefore come back only from showsDBFS, which choosing LUFS left as it was.
        e.channels().setMeasuresLoudness(false, UUID::main);
        expectUnit(e, UUID::main, earlier);
    }
}

// The unit is derived at each reading, so a new calibration alone must move it, in both
// directions.
TEST_F(ReadoutUnitTest, ACalibrationChangeShowsWithoutAWrite)
{
    MeterEngine& e = makeEngine();
    setUp(e, {Channel::main, none, false, false, false});
    expectUnit(e, UUID::main, dbfs);
    // Each step: the calibration now in effect and the unit it reads.
    const std::pair<Calibration, ReadoutUnit> steps[] = {
        {fileWithSensitivity, spl}, {fileWithoutSensitivity, dbfs}, {reference, spl}, {none, dbfs}, {reference, spl}};
    // The steps run on one engine, each starting from the calibration before it, so SPL is both
    // gained and lost along the way.
    for (const auto& [calibration, expected] : steps) {
        e.settings().calibration.set(profile(calibration));
        expectUnit(e, UUID::main, expected);
    }
    // Still false at the end: the dBFS readings in between came from the calibration, not from a
    // stored choice.
    EXPECT_FALSE(e.displays().display(UUID::main).showsDBFS);
}

// Compares the text of the labels, not their addresses.
TEST(ReadoutUnitLabels, AreTheUnitsNames)
{
    EXPECT_STREQ(readoutUnitLabel(spl), "SPL");
    EXPECT_STREQ(readoutUnitLabel(dbfs), "dBFS");
    EXPECT_STREQ(readoutUnitLabel(lufs), "LUFS");
}

} // namespace
