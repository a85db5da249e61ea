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

// A calibration of the session, naming the microphone file where it is new (`before`: the
// calibration it followed, none for the first): "Reference tone, offset +117.0 dB, mic cal
// file “umik.txt”", or only "Mic cal file “umik.txt”" when the file is all that changed.
QString calibrationChangeText(const sonacore::CalibrationProfile* before, const sonacore::CalibrationProfile& after)
{
    const QString text = calibrationText(after);
    const std::optional<sonacore::MicCalFile> previous = before ? before->micCalFile : std::nullopt;
    QString file;
    if (after.micCalFile && (!before || previous != after.micCalFile)) {
        const std::optional<QString> name = levelHistoryMicCalFileName(*after.micCalFile);
        if (name)
            file = QStringLiteral("mic cal file ") + *name;
        else if (before)
            file = previous ? QStringLiteral("mic cal file changed") : QStringLiteral("mic cal file loaded");
    } else if (!after.micCalFile && previous) {
        file = QStringLiteral("mic cal file removed");
    }
    if (file.isEmpty())
        return text;
    if (before && calibrationText(*before) == text)
        return file.at(0).toUpper() + file.mid(1);
    return text + QStringLiteral(", ") + file;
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

// The stretches of a session in whole milliseconds, in the order they are rounded: paused,
// with the input lost, without signal, the statistics' own time, then what else the
// statistics leave out. Each is shown as the whole seconds its end adds to the whole seconds
// of the stretches before it, so that the shown stretches add up to the session's shown
// length exactly (each within a second of its own length), and a time at or above a level
// reads on the statistics' scale.
struct ReportCoverage {
    long long paused = 0;
    long long lost = 0;
    long long noSignal = 0;
    long long statistics = 0;
    long long settling = 0;
    long long underRange = 0;
    long long withoutValue = 0;

    static long long ms(double seconds) { return std::llround(std::max(seconds, 0.0) * 1000.0); }

    long long beforeStatistics() const { return paused + lost + noSignal; }
    // Whole seconds shown for `length` ms that start `from` ms into the session's stretches.
    static double shown(long long from, long long length) { return double((from + length) / 1000 - from / 1000); }
    double shownPaused() const { return shown(0, paused); }
    double shownLost() const { return shown(paused, lost); }
    double shownNoSignal() const { return shown(paused + lost, noSignal); }
    double shownStatistics(long long part) const
    {
        return shown(beforeStatistics(), std::clamp(part, 0LL, statistics));
    }
    double shownSettling() const { return shown(beforeStatistics() + statistics, settling); }
    double shownUnderRange() const { return shown(beforeStatistics() + statistics + settling, underRange); }
    double shownWithoutValue() const
    {
        return shown(beforeStatistics() + statistics + settling + underRange, withoutValue);
    }
    // The whole seconds the levels cover: the session less what is shown as paused, lost
    // and without signal.
    double shownMeasured(double shownDuration) const
    {
        return shownDuration - shownPaused() - shownLost() - shownNoSignal();
    }
};

// "a", "a and b", "a, b and c".
QString listText(const QStringList& parts)
{
    if (parts.size() < 2)
        return parts.join(QString());
    return QStringList(parts.mid(0, parts.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" and ")
        + parts.back();
}

// Which time the levels cover: the session less the paused time, the time with the input
// lost and the time without signal when the report states any (their rows' whole seconds,
// so that they read as a subtraction).
QString levelsCoverageText(const ReportCoverage& c, double shownDuration)
{
    QStringList away;
    if (c.shownPaused() >= 1.0)
        away << QStringLiteral("the time paused");
    if (c.shownLost() >= 1.0)
        away << QStringLiteral("the time the input was lost");
    if (c.shownNoSignal() >= 1.0)
        away << QStringLiteral("the time without signal");
    if (away.isEmpty())
        return QStringLiteral("The levels cover the whole session.");
    return QStringLiteral("The levels cover the ") + durationText(c.shownMeasured(shownDuration))
        + QStringLiteral(" measured; ") + listText(away)
        + (away.size() > 1 ? QStringLiteral(" are") : QStringLiteral(" is")) + QStringLiteral(" not in them.");
}

// Which time the statistics (L10/L50/L90 and the times at or above) cover, and every stretch
// of the session they leave out, named as the user knows it. The meters settle after Start
// and again after every break in the signal (a restart, a return of the input, samples
// coming again), for up to `settleSeconds` each; `breaks` says whether the session had any.
QString statisticsCoverageText(
    const ReportCoverage& c, double shownDuration, double settleSeconds, bool breaks, const QString& metricLabel)
{
    QStringList left;
    const auto add = [&left](double shownSeconds, const QString& what) {
        if (shownSeconds >= 1.0)
            left << durationText(shownSeconds) + QStringLiteral(" ") + what;
    };
    const long long settle = static_cast<long long>(std::floor(settleSeconds));
    add(c.shownSettling(),
        QStringLiteral("while the meters settle, in the first ")
            + (settle == 1 ? QStringLiteral("second") : QString::number(settle) + QStringLiteral(" s"))
            + QStringLiteral(" after Start")
            + (breaks ? QStringLiteral(" and after each break in the signal") : QString()));
    add(c.shownUnderRange(), QStringLiteral("below the meter\u2019s range"));
    add(c.shownWithoutValue(), QStringLiteral("with no ") + metricLabel + QStringLiteral(" reading"));
    add(c.shownLost(), QStringLiteral("with the input lost"));
    add(c.shownNoSignal(), QStringLiteral("without signal"));
    add(c.shownPaused(), QStringLiteral("paused"));
    if (left.isEmpty())
        return QStringLiteral("The statistics cover the whole session.");
    return QStringLiteral("The statistics cover ") + durationText(c.shownStatistics(c.statistics))
        + QStringLiteral(" of the session\u2019s ") + durationText(shownDuration) + QStringLiteral("; left out: ")
        + left.join(QStringLiteral("; ")) + QStringLiteral(".");
}

int characterCount(const QString& text)
{
    return static_cast<int>(text.toUcs4().size());
}

} // namespace

std::optional<LoudnessVerdict> loudnessVerdict(double lufs, const LoudnessTarget& target)
{
    if (!std::isfinite(lufs))
        return std::nullopt;
    if (lufs >= target.targetLUFS + target.toleranceLU)
        return LoudnessVerdict::aboveTarget;
    if (lufs >= target.targetLUFS - target.toleranceLU)
        return LoudnessVerdict::onTarget;
    return LoudnessVerdict::belowTarget;
}

std::optional<LoudnessVerdict> truePeakVerdict(double dbtp, const LoudnessTarget& target)
{
    if (!std::isfinite(dbtp))
        return std::nullopt;
    return dbtp <= target.truePeakCeilingDBTP ? LoudnessVerdict::withinCeiling : LoudnessVerdict::overCeiling;
}

QString loudnessVerdictText(LoudnessVerdict verdict)
{
    switch (verdict) {
    case LoudnessVerdict::aboveTarget:
        return QStringLiteral("above target");
    case LoudnessVerdict::onTarget:
        return QStringLiteral("on target");
    case LoudnessVerdict::belowTarget:
        return QStringLiteral("below target");
    case LoudnessVerdict::overCeiling:
        return QStringLiteral("over the ceiling");
    case LoudnessVerdict::withinCeiling:
        break;
    }
    return QStringLiteral("within the ceiling");
}

sonacore::RGBAColor loudnessVerdictColor(LoudnessVerdict verdict, const LoudnessColors& colors)
{
    switch (verdict) {
    case LoudnessVerdict::aboveTarget:
        return colors.aboveTarget;
    case LoudnessVerdict::onTarget:
        return colors.onTarget;
    case LoudnessVerdict::belowTarget:
        return colors.belowTarget;
    case LoudnessVerdict::overCeiling:
        return colors.truePeakOver;
    case LoudnessVerdict::withinCeiling:
        break;
    }
    return colors.truePeakWithin;
}

QString loudnessTargetReportName(const LoudnessTarget& target)
{
    const auto& presets = LoudnessTarget::presets();
    const QString name = QString::fromStdString(target.name);
    if (std::find(presets.begin(), presets.end(), target) != presets.end())
        return name;
    // The preset it was made from: the one of its name, else (for a target edited in the
    // settings, which names it "Custom") the one of its level.
    auto base = std::find_if(
        presets.begin(), presets.end(), [&target](const LoudnessTarget& p) { return p.name == target.name; });
    if (base == presets.end() && name == QLatin1String("Custom")) {
        base = std::find_if(presets.begin(), presets.end(),
            [&target](const LoudnessTarget& p) { return p.targetLUFS == target.targetLUFS; });
    }
    if (base == presets.end())
        return name;
    QStringList changed;
    if (target.targetLUFS != base->targetLUFS)
        changed << QStringLiteral("target ") + shortNumber(target.targetLUFS) + QStringLiteral(" LUFS");
    if (target.toleranceLU != base->toleranceLU)
        changed << QStringLiteral("tolerance \u00B1") + shortNumber(target.toleranceLU) + QStringLiteral(" LU");
    if (target.truePeakCeilingDBTP != base->truePeakCeilingDBTP) {
        changed << QStringLiteral("true-peak ceiling ") + shortNumber(target.truePeakCeilingDBTP)
                + QStringLiteral(" dBTP");
    }
    const QString baseName = QString::fromStdString(base->name);
    return changed.isEmpty() ? baseName : baseName + QStringLiteral(", changed: ") + changed.join(QStringLiteral(", "));
}

QString loudnessTargetLevelText(const LoudnessTarget& target)
{
    return shortNumber(target.targetLUFS) + QStringLiteral(" LUFS \u00B1") + shortNumber(target.toleranceLU)
        + QStringLiteral(" LU, true-peak ceiling ") + shortNumber(target.truePeakCeilingDBTP) + QStringLiteral(" dBTP");
}

QString levelHistoryReportSeparator()
{
    return QString(72, QChar(0x2500));
}

QString LevelHistoryReport::appVersion()
{
    return applicationVersion();
}

namespace {

// A moment of the session: "4:01 (14:07:11)".
QString momentText(const sonacore::SPLHistoryRecorder& recorder, double elapsed)
{
    return durationText(elapsed) + QStringLiteral(" (") + timeText(*levelHistoryWallTime(recorder, elapsed))
        + QStringLiteral(")");
}

// The input of the session, or each input from when it was measured when a restart changed
// it ("USB Mic, input 1 from 5:02 (14:07:11)"), each loss of the input ("USB Mic, input 1
// lost 4:40–5:02 (14:06:49–14:07:11)") and its return ("USB Mic, input 1 back from 5:02
// (14:07:11)"), or a loss it did not come back from ("USB Mic, input 1 lost from 4:40
// (14:06:49) to the end").
void appendInputRows(std::vector<LevelHistoryReport::Row>& rows, const LevelHistorySource& history,
    const std::vector<LevelHistoryInputLoss>& losses)
{
    const QString first
        = history.inputDescription() ? QString::fromStdString(*history.inputDescription()) : QStringLiteral("Unknown");
    const auto& changes = history.inputChanges();
    if (changes.empty() && losses.empty()) {
        rows.push_back({QStringLiteral("Input"), first});
        return;
    }
    const sonacore::SPLHistoryRecorder& recorder = history.recorder();
    const auto from = [&recorder](double elapsed) { return QStringLiteral(" from ") + momentText(recorder, elapsed); };
    const auto lost = [&recorder](const LevelHistoryInputLoss& loss) {
        const QString name = QString::fromStdString(loss.description) + QStringLiteral(" lost ");
        if (!loss.back) {
            return name + QStringLiteral("from ") + momentText(recorder, loss.from) + QStringLiteral(" to the end");
        }
        return name + durationText(loss.from) + QStringLiteral("\u2013") + durationText(loss.to) + QStringLiteral(" (")
            + timeText(*levelHistoryWallTime(recorder, loss.from)) + QStringLiteral("\u2013")
            + timeText(*levelHistoryWallTime(recorder, loss.to)) + QStringLiteral(")");
    };
    rows.push_back({QStringLiteral("Input"), first + from(0.0)});
    auto loss = losses.begin();
    for (const LevelHistoryInput& change : changes) {
        if (change.back && loss != losses.end() && loss->back) {
            rows.push_back({QString(), lost(*loss)});
            ++loss;
        }
        rows.push_back({QString(),
            QString::fromStdString(change.description) + (change.back ? QStringLiteral(" back") : QString())
                + from(change.elapsed)});
    }
    for (; loss != losses.end(); ++loss)
        rows.push_back({QString(), lost(*loss)});
}

// Each "Reset Integration" of the session, when it was made.
void appendLoudnessResetRows(std::vector<LevelHistoryReport::Row>& rows, const LevelHistorySource& history)
{
    QString label = QStringLiteral("Reset Integration");
    for (const LevelHistoryEvent& event : history.events()) {
        if (event.kind != LevelHistoryEvent::Kind::loudnessReset)
            continue;
        rows.push_back({label, momentText(history.recorder(), event.elapsed)});
        label.clear();
    }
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
    // What loudness figures are graded against, in words and in the traffic light's colours.
    const LoudnessTarget target = engine.settings().loudnessTarget();
    const LoudnessColors colors = engine.settings().loudnessColors();
    const auto graded = [&colors](Row row, std::optional<LoudnessVerdict> verdict) {
        if (verdict) {
            row.value += middleDot + loudnessVerdictText(*verdict);
            row.valueColor = loudnessVerdictColor(*verdict, colors);
        }
        return row;
    };

    LevelHistoryReport report;
    report.channelID = channel;
    report.channelName = QString::fromStdString(info->name);
    report.sessionStart = start;

    // The session's length in the whole seconds every stretch of the report adds up to.
    const double shownDuration = double(ReportCoverage::ms(duration) / 1000);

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
                + QStringLiteral(" (") + durationText(shownDuration)
                + (recording ? QStringLiteral(", still recording") : QString()) + QStringLiteral(")")});
    }
    // The stretches of the session, to the millisecond (so that the sum of many readings'
    // times does not cost a whole second), shown in whole seconds that add up: paused; without
    // signal, the time no reading stands for (a stalled or lost input, a first delivery that
    // came late) less the paused time; and of the measured time, the statistics' own and
    // what they leave out.
    const SPLMetric shown = view.historyMetric();
    const SPLMetric statsMetric = statisticsMetric(shown, engine.settings().leqWeighting());
    const std::optional<int> statsIndex = recorder.index(statsMetric);
    ReportCoverage coverage;
    coverage.paused = ReportCoverage::ms(history.pausedSeconds());
    const long long measured = ReportCoverage::ms(recorder.measuredSeconds());
    const long long away = std::max(ReportCoverage::ms(duration) - measured - coverage.paused, 0LL);
    // Of the time without readings, what a lost input accounts for; the rest had no signal.
    const std::vector<LevelHistoryInputLoss> losses = history.inputLosses();
    for (const LevelHistoryInputLoss& loss : losses)
        coverage.lost += ReportCoverage::ms(loss.to - loss.from);
    coverage.lost = std::min(coverage.lost, away);
    coverage.noSignal = away - coverage.lost;
    if (statsIndex) {
        const sonacore::SPLHistoryRecorder::Coverage of = recorder.coverage(*statsIndex);
        coverage.statistics
            = std::min(ReportCoverage::ms(recorder.settledSecondsAtOrAbove(*statsIndex, -inf)), measured);
        coverage.settling = std::min(ReportCoverage::ms(of.settling), measured - coverage.statistics);
        coverage.underRange
            = std::min(ReportCoverage::ms(of.underRange), measured - coverage.statistics - coverage.settling);
        coverage.withoutValue = measured - coverage.statistics - coverage.settling - coverage.underRange;
    }
    if (coverage.shownPaused() >= pausedRowThresholdSeconds)
        session.rows.push_back({QStringLiteral("Paused"), durationText(coverage.shownPaused())});
    if (coverage.shownLost() >= pausedRowThresholdSeconds)
        session.rows.push_back({QStringLiteral("Input lost"), durationText(coverage.shownLost())});
    if (coverage.shownNoSignal() >= pausedRowThresholdSeconds)
        session.rows.push_back({QStringLiteral("No signal"), durationText(coverage.shownNoSignal())});
    appendInputRows(session.rows, history, losses);
    appendLoudnessResetRows(session.rows, history);
    // The calibrations of the session from when each was in effect; the levels are all
    // shown in the one in effect now, also when it came after the session.
    const auto& calibrations = history.calibrations();
    const bool appliedAfter
        = !calibrations.empty() && info->calibration.scaleChangeDB(calibrations.back().calibration) != 0.0;
    const bool calibrationChanged = calibrations.size() > 1 || appliedAfter;
    if (!loudness) {
        if (!calibrationChanged) {
            session.rows.push_back({QStringLiteral("Calibration"),
                calibrationChangeText(
                    nullptr, calibrations.empty() ? info->calibration : calibrations.front().calibration)});
        }
        for (std::size_t i = 0; calibrationChanged && i < calibrations.size(); ++i) {
            const LevelHistoryCalibration& stretch = calibrations[i];
            session.rows.push_back({i == 0 ? QStringLiteral("Calibration") : QString(),
                calibrationChangeText(i == 0 ? nullptr : &calibrations[i - 1].calibration, stretch.calibration)
                    + QStringLiteral(" from ") + momentText(recorder, stretch.elapsed)});
        }
        if (appliedAfter) {
            session.rows.push_back({QString(),
                calibrationChangeText(&calibrations.back().calibration, info->calibration)
                    + QStringLiteral(" applied after the session")});
        }
        // A calibration made on another device than the one measured is not applied.
        if (const auto& aside = info->calibrationSetAside) {
            session.rows.push_back({QString(), QString::fromStdString(aside->words(true))});
        }
        session.rows.push_back({QStringLiteral("Levels"),
            view.levelHistoryReadsSPL() ? QStringLiteral("dB SPL") : QStringLiteral("dBFS")});
    } else {
        session.rows.push_back({QStringLiteral("Levels"),
            QStringLiteral("LUFS (ITU-R BS.1770 / EBU R128), target ") + loudnessTargetReportName(target)});
        session.rows.push_back({QStringLiteral("Target"), loudnessTargetLevelText(target)});
    }
    session.rows.push_back(
        {QStringLiteral("Resolution"), shortNumber(recorder.bucketSeconds()) + QStringLiteral(" s per history point")});

    // ---- Levels
    Section levels{QStringLiteral("Levels"), {}};
    const std::optional<double> loudnessReset = loudness ? history.lastLoudnessReset() : std::nullopt;
    const QString loudnessSpanNote = loudnessReset
        ? QStringLiteral(" Integrated, Loudness Range and True Peak Max cover the time since the last Reset "
                         "Integration, at ")
            + momentText(recorder, *loudnessReset) + QStringLiteral("; the other figures cover the whole session.")
        : QString();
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
        // The session's loudness figures as the readout holds them (they outlive a time
        // without signal and Stop); the history's last integrated value without them.
        const auto integratedIndex = recorder.index(SPLMetric::loudness(LoudnessMetric::integrated));
        const auto& readings = engine.holders().liveData(channel)->loudness();
        // After a "Reset Integration" they cover the time since; everything else the session.
        const QString span = loudnessReset
            ? QStringLiteral(" (since ") + durationText(*loudnessReset) + QStringLiteral(")")
            : QString();
        const std::optional<double> integrated = readings ? std::optional<double>(readings->integrated)
            : integratedIndex                             ? recorder.latestValue(*integratedIndex)
                                                          : std::nullopt;
        const std::optional<double> truePeak = readings ? std::optional<double>(readings->truePeakMax) : std::nullopt;
        levels.rows.push_back(
            graded({QStringLiteral("Integrated") + span, optionalValue(integrated, QStringLiteral(" LUFS"))},
                integrated ? loudnessVerdict(*integrated, target) : std::nullopt));
        levels.rows.push_back({QStringLiteral("Loudness Range") + span,
            optionalValue(readings ? std::optional<double>(readings->range) : std::nullopt, QStringLiteral(" LU"))});
        levels.rows.push_back(
            graded({QStringLiteral("True Peak Max") + span, optionalValue(truePeak, QStringLiteral(" dBTP"))},
                truePeak ? truePeakVerdict(*truePeak, target) : std::nullopt));
    }
    const QString shownLabel = displayLabel(shown);
    const int shownIndex = recorder.index(shown).value_or(0);
    const auto extremes = recorder.extremes(shownIndex);
    const auto extremeText = [&](const std::optional<sonacore::LevelHistoryExtreme>& e) {
        if (!e)
            return emDash;
        return levelText(e->levelDB) + unitSuffix + QStringLiteral(" at ") + momentText(recorder, e->elapsed);
    };
    // A loudness channel's extremes are graded as its history draws them.
    const auto extremeVerdict = [&](const std::optional<sonacore::LevelHistoryExtreme>& e) {
        return loudness && e ? loudnessVerdict(e->levelDB, target) : std::nullopt;
    };
    levels.rows.push_back(
        graded({QStringLiteral("Max (") + shownLabel + QStringLiteral(")"), extremeText(extremes.max)},
            extremeVerdict(extremes.max)));
    levels.rows.push_back(
        graded({QStringLiteral("Min (") + shownLabel + QStringLiteral(")"), extremeText(extremes.min)},
            extremeVerdict(extremes.min)));

    // ---- Statistics
    std::optional<Section> statistics;
    if (statsIndex) {
        statistics = Section{QStringLiteral("Statistics") + middleDot + displayLabel(statsMetric), {}};
        QStringList exceedance;
        for (double percent : statisticsPercents) {
            const auto level = recorder.exceedanceLevel(*statsIndex, percent);
            exceedance << (level && std::isfinite(*level) ? levelText(*level) : emDash);
        }
        statistics->rows.push_back(
            {QStringLiteral("L10 / L50 / L90"), exceedance.join(QStringLiteral(" / ")) + unitSuffix});

        // The share of a level is its time over the statistics' time: both from the
        // recorder's distribution of the readings from the settle time on, the time L10/L50/
        // L90 are taken from (not the buckets' count, which a reading standing for part of a
        // bucket fills whole).
        const ChannelView::ActiveTrafficLight light = view.levelHistoryTrafficLight();
        for (const sonacore::TrafficLightBand& band : light.config.bands) {
            const long long atOrAbove = std::min(
                ReportCoverage::ms(recorder.settledSecondsAtOrAbove(*statsIndex, band.thresholdDB + light.offsetDB)),
                coverage.statistics);
            const double percent
                = coverage.statistics > 0 ? double(atOrAbove) / double(coverage.statistics) * 100.0 : 0.0;
            statistics->rows.push_back({QStringLiteral("Time \u2265 ") + shortNumber(band.thresholdDB) + unitSuffix,
                durationText(coverage.shownStatistics(atOrAbove)) + QStringLiteral(" (") + oneDecimal(percent)
                    + QStringLiteral(" %)")});
        }
    }

    report.title = report.channelName + QStringLiteral(" \u00B7 Level History \u00B7 ") + shownLabel;
    report.subtitle
        = QStringLiteral("Exported ") + dateTimeText(exportDate) + QStringLiteral(" \u00B7 Tonvista ") + appVersion();
    report.footnote = QStringLiteral("L10/L50/L90 are the levels exceeded for 10 %, 50 % and 90 % of the time the "
                                     "statistics cover, from every reading (within 0.01 dB). ")
        + levelsCoverageText(coverage, shownDuration);
    if (statsIndex) {
        const bool breaks = away > 0 || !history.inputChanges().empty();
        report.footnote += QStringLiteral(" ")
            + statisticsCoverageText(
                coverage, shownDuration, recorder.settleSeconds(), breaks, displayLabel(statsMetric));
    }
    report.sections.push_back(std::move(session));
    report.sections.push_back(std::move(levels));
    if (statistics && !statistics->rows.empty())
        report.sections.push_back(std::move(*statistics));
    if (calibrationChanged && !loudness)
        report.footnote += QStringLiteral(" Levels from before a change of calibration are shown in the last one.");
    report.footnote += loudnessSpanNote;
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
