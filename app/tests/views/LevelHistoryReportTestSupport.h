#pragma once
// Synthetic level histories for the report and export tests: a session of a known start
// (wall clock, UTC), recorded every 0.1 s in the middle of each history point, with every
// metric at a level chosen per point; dates are written in UTC.

#include "ViewEngineFixture.h"

#include "../engine/PipelineTestSupport.h"

#include "engine/ChannelHoldersProbe.h"
#include "engine/Identifiers.h"
#include "engine/live/MeterChannel.h"

#include <QDateTime>
#include <QTimeZone>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>

namespace tonvista::testing {

inline QDateTime utc(int year, int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), QTimeZone::utc());
}

inline std::chrono::system_clock::time_point systemTime(const QDateTime& t)
{
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(t.toMSecsSinceEpoch()));
}

class ReportFixture : public ViewEngineFixture {
protected:
    void SetUp() override
    {
        // Reports write dates in the user's time zone.
        setenv("TZ", "UTC", 1);
        tzset();
        ViewEngineFixture::SetUp();
        makeEngine();
    }

    // Index of a metric of the standard list.
    int metricIndex(const sonacore::SPLMetric& metric)
    {
        return *engine->holders().mainChannel()->levelHistory().index(metric);
    }

    // A new history of channel `id`, started at `start` with `calibration` (steady time
    // `steadyStart`), then `points` readings at (k + 0.5) × 0.1 s, each metric at level(metric, k).
    void recordSession(const QUuid& id, const QDateTime& start, const sonacore::CalibrationProfile& calibration,
        int points, const std::function<double(int metric, int k)>& level,
        MeterChannel::TimePoint steadyStart = MeterChannel::TimePoint{})
    {
        const auto holder = ChannelHoldersProbe::meterChannel(engine->holders(), id);
        holder->startLevelHistory(steadyStart, systemTime(start), calibration);
        holder->setLevelHistoryInputDescription("Built-in Microphone");
        sonacore::SPLHistoryRecorder& recorder = holder->levelHistory();
        std::vector<double> values(recorder.metrics().size());
        for (int k = 0; k < points; ++k) {
            for (std::size_t m = 0; m < values.size(); ++m)
                values[m] = level(static_cast<int>(m), k);
            recorder.record(values, (k + 0.5) * 0.1);
        }
        LiveMeterData::Update live = holder->live().update();
        live.setLevelHistoryRevision(live->levelHistoryRevision() + 1);
    }

    // The main input measured for 1:20 from 14:32 and stopped, recorded as the engine records
    // it: a reading at `levelDB` dBFS every 1/60 s, but for a pause of `pausedSeconds` that
    // ends at 0:30 (nothing recorded, then a mark without value where it ends) and a stall of
    // `stallSeconds` from 0:30 (a mark without value on every tick, and the detectors
    // settling again when samples come back).
    void recordStalledSession(double stallSeconds, double pausedSeconds = 0.0, double levelDB = -20.0)
    {
        const auto now = std::make_shared<Measurement::Clock::time_point>(std::chrono::seconds(1000));
        const auto at = [start = *now](double seconds) {
            return start
                + std::chrono::duration_cast<Measurement::Clock::duration>(std::chrono::duration<double>(seconds));
        };
        engine->measurement().setClock([now] { return *now; });
        engine->measurement().beginRun(*now);
        recordSession(UUID::main, utc(2026, 10, 8, 14, 32), pipeline_test::noCalibration(), 0, {}, *now);
        sonacore::SPLHistoryRecorder& recorder = engine->holders().mainChannel()->levelHistory();
        const std::vector<double> level(recorder.metrics().size(), levelDB);
        const std::vector<double> none(recorder.metrics().size(), -std::numeric_limits<double>::infinity());
        const auto record = [&](double from, double to, const std::vector<double>& values) {
            for (long k = std::lround(from * 60.0) + 1; k <= std::lround(to * 60.0); ++k)
                recorder.record(values, static_cast<double>(k) / 60.0);
        };
        record(0.0, 30.0 - pausedSeconds, level);
        if (pausedSeconds > 0.0) {
            *now = at(30.0 - pausedSeconds);
            engine->measurement().pause();
            *now = at(30.0);
            engine->measurement().resume();
        }
        record(30.0, 30.0 + stallSeconds, none);
        if (stallSeconds > 0.0)
            recorder.settleAgainFrom(30.0 + stallSeconds);
        record(30.0 + stallSeconds, 80.0, level);
        engine->measurement().stop();
    }

    // Every metric at `low` for the first minute and at `high` from then on, but the
    // running means (Infinite), fixed at leqA, leqC and leqZ.
    std::function<double(int, int)> stepLevels(
        double low, double high, double leqA = 84.04, double leqC = 86.46, double leqZ = 88.26)
    {
        const int aInf
            = metricIndex(sonacore::SPLMetric::spl(sonacore::Weighting::a, sonacore::TimeWeighting::infinite));
        const int cInf
            = metricIndex(sonacore::SPLMetric::spl(sonacore::Weighting::c, sonacore::TimeWeighting::infinite));
        const int zInf
            = metricIndex(sonacore::SPLMetric::spl(sonacore::Weighting::z, sonacore::TimeWeighting::infinite));
        return [=](int m, int k) {
            if (m == aInf)
                return leqA;
            if (m == cInf)
                return leqC;
            if (m == zInf)
                return leqZ;
            return k < 600 ? low : high;
        };
    }

    // The longest lines a report of the main input holds: a session of 1:20 from 19:03:31,
    // calibrated (+117 dB), on an input whose device has a 60-character name, restarted on
    // another such input at 0:20 and back on the first at 0:40, a microphone calibration file
    // with a long name loaded at 0:33, and the input lost from 0:45 and back at 0:50
    // (`endsLost`: lost again from 1:10 to the end). A reading every 1/60 s, a sawtooth from
    // 70 to 90 dB; none in the restarts' breaks and while the input was lost.
    static constexpr const char* longDevice = "Focusrite Scarlett 18i20 3rd Gen Measurement Interface 70012";
    static constexpr const char* otherLongDevice = "Behringer UMC1820 U-PHORIA Multichannel USB Interface 987654";
    static constexpr const char* longCalFile = "mic7001234 free-field 0deg 96kHz (calibrated 2026-09-30).txt";
    void recordLongLineSession(bool endsLost = false)
    {
        calibrateMain(117.0);
        const sonacore::CalibrationProfile before = engine->settings().calibration();
        recordSession(UUID::main, utc(2026, 10, 8, 19, 3, 31), before, 0, {});
        const auto holder = ChannelHoldersProbe::meterChannel(engine->holders(), UUID::main);
        const std::string first = std::string(longDevice) + ", input 1";
        const std::string second = std::string(otherLongDevice) + ", input 12";
        holder->setLevelHistoryInputDescription(first);
        holder->setSourceLost(false);
        sonacore::SPLHistoryRecorder& recorder = holder->levelHistory();
        const std::vector<double> none(recorder.metrics().size(), -std::numeric_limits<double>::infinity());
        std::vector<double> values(recorder.metrics().size());
        const auto record = [&](double from, double to, bool measured) {
            for (long k = std::lround(from * 60.0) + 1; k <= std::lround(to * 60.0); ++k) {
                std::fill(values.begin(), values.end(), 70.0 + double(k % 1200) / 60.0);
                recorder.record(measured ? values : none, static_cast<double>(k) / 60.0);
            }
        };
        const auto restart = [&](double at, const std::string& input, bool back) {
            recorder.settleAgainFrom(at);
            holder->addLevelHistoryInputChange(at, input, back);
        };
        sonacore::CalibrationProfile withFile = before;
        withFile.micCalFile = sonacore::MicCalFile(std::nullopt, std::string("7001234"), {{1000.0, 0.0}});
        withFile.micCalFile->fileName = longCalFile;
        record(0.0, 20.0, true);
        record(20.0, 20.5, false);
        restart(20.5, second, false);
        record(20.5, 33.0, true);
        engine->settings().calibration.set(withFile);
        holder->addLevelHistoryCalibration(33.0, withFile, 0.0);
        record(33.0, 40.0, true);
        record(40.0, 40.4, false);
        restart(40.4, first, false);
        record(40.4, 45.0, true);
        record(45.0, 50.0, false);
        restart(50.0, first, true);
        record(50.0, endsLost ? 70.0 : 80.0, true);
        if (endsLost) {
            holder->setSourceLost(true);
            record(70.0, 80.0, false);
        }
        LiveMeterData::Update live = holder->live().update();
        live.setLevelHistoryRevision(live->levelHistoryRevision() + 1);
    }

    ChannelConfig addExtraChannel(const char* name, bool digital)
    {
        ChannelConfig c;
        c.id = QUuid::createUuid();
        c.name = name;
        c.isDigital = digital;
        std::vector<ChannelConfig> list = engine->settings().extraChannels();
        list.push_back(c);
        engine->settings().extraChannels.set(list);
        return c;
    }

    void calibrateMain(double offsetDB)
    {
        engine->settings().mainInputIsDigital.set(false);
        engine->settings().calibration.set(pipeline_test::referenceCalibration(offsetDB));
    }
};

} // namespace tonvista::testing
