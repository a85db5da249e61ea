#pragma once
// The level history of one channel for a whole measurement session.
//
// For every metric of a fixed list it keeps, per time bucket, the highest and lowest
// value seen (single precision), the running maximum and minimum with their times, and
// the latest value. Buckets start at `initialBucketSeconds`; when `maxBuckets` buckets are
// closed, neighbours are merged in pairs and the bucket length doubles, so any session
// fits in at most maxBuckets x metrics floats per array (4 h at 0.1 s with 144000
// buckets, then 8 h at 0.2 s, ...).
//
// Beside the buckets it keeps, per metric, the time spent at each level, from the recorded
// values themselves (not from bucket maxima, so the statistics neither drift up as buckets
// merge nor depend on the session's length): bins of 0.01 dB from -200 dB up (the top one,
// from +299.99 dB, open-ended), each with its time, the time-weighted mean of its values,
// and its lowest and highest value with the time spent at exactly each. exceedanceLevel()
// and secondsAtOrAbove() are computed from these bins, with these error bounds:
// - exceedanceLevel() finds the bin that holds the exact time-weighted level and answers
//   its highest or lowest value when the level falls in the time spent at exactly that
//   value, otherwise the mean of the values between them: always less than 0.01 dB from
//   the exact level. A steady level is the highest or lowest value of its bin whenever
//   the detector approaches it from one side (any Fast or Slow transition), and then is
//   answered exactly; approached from both sides, it is within 0.01 dB and moved from its
//   own value only by the time of other readings in the same 0.01 dB.
// - secondsAtOrAbove() counts every bin above the level's bin whole, and of the level's own
//   bin the time at its highest value when that is at or above the level, the time at its
//   lowest value when that is, and of the time between them the share of their range at or
//   above the level: only readings within 0.01 dB of the level, other than a bin's
//   extremes, can be counted on the wrong side.
// Bins cost memory only once a reading reached their 0.1 dB range: the range's ten bins
// then take 400 bytes together (4 KB per dB of levels a metric has reached), at most 2 MB
// for the whole -200...+300 dB range, once for the readings before and once for those from
// the settle time, plus a fixed index of 2 x 20 KB per metric; ranges are handed out from
// pages of 64 (25.6 KB), so at most one page per recorder and stretch stands unused. The
// memory does not grow with the session's length.
//
// A value counts only when it is finite and above -200 dB (silence reads -240 dB), or when
// it is under the measuring range (measuringRange::underRangeDB: measured, below the
// floor). A reading under range is kept as that value: in the buckets (so a bucket's
// minimum, or its maximum when nothing else fell in it, tells of time under range), in
// the running minimum (and maximum while there is nothing above) and the latest value;
// in the statistics it is time below every level (underRangeSeconds(); the exceedance
// levels it reaches are under range), never a level of its own. A reading stands for the time since the previous accepted record() (since the session
// start for the first; one bucket length for a first reading at the start itself), at
// most one bucket length, so a pause in recording adds no time to the statistics. A
// bucket that no record fell in holds the value of the reading whose time covers part of
// it, so the buckets with a value cover every second the statistics count.
//
// Beside the buckets it keeps their summaries: the highest and lowest value of every
// aligned run of 16, 32, 64, ... closed buckets, extended as buckets close and rebuilt
// when they merge (an eighth more memory). envelope() answers a column from at most
// two partial runs of single buckets and two summaries per length, so drawing a whole
// session costs about the same as drawing its last minute.
//
// Not thread-safe: create, record, reset and query on one thread (the main thread).
// Nothing throws after construction; record() allocates only while the bucket and
// summary arrays grow towards their bound and when a reading needs a new page of ranges.

#include "sonacore/Metrics/LevelHistoryExtreme.h"
#include "sonacore/Metrics/SPLMetric.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sonacore {

class SPLHistoryRecorder {
public:
    using Date = std::chrono::system_clock::time_point;

    struct Extremes {
        std::optional<LevelHistoryExtreme> max;
        std::optional<LevelHistoryExtreme> min;
    };

    // The lowest and highest value of a stretch of history.
    struct Range {
        float min;
        float max;
        bool operator==(const Range&) const = default;
    };

    // An empty history without a start date. maxBuckets is made even (an odd count gets
    // one more) and at least 2. A bucket length that is not a positive finite number
    // makes a recorder that records nothing.
    SPLHistoryRecorder(
        std::vector<SPLMetric> metrics, double initialBucketSeconds, int maxBuckets, double settleSeconds);
    SPLHistoryRecorder(const SPLHistoryRecorder&) = delete;
    SPLHistoryRecorder& operator=(const SPLHistoryRecorder&) = delete;

    // The 19 metrics every channel records: SPL A, C and Z each Fast, Slow, Infinite and
    // None; peak A, C, Z; the Leq named leqID; loudness momentary, short-term, integrated.
    static std::vector<SPLMetric> standardMetrics(const std::string& leqID);

    const std::vector<SPLMetric>& metrics() const { return metrics_; }
    int maxBuckets() const { return maxBuckets_; }
    double settleSeconds() const { return settleSeconds_; }
    double bucketSeconds() const { return bucketSeconds_; }
    const std::optional<Date>& sessionStartDate() const { return sessionStartDate_; }
    // The largest elapsed time recorded, seconds.
    double duration() const { return duration_; }

    // First position of an equal metric.
    std::optional<int> index(const SPLMetric& metric) const;

    // Starts a new session (or, with no date, a history that reports no statistics):
    // clears everything recorded and returns to the initial bucket length.
    void reset(std::optional<Date> startDate);

    // Records one value per metric at `elapsed` seconds since the session start. Returns
    // false and changes nothing when the count of values is wrong or elapsed is negative,
    // not finite or beyond 2^53 initial buckets. Values that do not count are skipped for
    // their metric only. Returns true when the call closed at least one bucket (a jump in
    // time closes every bucket in between, leaving the skipped ones empty).
    bool record(std::span<const double> values, double elapsed);

    // The detectors start again from silence at `elapsed` (samples coming again after a
    // time without them): readings up to the settle time after it count as the session's
    // first ones do, drawn but left out of the minimum and the exceedance levels.
    void settleAgainFrom(double elapsed);

    // True without a start date, or when nothing has been recorded.
    bool isEmpty() const;

    // The running maximum (from the first value) and minimum (from the settle time on);
    // neither for a position outside the list.
    Extremes extremes(int metric) const;
    std::optional<double> latestValue(int metric) const;
    // The maximum of the bucket holding `elapsed`; nothing for an empty bucket, a time
    // beyond the open bucket or a position outside the list.
    std::optional<double> value(int metric, double elapsed) const;
    // One (min, max) per display column over [from, to); a column whose buckets hold no
    // value, or that starts after the open bucket, has none. Every column covers at
    // least the bucket it starts in. Empty for columns < 1, from >= to or a bad position.
    std::vector<std::optional<Range>> envelope(int metric, double from, double to, int columns) const;
    // The same on a grid fixed to the session's time: column k covers
    // [(firstColumn + k) x columnSeconds, (firstColumn + k + 1) x columnSeconds), so a
    // column's value does not depend on which columns are asked for with it (a view that
    // scrolls by whole columns asks only for the new ones). Empty for columns < 1, a
    // column length that is not a positive finite number or a bad position.
    std::vector<std::optional<Range>> envelopeOnGrid(
        int metric, std::int64_t firstColumn, double columnSeconds, int columns) const;

    // Bucket length x the number of buckets holding a value (the open one counting
    // whole). 0 without a start date.
    double recordedSeconds(int metric) const;
    // Seconds the readings stand for (each the time since the previous record, at most one
    // bucket, as in the statistics), counting every reading with at least one finite value,
    // the silent floor's included: the session's time less its gaps (records without any
    // finite value, and times without records). 0 without records.
    double measuredSeconds() const { return measuredSeconds_; }
    // Seconds spent at or above levelDB (compared in single precision, as stored), before
    // and after the settle time: exact but for readings within 0.01 dB of levelDB (see
    // above). The time under range counts only for a levelDB at or below underRangeDB
    // (negative infinity: every reading). 0 without a start date.
    double secondsAtOrAbove(int metric, double levelDB) const;
    // Seconds the readings under the measuring range stand for, before and after the settle
    // time (part of measuredSeconds(): measured, but no level). 0 without a start date.
    double underRangeSeconds(int metric) const;
    // The same for the readings from the settle time on, the time the exceedance levels are
    // taken from: at -inf, the whole of that time.
    double settledSecondsAtOrAbove(int metric, double levelDB) const;

    // How one metric's readings divide measuredSeconds(): values counted from the settle
    // time on (the statistics' time, under range included), values counted while the
    // detectors settled, finite values the recorder keeps no trace of (at or below its floor
    // without being marked under range: under range too, as the silent floor), and readings
    // without a finite value of this metric (another metric measured, as loudness before it
    // was switched on). The four add up to measuredSeconds() but for the sums'
    // rounding. All 0 without a start date or for a position outside the list.
    struct Coverage {
        double settled = 0.0;
        double settling = 0.0;
        double underRange = 0.0;
        double withoutValue = 0.0;
        bool operator==(const Coverage&) const = default;
    };
    Coverage coverage(int metric) const;
    // The level exceeded `percent` % of the time after the settle time (L10, L50, L90):
    // 0 gives the highest value, 100 the lowest, and other percentages a value less than
    // 0.01 dB from the exact time-weighted one (exactly a steady level's value, see
    // above); under range (underRangeDB) where the percentage reaches the time under range. Nothing without a start date, without timed values after the settle time,
    // or for a percentage outside 0...100.
    std::optional<double> exceedanceLevel(int metric, double percent) const;

private:
    // Time spent at levels within one 0.01 dB bin: the seconds, the time-weighted sum of
    // the levels' distances above the bin's lower edge `edge`, and the lowest and highest
    // level with the time spent at exactly each. An untouched bin has no time, lowest +inf
    // and highest -inf.
    struct LevelBin {
        double seconds;
        double weightedOffsets;
        double secondsAtLowest;
        double secondsAtHighest;
        float lowest;
        float highest;

        void add(float value, double weight, double edge);
        // The part of the time at or above `level` (lowest < level <= highest).
        double secondsAtOrAbove(float level) const;
        // The level `into` seconds down from the bin's top (0 <= into < seconds).
        double levelAt(double into, double edge) const;
    };
    // The ten 0.01 dB bins of one 0.1 dB range, lowest first, side by side in memory so
    // that a reading finds its bin with one look-up.
    struct LevelRange {
        LevelBin bins[10];
    };
    // The level distribution of every metric in one stretch of the session: per metric and
    // 0.1 dB range, the number of its block of bins, or -1 before a reading reached it.
    // Blocks are numbered in the order they were handed out and live in pages that are
    // kept (for reuse) across reset().
    struct LevelLayer {
        static constexpr std::int32_t pageRanges = 64;
        std::vector<std::int32_t> rangeAt;
        // Per metric, the seconds of readings under the measuring range.
        std::vector<double> underRangeSeconds;
        std::vector<std::unique_ptr<LevelRange[]>> pages;
        std::int32_t used = 0;

        const LevelRange* range(std::size_t at) const
        {
            const std::int32_t n = rangeAt[at];
            return n < 0 ? nullptr : &pages[static_cast<std::size_t>(n / pageRanges)][n % pageRanges];
        }
        // The block of range `at`, handed out (all bins untouched) on its first use.
        LevelRange& touch(std::size_t at);
        void clear();
    };

    bool validMetric(int metric) const { return metric >= 0 && static_cast<std::size_t>(metric) < m_; }
    void clearOpenBucket();
    void clearDistributions();
    double secondsAtOrAbove(int metric, double levelDB, bool settledOnly) const;
    void closeBuckets(double elapsed, std::span<const double> values, double coveredFrom);
    void appendBuckets(const float* maxValues, const float* minValues, std::int64_t count);
    Range bucket(std::int64_t k, std::size_t metric) const;
    // One envelope column of metric i over [start, end).
    std::optional<Range> column(std::size_t i, double start, double end) const;
    Range closedRange(std::size_t metric, std::int64_t first, std::int64_t last) const;
    struct Table;
    void extendSummaries();
    void grow(Table& table, std::int64_t needed, std::int64_t bound);

    std::vector<SPLMetric> metrics_;
    std::size_t m_;
    int maxBuckets_;
    double settleSeconds_;
    double initialBucketSeconds_;
    bool recordsAnything_;
    double bucketSeconds_;
    std::optional<Date> sessionStartDate_;
    double duration_ = 0.0;

    // Highest and lowest values of runs of buckets, metric by metric: the entries of
    // metric i are maxes[i * capacity + j] for j < count, so that one metric's lie
    // together. Grown towards their bound, never shrunk.
    struct Table {
        std::vector<float> maxes;
        std::vector<float> mins;
        std::int64_t count = 0;
        std::int64_t capacity = 0;
        float* maxRow(std::size_t metric) { return maxes.data() + metric * static_cast<std::size_t>(capacity); }
        float* minRow(std::size_t metric) { return mins.data() + metric * static_cast<std::size_t>(capacity); }
        const float* maxRow(std::size_t metric) const
        {
            return maxes.data() + metric * static_cast<std::size_t>(capacity);
        }
        const float* minRow(std::size_t metric) const
        {
            return mins.data() + metric * static_cast<std::size_t>(capacity);
        }
    };

    // The closed buckets (and, while they close, the open one), each a table entry.
    Table buckets_;
    std::int64_t closedBucketCount_ = 0;
    std::vector<float> openMax_; // the bucket being filled; -inf / +inf when empty
    std::vector<float> openMin_;
    std::vector<float> scratchMax_; // m floats for merging buckets
    std::vector<float> scratchMin_;

    // Summary level l: entry j holds the extremes of closed buckets [j s, (j + 1) s)
    // with s = 16 << l, for every complete run. Only levels whose runs fit in maxBuckets
    // exist.
    std::vector<Table> summaries_;

    std::vector<std::optional<LevelHistoryExtreme>> runningMax_;
    std::vector<std::optional<LevelHistoryExtreme>> runningMin_;
    std::vector<std::optional<double>> latest_;

    // Level distributions of the readings before and from the settle time.
    LevelLayer early_;
    LevelLayer settled_;
    bool hasPreviousRecord_ = false;
    double previousRecordElapsed_ = 0.0;
    // Readings before this time settle (besides the session's first settleSeconds_).
    double settlingUntil_ = 0.0;
    double measuredSeconds_ = 0.0;
    std::vector<Coverage> coverage_;
};

} // namespace sonacore
