#pragma once
// One channel's level-history summary, made at export time: a title, a subtitle, titled
// sections of label and value rows (session, input, calibration, levels, extremes,
// statistics) and a footnote. The export lays it out as a page (LevelHistoryReportPage.h)
// or writes it as plain text. The report states the calibration, unit and offsets the
// history was recorded with (the channel holder's copy), not the calibration in force at
// export. Dates are written in the user's time zone; numbers never follow the user's
// locale. Main thread only; reads the engine and the recorder, changes nothing.

#include "engine/ChannelInfo.h"
#include "engine/settings/LoudnessColors.h"
#include "engine/settings/LoudnessTarget.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace tonvista {

class MeterEngine;

struct LevelHistoryReport {
    struct Row {
        QString label;
        QString value;
        // The colour of a graded value (a loudness figure against the target), as the
        // traffic light shows it; none for a value drawn plainly.
        std::optional<sonacore::RGBAColor> valueColor{};
        bool operator==(const Row&) const = default;
    };
    struct Section {
        QString title;
        std::vector<Row> rows;
        bool operator==(const Section&) const = default;
    };

    QUuid channelID;
    QString channelName;
    // Channel name, " · Level History · " and the recorded metric's label.
    QString title;
    // "Exported " + the export date and time + " · Tonvista " + the version.
    QString subtitle;
    std::vector<Section> sections;
    QString footnote;
    // The session's start, wall clock.
    QDateTime sessionStart;

    // The report of one channel, or none for a channel the engine does not know or a
    // history that is empty or has no session start.
    static std::optional<LevelHistoryReport> make(
        const MeterEngine& engine, const QUuid& channel, const QDateTime& exportDate);

    // The report as text: title, subtitle, each section (a blank line, its title in capitals,
    // its rows with every label padded to the longest label of the whole report, counted in
    // characters), a blank line and the footnote; ends with a newline.
    QString plainText() const;
    // Several reports' texts, joined by a blank line, a rule of 72 "─" and a blank line.
    static QString plainText(const std::vector<LevelHistoryReport>& reports);

    // "Level History", the channel's name for a single report (with "/" as "-" and without
    // control characters), and the earliest session start ("yyyy-MM-dd HHmm"; `now` for no
    // report). Without extension.
    static QString suggestedFileName(const std::vector<LevelHistoryReport>& reports, const QDateTime& now);

    // The main input, then every extra channel (enabled or not) whose history is not empty.
    static std::vector<ChannelInfo> exportableChannels(const MeterEngine& engine);

    // The application's version as the subtitle states it.
    static QString appVersion();
};

// The traffic light's verdict on a loudness figure: loudness against the target and its
// tolerance (at or above target + tolerance is above, from target - tolerance up to it is
// on target), the true peak against its ceiling (at the ceiling is within it).
enum class LoudnessVerdict { aboveTarget, onTarget, belowTarget, overCeiling, withinCeiling };

// None for a value that is not finite.
std::optional<LoudnessVerdict> loudnessVerdict(double lufs, const LoudnessTarget& target);
std::optional<LoudnessVerdict> truePeakVerdict(double dbtp, const LoudnessTarget& target);
// "above target", "on target", "below target", "over the ceiling", "within the ceiling".
QString loudnessVerdictText(LoudnessVerdict verdict);
// The verdict's colour of the loudness colours.
sonacore::RGBAColor loudnessVerdictColor(LoudnessVerdict verdict, const LoudnessColors& colors);

// The name a report gives the loudness target: a preset's own name; a preset whose values
// were changed (named "Custom" once edited) by the preset of its level, or of its name, with
// what differs, "EBU R128 (−23 LUFS), changed: tolerance ±0.5 LU"; any other target by its name.
QString loudnessTargetReportName(const LoudnessTarget& target);
// The target's values: "-23 LUFS ±1 LU, true-peak ceiling -1 dBTP".
QString loudnessTargetLevelText(const LoudnessTarget& target);

// The rule between several reports in one text: 72 × U+2500.
QString levelHistoryReportSeparator();

} // namespace tonvista
