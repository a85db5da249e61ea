#include "sonacore/Metrics/SPLHistoryRecorder.h"

#include "sonacore/Metrics/MeasuringRange.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <utility>

namespace sonacore {

namespace {

constexpr float negInf = -std::numeric_limits<float>::infinity();
constexpr float posInf = std::numeric_limits<float>::infinity();

// Values at or below this level are not recorded (silent detectors read -240 dB), but for
// a reading under the measuring range, which is.
constexpr double recordFloorDB = -200.0;

// Level distribution: 0.01 dB bins from -200 dB, grouped in ranges of 0.1 dB; the top bin
// also takes everything above +299.99 dB (its own lowest and highest values keep such
// readings exact at the extremes).
constexpr double finePerDB = 100.0;
constexpr std::int32_t fineCount = 50000;
constexpr std::int32_t finePerRange = 10;
constexpr std::size_t rangeCount = fineCount / finePerRange;

// Elapsed times are accepted while their index in initial buckets stays below 2^53, where
// every integer is exact in a double; bucket indices at any later (longer) bucket length
// are then in range too.
constexpr double maxInitialBucketIndex = 9007199254740992.0;

bool counts(double v)
{
    return std::isfinite(v) && (v > recordFloorDB || measuringRange::isUnderRange(v));
}

// The value in single precision, as the buckets keep it; beyond the float range it is
// infinity (v is above -200 here or under range, so only the top end can overflow).
float toFloat(double v)
{
    return v > static_cast<double>(std::numeric_limits<float>::max()) ? posInf : static_cast<float>(v);
}

// Any double to float without leaving the float range undefined.
float toFloatAnyRange(double v)
{
    if (std::isnan(v))
        return std::numeric_limits<float>::quiet_NaN();
    constexpr double top = std::numeric_limits<float>::max();
    if (v > top)
        return posInf;
    if (v < -top)
        return negInf;
    return static_cast<float>(v);
}

// The 0.01 dB bin of a level; monotonic, so a higher bin holds only higher levels.
std::int32_t fineIndex(float f)
{
    const double x = (static_cast<double>(f) - recordFloorDB) * finePerDB;
    if (!(x >= 1.0))
        return 0;
    if (x >= static_cast<double>(fineCount - 1))
        return fineCount - 1;
    return static_cast<std::int32_t>(x);
}

// The lower edge of a 0.01 dB bin.
double fineEdge(std::int32_t fine)
{
    return recordFloorDB + fine / finePerDB;
}

// floor(q) as an index clamped to [lo, hi]; q must not be NaN.
std::int64_t clampedFloor(double q, std::int64_t lo, std::int64_t hi)
{
    const double x = std::floor(q);
    if (x <= static_cast<double>(lo))
        return lo;
    if (x >= static_cast<double>(hi))
        return hi;
    return static_cast<std::int64_t>(x);
}

constexpr SPLHistoryRecorder::Range emptyRange{posInf, negInf};

// The shortest summarised run of buckets; level l summarises runs of summaryRun << l.
constexpr std::int64_t summaryRun = 16;

// Extremes taken in time order: `earlier` wins a tie, as a scan from the first bucket
// keeps the first of equal values.
void takeLater(SPLHistoryRecorder::Range& earlier, float min, float max)
{
    earlier.max = std::max(earlier.max, max);
    earlier.min = std::min(earlier.min, min);
}
void takeEarlier(float min, float max, SPLHistoryRecorder::Range& later)
{
    later.max = std::max(max, later.max);
    later.min = std::min(min, later.min);
}

} // namespace

SPLHistoryRecorder::SPLHistoryRecorder(
    std::vector<SPLMetric> metrics, double initialBucketSeconds, int maxBuckets, double settleSeconds)
    : metrics_(std::move(metrics))
    , m_(metrics_.size())
    , settleSeconds_(settleSeconds)
    , initialBucketSeconds_(initialBucketSeconds)
    , recordsAnything_(std::isfinite(initialBucketSeconds) && initialBucketSeconds > 0.0)
    , bucketSeconds_(initialBucketSeconds)
    , openMax_(m_, negInf)
    , openMin_(m_, posInf)
    , scratchMax_(m_)
    , scratchMin_(m_)
    , runningMax_(m_)
    , runningMin_(m_)
    , latest_(m_)
    , coverage_(m_)
{
    static_assert(std::size(LevelRange{}.bins) == static_cast<std::size_t>(finePerRange));
    for (LevelLayer* layer : {&early_, &settled_}) {
        layer->rangeAt.assign(m_ * rangeCount, -1);
        layer->underRangeSeconds.assign(m_, 0.0);
    }
    std::int64_t buckets = std::max(maxBuckets, 2);
    if (buckets % 2 != 0)
        buckets += 1;
    maxBuckets_ = static_cast<int>(std::min<std::int64_t>(buckets, INT_MAX - 1));
    // A run as long as maxBuckets never completes: fewer buckets than that stay closed.
    for (std::int64_t run = summaryRun; run < maxBuckets_; run *= 2)
        summaries_.emplace_back();
    clearDistributions();
}

std::vector<SPLMetric> SPLHistoryRecorder::standardMetrics(const std::string& leqID)
{
    std::vector<SPLMetric> list;
    list.reserve(19);
    for (Weighting w : {Weighting::a, Weighting::c, Weighting::z}) {
        for (TimeWeighting tw :
            {TimeWeighting::fast, TimeWeighting::slow, TimeWeighting::infinite, TimeWeighting::none})
            list.push_back(SPLMetric::spl(w, tw));
    }
    for (Weighting w : {Weighting::a, Weighting::c, Weighting::z})
        list.push_back(SPLMetric::peak(w));
    list.push_back(SPLMetric::leq(leqID));
    for (LoudnessMetric lm : {LoudnessMetric::momentary, LoudnessMetric::shortTerm, LoudnessMetric::integrated})
        list.push_back(SPLMetric::loudness(lm));
    return list;
}

std::optional<int> SPLHistoryRecorder::index(const SPLMetric& metric) const
{
    const auto it = std::find(metrics_.begin(), metrics_.end(), metric);
    if (it == metrics_.end())
        return std::nullopt;
    return static_cast<int>(it - metrics_.begin());
}

void SPLHistoryRecorder::reset(std::optional<Date> startDate)
{
    sessionStartDate_ = startDate;
    duration_ = 0.0;
    bucketSeconds_ = initialBucketSeconds_;
    buckets_.count = 0;
    closedBucketCount_ = 0;
    for (Table& level : summaries_)
        level.count = 0;
    clearOpenBucket();
    std::fill(runningMax_.begin(), runningMax_.end(), std::nullopt);
    std::fill(runningMin_.begin(), runningMin_.end(), std::nullopt);
    std::fill(latest_.begin(), latest_.end(), std::nullopt);
    clearDistributions();
}

void SPLHistoryRecorder::clearOpenBucket()
{
    std::fill(openMax_.begin(), openMax_.end(), negInf);
    std::fill(openMin_.begin(), openMin_.end(), posInf);
}

void SPLHistoryRecorder::clearDistributions()
{
    early_.clear();
    settled_.clear();
    hasPreviousRecord_ = false;
    previousRecordElapsed_ = 0.0;
    settlingUntil_ = 0.0;
    measuredSeconds_ = 0.0;
    std::fill(coverage_.begin(), coverage_.end(), Coverage{});
}

void SPLHistoryRecorder::settleAgainFrom(double elapsed)
{
    if (std::isfinite(elapsed))
        settlingUntil_ = std::max(settlingUntil_, elapsed + settleSeconds_);
}

bool SPLHistoryRecorder::record(std::span<const double> values, double elapsed)
{
    if (values.size() != m_ || !recordsAnything_ || !(elapsed >= 0.0)
        || !(elapsed / initialBucketSeconds_ < maxInitialBucketIndex))
        return false;

    // The time this reading stands for: since the previous reading (the session start
    // for the first), at most one bucket; a first reading at the very start, one bucket.
    const double since = hasPreviousRecord_ ? elapsed - previousRecordElapsed_ : elapsed;
    const double weight = !hasPreviousRecord_ && since <= 0.0 ? bucketSeconds_ : std::clamp(since, 0.0, bucketSeconds_);

    // In range: elapsed / bucketSeconds_ <= elapsed / initialBucketSeconds_ < 2^53.
    const bool closed = closedBucketCount_ < static_cast<std::int64_t>(elapsed / bucketSeconds_);
    if (closed)
        closeBuckets(elapsed, values, elapsed - weight);
    hasPreviousRecord_ = true;
    previousRecordElapsed_ = elapsed;
    // A reading of the silent floor is a measurement; one without any finite value marks
    // time without one.
    const bool measured = std::any_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
    const bool settled = elapsed >= settleSeconds_ && elapsed >= settlingUntil_;
    if (measured) {
        measuredSeconds_ += weight;
        for (std::size_t i = 0; i < m_; ++i) {
            Coverage& c = coverage_[i];
            const double v = values[i];
            (counts(v)                 ? (settled ? c.settled : c.settling)
                    : std::isfinite(v) ? c.underRange
                                       : c.withoutValue)
                += weight;
        }
    }

    LevelLayer& layer = settled ? settled_ : early_;
    // In batches: first every reading's bin is found and fetched, so that the cache misses
    // of a batch overlap, then the readings are added.
    constexpr std::size_t batch = 32;
    LevelBin* bins[batch];
    for (std::size_t start = 0; start < m_; start += batch) {
        const std::size_t end = std::min(m_, start + batch);
        for (std::size_t i = start; i < end; ++i) {
            const double v = values[i];
            if (!counts(v) || measuringRange::isUnderRange(v))
                continue;
            const std::int32_t fine = fineIndex(toFloat(v));
            LevelBin* bin = &layer.touch(i * rangeCount + static_cast<std::size_t>(fine / finePerRange))
                                 .bins[fine % finePerRange];
            // A bin may straddle two cache lines.
            __builtin_prefetch(bin, 1);
            __builtin_prefetch(reinterpret_cast<const char*>(bin) + sizeof(LevelBin) - 1, 1);
            bins[i - start] = bin;
        }
        for (std::size_t i = start; i < end; ++i) {
            const double v = values[i];
            if (!counts(v))
                continue;
            latest_[i] = v;
            const float f = toFloat(v);
            openMax_[i] = std::max(openMax_[i], f);
            openMin_[i] = std::min(openMin_[i], f);
            if (!runningMax_[i] || runningMax_[i]->levelDB < v)
                runningMax_[i] = LevelHistoryExtreme{elapsed, v};
            if (settled && (!runningMin_[i] || v < runningMin_[i]->levelDB))
                runningMin_[i] = LevelHistoryExtreme{elapsed, v};
            if (measuringRange::isUnderRange(v))
                layer.underRangeSeconds[i] += weight;
            else
                bins[i - start]->add(f, weight, fineEdge(fineIndex(f)));
        }
    }
    duration_ = std::max(duration_, elapsed);
    return closed;
}

SPLHistoryRecorder::LevelRange& SPLHistoryRecorder::LevelLayer::touch(std::size_t at)
{
    std::int32_t n = rangeAt[at];
    if (n < 0) {
        n = used++;
        if (static_cast<std::size_t>(n / pageRanges) == pages.size())
            pages.push_back(std::make_unique<LevelRange[]>(static_cast<std::size_t>(pageRanges)));
        rangeAt[at] = n;
        LevelRange& made = pages[static_cast<std::size_t>(n / pageRanges)][n % pageRanges];
        std::fill(std::begin(made.bins), std::end(made.bins), LevelBin{0.0, 0.0, 0.0, 0.0, posInf, negInf});
        return made;
    }
    return pages[static_cast<std::size_t>(n / pageRanges)][n % pageRanges];
}

void SPLHistoryRecorder::LevelLayer::clear()
{
    std::fill(rangeAt.begin(), rangeAt.end(), -1);
    std::fill(underRangeSeconds.begin(), underRangeSeconds.end(), 0.0);
    used = 0;
}

void SPLHistoryRecorder::LevelBin::add(float value, double weight, double edge)
{
    if (value > highest) {
        highest = value;
        secondsAtHighest = 0.0;
    }
    if (value < lowest) {
        lowest = value;
        secondsAtLowest = 0.0;
    }
    if (value == highest)
        secondsAtHighest += weight;
    if (value == lowest)
        secondsAtLowest += weight;
    seconds += weight;
    weightedOffsets += weight * (static_cast<double>(value) - edge);
}

double SPLHistoryRecorder::LevelBin::secondsAtOrAbove(float level) const
{
    if (level == highest)
        return secondsAtHighest;
    // The readings strictly between the extremes, taken as spread evenly between them.
    const double between = std::max(0.0, seconds - secondsAtLowest - secondsAtHighest);
    const double share = (static_cast<double>(highest) - level) / (static_cast<double>(highest) - lowest);
    return secondsAtHighest + between * (std::isfinite(share) ? std::clamp(share, 0.0, 1.0) : 1.0);
}

double SPLHistoryRecorder::LevelBin::levelAt(double into, double edge) const
{
    if (into <= 0.0 || lowest == highest || into < secondsAtHighest)
        return highest;
    if (into >= seconds - secondsAtLowest)
        return lowest;
    // Between the extremes: the time-weighted mean of the readings there.
    const double between = seconds - secondsAtLowest - secondsAtHighest;
    const double offsets = weightedOffsets - secondsAtLowest * (static_cast<double>(lowest) - edge)
        - secondsAtHighest * (static_cast<double>(highest) - edge);
    const double mean = edge + offsets / between;
    if (!std::isfinite(mean))
        return highest;
    return std::clamp(mean, static_cast<double>(lowest), static_cast<double>(highest));
}

// Closes the open bucket and every bucket up to the one holding `elapsed`, merging pairs
// whenever maxBuckets are closed. Gives the same result as closing one bucket at a time
// and compacting whenever the count reaches maxBuckets, but with one pass over the data
// however far time jumps: after c compactions the bucket at index p lies in p >> c.
// `values`, recorded at `elapsed`, stand for the time from `coveredFrom` on.
void SPLHistoryRecorder::closeBuckets(double elapsed, std::span<const double> values, double coveredFrom)
{
    const std::int64_t limit = maxBuckets_;
    std::int64_t count = closedBucketCount_;
    double length = bucketSeconds_;
    int compactions = 0;
    std::int64_t target = static_cast<std::int64_t>(elapsed / length);
    while (count < target) {
        count = std::min(target, limit);
        if (count >= limit) {
            count = limit / 2;
            length *= 2.0;
            ++compactions;
            target = static_cast<std::int64_t>(elapsed / length);
        }
    }

    // The buckets recorded so far: the closed ones and the open one, closed first.
    appendBuckets(openMax_.data(), openMin_.data(), 1);
    if (compactions > 0) {
        // The index stays below 2^53, so fewer than 53 compactions can happen at once.
        const std::int64_t group = std::int64_t{1} << std::min(compactions, 62);
        const std::int64_t recorded = buckets_.count;
        const std::int64_t kept = (recorded - 1) / group + 1;
        // In place, metric by metric: merged bucket j is written after its group, which
        // starts at or after j, was read.
        for (std::size_t i = 0; i < m_; ++i) {
            float* maxes = buckets_.maxRow(i);
            float* mins = buckets_.minRow(i);
            for (std::int64_t j = 0; j < kept; ++j) {
                float max = negInf;
                float min = posInf;
                const std::int64_t end = std::min(recorded, (j + 1) * group);
                for (std::int64_t p = j * group; p < end; ++p) {
                    max = std::max(max, maxes[p]);
                    min = std::min(min, mins[p]);
                }
                maxes[j] = max;
                mins[j] = min;
            }
        }
        buckets_.count = kept;
    }
    // The skipped buckets stay empty, but for the time the closing reading stands for (at
    // most one bucket, so only the last skipped one): a reading late by more than a bucket
    // (a display tick that came late) leaves no empty bucket inside the time it counts in
    // the statistics.
    std::fill(scratchMax_.begin(), scratchMax_.end(), negInf);
    std::fill(scratchMin_.begin(), scratchMin_.end(), posInf);
    const std::int64_t firstSkipped = buckets_.count;
    appendBuckets(scratchMax_.data(), scratchMin_.data(), count - firstSkipped);
    if (count > firstSkipped && coveredFrom < static_cast<double>(count) * length) {
        for (std::size_t i = 0; i < m_; ++i) {
            if (!counts(values[i]))
                continue;
            const float f = toFloat(values[i]);
            buckets_.maxRow(i)[count - 1] = f;
            buckets_.minRow(i)[count - 1] = f;
        }
    }

    closedBucketCount_ = count;
    bucketSeconds_ = length;
    clearOpenBucket();

    // Merged buckets make every summary stale: rebuild them from the buckets, a pass as
    // long as the merge's own.
    if (compactions > 0) {
        for (Table& level : summaries_)
            level.count = 0;
    }
    extendSummaries();
}

// Adds the summaries of the runs completed since the last call, level by level: a run of
// level 0 from its closed buckets, a run of a longer level from two of the level below.
void SPLHistoryRecorder::extendSummaries()
{
    const Table* below = &buckets_;
    std::int64_t group = summaryRun;
    std::int64_t run = summaryRun;
    for (Table& level : summaries_) {
        const std::int64_t complete = below->count / group;
        if (complete == 0)
            break;
        if (complete > level.capacity)
            grow(level, complete, maxBuckets_ / run);
        for (std::size_t i = 0; i < m_; ++i) {
            const float* fromMax = below->maxRow(i);
            const float* fromMin = below->minRow(i);
            float* toMax = level.maxRow(i);
            float* toMin = level.minRow(i);
            for (std::int64_t j = level.count; j < complete; ++j) {
                float max = negInf;
                float min = posInf;
                for (std::int64_t p = j * group; p < (j + 1) * group; ++p) {
                    max = std::max(max, fromMax[p]);
                    min = std::min(min, fromMin[p]);
                }
                toMax[j] = max;
                toMin[j] = min;
            }
        }
        level.count = complete;
        below = &level;
        group = 2;
        run *= 2;
    }
}

// Makes room for `needed` entries per metric, doubling the room but never past `bound`;
// the entries kept move to their places in the larger arrays.
void SPLHistoryRecorder::grow(Table& table, std::int64_t needed, std::int64_t bound)
{
    const std::int64_t capacity = std::max(needed, std::min(bound, std::max<std::int64_t>(2 * table.capacity, 64)));
    const auto cap = static_cast<std::size_t>(capacity);
    std::vector<float> maxes(cap * m_, negInf);
    std::vector<float> mins(cap * m_, posInf);
    for (std::size_t i = 0; i < m_; ++i) {
        std::copy_n(table.maxRow(i), table.count, maxes.begin() + static_cast<std::ptrdiff_t>(i * cap));
        std::copy_n(table.minRow(i), table.count, mins.begin() + static_cast<std::ptrdiff_t>(i * cap));
    }
    table.maxes.swap(maxes);
    table.mins.swap(mins);
    table.capacity = capacity;
}

// Appends `count` copies of one bucket (m values each); the arrays never hold more than
// maxBuckets buckets.
void SPLHistoryRecorder::appendBuckets(const float* maxValues, const float* minValues, std::int64_t count)
{
    if (count <= 0)
        return;
    const std::int64_t needed = buckets_.count + count;
    if (needed > buckets_.capacity)
        grow(buckets_, needed, maxBuckets_);
    for (std::size_t i = 0; i < m_; ++i) {
        std::fill_n(buckets_.maxRow(i) + buckets_.count, count, maxValues[i]);
        std::fill_n(buckets_.minRow(i) + buckets_.count, count, minValues[i]);
    }
    buckets_.count = needed;
}

bool SPLHistoryRecorder::isEmpty() const
{
    if (!sessionStartDate_)
        return true;
    return closedBucketCount_ == 0
        && std::all_of(openMax_.begin(), openMax_.end(), [](float f) { return f == negInf; });
}

SPLHistoryRecorder::Extremes SPLHistoryRecorder::extremes(int metric) const
{
    if (!validMetric(metric))
        return {};
    return {runningMax_[static_cast<std::size_t>(metric)], runningMin_[static_cast<std::size_t>(metric)]};
}

std::optional<double> SPLHistoryRecorder::latestValue(int metric) const
{
    if (!validMetric(metric))
        return std::nullopt;
    return latest_[static_cast<std::size_t>(metric)];
}

SPLHistoryRecorder::Range SPLHistoryRecorder::bucket(std::int64_t k, std::size_t metric) const
{
    if (k == closedBucketCount_)
        return {openMin_[metric], openMax_[metric]};
    return {buckets_.minRow(metric)[k], buckets_.maxRow(metric)[k]};
}

// The extremes of closed buckets first...last (first <= last < closedBucketCount_), taken
// as a scan from `first` would: the single buckets up to the first run boundary and back
// from the last, and between them the fewest whole runs, longest in the middle. A run of
// length s lies inside the range, so s <= closedBucketCount_ < maxBuckets and its level
// exists.
SPLHistoryRecorder::Range SPLHistoryRecorder::closedRange(
    std::size_t metric, std::int64_t first, std::int64_t last) const
{
    Range left = emptyRange;  // from `first` on
    Range right = emptyRange; // the whole runs of the right half, back from the last
    Range tail = emptyRange;  // the single buckets after the last whole run
    const float* maxes = buckets_.maxRow(metric);
    const float* mins = buckets_.minRow(metric);
    std::int64_t a = first;
    const std::int64_t end = last + 1;
    for (; a < end && a % summaryRun != 0; ++a)
        takeLater(left, mins[a], maxes[a]);
    std::int64_t b = std::max(a, end - end % summaryRun);
    for (std::int64_t k = b; k < end; ++k)
        takeLater(tail, mins[k], maxes[k]);
    // Whole runs [lo, hi) of the current level.
    std::int64_t lo = a / summaryRun;
    std::int64_t hi = b / summaryRun;
    std::size_t l = 0;
    for (; lo < hi && l < summaries_.size(); ++l, lo /= 2, hi /= 2) {
        const float* levelMaxes = summaries_[l].maxRow(metric);
        const float* levelMins = summaries_[l].minRow(metric);
        if (lo % 2 != 0) {
            takeLater(left, levelMins[lo], levelMaxes[lo]);
            ++lo;
        }
        if (hi % 2 != 0) {
            --hi;
            takeEarlier(levelMins[hi], levelMaxes[hi], right);
        }
    }
    // Not reached while the levels cover every run that fits (see above); scanned to stay
    // right if they ever did not.
    if (lo < hi) {
        const std::int64_t run = summaryRun << l;
        for (std::int64_t k = lo * run; k < hi * run; ++k)
            takeLater(left, mins[k], maxes[k]);
    }
    takeLater(left, right.min, right.max);
    takeLater(left, tail.min, tail.max);
    return left;
}

std::optional<double> SPLHistoryRecorder::value(int metric, double elapsed) const
{
    if (!validMetric(metric) || !(elapsed >= 0.0))
        return std::nullopt;
    const double q = elapsed / bucketSeconds_;
    if (!(q >= 0.0 && q < static_cast<double>(closedBucketCount_ + 1)))
        return std::nullopt;
    const float max = bucket(static_cast<std::int64_t>(q), static_cast<std::size_t>(metric)).max;
    if (max == negInf || std::isnan(max))
        return std::nullopt;
    return static_cast<double>(max);
}

std::vector<std::optional<SPLHistoryRecorder::Range>> SPLHistoryRecorder::envelope(
    int metric, double from, double to, int columns) const
{
    if (columns < 1 || !(from < to) || !validMetric(metric))
        return {};
    std::vector<std::optional<Range>> result(static_cast<std::size_t>(columns));
    const double width = (to - from) / columns;
    for (int k = 0; k < columns; ++k) {
        const double start = from + width * k;
        result[static_cast<std::size_t>(k)] = column(static_cast<std::size_t>(metric), start, start + width);
    }
    return result;
}

std::vector<std::optional<SPLHistoryRecorder::Range>> SPLHistoryRecorder::envelopeOnGrid(
    int metric, std::int64_t firstColumn, double columnSeconds, int columns) const
{
    if (columns < 1 || !(columnSeconds > 0.0) || !std::isfinite(columnSeconds) || !validMetric(metric))
        return {};
    std::vector<std::optional<Range>> result(static_cast<std::size_t>(columns));
    for (int k = 0; k < columns; ++k) {
        const auto index = static_cast<double>(firstColumn + k);
        result[static_cast<std::size_t>(k)]
            = column(static_cast<std::size_t>(metric), index * columnSeconds, (index + 1.0) * columnSeconds);
    }
    return result;
}

std::optional<SPLHistoryRecorder::Range> SPLHistoryRecorder::column(std::size_t i, double start, double end) const
{
    const double firstQ = start / bucketSeconds_;
    const double lastQ = std::ceil(end / bucketSeconds_) - 1.0;
    if (std::isnan(firstQ) || std::floor(firstQ) > static_cast<double>(closedBucketCount_))
        return std::nullopt;
    const std::int64_t first = clampedFloor(firstQ, 0, closedBucketCount_);
    const std::int64_t last = std::isnan(lastQ) ? first : clampedFloor(lastQ, first, closedBucketCount_);
    // The closed buckets through the summaries, then the open bucket: the same
    // extremes as a scan of the buckets in time order.
    Range found
        = first < closedBucketCount_ ? closedRange(i, first, std::min(last, closedBucketCount_ - 1)) : emptyRange;
    if (last == closedBucketCount_)
        takeLater(found, openMin_[i], openMax_[i]);
    if (found.max != negInf && !std::isnan(found.max))
        return found;
    return std::nullopt;
}

double SPLHistoryRecorder::recordedSeconds(int metric) const
{
    if (!validMetric(metric) || !sessionStartDate_)
        return 0.0;
    const std::size_t i = static_cast<std::size_t>(metric);
    std::int64_t withValues = 0;
    for (std::int64_t k = 0; k <= closedBucketCount_; ++k) {
        const float max = bucket(k, i).max;
        if (max != negInf && !std::isnan(max))
            ++withValues;
    }
    return bucketSeconds_ * static_cast<double>(withValues);
}

double SPLHistoryRecorder::underRangeSeconds(int metric) const
{
    if (!validMetric(metric) || !sessionStartDate_)
        return 0.0;
    const std::size_t i = static_cast<std::size_t>(metric);
    return early_.underRangeSeconds[i] + settled_.underRangeSeconds[i];
}

double SPLHistoryRecorder::secondsAtOrAbove(int metric, double levelDB) const
{
    return secondsAtOrAbove(metric, levelDB, false);
}

double SPLHistoryRecorder::settledSecondsAtOrAbove(int metric, double levelDB) const
{
    return secondsAtOrAbove(metric, levelDB, true);
}

SPLHistoryRecorder::Coverage SPLHistoryRecorder::coverage(int metric) const
{
    if (!validMetric(metric) || !sessionStartDate_)
        return {};
    return coverage_[static_cast<std::size_t>(metric)];
}

double SPLHistoryRecorder::secondsAtOrAbove(int metric, double levelDB, bool settledOnly) const
{
    if (!validMetric(metric) || !sessionStartDate_)
        return 0.0;
    const float level = toFloatAnyRange(levelDB);
    if (std::isnan(level))
        return 0.0;
    const std::int32_t levelFine = fineIndex(level);
    const std::int32_t levelRange = levelFine / finePerRange;
    const std::size_t first = static_cast<std::size_t>(metric) * rangeCount;
    double seconds = 0.0;
    for (const LevelLayer* layer : {&early_, &settled_}) {
        if (settledOnly && layer == &early_)
            continue;
        if (static_cast<double>(level) <= measuringRange::underRangeDB)
            seconds += layer->underRangeSeconds[static_cast<std::size_t>(metric)];
        for (std::size_t r = static_cast<std::size_t>(levelRange); r < rangeCount; ++r) {
            const LevelRange* range = layer->range(first + r);
            if (range == nullptr)
                continue;
            // From the range's highest bin down, not below the level's own bin.
            const std::int32_t lowestBin = r == static_cast<std::size_t>(levelRange) ? levelFine % finePerRange : 0;
            for (std::int32_t j = finePerRange; j-- > lowestBin;) {
                const LevelBin& b = range->bins[j];
                if (b.seconds <= 0.0 || b.highest < level)
                    continue;
                seconds += b.lowest >= level ? b.seconds : b.secondsAtOrAbove(level);
            }
        }
    }
    return seconds;
}

std::optional<double> SPLHistoryRecorder::exceedanceLevel(int metric, double percent) const
{
    if (!validMetric(metric) || !sessionStartDate_ || !(percent >= 0.0 && percent <= 100.0))
        return std::nullopt;
    const std::size_t first = static_cast<std::size_t>(metric) * rangeCount;

    // Summed from the top, in the same order as the walk below, so that 100 % ends
    // exactly at the lowest bin.
    double total = 0.0;
    for (std::size_t r = rangeCount; r-- > 0;) {
        if (const LevelRange* range = settled_.range(first + r)) {
            for (std::int32_t j = finePerRange; j-- > 0;)
                total += range->bins[j].seconds;
        }
    }
    // Readings under range lie below every level.
    const double underRange = settled_.underRangeSeconds[static_cast<std::size_t>(metric)];
    if (!(total + underRange > 0.0))
        return std::nullopt;
    if (!(total > 0.0))
        return measuringRange::underRangeDB;
    const double target = percent / 100.0 * (total + underRange);
    if (underRange > 0.0 && target >= total)
        return measuringRange::underRangeDB;
    double above = 0.0;
    const LevelBin* lowest = nullptr;
    for (std::size_t r = rangeCount; r-- > 0;) {
        const LevelRange* range = settled_.range(first + r);
        if (range == nullptr)
            continue;
        for (std::int32_t j = finePerRange; j-- > 0;) {
            const LevelBin& b = range->bins[j];
            if (b.seconds <= 0.0)
                continue;
            if (above + b.seconds > target)
                return b.levelAt(target - above, fineEdge(static_cast<std::int32_t>(r) * finePerRange + j));
            above += b.seconds;
            lowest = &b;
        }
    }
    return static_cast<double>(lowest->lowest);
}

} // namespace sonacore
