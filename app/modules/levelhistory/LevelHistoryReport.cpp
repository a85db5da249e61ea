#include "modules/levelhistory/LevelHistoryReport.h"

#include "modules/levelhistory/LevelHistoryGraph.h"
#include "modules/levelhistory/LevelHistoryLive.h"

#include "engine/MeterEngine.h"
#include "engine/live/LiveMeterData.h"
#include "kit/AppVersion.h"

#include "bindings/ReadoutParts.h"
#include "sonacore/Enum.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tonvista {

namespace {

using sonacore::LoudnessMetric;
using sonacore::SPLMetric;
using sonacore::TimeWeighting;
using sonacore::Weighting;

// "Paused" and "No signal" rows from this many seconds on.
constexpr double pausedRowThresholdSeconds = 1.0;
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr std::array statisticsPercents{10.0, 50.0, 90.0};
const QString emDash = QStringLiteral("\u2014");
const QString middleDot = QStringLiteral(" \u00B7 ");

QString dateTimeText(const QDateTime& t)
{
    return QLocale::c().toString(t.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString timeText(const QDateTime& t)
{
    return QLocale::c().toString(t.toLocalTime(), QStringLiteral("HH:mm:ss"));
}

QString fileDateText(const QDateTime& t)
{
    return QLocale::c().toString(t.toLocalTime(), QStringLiteral("yyyy-MM-dd HHmm"));
}

// printf's "%g" (six significant digits), C locale, never "-0".
QString shortNumber(double v)
{
    if (v == 0.0)
        v = 0.0;
    QString text = QString::number(v, 'g', 6);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

// "%.1f", C locale, never "-0.0".
QString oneDecimal(double v)
{
    return levelHistoryLevelText(v);
}

QString letter(Weighting w)
{
    const std::string_view raw = sonacore::rawValue(w);
    return QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size()));
}

// Statistics come from a short-time metric even when the history shows a running mean or a peak.
SPLMetric statisticsMetric(const SPLMetric& shown, Weighting leqWeighting)
{
    switch (shown.kind) {
    case SPLMetric::Kind::spl:
        return shown.timeWeighting == TimeWeighting::infinite ? SPLMetric::spl(shown.weighting, TimeWeighting::fast)
                                                              : shown;
    case SPLMetric::Kind::peak:
        return SPLMetric::spl(shown.weighting, TimeWeighting::fast);
    case SPLMetric::Kind::leq:
        return SPLMetric::spl(leqWeighting, TimeWeighting::fast);
    case SPLMetric::Kind::loudness:
        return shown.loudnessMetric == LoudnessMetric::integrated ? SPLMetric::loudness(LoudnessMetric::shortTerm)
                                                                  : shown;
    }
    return shown;
}

QString calibrationText(const sonacore::CalibrationProfile& calibration)
{
    const QString offsetText = QStringLiteral("offset ") + levelHistorySignedLevelText(calibration.broadbandOffsetDB())
        + QStringLiteral(" dB");
    if (calibration.reference)
        return QStringLiteral("Reference tone, ") + offsetText;
    if (calibration.micCalFile && calibration.micCalFile->sensFactorDB)
        return QStringLiteral("Mic cal file Sens Factor, ") + offsetText;
    return QStringLiteral("None (uncalibrated, levels in dBFS)");
}

// A duration of whole seconds (negative as zero): "12:30", "1:02:05".
QString durationText(double seconds)
{
    return levelHistoryTimeLabel(seconds);
}

QString optionalValue(const std::optional<double>& v, const QString& suffix)
{
    if (!v || !std::isfinite(*v))
        return emDash;
    // Loudness and true peak: under range below the loudness floor.
    return levelHistoryReadingText(*v, sonacore::measuringRange::floorLUFS) + suffix;
}

// Which time the levels and statistics cover: the session less the paused time and the
// time without signal when the report states either (their rows' whole seconds, so that
// the three read as a subtraction).
QString coverageText(double duration, double paused, double noSignal)
{
    const auto whole = [](double seconds) { return std::floor(std::max(seconds, 0.0)); };
    const bool showsPaused = paused >= pausedRowThresholdSeconds;
    const bool showsNoSignal = noSignal >= pausedRowThresholdSeconds;
    if (!showsPaused && !showsNoSignal)
        return QStringLiteral("The levels and statistics cover the whole session.");
    const double measured
        = whole(duration) - (showsPaused ? whole(paused) : 0.0) - (showsNoSignal ? whole(noSignal) : 0.0);
    const QString left = showsPaused && showsNoSignal
        ? QStringLiteral("the time paused and the time without signal are")
        : showsPaused ? QStringLiteral("the time paused is")
                      : QStringLiteral("the time without signal is");
    return QStringLiteral("The levels and statistics cover the ") + durationText(measured)
        + QStringLiteral(" measured; ") + left + QStringLiteral(" not in them.");
}

int characterCount(const QString& text)
{
    return static_cast<int>(text.toUcs4().size());
}

} // namespace

QString levelHistoryReportSeparator()
{
    return QString(72, QChar(0x2500));
}

QString LevelHistoryReport::appVersion()
{
    return applicationVersion();
}

namespace {

// The input of the session, or each input from when it was measured when a restart changed
// it ("USB Mic, input 1 from 5:02 (14:07:11)").
void appendInputRows(std::vector<LevelHistoryReport::Row>& rows, const LevelHistorySource& history)
{
    const QString first
        = history.inputDescription() ? QString::fromStdString(*history.inputDescription()) : QStringLiteral("Unknown");
    const auto& changes = history.inputChanges();
    if (changes.empty()) {
        rows.push_back({QStringLiteral("Input"), first});
        return;
    }
    const sonacore::SPLHistoryRecorder& recorder = history.recorder();
    const auto from = [&recorder](double elapsed) {
        return QStringLiteral(" from ") + durationText(elapsed) + QStringLiteral(" (")
            + timeText(*levelHistoryWallTime(recorder, elapsed)) + QStringLiteral(")");
    };
    rows.push_back({QStringLiteral("Input"), first + from(0.0)});
    for (const LevelHistoryInput& change : changes)
        rows.push_back({QString(), QString::fromStdString(change.description) + from(change.elapsed)});
}

} // namespace

std::optional<LevelHistoryReport> LevelHistoryReport::make(
    const MeterEngine& engine, const QUuid& channel, const QDateTime& exportDate)
{
    const ChannelInfo* info = engine.channels().findChannelInfo(channel);
    if (!info)
        return std::nullopt;
    const LevelHistorySource history = engine.holders().levelHistory(channel);
    const sonacore::SPLHistoryRecorder& recorder = history.recorder();
    if (recorder.isEmpty() || !recorder.sessionStartDate())
        return std::nullopt;

    const ChannelView view = engine.channelView(channel);
    const QDateTime start = *levelHistoryWallTime(recorder, 0.0);
    const double duration = recorder.duration();
    const double offset = view.levelHistoryDisplayOffsetDB();
    // A reading under the measuring range reads "< " and its floor.
    const double floor = view.measuringFloorDB();
    const auto levelText = [&](double recorded) { return levelHistoryReadingText(recorded - offset, floor); };
    const QString unit = QString::fromStdString(view.levelHistoryUnitLabel());
    const QString unitSuffix = QStringLiteral(" ") + unit;
    const bool loudness = info->measuresLoudness;

    LevelHistoryReport report;
    report.channelID = channel;
    report.channelName = QString::fromStdString(info->name);
    report.sessionStart = start;

    // ---- Session
    Section session{QStringLiteral("Session"), {}};
    {
        const QDateTime end = *levelHistoryWallTime(recorder, duration);
        const bool sameDay = end.toLocalTime().date() == start.toLocalTime().date();
        // Only a channel measured now is still recording (a disabled channel keeps an
        // earlier run's history).
        const auto& active = engine.channels().activeChannelInfos();
        const bool recording = engine.measurement().isRunning()
            && std::any_of(active.begin(), active.end(), [&channel](const ChannelInfo& c) { return c.id == channel; });
        session.rows.push_back({QStringLiteral("Session"),
            dateTimeText(start) + QStringLiteral(" \u2013 ") + (sameDay ? timeText(end) : dateTimeText(end))
                + QStringLiteral(" (") + durationText(duration)
                + (recording ? QStringLiteral(", still recording") : QString()) + QStringLiteral(")")});
    }
    // Time without signal: the session's time that no reading stands for (a stalled or lost
    // input, and a first delivery that came late), less the paused time; to the millisecond,
    // so that the sum of many readings' times does not cost it a whole second.
    const double paused = history.pausedSeconds();
    const double noSignal
        = std::max(std::round((duration - recorder.measuredSeconds() - paused) * 1000.0) / 1000.0, 0.0);
    if (paused >= pausedRowThresholdSeconds)
        session.rows.push_back({QStringLiteral("Paused"), durationText(paused)});
    if (noSignal >= pausedRowThresholdSeconds)
        session.rows.push_back({QStringLiteral("No signal"), durationText(noSignal)});
    appendInputRows(session.rows, history);
    // The calibrations of the session from when each was in effect; the levels are all
    // shown in the one in effect now, also when it came after the session.
    const auto& calibrations = history.calibrations();
    const bool appliedAfter
        = !calibrations.empty() && info->calibration.scaleChangeDB(calibrations.back().calibration) != 0.0;
    const bool calibrationChanged = calibrations.size() > 1 || appliedAfter;
    if (!loudness) {
        if (!calibrationChanged) {
            session.rows.push_back({QStringLiteral("Calibration"),
                calibrationText(calibrations.empty() ? info->calibration : calibrations.front().calibration)});
        }
        for (std::size_t i = 0; calibrationChanged && i < calibrations.size(); ++i) {
            const LevelHistoryCalibration& stretch = calibrations[i];
            session.rows.push_back({i == 0 ? QStringLiteral("Calibration") : QString(),
                calibrationText(stretch.calibration) + QStringLiteral(" from ") + durationText(stretch.elapsed)
                    + QStringLiteral(" (") + timeText(*levelHistoryWallTime(recorder, stretch.elapsed))
                    + QStringLiteral(")")});
        }
        if (appliedAfter) {
            session.rows.push_back(
                {QString(), calibrationText(info->calibration) + QStringLiteral(" applied after the session")});
        }
        session.rows.push_back({QStringLiteral("Levels"),
            view.levelHistoryReadsSPL() ? QStringLiteral("dB SPL") : QStringLiteral("dBFS")});
    } else {
        session.rows.push_back({QStringLiteral("Levels"),
            QStringLiteral("LUFS (ITU-R BS.1770 / EBU R128), target ")
                + QString::fromStdString(engine.settings().loudnessTarget().name)});
    }
    session.rows.push_back(
        {QStringLiteral("Resolution"), shortNumber(recorder.bucketSeconds()) + QStringLiteral(" s per history point")});

    // ---- Levels
    Section levels{QStringLiteral("Levels"), {}};
    if (!loudness) {
        QStringList pieces;
        for (Weighting w : {Weighting::a, Weighting::c, Weighting::z}) {
            const auto index = recorder.index(SPLMetric::spl(w, TimeWeighting::infinite));
            const auto value = index ? recorder.latestValue(*index) : std::nullopt;
            if (value && std::isfinite(*value))
                pieces << QStringLiteral("L") + letter(w) + QStringLiteral("eq ") + levelText(*value) + unitSuffix;
        }
        if (!pieces.isEmpty())
            levels.rows.push_back({QStringLiteral("Session Leq"), pieces.join(middleDot)});
    } else {
        const auto integratedIndex = recorder.index(SPLMetric::loudness(LoudnessMetric::integrated));
        const auto& readings = engine.holders().liveData(channel)->loudness();
        levels.rows.push_back({QStringLiteral("Integrated"),
            optionalValue(
                integratedIndex ? recorder.latestValue(*integratedIndex) : std::nullopt, QStringLiteral(" LUFS"))});
        levels.rows.push_back({QStringLiteral("Loudness Range"),
            optionalValue(readings ? std::optional<double>(readings->range) : std::nullopt, QStringLiteral(" LU"))});
        levels.rows.push_back({QStringLiteral("True Peak Max"),
            optionalValue(
                readings ? std::optional<double>(readings->truePeakMax) : std::nullopt, QStringLiteral(" dBTP"))});
    }
    const SPLMetric shown = view.historyMetric();
    const QString shownLabel = displayLabel(shown);
    const int shownIndex = recorder.index(shown).value_or(0);
    const auto extremes = recorder.extremes(shownIndex);
    const auto extremeText = [&](const std::optional<sonacore::LevelHistoryExtreme>& e) {
        if (!e)
            return emDash;
        return levelText(e->levelDB) + unitSuffix + QStringLiteral(" at ") + durationText(e->elapsed)
            + QStringLiteral(" (") + timeText(*levelHistoryWallTime(recorder, e->elapsed)) + QStringLiteral(")");
    };
    levels.rows.push_back({QStringLiteral("Max (") + shownLabel + QStringLiteral(")"), extremeText(extremes.max)});
    levels.rows.push_back({QStringLiteral("Min (") + shownLabel + QStringLiteral(")"), extremeText(extremes.min)});

    // ---- Statistics
    std::optional<Section> statistics;
    const SPLMetric statsMetric = statisticsMetric(shown, engine.settings().leqWeighting());
    if (const auto statsIndex = recorder.index(statsMetric)) {
        statistics = Section{QStringLiteral("Statistics") + middleDot + displayLabel(statsMetric), {}};
        QStringList exceedance;
        for (double percent : statisticsPercents) {
            const auto level = recorder.exceedanceLevel(*statsIndex, percent);
            exceedance << (level && std::isfinite(*level) ? levelText(*level) : emDash);
        }
        statistics->rows.push_back(
            {QStringLiteral("L10 / L50 / L90"), exceedance.join(QStringLiteral(" / ")) + unitSuffix});

        // The share of a level is its time over the time of every level: both from the
        // recorder's distribution, the same span (not the buckets' count, which a reading
        // standing for part of a bucket fills whole). Kept within 0...total and 0...100 %
        // however the sums round.
        const double total = std::clamp(recorder.secondsAtOrAbove(*statsIndex, -inf), 0.0, duration);
        const ChannelView::ActiveTrafficLight light = view.levelHistoryTrafficLight();
        for (const sonacore::TrafficLightBand& band : light.config.bands) {
            const double seconds
                = std::clamp(recorder.secondsAtOrAbove(*statsIndex, band.thresholdDB + light.offsetDB), 0.0, total);
            const double percent = total > 0.0 ? std::clamp(seconds / total * 100.0, 0.0, 100.0) : 0.0;
            statistics->rows.push_back({QStringLiteral("Time \u2265 ") + shortNumber(band.thresholdDB) + unitSuffix,
                durationText(seconds) + QStringLiteral(" (") + oneDecimal(percent) + QStringLiteral(" %)")});
        }
    }

    report.title = report.channelName + QStringLiteral(" \u00B7 Level History \u00B7 ") + shownLabel;
    report.subtitle
        = QStringLiteral("Exported ") + dateTimeText(exportDate) + QStringLiteral(" \u00B7 Tonvista ") + appVersion();
    report.footnote = QStringLiteral("L10/L50/L90 are the levels exceeded for 10 %, 50 % and 90 % of the recorded "
                                     "time, from every reading (within 0.01 dB), skipping the ")
        + QString::number(static_cast<long long>(std::floor(recorder.settleSeconds())))
        + QStringLiteral(" s after the start and after each time without signal while the detectors settle. ")
        + coverageText(duration, paused, noSignal);
    report.sections.push_back(std::move(session));
    report.sections.push_back(std::move(levels));
    if (statistics && !statistics->rows.empty())
        report.sections.push_back(std::move(*statistics));
    if (calibrationChanged && !loudness)
        report.footnote += QStringLiteral(" Levels from before a change of calibration are shown in the last one.");
    return report;
}

QString LevelHistoryReport::plainText() const
{
    int width = 0;
    for (const Section& section : sections) {
        for (const Row& row : section.rows)
            width = std::max(width, characterCount(row.label));
    }
    QStringList lines{title, subtitle};
    for (const Section& section : sections) {
        lines << QString() << section.title.toUpper();
        for (const Row& row : section.rows) {
            lines << QStringLiteral("  ") + row.label + QString(width - characterCount(row.label), QLatin1Char(' '))
                    + QStringLiteral("  ") + row.value;
        }
    }
    lines << QString() << footnote;
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString LevelHistoryReport::plainText(const std::vector<LevelHistoryReport>& reports)
{
    QStringList texts;
    for (const LevelHistoryReport& report : reports)
        texts << report.plainText();
    return texts.join(QStringLiteral("\n") + levelHistoryReportSeparator() + QStringLiteral("\n\n"));
}

QString LevelHistoryReport::suggestedFileName(const std::vector<LevelHistoryReport>& reports, const QDateTime& now)
{
    QDateTime date = now;
    if (!reports.empty()) {
        date = std::min_element(reports.begin(), reports.end(), [](const auto& a, const auto& b) {
            return a.sessionStart < b.sessionStart;
        })->sessionStart;
    }
    QString name;
    if (reports.size() == 1) {
        // A file name part: no folder separator, no control characters.
        QString channel;
        for (const uint c : reports.front().channelName.toUcs4()) {
            if (c == '/')
                channel += QLatin1Char('-');
            else if (const QChar::Category k = QChar::category(c);
                     k == QChar::Other_Control || k == QChar::Separator_Line || k == QChar::Separator_Paragraph)
                continue;
            else
                channel += QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
        }
        name = QStringLiteral(" ") + channel;
    }
    return QStringLiteral("Level History") + name + QStringLiteral(" ") + fileDateText(date);
}

std::vector<ChannelInfo> LevelHistoryReport::exportableChannels(const MeterEngine& engine)
{
    std::vector<ChannelInfo> result;
    for (const ChannelInfo& info : engine.channels().channelInfos()) {
        if (!engine.holders().levelHistory(info.id).recorder().isEmpty())
            result.push_back(info);
    }
    return result;
}

} // namespace tonvista
