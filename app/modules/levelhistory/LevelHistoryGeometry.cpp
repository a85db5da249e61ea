/*
 * Works out where the level-history graph puts things and what its labels say, with free functions
 * that keep no state between calls. A duration and a window give the visible time range, which is
 * cut into columns; the recorder's levels are fetched per column, and their spans decide the level
 * range. In a list of columns an empty entry means no data, while minus infinity stands for time
 * under the measuring range. Labels, hover and axis steps are then derived from those ranges and
 * the plot rectangle.
 */
#include "modules/levelhistory/LevelHistoryGeometry.h"

#include "kit/LaidOutText.h"
#include "kit/SpectrumGeometry.h"
#include "modules/levelhistory/LevelHistoryText.h"
#include "sonacore/Metrics/MeasuringRange.h"

#include <QFontMetricsF>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>

namespace tonvista {

namespace {

// The least span of the whole-session view, so a session that has just begun still has a range of
// more than zero seconds to divide by.
constexpr double minimumSpanSeconds = 10.0;

// A column of the recorder's levels less `offsetDB`; time under range is no level.
LevelColumn columnOf(const sonacore::SPLHistoryRecorder::Range& r, double offsetDB)
{
    constexpr double below = -std::numeric_limits<double>::infinity();
    // The test is made on the recorder's own level, before the offset is taken off. A column that
    // is only partly under range gets a minimum of minus infinity and keeps a finite maximum.
    const bool underRange = sonacore::measuringRange::isUnderRange(r.min);
    return LevelColumn{underRange ? below : static_cast<double>(r.min) - offsetDB,
        sonacore::measuringRange::isUnderRange(r.max) ? below : static_cast<double>(r.max) - offsetDB, underRange};
}

} // namespace

QRectF levelHistoryPlotRect(const QSizeF& size)
{
    // A widget smaller than its gutters still gets a plot one unit wide and high, so divisions by
    // the plot's size stay defined.
    return QRectF(levelHistoryLeftGutter, levelHistoryTopInset,
        std::max(size.width() - levelHistoryLeftGutter - 8.0, 1.0),
        std::max(size.height() - levelHistoryTopInset - levelHistoryBottomGutter, 1.0));
}

LevelHistoryTimeRange levelHistoryVisibleRange(
    double duration, std::optional<double> presetWindow, const std::optional<LevelHistoryCustomWindow>& custom)
{
    if (custom) {
        const double s = custom->span;
        // An open end, or one past the recording, follows the live edge. With a span of 60 s and
        // 300 s recorded, no end gives 240 to 300, an end of 200 gives 140 to 200, and an end of
        // 30 is moved to 60 so the window does not start before zero.
        const double to = (!custom->end || *custom->end > duration) ? std::max(duration, s) : std::max(*custom->end, s);
        return {to - s, to};
    }
    if (presetWindow) {
        // Until the session is as long as the window, the range starts at zero and its right part
        // stays empty: 20 s recorded in a 60 s window gives 0 to 60.
        const double to = std::max(duration, *presetWindow);
        return {to - *presetWindow, to};
    }
    return {0.0, std::max(duration, minimumSpanSeconds)};
}

LevelHistoryColumnGrid levelHistoryColumnGrid(double duration, std::optional<double> presetWindow,
    const std::optional<LevelHistoryCustomWindow>& custom, int columns, bool live)
{
    const LevelHistoryTimeRange visible = levelHistoryVisibleRange(duration, presetWindow, custom);
    const int n = std::max(columns, 1);
    const double span = visible.to - visible.from;
    const double width = span / n;
    // The plain division of the visible range. Its missing first column tells
    // levelHistoryGridColumns() that these columns do not lie on a fixed grid from zero.
    const LevelHistoryColumnGrid sliced{visible, n, width, std::nullopt};
    // The comparison is written negated so that a width that is not a number is turned away too.
    if (!std::isfinite(duration) || !(width > 0.0) || !std::isfinite(width))
        return sliced;
    if (custom && custom->end && *custom->end <= duration)
        return sliced; // a window that stays where the user put it
    if (!custom && !presetWindow) {
        double to = visible.to;
        if (live && duration > minimumSpanSeconds) {
            // The span a whole number of a power of two seconds of a 16th to a 32nd of the
            // duration (at least a column): it grows in steps of at most a 16th, each of
            // which draws the graph anew, so that a young session is not drawn whole
            // every few frames.
            const double quantum = std::max(
                std::exp2(std::floor(std::log2(duration / 16.0))), std::exp2(std::ceil(std::log2(duration / n))));
            // With 101 s and 800 columns the quantum is the larger of 4 and 0.25, so the range
            // ends at 26 * 4 = 104 s and stays there until the session passes that.
            to = std::max(std::ceil(duration / quantum) * quantum, minimumSpanSeconds);
        }
        return {{0.0, to}, n, to / n, 0};
    }
    // Ending with the column that holds the live edge.
    const double end = std::floor(duration / width) + 1.0;
    // Checked before the cast below, because converting a double too large for the integer type is
    // undefined. The negated form also catches a value that is not a number.
    if (!(end < 9.0e15))
        return sliced;
    // Held at zero for a session shorter than the window, which then fills from the left.
    const auto first = std::max(static_cast<std::int64_t>(end) - n, std::int64_t{0});
    return {{static_cast<double>(first) * width, static_cast<double>(first + n) * width}, n, width, first};
}

// Places the labels greedily in the order of the marks, so an earlier mark keeps its place and
// later ones give way. The result has one entry per mark, at the same index; it stays empty for a
// mark outside the range or without room.
std::vector<std::optional<QRectF>> levelHistoryMarkLabels(const std::vector<LevelHistoryMark>& marks,
    const LevelHistoryTimeRange& range, const QRectF& plot, const std::vector<QRectF>& keepClear)
{
    constexpr double gap = 6.0;   // between two labels of a row
    constexpr double line = 4.0;  // between a label and its line
    constexpr double inset = 2.0; // between a label and the plot's sides
    constexpr double minimumShortenedWidth = 60.0;
    const QFont font = levelhistory::markFont();
    const double rowHeight = QFontMetricsF(font).height();
    std::vector<std::optional<QRectF>> labels(marks.size());
    std::array<std::vector<QRectF>, levelHistoryMarkRows> rows;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        if (marks[i].elapsed < range.from || marks[i].elapsed > range.to)
            continue;
        const double x = levelHistoryX(marks[i].elapsed, range, plot);
        const double width = std::min(laidOutText(font, marks[i].label).width, plot.width() - 2.0 * inset);
        if (width <= 0.0)
            continue;
        const double rightOf = x + line;
        const double leftOf = x - line - width;
        const bool rightFits = rightOf + width <= plot.right() - inset;
        const bool leftFits = leftOf >= plot.left() + inset;
        // A label goes to the right of its line, or to the left when the line is within 160 of the
        // plot's right edge. The other side is taken only when the preferred one does not fit and
        // the other does.
        double left = x <= plot.right() - 160.0 ? (rightFits || !leftFits ? rightOf : leftOf)
                                                : (leftFits || !rightFits ? leftOf : rightOf);
        // When neither side fits, the label is pushed inside the plot and may lie across its own
        // line. The width was limited to the plot less both insets, so the lower bound does not
        // exceed the upper one, as std::clamp requires.
        left = std::clamp(left, plot.left() + inset, plot.right() - inset - width);
        for (int row = 0; row < levelHistoryMarkRows; ++row) {
            const QRectF rect(left, plot.top() + 1.0 + row * rowHeight, width, rowHeight);
            // Widened sideways only: neighbours in a row keep the gap, while rows may touch.
            const QRectF spaced = rect.adjusted(-gap, 0.0, gap, 0.0);
            const auto meets = [&](const QRectF& r) { return r.intersects(spaced); };
            std::vector<QRectF>& taken = rows[static_cast<std::size_t>(row)];
            if (std::none_of(taken.begin(), taken.end(), meets)
                && std::none_of(keepClear.begin(), keepClear.end(), meets)) {
                taken.push_back(rect);
                labels[i] = rect;
                break;
            }
        }
        // No row with room for the whole label: the widest room beside the line in any
        // row, shortened to it, when that holds a few characters.
        for (int row = 0; row < levelHistoryMarkRows && !labels[i]; ++row) {
            const double top = plot.top() + 1.0 + row * rowHeight;
            double rightEnd = plot.right() - inset;
            double leftEnd = plot.left() + inset;
            std::vector<QRectF> others = rows[static_cast<std::size_t>(row)];
            others.insert(others.end(), keepClear.begin(), keepClear.end());
            for (const QRectF& r : others) {
                // Areas to keep clear may lie anywhere in the plot; those that do not reach into
                // this row take no room from it.
                if (r.bottom() <= top || r.top() >= top + rowHeight)
                    continue;
                // Each obstacle narrows the free stretch on its side of the line. With the line at
                // 100 and a label starting at 200, the right end becomes 194, and from 104 that
                // leaves room for 90. An obstacle over the line itself makes both rooms negative,
                // which rules the row out.
                if (r.left() >= x)
                    rightEnd = std::min(rightEnd, r.left() - gap);
                else if (r.right() <= x)
                    leftEnd = std::max(leftEnd, r.right() + gap);
                else
                    rightEnd = leftEnd = x; // the line itself is covered here
            }
            const double rightRoom = rightEnd - rightOf;
            const double leftRoom = x - line - leftEnd;
            const double room = std::min(std::max(rightRoom, leftRoom), width);
            // The first row from the top with enough room is taken, even when a lower one has
            // more.
            if (room < minimumShortenedWidth)
                continue;
            const QRectF rect(rightRoom >= leftRoom ? rightOf : x - line - room, top, room, rowHeight);
            // Recorded as taken like a full label, so later marks keep clear of it.
            rows[static_cast<std::size_t>(row)].push_back(rect);
            labels[i] = rect;
        }
    }
    return labels;
}

LevelColumns levelHistoryColumns(const sonacore::SPLHistoryRecorder* recorder, int metric,
    const LevelHistoryTimeRange& range, int columns, double offsetDB)
{
    LevelColumns out;
    if (!recorder)
        return out;
    const auto envelope = recorder->envelope(metric, range.from, range.to, columns);
    out.reserve(envelope.size());
    for (const auto& entry : envelope) {
        // An empty entry is passed on as it is, so the list keeps one entry per column and indexes
        // still match positions in the graph.
        if (entry)
            out.push_back(columnOf(*entry, offsetDB));
        else
            out.push_back(std::nullopt);
    }
    return out;
}

LevelColumns levelHistoryGridColumns(const sonacore::SPLHistoryRecorder* recorder, int metric,
    const LevelHistoryColumnGrid& grid, int first, int count, double offsetDB)
{
    LevelColumns out;
    if (!recorder || count < 1)
        return out;
    std::vector<std::optional<sonacore::SPLHistoryRecorder::Range>> envelope;
    std::size_t skip = 0;
    if (grid.firstColumn) {
        // `first` counts from the grid's own first column. Only the wanted columns are asked for,
        // so a caller can fetch just a few new ones.
        envelope = recorder->envelopeOnGrid(metric, *grid.firstColumn + first, grid.columnSeconds, count);
    } else {
        // Without a fixed grid the whole range is fetched, and the columns before `first` are
        // skipped in the result.
        envelope = recorder->envelope(metric, grid.range.from, grid.range.to, grid.columns);
        skip = static_cast<std::size_t>(std::max(first, 0));
    }
    const std::size_t end = std::min(envelope.size(), skip + static_cast<std::size_t>(count));
    // Guards the unsigned subtraction when `first` lies beyond the columns fetched; the list is
    // then empty, and near the end it may be shorter than `count`.
    out.reserve(end > skip ? end - skip : 0);
    for (std::size_t k = skip; k < end; ++k) {
        if (const auto& entry = envelope[k])
            out.push_back(columnOf(*entry, offsetDB));
        else
            out.push_back(std::nullopt);
    }
    return out;
}

LevelRange levelHistoryYRange(const std::vector<const LevelColumns*>& lists, const std::optional<LevelRange>& fixed,
    bool readsSPL, double floorDB)
{
    if (fixed)
        return *fixed;
    LevelSpan all;
    for (const LevelColumns* list : lists) {
        if (!list)
            continue;
        // Taken as parts rather than raw minima and maxima, so a fall to the measuring floor does
        // not stretch the axis.
        for (const LevelSpan& part : levelHistoryRangeParts(*list, 0)) {
            all.lowest = std::min(all.lowest, part.lowest);
            all.highest = std::max(all.highest, part.highest);
        }
    }
    // No column added a level, so the lowest and highest never met.
    if (!(all.lowest <= all.highest))
        return levelHistoryEmptyRange(readsSPL);
    return levelHistoryRangeAround(all.lowest, all.highest, floorDB);
}

bool levelHistoryFallGoesOn(const LevelColumns& list, std::size_t i)
{
    if (i + 1 >= list.size() || !list[i] || !list[i + 1])
        return false;
    const LevelColumn& from = *list[i];
    const LevelColumn& to = *list[i + 1];
    // Both ends must be no higher than before; equal levels still belong to the fall, and a gap in
    // the data ends it.
    return to.max <= from.max && to.min <= from.min;
}

// Gives the span each column adds to the level range, counted from `first`. Columns {60, 62}, {50,
// 60}, {40, 50} and one under range with a maximum of 45 form a single fall, so only 62 is added,
// by the first of them. Without the last column the first three would add their full spans.
std::vector<LevelSpan> levelHistoryRangeParts(const LevelColumns& list, std::size_t first)
{
    const std::size_t n = list.size();
    std::vector<LevelSpan> parts(n > first ? n - first : 0);
    // Whether each column falls to the floor, from the right: it holds time under range, or
    // a fall goes on from it to a column that falls.
    std::vector<char> falls(parts.size(), 0);
    bool next = false;
    for (std::size_t i = n; i-- > first;) {
        // Going from right to left lets each column use the answer of its right neighbour, so a
        // fall of any length is settled in one pass.
        next = list[i] && (list[i]->underRange || (next && levelHistoryFallGoesOn(list, i)));
        falls[i - first] = next ? 1 : 0;
    }
    for (std::size_t i = first; i < n; ++i) {
        const auto& column = list[i];
        if (!column)
            continue;
        LevelSpan& part = parts[i - first];
        if (!falls[i - first]) {
            part = {column->min, column->max};
            continue;
        }
        // A fall adds its top, where it starts.
        const bool top = i == first || !levelHistoryFallGoesOn(list, i - 1);
        // A column wholly under range has no finite maximum and adds nothing, even at the start of
        // a fall.
        if (top && std::isfinite(column->max))
            part = {column->max, column->max};
    }
    return parts;
}

LevelRange levelHistoryEmptyRange(bool readsSPL)
{
    // Both ranges are 80 dB high, which levelHistoryLevelStep() still divides in tens.
    return readsSPL ? LevelRange{30.0, 110.0} : LevelRange{-80.0, 0.0};
}

std::optional<std::size_t> levelHistoryHoverColumn(double x, const QRectF& plot, std::size_t count)
{
    if (x < plot.left() || x > plot.right() || count == 0)
        return std::nullopt;
    const auto n = static_cast<long long>(count);
    const double fraction = (x - plot.left()) / plot.width();
    // At the plot's right edge the fraction is 1, which would give an index one past the end: with
    // 200 columns the clamp turns 200 into 199.
    return static_cast<std::size_t>(std::clamp(static_cast<long long>(fraction * static_cast<double>(n)), 0LL, n - 1));
}

LevelRange levelHistoryRangeAround(double smallest, double largest, double floorDB)
{
    double lo = std::floor((smallest - 3.0) / 10.0) * 10.0;
    double hi = std::ceil((largest + 3.0) / 10.0) * 10.0;
    // Levels from 52 to 71 give 40 to 80. Levels from 64 to 66 give only 60 to 70, so the range is
    // set around the middle: 65 goes down to 60, less 10, which makes 50 to 70.
    if (hi - lo < 20.0) {
        lo = std::floor(((lo + hi) * 0.5) / 10.0) * 10.0 - 10.0;
        hi = lo + 20.0;
    }
    // Nothing is measured under the floor: the range and its labels stop at its whole ten.
    const double bottom = std::ceil(floorDB / 10.0) * 10.0;
    // With a floor of 24 the lowest ten is 30. A lower end of 20 moves up to 30, and the upper end
    // rises to at least 50 to keep the 20 dB.
    if (lo < bottom) {
        lo = bottom;
        hi = std::max(hi, lo + 20.0);
    }
    return {lo, hi};
}

double levelHistoryLevelStep(const LevelRange& range)
{
    return range.high - range.low > 80.0 ? 20.0 : 10.0;
}

double levelHistoryTimeStep(double span, double width)
{
    static constexpr std::array<double, 17> steps{
        1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200};
    // Allows about 80 units of width per label, and at least one label in a narrow plot.
    const double maxLabels = std::max(width / 80.0, 1.0);
    for (double s : steps) {
        // The first step that fits is the finest: 600 s over a width of 800 allows 10 labels, so
        // 30 s (20 labels) is passed over and 60 s is taken.
        if (span / s <= maxLabels)
            return s;
    }
    return 86400.0;
}

QString levelHistoryTimeLabel(double seconds)
{
    // Negative and non-finite times read as zero; fractions are cut off, not rounded. 75.9 gives
    // "1:15" and 3725 gives "1:02:05".
    const long long s = std::isfinite(seconds) && seconds > 0.0 ? static_cast<long long>(std::floor(seconds)) : 0;
    const auto two = [](long long v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (s < 3600)
        return QStringLiteral("%1:%2").arg(s / 60).arg(two(s % 60));
    return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(two((s / 60) % 60)).arg(two(s % 60));
}

std::optional<QDateTime> levelHistoryWallTime(const sonacore::SPLHistoryRecorder& recorder, double elapsed)
{
    if (!recorder.sessionStartDate() || !std::isfinite(elapsed))
        return std::nullopt;
    using namespace std::chrono;
    // Elapsed seconds are converted to the clock's own ticks before they are added. The result is
    // in UTC; levelHistoryClockText() turns it into local time.
    const auto at = *recorder.sessionStartDate() + duration_cast<system_clock::duration>(duration<double>(elapsed));
    return QDateTime::fromMSecsSinceEpoch(duration_cast<milliseconds>(at.time_since_epoch()).count(), QTimeZone::utc());
}

QString levelHistoryClockText(const QDateTime& time)
{
    return time.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

QString levelHistoryReadingText(double value, double floorDB)
{
    // Time under range has no level to show, so the text names the floor it lies below.
    if (sonacore::measuringRange::isUnderRange(value))
        return QStringLiteral("< ") + levelHistoryLevelText(floorDB);
    return levelHistoryLevelText(value);
}

QString levelHistoryLevelText(double value)
{
    return spectrum::formatFixed(value, 1);
}

QString levelHistorySignedLevelText(double value)
{
    const QString text = levelHistoryLevelText(value);
    // The sign is read from the formatted text, not from the value, and so agrees with the digits
    // shown; 2 gives "+2.0".
    return text.startsWith(QLatin1Char('-')) ? text : QStringLiteral("+") + text;
}

} // namespace tonvista
