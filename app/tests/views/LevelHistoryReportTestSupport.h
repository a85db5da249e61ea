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
