// Calibration flows: the checks and messages of a reference calibration, what it measures,
// calibration files, clearing, the repair of a stored profile, and a change reaching the
// meters of a capturing channel at once (its readings moved to the new scale, not restarted).

#include "EngineFixture.h"
#include "PipelineTestSupport.h"
#include "engine/ChannelHoldersProbe.h"
#include "engine/MeterEngine.h"
#include "engine/live/MeterChannel.h"
#include "tests/NonFinite.h"

#include <QFile>

#include <sys/stat.h>

#include <algorithm>

#include <cmath>
#include <limits>

using namespace tonvista;
using namespace tonvista::pipeline_test;
using sonacore::CalibrationProfile;
using sonacore::SPLMetric;
using sonacore::TimeWeighting;
using sonacore::Weighting;

namespace {

using tonvista::testvalues::inf;
constexpr const char* knownSPLText = "Enter a reference SPL between 0 and 200 dB.";
constexpr const char* notMeasuringText = "Start audio input and play the reference tone before calibrating.";
constexpr const char* awaitsRestartText
    = "This channel is measured after a restart: choose Restart Now, then calibrate while the reference tone plays.";
constexpr const char* noSignalText = "No signal detected \u2014 make sure the reference tone/calibrator is running.";
constexpr const char* mismatchText = "That reference level doesn't match the measured signal.";

// A sine of amplitude 0.1 (-20 dBFS peak) has an RMS level of 20·log10(0.1/√2) dBFS.
const double toneRMSDBFS = 20.0 * std::log10(0.1 / std::sqrt(2.0));

class CalibrationFlowsTest : public test::EngineFixture {
protected:
    // Equips a channel's holder with a processor as a start would, with the channel's
    // calibration in its metric engines.
    std::shared_ptr<ChannelProcessor> attach(const QUuid& id, bool stereo = false)
    {
        const auto info = engine->channels().channelInfo(id);
        auto p = std::make_shared<ChannelProcessor>(id, stereo);
        std::vector<std::shared_ptr<sonacore::SPLMetricEngine>> engines;
        for (int i = 0; i < (stereo ? 2 : 1); ++i) {
            auto e = std::make_shared<sonacore::SPLMetricEngine>(
                sampleRate, info ? info->calibration : tonvista::uncalibrated());
            e->configureLeq("user", engine->settings().leqWeighting(), engine->settings().leqIntegrationSeconds());
            engines.push_back(std::move(e));
        }
        p->installMetricEngines(std::move(engines));
        ChannelHoldersProbe::meterChannel(engine->holders(), id)->setProcessor(p);
        return p;
    }

    // `seconds` of a 1 kHz sine (silence for amplitude 0); for a stereo processor on the
    // right side only when `rightOnly`.
    void play(ChannelProcessor& p, double amplitude, double seconds, bool rightOnly = false)
    {
        const auto count = static_cast<std::size_t>(seconds * sampleRate);
        const auto tone = sine(1000.0, amplitude, count, position);
        position += count;
        if (!p.isStereo()) {
            feed(p, tone);
            return;
        }
        const std::vector<float> silence(count, 0.0f);
        feed(p, rightOnly ? silence : tone, rightOnly ? &tone : &silence);
    }

    static double fastA(const ChannelProcessor& p)
    {
        return p.value(SPLMetric::spl(Weighting::a, TimeWeighting::fast));
    }

    QString writeFile(const QString& name, const QByteArray& text)
    {
        const QString path = calFolder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    QString makeFifo(const QString& name)
    {
        const QString path = calFolder.filePath(name);
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        return path;
    }

    // A device set without gains: offsets carry no gain compensation.
    void withoutGains()
    {
        pending = test::FakeDevices();
        auto mic = test::fakeDevice(test::builtInID, "builtin", "Built-in Microphone", 2);
        pending.devices = {mic};
        pending.defaultID = test::builtInID;
    }

    std::size_t position = 0;
    QTemporaryDir calFolder;
};

TEST_F(CalibrationFlowsTest, KnownSPLOutsideZeroTo200IsRefusedBeforeAnythingElse)
{
    auto& e = makeEngine();
    const auto before = e.settings().calibration();
    for (const double known : {200.5, -0.5, inf, -inf, std::nan("")}) {
        SCOPED_TRACE(known);
        e.status().setErrorMessage(std::nullopt);
        e.calibrateReference(known, UUID::main);
        EXPECT_EQ(e.status().errorMessage(), knownSPLText);
    }
    // 0 and 200 pass this check and meet the next: nothing measures yet.
    for (const double known : {0.0, 200.0}) {
        e.status().setErrorMessage(std::nullopt);
        e.calibrateReference(known, UUID::main);
        EXPECT_EQ(e.status().errorMessage(), notMeasuringText);
    }
    EXPECT_EQ(e.settings().calibration(), before);
}

TEST_F(CalibrationFlowsTest, RefusedWithoutAProcessorWhilePausedWithoutSignalOrTooFarOff)
{
    withoutGains();
    auto& e = makeEngine();
    const auto before = e.settings().calibration();

    e.calibrateReference(94.0, UUID::main);
    EXPECT_EQ(e.status().errorMessage(), notMeasuringText);

    auto p = attach(UUID::main);
    play(*p, 0.0, 0.5);
    e.calibrateReference(94.0, UUID::main);
    EXPECT_EQ(e.status().errorMessage(), noSignalText); // silence reads -240 dB

    // A tone of about -103 dBFS RMS: 200 dB SPL would be 303 dB above it, 196 dB only 299.
    play(*p, 1e-5, 1.0);
    e.status().setErrorMessage(std::nullopt);
    e.calibrateReference(200.0, UUID::main);
    EXPECT_EQ(e.status().errorMessage(), mismatchText);
    EXPECT_EQ(e.settings().calibration(), before);
    e.status().setErrorMessage(std::nullopt);
    e.calibrateReference(196.0, UUID::main);
    EXPECT_EQ(e.status().errorMessage(), std::nullopt);
    ASSERT_TRUE(e.settings().calibration().reference);
    const double offset = e.settings().calibration().reference->offsetDB;

    // Paused processors drop audio: the detectors still hold what came before the pause.
    RunState::setRunning(e, true);
    RunState::setPaused(e, true);
    e.calibrateReference(94.0, UUID::main);
    EXPECT_EQ(e.status().errorMessage(), notMeasuringText);
    EXPECT_EQ(e.settings().calibration().reference->offsetDB, offset);
    EXPECT_NEAR(offset, 196.0 - (toneRMSDBFS - 80.0), 0.05);
}

// Without a processor the message names what is missing: a channel added or turned on
// while measuring waits for its restart; otherwise measuring is what is missing.
TEST_F(CalibrationFlowsTest, WithoutAProcessorTheMessageNamesWhatTheChannelWaitsFor)
{
    auto& e = makeEngine();
    e.channels().addChannel();
    e.channels().addChannel();
    const QUuid added = e.settings().extraChannels()[0].id;
    const QUuid off = e.settings().extraChannels()[1].id;
    e.channels().updateExtraChannel(off, [](ChannelConfig& c) { c.isEnabled = false; });
    struct Case {
        const char* name;
        QUuid channel;
        bool running;
        bool paused;
        const char* message;
    } const cases[] = {
        {"added while measuring", added, true, false, awaitsRestartText},
        {"main input while measuring", UUID::main, true, false, awaitsRestartText},
        {"added, stopped", added, false, false, notMeasuringText},
        {"added, paused", added, true, true, notMeasuringText},
        {"turned off while measuring", off, true, false, notMeasuringText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunState::setRunning(e, c.running);
        RunState::setPaused(e, c.paused);
        e.status().setErrorMessage(std::nullopt);
        e.calibrateReference(94.0, c.channel);
        EXPECT_EQ(e.status().errorMessage(), c.message);
    }
}

// The meters keep their last reading when the input stops delivering (a stalled or lost
// input, a Stop a while ago): only a reading of the last moments is a measurement of the
// calibrator.
TEST_F(CalibrationFlowsTest, OnlyAReadingOfTheLastMomentsCalibrates)
{
    withoutGains();
    auto& e = makeEngine();
    const auto before = e.settings().calibration();
    auto p = attach(UUID::main);
    play(*p, 0.1, 1.0);
    ASSERT_TRUE(std::isfinite(fastA(*p)));
    auto holder = ChannelHoldersProbe::meterChannel(e.holders(), UUID::main);
    using Clock = Measurement::Clock;
    const auto later = [](double seconds) {
        return [seconds] {
            return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        };
    };
    struct Case {
        const char* what;
        double secondsSinceTheTone;
        bool withoutSignal;
        bool sourceLost;
    };
    for (const Case& c : {Case{"the tone stopped 2 s ago", 2.0, false, false},
             Case{"an input without signal", 0.0, true, false}, Case{"a lost input", 0.0, false, true}}) {
        SCOPED_TRACE(c.what);
        e.measurement().setClock(later(c.secondsSinceTheTone));
        holder->setWithoutSignalSince(c.withoutSignal ? std::optional(Clock::now()) : std::nullopt);
        holder->setSourceLost(c.sourceLost);
        e.status().setErrorMessage(std::nullopt);
        e.calibrateReference(94.0, UUID::main);
        EXPECT_EQ(e.status().errorMessage(), noSignalText);
        EXPECT_EQ(e.settings().calibration(), before);
    }
    // The tone measured a moment ago calibrates.
    e.measurement().setClock(later(0.5));
    holder->setWithoutSignalSince(std::nullopt);
    holder->setSourceLost(false);
    e.status().setErrorMessage(std::nullopt);
    e.calibrateReference(94.0, UUID::main);
    EXPECT_EQ(e.status().errorMessage(), std::nullopt);
    ASSERT_TRUE(e.settings().calibration().reference);
    EXPECT_NEAR(e.settings().calibration().reference->offsetDB, 94.0 - toneRMSDBFS, 0.02);
}

TEST_F(CalibrationFlowsTest, ReferenceToneMeasuresTheSettledRMSLevelWhateverTheReadoutShows)
{
    // A room at -70 dBFS for two seconds before the calibrator: a running Leq would include
    // it; a peak reading would be 3.01 dB above the RMS level.
    for (const MetricMode mode : {MetricMode::spl, MetricMode::peak, MetricMode::leq}) {
        SCOPED_TRACE(static_cast<int>(mode));
        withoutGains();
        auto& e = makeEngine();
        e.settings().selectedDeviceUID.set("builtin");
        e.settings().mainDisplay.edit([&](ChannelDisplaySettings& d) { d.metricMode = mode; });
        auto p = attach(UUID::main);
        play(*p, std::pow(10.0, -70.0 / 20.0) * std::sqrt(2.0), 2.0);
        play(*p, 0.1, 1.0);

        e.calibrateReference(94.0, UUID::main);
        EXPECT_EQ(e.status().errorMessage(), std::nullopt);
        const auto& reference = e.settings().calibration().reference;
        ASSERT_TRUE(reference);
        EXPECT_NEAR(reference->offsetDB, 94.0 - toneRMSDBFS, 0.02);
        EXPECT_EQ(reference->referenceDeviceUID, "builtin");
        EXPECT_EQ(reference->referenceDeviceName, "Built-in Microphone");
        EXPECT_EQ(reference->inputGainDB, std::nullopt); // the device reports no gain

        // The change reaches the running meter at once: the next second reads 94 dB SPL.
        EXPECT_NEAR(p->metricEngines().front()->calibration().broadbandOffsetDB(), 94.0 - toneRMSDBFS, 0.02);
        play(*p, 0.1, 1.0);
        EXPECT_NEAR(fastA(*p), 94.0, 0.05);
    }
}

TEST_F(CalibrationFlowsTest, StereoPairCalibratesOnTheSideTheCalibratorIsOn)
{
    withoutGains();
    auto& e = makeEngine();
    e.settings().mainInputIsStereo.set(true);
    auto p = attach(UUID::main, true);
    play(*p, 0.1, 1.0, /*rightOnly=*/true);
    // The pair's power mean with a silent side reads 3.01 dB low ...
    EXPECT_NEAR(fastA(*p), toneRMSDBFS - 10.0 * std::log10(2.0), 0.02);
    e.calibrateReference(94.0, UUID::main);
    ASSERT_TRUE(e.settings().calibration().reference);
    // ... the calibration takes the louder side.
    EXPECT_NEAR(e.settings().calibration().reference->offsetDB, 94.0 - toneRMSDBFS, 0.02);
}

TEST_F(CalibrationFlowsTest, CalibratingAnExtraChannelMakesItAnalogAndNamesItsNewProfile)
{
    auto& e = makeEngine();
    e.channels().addChannel();
    auto channels = e.settings().extraChannels();
    channels[0].deviceUID = "interface";
    channels[0].channelIndex = 2;
    channels[0].isDigital = true;
    e.settings().extraChannels.set(channels);
    const QUuid id = channels[0].id;
    auto p = attach(id);
    play(*p, 0.1, 1.0);

    e.calibrateReference(94.0, id);
    EXPECT_EQ(e.status().errorMessage(), std::nullopt);
    const ChannelConfig& config = e.settings().extraChannels()[0];
    EXPECT_FALSE(config.isDigital);
    ASSERT_TRUE(config.calibration && config.calibration->reference);
    EXPECT_EQ(config.calibration->name, config.name);
    const auto& reference = *config.calibration->reference;
    EXPECT_NEAR(reference.offsetDB, 94.0 - toneRMSDBFS, 0.02);
    EXPECT_EQ(reference.referenceDeviceUID, "interface");
    EXPECT_EQ(reference.referenceDeviceName, "Studio Interface");
    EXPECT_EQ(reference.inputGainDB, -2.0); // input 2 of the interface
    // Now calibrated, the channel's meters read dB SPL.
    EXPECT_EQ(p->metricEngines().front()->calibration().reference, config.calibration->reference);
    // Stored with the channel list.
    auto relaunched = std::make_unique<MeterEngine>(
        std::make_unique<Persistence>(folder.relaunch(path)), std::make_unique<test::FakeDevices>(typicalDevices()));
    const auto& back = relaunched->settings().extraChannels()[0].calibration;
    ASSERT_TRUE(back && back->reference);
    EXPECT_EQ(back->name, config.name);
    EXPECT_EQ(back->reference->offsetDB, reference.offsetDB);
    EXPECT_EQ(back->reference->referenceDeviceName, "Studio Interface");
}

TEST_F(CalibrationFlowsTest, ADigitalMainInputStaysDigitalAndKeepsItsFileAfterCalibrating)
{
    withoutGains();
    auto& e = makeEngine();
    e.loadMicCalFile(
        writeFile("mic.txt", "\"Sens Factor =-1.25dB, SERNO: 42\"\n20 -0.5\n1000 0\n").toStdString(), UUID::main);
    e.settings().mainInputIsDigital.set(true);
    auto p = attach(UUID::main);
    play(*p, 0.1, 1.0);
    e.calibrateReference(94.0, UUID::main);
    EXPECT_TRUE(e.settings().mainInputIsDigital());
    ASSERT_TRUE(e.settings().calibration().reference && e.settings().calibration().micCalFile);
    // The reference sets the offset now; the digital input still reads dBFS.
    EXPECT_NEAR(e.settings().calibration().broadbandOffsetDB(), 94.0 - toneRMSDBFS, 0.02);
    EXPECT_EQ(e.channels().mainChannelInfo().calibration, tonvista::uncalibrated());
    EXPECT_EQ(p->metricEngines().front()->calibration(), tonvista::uncalibrated());
}

TEST_F(CalibrationFlowsTest, CalibrationFileSensitivityFactorSetsTheOffset)
{
    withoutGains();
    auto& e = makeEngine();
    auto p = attach(UUID::main);
    // The file states the output at 94 dB SPL; the offset adds the 6.02 dB from a sine's
    // peak to full scale (AES17).
    e.loadMicCalFile(
        writeFile("mic.txt", "\"Sens Factor =-1.25dB, SERNO: 42\"\n20 -0.5\n1000 0\n").toStdString(), UUID::main);
    EXPECT_EQ(e.status().errorMessage(), std::nullopt);
    ASSERT_TRUE(e.settings().calibration().micCalFile);
    EXPECT_EQ(e.settings().calibration().micCalFile->sensFactorDB, -1.25);
    const double offset = 94.0 + 1.25 + 20.0 * std::log10(2.0);
    EXPECT_NEAR(e.settings().calibration().broadbandOffsetDB(), offset, 1e-9);
    play(*p, 0.1, 1.0);
    EXPECT_NEAR(fastA(*p), toneRMSDBFS + offset, 0.05);

    // An extra channel without a profile gets one named "Channel"; its reference SPL is 94.
    e.channels().addChannel();
    const QUuid id = e.settings().extraChannels()[0].id;
    e.loadMicCalFile(writeFile("mic2.txt", "1000 0.5\n").toStdString(), id);
    ASSERT_TRUE(e.settings().extraChannels()[0].calibration);
    EXPECT_EQ(e.settings().extraChannels()[0].calibration->name, "Channel");
    EXPECT_EQ(e.settings().extraChannels()[0].calibration->micCalFileReferenceSPL, 94.0);
    EXPECT_TRUE(e.settings().extraChannels()[0].calibration->micCalFile);
}

TEST_F(CalibrationFlowsTest, CalibrationFileErrorsAreReportedAndChangeNothing)
{
    auto& e = makeEngine();
    e.channels().addChannel();
    const auto channels = e.settings().extraChannels();
    const auto calibration = e.settings().calibration();
    const QUuid unknown = QUuid::createUuid();
    struct Case {
        QString file;
        std::string message;
    };
    const Case cases[] = {
        {calFolder.filePath("missing.txt"),
            "The file \u201cmissing.txt\u201d couldn't be read: No such file or directory."},
        {writeFile("words.txt", "frequency magnitude\nnone here\n"),
            "The calibration file contained no valid frequency/magnitude data points."},
        {writeFile("latin1.txt", "\"Sens Factor =-1.25dB \xe9\"\n1000 0\n"),
            "The file \u201clatin1.txt\u201d couldn't be read because it isn't UTF-8 text."},
        // Values no microphone has: refused with the line, nothing taken.
        {writeFile("absurd.txt", "\"SERNO: NAN1\"\n20 0\n1e308 -1e308\n"),
            "Line 3 of the calibration file gives a frequency of 1e+308 Hz; a microphone calibration covers 1 Hz to "
            "100 kHz."},
        // A pipe nobody writes is refused, not waited on.
        {makeFifo("pipe.txt"),
            "That is not a calibration file: only a regular file can be loaded, not a device, pipe, socket or system "
            "file."},
    };
    for (const Case& c : cases) {
        for (const QUuid& id : {UUID::main, channels[0].id, unknown}) {
            SCOPED_TRACE(c.file.toStdString());
            e.status().setErrorMessage(std::nullopt);
            e.loadMicCalFile(c.file.toStdString(), id);
            EXPECT_EQ(e.status().errorMessage(), c.message);
        }
    }
    // A good file for an id that names no channel is read and stored nowhere.
    e.status().setErrorMessage(std::nullopt);
    e.loadMicCalFile(writeFile("good.txt", "1000 0\n").toStdString(), unknown);
    EXPECT_EQ(e.status().errorMessage(), std::nullopt);
    EXPECT_EQ(e.settings().extraChannels(), channels);
    EXPECT_EQ(e.settings().calibration(), calibration);
}

TEST_F(CalibrationFlowsTest, ClearingRemovesOneKindAndAlwaysWritesBack)
{
    auto& e = makeEngine();
    auto profile = e.settings().calibration();
    profile.micCalFile = sonacore::MicCalFile(-1.0, std::nullopt, {{1000.0, 0.0}});
    profile.reference = sonacore::ReferenceCalibration(100.0, std::nullopt, std::nullopt, {});
    e.settings().calibration.set(profile);

    e.clearReferenceCalibration(UUID::main);
    EXPECT_FALSE(e.settings().calibration().reference);
    EXPECT_TRUE(e.settings().calibration().micCalFile);
    e.clearMicCalFile(UUID::main);
    EXPECT_FALSE(e.settings().calibration().micCalFile);
    EXPECT_FALSE(stored()->value("Tonvista.calibration").toByteArray().contains("\"micCalFile\""));

    // An extra channel that never had a profile: nothing to remove, but the list is
    // written back and stored.
    e.channels().addChannel();
    e.settings().store().remove(Persistence::Key::extraChannels);
    e.clearMicCalFile(e.settings().extraChannels()[0].id);
    EXPECT_FALSE(e.settings().extraChannels()[0].calibration);
    EXPECT_TRUE(e.settings().store().contains(Persistence::Key::extraChannels));
    // Clearing leaves an empty profile behind, never an absent one.
    e.loadMicCalFile(writeFile("mic.txt", "1000 0\n").toStdString(), e.settings().extraChannels()[0].id);
    e.clearMicCalFile(e.settings().extraChannels()[0].id);
    ASSERT_TRUE(e.settings().extraChannels()[0].calibration);
    EXPECT_FALSE(e.settings().extraChannels()[0].calibration->micCalFile);
}

TEST(CalibrationRepair, StoredProfileLimits)
{
    auto withReference = [](double offset) {
        CalibrationProfile p("Stored", 94.0);
        p.reference = sonacore::ReferenceCalibration(offset, std::nullopt, std::nullopt, {});
        return p;
    };
    // Offsets: kept within ±300 dB (both ends), removed beyond or when not finite.
    const struct {
        double offset;
        bool kept;
    } offsets[] = {{300.0, true}, {-300.0, true}, {0.0, true}, {300.5, false}, {-300.5, false}, {inf, false},
        {-inf, false}, {std::nan(""), false}};
    for (const auto& c : offsets) {
        SCOPED_TRACE(c.offset);
        const auto repaired = sanitizedCalibration(withReference(c.offset));
        EXPECT_EQ(repaired.reference.has_value(), c.kept);
        EXPECT_EQ(repaired.name, "Stored");
    }
    // Reference SPLs: kept in 0...200 dB, otherwise 94; -0 counts as 0.
    const struct {
        double spl;
        double result;
    } spls[]
        = {{0.0, 0.0}, {200.0, 200.0}, {-0.0, 0.0}, {-1.0, 94.0}, {201.0, 94.0}, {inf, 94.0}, {std::nan(""), 94.0}};
    for (const auto& c : spls) {
        SCOPED_TRACE(c.spl);
        CalibrationProfile p("Stored", c.spl);
        const double result = sanitizedCalibration(p).micCalFileReferenceSPL;
        EXPECT_EQ(result, c.result);
        EXPECT_FALSE(std::signbit(result));
    }
}

TEST_F(CalibrationFlowsTest, LaunchRepairsTheStoredMainProfileAndDefaultsWithoutOne)
{
    auto& e = makeEngine();
    EXPECT_EQ(e.settings().calibration().name, "Default");
    EXPECT_EQ(e.settings().calibration().micCalFileReferenceSPL, 94.0);

    const QString seeded
        = folder.seed("Tonvista.calibration=\"@ByteArray({\\\"name\\\":\\\"Room\\\",\\\"micCalFileReferenceSPL\\\":201,"
                      "\\\"reference\\\":{\\\"offsetDB\\\":300.5,\\\"calibratedAt\\\":0}})\"\n");
    MeterEngine repaired(std::make_unique<Persistence>(seeded), std::make_unique<test::FakeDevices>());
    EXPECT_EQ(repaired.settings().calibration().name, "Room");
    EXPECT_FALSE(repaired.settings().calibration().reference);
    EXPECT_EQ(repaired.settings().calibration().micCalFileReferenceSPL, 94.0);
}

TEST_F(CalibrationFlowsTest, AnOffsetOf300dBSurvivesTheNextLaunch)
{
    auto& e = makeEngine();
    auto profile = e.settings().calibration();
    profile.reference = sonacore::ReferenceCalibration(300.0, std::nullopt, std::nullopt, {});
    e.settings().calibration.set(profile);
    MeterEngine next(std::make_unique<Persistence>(folder.relaunch(path)), std::make_unique<test::FakeDevices>());
    ASSERT_TRUE(next.settings().calibration().reference);
    EXPECT_EQ(next.settings().calibration().reference->offsetDB, 300.0);
}

// ---- A calibration edit while capturing moves the channel's readings to the new scale

TEST_F(CalibrationFlowsTest, ACalibrationEditMovesACapturingChannelsReadingsWithoutRestartingThem)
{
    enum class Edit { newReference, clearedReference, newFile, digitalFlag, gainCompensation, renamedProfile };
    // Before: a reference of 100 dB made at the gain the input has (-10 dB).
    const struct {
        const char* name;
        Edit edit;
        bool marked; // a new calibration in the level history
    } cases[] = {
        {"new reference", Edit::newReference, true},
        {"cleared reference", Edit::clearedReference, true},
        {"new file (the reference still sets the offset)", Edit::newFile, true},
        {"digital flag", Edit::digitalFlag, true},
        {"input gain compensation", Edit::gainCompensation, false},
        {"renamed profile", Edit::renamedProfile, false},
    };
    const QString file = writeFile("mic.txt", "\"Sens Factor =-1.25dB\"\n1000 0\n");
    auto apply = [&](MeterEngine& e, Edit edit) {
        switch (edit) {
        case Edit::newReference:
            e.calibrateReference(94.0, UUID::main);
            break;
        case Edit::clearedReference:
            e.clearReferenceCalibration(UUID::main);
            break;
        case Edit::newFile:
            e.loadMicCalFile(file.toStdString(), UUID::main);
            break;
        case Edit::digitalFlag:
            e.settings().mainInputIsDigital.set(true);
            break;
        case Edit::gainCompensation:
            devices->changeGainFromOutside(test::builtInID, 0, -20.0);
            test::runPosted();
            break;
        case Edit::renamedProfile: {
            auto p = e.settings().calibration();
            p.name = "Renamed";
            e.settings().calibration.set(p);
            break;
        }
        }
    };
    for (const bool running : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (running ? ", capturing" : ", stopped"));
            pending = typicalDevices(); // the default input reports -10 dB of gain
            auto& e = makeEngine();
            auto profile = e.settings().calibration();
            profile.reference = sonacore::ReferenceCalibration(100.0, std::nullopt, std::nullopt, {}, -10.0);
            e.settings().calibration.set(profile);
            auto p = attach(UUID::main);
            RunState::setRunning(e, running);
            play(*p, 0.1, 2.0);
            MeterChannel& channel = *e.holders().mainChannel();
            channel.live().update().setMinSPLValueDB(70.0);
            channel.live().update().setMaxSPLValueDB(80.0);
            const double leqBefore = p->value(SPLMetric::leq("user"));
            const double fastBefore = fastA(*p);
            ASSERT_TRUE(std::isfinite(leqBefore));
            const auto before = e.channels().channelInfo(UUID::main)->calibration;

            apply(e, c.edit);
            // Nothing restarts: every reading, minimum and maximum moves by the change of
            // scale at once (none for a gain change compensated in the offset).
            const double shift = e.channels().channelInfo(UUID::main)->calibration.scaleChangeDB(before);
            if (c.edit == Edit::gainCompensation || c.edit == Edit::renamedProfile || c.edit == Edit::newFile)
                EXPECT_EQ(shift, 0.0);
            else
                EXPECT_GT(std::abs(shift), 10.0);
            EXPECT_NEAR(channel.live().minSPLValueDB(), 70.0 + shift, 1e-9);
            EXPECT_NEAR(channel.live().maxSPLValueDB(), 80.0 + shift, 1e-9);
            EXPECT_NEAR(fastA(*p), fastBefore + shift, 1e-6);
            EXPECT_NEAR(p->value(SPLMetric::leq("user")), leqBefore + shift, 1e-6);
            if (running) {
                EXPECT_EQ(channel.levelHistoryCalibrations().size(), c.marked ? 2u : 1u);
                EXPECT_NE(channel.levelHistory().sessionStartDate(), std::nullopt);
            }
            // The blocks after it read on the new offset: the gain fell by 10 dB after
            // calibrating, so the offset rose by 10 dB.
            play(*p, 0.1, 1.0);
            EXPECT_NEAR(
                fastA(*p), toneRMSDBFS + e.channels().channelInfo(UUID::main)->calibration.broadbandOffsetDB(), 0.05);
        }
    }
}

} // namespace

namespace {

// The RTA side of a calibration edit: the processor's next pass restarts its smoothing and
// peak holds on the new scale, so a held level 100 dB above the signal does not linger
// after a calibration is cleared; a gain compensation changes the offset but keeps them.
TEST(CalibrationChangeInTheAnalysisPass, ANewCalibrationRestartsSmoothingAndPeakHolds)
{
    for (const bool gainOnly : {false, true}) {
        SCOPED_TRACE(gainOnly ? "gain compensation" : "cleared reference");
        ManualClock clock;
        auto before = referenceCalibration(100.0, 0.0);
        before.inputGain = sonacore::InputGainState(0.0, 0.0);
        auto p = makeProcessor(false, before, clock.function());
        AnalysisSettings settings;
        settings.rtaTimeWeighting = TimeWeighting::slow;
        auto request = requestFor(p, before);
        request.wantsSpectrogram = false;
        std::size_t at = 0;
        auto pass = [&](const ChannelAnalysisRequest& r) {
            clock.advance(1.0 / 60.0);
            feed(*p, sine(1000.0, 0.1, 800, at));
            at += 800;
            return p->analyze(settings, r);
        };
        for (int i = 0; i < 30; ++i)
            pass(request);

        auto after = gainOnly ? before : tonvista::uncalibrated();
        if (gainOnly)
            after.inputGain = sonacore::InputGainState(-1.0, 0.0); // 1 dB less gain: +1 dB offset
        auto changed = requestFor(p, after);
        changed.wantsSpectrogram = false;
        ++settings.calibrationGeneration;
        const ChannelFrame frame = pass(changed);
        ASSERT_TRUE(frame.rta);
        const auto& rta = *frame.rta;
        const double level = *std::max_element(rta.bandLevelsDB.begin(), rta.bandLevelsDB.end());
        const double held = *std::max_element(rta.bandPeakHoldDB.begin(), rta.bandPeakHoldDB.end());
        const double lineHeld = *std::max_element(rta.linePeakHoldDB.begin(), rta.linePeakHoldDB.end());
        if (gainOnly) {
            // Still on the calibrated scale (about 77 dB SPL): smoothing and holds go on.
            EXPECT_GT(level, 70.0);
            EXPECT_GT(held, 70.0);
        } else {
            // The band at 1 kHz reads the tone in dBFS at once, and so do the holds.
            EXPECT_NEAR(level, toneRMSDBFS, 0.5);
            EXPECT_NEAR(held, level, 0.5);
            EXPECT_LT(lineHeld, 0.0);
        }
    }
}

} // namespace
