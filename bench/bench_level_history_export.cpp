// Cost of exporting the level-history report of an 8-hour session of four channels as a
// PDF (four reports made, four pages measured and drawn, the file written), against writing
// the same session's plain-text summary (four reports made, the text written), measured in
// the same run:
//   "pdf_ns"       one PDF export
//   "text_ns"      one text export (the reference)
//   "xText"        the ratio of the two
//   "secondShare"  the PDF export's share of one second; the aim is below 1
// The session is recorded at 10 values a second (the history keeps 0.1 s points, 0.2 s
// after four hours, so the report's cost is that of a session recorded at the display's
// 60 values a second). Both exports run in alternating batches, so both see the same load.

#include "BenchSupport.h"
#include "EngineBenchSupport.h"
#include "ViewBenchSupport.h"

#include "engine/ChannelHoldersProbe.h"
#include "engine/MeterEngine.h"
#include "engine/devices/DeviceProvider.h"
#include "engine/live/MeterChannel.h"
#include "engine/settings/Persistence.h"
#include "modules/levelhistory/LevelHistoryExport.h"
#include "modules/levelhistory/LevelHistoryReport.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>

using namespace tonvista;

namespace {

constexpr double sessionSeconds = 8.0 * 3600.0;
constexpr double recordsPerSecond = 10.0;

// The main input and three extra channels, each with 8 hours of a wandering level.
struct Rig {
    QTemporaryDir folder;
    std::unique_ptr<MeterEngine> engine;
    std::vector<QUuid> ids;

    Rig()
    {
        engine = std::make_unique<MeterEngine>(
            std::make_unique<Persistence>(folder.filePath("bench.conf")), std::make_unique<bench::NoDevices>());
        std::vector<ChannelConfig> extras;
        for (const char* name : {"FOH L", "FOH R", "Delay"}) {
            ChannelConfig c;
            c.id = QUuid::createUuid();
            c.name = name;
            c.isDigital = true;
            extras.push_back(c);
        }
        engine->settings().extraChannels.set(extras);
        ids.push_back(engine->channels().mainChannelInfo().id);
        for (const ChannelConfig& c : extras)
            ids.push_back(c.id);

        unsigned seed = 1;
        for (const QUuid& id : ids) {
            const auto holder = ChannelHoldersProbe::meterChannel(engine->holders(), id);
            holder->startLevelHistory(
                {}, std::chrono::system_clock::now(), engine->channels().findChannelInfo(id)->calibration);
            holder->setLevelHistoryInputDescription("Bench Interface (channel 1)");
            sonacore::SPLHistoryRecorder& recorder = holder->levelHistory();
            std::mt19937 random(seed++);
            std::normal_distribution<double> noise(0.0, 2.0);
            std::vector<double> values(recorder.metrics().size());
            const auto count = static_cast<long long>(sessionSeconds * recordsPerSecond);
            for (long long k = 0; k < count; ++k) {
                const double t = static_cast<double>(k) / recordsPerSecond;
                const double level = -30.0 + 8.0 * std::sin(t / 300.0) + 4.0 * std::sin(t / 17.0) + noise(random);
                std::fill(values.begin(), values.end(), level);
                recorder.record(values, t);
            }
        }
    }

    void exportAs(LevelHistoryExportFormat format, const QString& name)
    {
        const QDateTime now = QDateTime::currentDateTime();
        std::vector<LevelHistoryReport> reports;
        for (const QUuid& id : ids)
            reports.push_back(*LevelHistoryReport::make(*engine, id, now));
        QString error;
        const auto data = levelHistoryExportData(*engine, reports, format, &error);
        if (!data || !writeLevelHistoryExport(folder.filePath(name), *data, &error))
            throw std::runtime_error(error.toStdString());
        benchmark::DoNotOptimize(data->size());
    }
};

Rig& rig()
{
    static Rig r;
    return r;
}

void BM_ExportPdfEightHoursFourChannels(benchmark::State& state)
{
    Rig& r = rig();
    const auto times = bench::timeAlternating(
        state, [&](int) { r.exportAs(LevelHistoryExportFormat::pdf, "report.pdf"); },
        [&] { r.exportAs(LevelHistoryExportFormat::text, "report.txt"); }, 1);
    if (times.valid()) {
        state.counters["pdf_ns"] = times.subjectNs;
        state.counters["text_ns"] = times.referenceNs;
        state.counters["xText"] = times.ratio();
        state.counters["secondShare"] = times.subjectNs / 1e9;
    }
}
BENCHMARK(BM_ExportPdfEightHoursFourChannels)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarksIn<QApplication>(argc, argv);
}
