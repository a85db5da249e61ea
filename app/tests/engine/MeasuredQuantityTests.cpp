// A change of what a capturing channel measures (the digital flag or the calibration),
// whichever way it comes: after it, the channel's minimum, maximum and level history (the
// whole session, kept, read in the unit shown now) hold readings of the new scale only. No
// reading in dBFS can exceed what a full-scale input gives (0 dBFS, plus the weighting
// filter's largest gain for a weighted level), and no calibrated reading falls to where the
// tone reads in dBFS.

#include "EngineFixture.h"
#include "PipelineTestSupport.h"
#include "TickTestSupport.h"
#include "engine/ChannelHoldersProbe.h"
#include "engine/live/MeterChannel.h"
#include "engine/pipeline/ChannelSpec.h"

#include "sonacore/DSP/WeightingFilter.h"
#include "sonacore/Metrics/SPLMetricEngine.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace tonvista {
namespace {

using pipeline_test::sampleRate;
using sonacore::SPLMetric;

// The tone every case plays: 1 kHz (where A and C weighting gain 0 dB), -20 dBFS peak.
constexpr double toneAmplitude = 0.1;
const double tonePeakDBFS = 20.0 * std::log10(toneAmplitude);
const double toneRMSDBFS = 20.0 * std::log10(toneAmplitude / std::sqrt(2.0));
// The calibration the calibrated cases measure with: a reference offset of 100 dB. Every
// calibration here adds 97 dB or more, so the tone reads at least 74 dB SPL, far from
// anything it reads in dBFS.
constexpr double offsetDB = 100.0;
const double lowestCalibratedDB = toneRMSDBFS + 97.0 - 0.5;
const QUuid extraID = QUuid::fromString(QStringLiteral("{6C1D2F1B-1B8E-4C2B-9E51-7E0C4C1E8A11}"));
// The device a pipe source is: no hardware, so it is guessed to be a digital feed.
constexpr std::uint32_t pipeID = 9;

// The largest gain of a weighting filter, dB: 0 for Z; for A about +1.3 dB near 2.5 kHz.
double largestGainDB(sonacore::Weighting weighting)
{
    const sonacore::WeightingFilter filter(weighting, sampleRate);
    double largest = 0.0;
    for (double f = 10.0; f < sampleRate / 2.0; f *= 1.01)
        largest = std::max(largest, filter.responseDB(f, sampleRate));
    return largest;
}

// What a full-scale input can give in dBFS for a metric's level (the user Leq takes the
// largest gain of any weighting, whichever it is set to).
double fullScaleLimitDB(const SPLMetric& metric)
{
    if (metric.kind == SPLMetric::Kind::leq) {
        return std::max({largestGainDB(sonacore::Weighting::a), largestGainDB(sonacore::Weighting::c),
            largestGainDB(sonacore::Weighting::z)});
    }
    return largestGainDB(metric.weighting);
}

sonacore::CalibrationProfile referenceProfile()
{
    sonacore::CalibrationProfile profile("Reference", 94.0);
    profile.reference = sonacore::ReferenceCalibration(offsetDB, std::nullopt, std::nullopt, {});
    return profile;
}

enum class Start {
    calibrated,   // an analog channel with a reference calibration: dB SPL
    digital,      // the same calibration set aside by the digital flag: dBFS
    uncalibrated, // an analog channel without calibration: dBFS
    withFile,     // an analog channel with a calibration file with a Sens Factor: dB SPL
    onPipe,       // the main input on the pipe source, guessed digital: dBFS
};

class MeasuredQuantity : public test::EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        calFile = calFolder.filePath(QStringLiteral("mic.txt"));
        QFile file(calFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Sens Factor -3 dB against 94 dB: an offset of about 97 dB and more with the
        // device's gain below its maximum (the +5 dB of the response corrects the spectrum
        // only).
        file.write("\"Sens Factor =-3dB\"\n20 5\n1000 5\n20000 5\n");
    }

    // An engine measuring `channel` as `start` says, with a processor fed and published for
    // 4 s (past the 3 s settle time, so that a minimum and maximum stand).
    void measure(const QUuid& channel, Start start)
    {
        pending = typicalDevices();
        auto pipe = test::fakeDevice(pipeID, "pipesrc", "PipeSource", 1);
        pipe.transport = sonacore::AudioTransport::virtualDevice;
        pending.devices.push_back(pipe);
        auto& e = makeEngine();
        e.measurement().setClock(clock.function());
        auto& s = e.settings();
        s.selectedDeviceUID.set(start == Start::onPipe ? std::optional<std::string>("pipesrc") : std::nullopt);
        sonacore::CalibrationProfile profile
            = start == Start::uncalibrated ? sonacore::CalibrationProfile("None", 94.0) : referenceProfile();
        if (start == Start::withFile) {
            profile = sonacore::CalibrationProfile("File", 94.0);
            profile.loadMicCalFile(calFile.toStdString());
        }
        const bool digital = start == Start::digital || start == Start::onPipe;
        if (channel == UUID::main) {
            s.calibration.set(profile);
            s.mainInputIsDigital.set(digital);
        } else {
            ChannelConfig config;
            config.id = channel;
            config.name = "Extra";
            config.deviceUID = "builtin";
            config.isDigital = digital;
            config.calibration = profile;
            s.extraChannels.set({config});
        }
        for (const ChannelInfo& info : e.channels().activeChannelInfos()) {
            auto p = std::make_shared<ChannelProcessor>(info.id, false);
            p->prepare(ChannelSpec::forChannel(info, sampleRate, {s.leqWeighting(), s.leqIntegrationSeconds()},
                sonacore::RingOutDetector::Sensitivity::normal, clock.function()));
            ChannelHoldersProbe::meterChannel(e.holders(), info.id)->setProcessor(p);
        }
        TickDriver::beginRun(e, *clock.now);
        play(4.0);
    }

    // `seconds` of the tone into every measuring channel, published every 1/60 s.
    void play(double seconds)
    {
        const std::size_t perTick = static_cast<std::size_t>(sampleRate / 60.0);
        for (int n = 0; n < static_cast<int>(seconds * 60.0); ++n) {
            const auto tone = pipeline_test::sine(1000.0, toneAmplitude, perTick, fed);
            fed += perTick;
            clock.advance(1.0 / 60.0);
            for (const auto& [id, holder] : engine->holders().meterChannels()) {
                if (!holder->processor())
                    continue;
                pipeline_test::feed(*holder->processor(), tone);
                TickDriver::publish(*engine, ChannelFrame{}, *holder, *clock.now);
            }
        }
    }

    // The channel's readings, in the unit it shows now.
    void expectOneScale(const QUuid& channel, bool readsDBFS)
    {
        MeterChannel& holder = *ChannelHoldersProbe::meterChannel(engine->holders(), channel);
        const ChannelView view = engine->channelView(channel);
        ASSERT_EQ(view.levelUnitLabel(), readsDBFS ? "dBFS" : "dB");
        const SPLMetric shown = view.displayedMetric();
        const double max = holder.live().maxSPLValueDB();
        const double min = holder.live().minSPLValueDB();
        if (readsDBFS) {
            EXPECT_LE(max, fullScaleLimitDB(shown)) << "MAX above full scale";
            EXPECT_LE(max, tonePeakDBFS + 0.01) << "MAX of the old scale";
            EXPECT_LE(min, tonePeakDBFS + 0.01);
        } else {
            EXPECT_GE(min, lowestCalibratedDB) << "MIN of the dBFS scale";
        }
        const sonacore::SPLHistoryRecorder& history = holder.levelHistory();
        ASSERT_FALSE(history.isEmpty());
        // The history is read less this offset (its readings stay on the session's scale).
        const double offset = view.levelHistoryDisplayOffsetDB();
        for (std::size_t i = 0; i < history.metrics().size(); ++i) {
            const SPLMetric& metric = history.metrics()[i];
            if (metric.kind == SPLMetric::Kind::loudness)
                continue; // the loudness meter reads the samples as captured
            const auto extremes = history.extremes(static_cast<int>(i));
            ASSERT_TRUE(extremes.max);
            SCOPED_TRACE(std::string(rawValue(metric.weighting)) + " " + std::string(rawValue(metric.timeWeighting))
                + " kind " + std::to_string(static_cast<int>(metric.kind)));
            if (readsDBFS) {
                EXPECT_LE(extremes.max->levelDB - offset, fullScaleLimitDB(metric)) << "history above full scale";
                EXPECT_LE(extremes.max->levelDB - offset, tonePeakDBFS + 0.01);
            } else if (extremes.min && metric.timeWeighting != sonacore::TimeWeighting::none) {
                // (A level without time weighting is that of one capture block, any cut of
                // the wave; it is checked only against full scale.)
                EXPECT_GE(extremes.min->levelDB - offset, lowestCalibratedDB) << "history of the dBFS scale";
            }
        }
    }

    pipeline_test::ManualClock clock;
    std::size_t fed = 0;
    QTemporaryDir calFolder;
    QString calFile;
};

// Every way a capturing channel comes to measure in another unit: the source picker, a
// device change to a virtual source and back, System Output, a settings profile with and
// without its audio settings, a calibration file loaded or removed, a reference calibration
// made or cleared, on the main input and on an extra channel. (A device change waits for
// the restart: ADeviceChangeWaitsForTheRestart.)
TEST_F(MeasuredQuantity, EveryPathKeepsTheSessionAndReadsItInTheUnitItComesTo)
{
    const struct {
        const char* name;
        QUuid channel;
        Start start;
        std::function<void(MeterEngine&, const QString& calFile)> change;
        bool readsDBFS; // afterwards
    } cases[] = {
        {"source picker: digital feed", UUID::main, Start::calibrated,
            [](MeterEngine& e, auto&) { e.channels().setDigitalSource(true, UUID::main); }, true},
        {"source picker: microphone", UUID::main, Start::digital,
            [](MeterEngine& e, auto&) { e.channels().setDigitalSource(false, UUID::main); }, false},
        {"profile with audio settings: digital", UUID::main, Start::calibrated,
            [](MeterEngine& e, auto&) {
                SettingsSnapshot snapshot;
                snapshot.mainInputIsDigital = true;
                e.applySettings(snapshot, true);
            },
            true},
        {"profile with audio settings: calibrated", UUID::main, Start::uncalibrated,
            [](MeterEngine& e, auto&) {
                SettingsSnapshot snapshot;
                snapshot.calibration = referenceProfile();
                snapshot.mainInputIsDigital = false;
                e.applySettings(snapshot, true);
            },
            false},
        {"profile without audio settings", UUID::main, Start::calibrated,
            [](MeterEngine& e, auto&) {
                SettingsSnapshot snapshot;
                snapshot.calibration = sonacore::CalibrationProfile("None", 94.0);
                snapshot.mainInputIsDigital = true;
                e.applySettings(snapshot, false);
            },
            false},
        {"calibration file loaded", UUID::main, Start::uncalibrated,
            [](MeterEngine& e, const QString& file) { e.loadMicCalFile(file.toStdString(), UUID::main); }, false},
        {"calibration file removed", UUID::main, Start::withFile,
            [](MeterEngine& e, auto&) { e.clearMicCalFile(UUID::main); }, true},
        {"reference calibration", UUID::main, Start::uncalibrated,
            [](MeterEngine& e, auto&) { e.calibrateReference(toneRMSDBFS + 97.0, UUID::main); }, false},
        {"reference cleared", UUID::main, Start::calibrated,
            [](MeterEngine& e, auto&) { e.clearReferenceCalibration(UUID::main); }, true},
        {"extra channel: source picker", extraID, Start::calibrated,
            [](MeterEngine& e, auto&) { e.channels().setDigitalSource(true, extraID); }, true},
        {"extra channel: reference calibration", extraID, Start::digital,
            [](MeterEngine& e, auto&) { e.calibrateReference(toneRMSDBFS + 97.0, extraID); }, false},
        {"extra channel: calibration file removed", extraID, Start::withFile,
            [](MeterEngine& e, auto&) { e.clearMicCalFile(extraID); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fed = 0;
        measure(c.channel, c.start);
        ASSERT_TRUE(engine->measurement().isRunning());
        const sonacore::SPLHistoryRecorder& history
            = ChannelHoldersProbe::meterChannel(engine->holders(), c.channel)->levelHistory();
        const auto sessionStart = history.sessionStartDate();
        c.change(*engine, calFile);
        ASSERT_EQ(engine->status().errorMessage(), std::nullopt);
        play(4.0);
        expectOneScale(c.channel, c.readsDBFS);
        EXPECT_EQ(history.sessionStartDate(), sessionStart) << "the session goes on";
        EXPECT_NEAR(history.duration(), 8.0, 0.05);
    }
}

// A device change while measuring, to a source of the other unit and back, on the main input
// and on an extra channel: until the restart the running channel measures what it reads,
// in its unit, with its readings and level history going on.
TEST_F(MeasuredQuantity, ADeviceChangeWaitsForTheRestart)
{
    const struct {
        const char* name;
        QUuid channel;
        Start start;
        std::function<void(MeterEngine&)> change;
        bool readsDBFS; // before and after
    } cases[] = {
        {"device change to a virtual source", UUID::main, Start::withFile,
            [](MeterEngine& e) { e.settings().selectedDeviceUID.set("pipesrc"); }, false},
        {"device change back from the virtual source", UUID::main, Start::onPipe,
            [](MeterEngine& e) { e.settings().selectedDeviceUID.set("builtin"); }, true},
        {"System Output", UUID::main, Start::calibrated,
            [](MeterEngine& e) { e.settings().selectedDeviceUID.set(std::string(systemOutputUID)); }, false},
        {"extra channel: virtual device", extraID, Start::withFile,
            [](MeterEngine& e) { e.channels().setChannelDevice(extraID, "pipesrc"); }, false},
        {"extra channel: System Output", extraID, Start::calibrated,
            [](MeterEngine& e) { e.channels().setChannelDevice(extraID, std::string(systemOutputUID)); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fed = 0;
        measure(c.channel, c.start);
        const MeterChannel& holder = *ChannelHoldersProbe::meterChannel(engine->holders(), c.channel);
        const auto historyStart = holder.levelHistoryStartTime();
        const double max = holder.live().maxSPLValueDB();
        c.change(*engine);
        EXPECT_TRUE(engine->status().channelSourcesChangedWhileRunning());
        play(4.0);
        EXPECT_EQ(engine->channelView(c.channel).levelUnitLabel(), c.readsDBFS ? "dBFS" : "dB");
        EXPECT_EQ(holder.levelHistoryStartTime(), historyStart);
        EXPECT_GE(holder.live().maxSPLValueDB(), max); // kept, not started again
    }
}

} // namespace
} // namespace tonvista
