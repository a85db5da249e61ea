#include "sonacore/Metrics/SPLHistoryRecorder.h"

#include "sonacore/Metrics/MeasuringRange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

using namespace sonacore;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
const SPLHistoryRecorder::Date someDate = SPLHistoryRecorder::Date{} + std::chrono::hours(24 * 20000);

std::vector<SPLMetric> metricsOfCount(std::size_t n)
{
    std::vector<SPLMetric> all = SPLHistoryRecorder::standardMetrics("user");
    all.resize(n);
    return all;
}

// A started recorder of `count` metrics.
std::unique_ptr<SPLHistoryRecorder> makeRecorder(
    std::size_t count, double bucket = 0.1, int maxBuckets = 144000, double settle = 3.0)
{
    auto r = std::make_unique<SPLHistoryRecorder>(metricsOfCount(count), bucket, maxBuckets, settle);
    r->reset(someDate);
    return r;
}

bool record1(SPLHistoryRecorder& r, double value, double t)
{
    const double v[] = {value};
    return r.record(v, t);
}

// The exact level exceeded p % of the time among equally timed readings: the reading at
// index floor(p/100 * n) when sorted from highest to lowest.
double exactExceedance(std::vector<double> values, double percent)
{
    const std::size_t index = std::min(values.size() - 1, static_cast<std::size_t>(percent / 100.0 * values.size()));
    std::nth_element(
        values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), values.end(), std::greater<>());
    return values[index];
}

} // namespace

TEST(SPLHistoryRecorder, StandardMetricsAndConstruction)
{
    const auto list = SPLHistoryRecorder::standardMetrics("user");
    ASSERT_EQ(list.size(), 19u);
    EXPECT_EQ(list[0], SPLMetric::spl(Weighting::a, TimeWeighting::fast));
    EXPECT_EQ(list[3], SPLMetric::spl(Weighting::a, TimeWeighting::none));
    EXPECT_EQ(list[6], SPLMetric::spl(Weighting::c, TimeWeighting::infinite));
    EXPECT_EQ(list[11], SPLMetric::spl(Weighting::z, TimeWeighting::none));
    EXPECT_EQ(list[12], SPLMetric::peak(Weighting::a));
    EXPECT_EQ(list[14], SPLMetric::peak(Weighting::z));
    EXPECT_EQ(list[15], SPLMetric::leq("user"));
    EXPECT_EQ(list[18], SPLMetric::loudness(LoudnessMetric::integrated));

    const SPLHistoryRecorder r(list, 0.1, 144000, 3.0);
    EXPECT_EQ(r.index(SPLMetric::loudness(LoudnessMetric::momentary)), 16);
    EXPECT_EQ(r.index(SPLMetric::leq("other")), std::nullopt);
    EXPECT_TRUE(r.isEmpty());
    EXPECT_FALSE(r.sessionStartDate());
    EXPECT_EQ(r.bucketSeconds(), 0.1);

    const std::pair<int, int> counts[] = {{144000, 144000}, {3, 4}, {1, 2}, {0, 2}, {-7, 2}, {INT_MAX, INT_MAX - 1}};
    for (const auto& [requested, expected] : counts)
        EXPECT_EQ(SPLHistoryRecorder(list, 0.1, requested, 3.0).maxBuckets(), expected) << requested;
}

TEST(SPLHistoryRecorder, RejectedRecordsChangeNothing)
{
    auto r = makeRecorder(19);
    const std::vector<double> eighteen(18, 60.0);
    EXPECT_FALSE(r->record(eighteen, 1.0));
    const std::vector<double> values(19, 60.0);
    // Negative, not a number, infinite, and too far for any bucket index (2^53 buckets).
    for (double t : {-1.0, -1e-300, std::nan(""), inf, 1e300, 0.1 * 9007199254740992.0})
        EXPECT_FALSE(r->record(values, t)) << t;
    EXPECT_EQ(r->duration(), 0.0);
    EXPECT_TRUE(r->isEmpty());
    EXPECT_EQ(r->latestValue(0), std::nullopt);
    EXPECT_EQ(r->extremes(0).max, std::nullopt);
    EXPECT_EQ(r->recordedSeconds(0), 0.0);
    EXPECT_EQ(r->secondsAtOrAbove(0, 0.0), 0.0);

    // A bucket length that is not a positive number makes a recorder that records
    // nothing, and whose queries stay defined.
    for (double bucket : {0.0, -0.1, std::nan(""), inf}) {
        SPLHistoryRecorder broken(metricsOfCount(1), bucket, 10, 0.0);
        broken.reset(someDate);
        for (double t : {0.0, 1.0})
            EXPECT_FALSE(record1(broken, 50.0, t)) << bucket;
        EXPECT_TRUE(broken.isEmpty());
        EXPECT_EQ(broken.value(0, 1.0), std::nullopt);
        for (const auto& column : broken.envelope(0, 0.0, 10.0, 4))
            EXPECT_EQ(column, std::nullopt);
    }
}

TEST(SPLHistoryRecorder, SkipsValuesThatDoNotCountPerMetric)
{
    auto r = makeRecorder(6, 0.1, 144000, 0.0);
    const double values[] = {-200.0, -240.0, -inf, inf, std::nan(""), -199.5};
    r->record(values, 0.0);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(r->latestValue(i), std::nullopt) << i;
        EXPECT_EQ(r->extremes(i).max, std::nullopt) << i;
        EXPECT_EQ(r->value(i, 0.0), std::nullopt) << i;
        EXPECT_EQ(r->recordedSeconds(i), 0.0) << i;
        EXPECT_EQ(r->exceedanceLevel(i, 50), std::nullopt) << i;
    }
    EXPECT_EQ(r->latestValue(5), -199.5);
    EXPECT_EQ(r->extremes(5).max, (LevelHistoryExtreme{0.0, -199.5}));
    EXPECT_EQ(r->exceedanceLevel(5, 50), -199.5);
    EXPECT_FALSE(r->isEmpty());

    // Positions outside the list answer nothing.
    for (int i : {-1, 6}) {
        EXPECT_EQ(r->latestValue(i), std::nullopt);
        EXPECT_EQ(r->extremes(i).min, std::nullopt);
        EXPECT_EQ(r->value(i, 0.0), std::nullopt);
        EXPECT_TRUE(r->envelope(i, 0.0, 1.0, 3).empty());
        EXPECT_EQ(r->recordedSeconds(i), 0.0);
        EXPECT_EQ(r->secondsAtOrAbove(i, 0.0), 0.0);
        EXPECT_EQ(r->exceedanceLevel(i, 50.0), std::nullopt);
    }
}

// A reading under the measuring range is measured time without a level: kept in the buckets
// and the extremes as under range (below every level), counted apart in the statistics,
// never as a level of its own (not in the distribution from -200 dB).
TEST(SPLHistoryRecorder, ReadingsUnderRangeAreTimeBelowEveryLevel)
{
    using measuringRange::isUnderRange;
    using measuringRange::underRangeDB;
    auto r = makeRecorder(1, 0.1, 144000, 1.0);
    // 3 s at -30, then 5 s under range, then 2 s at -40: readings every 0.1 s.
    for (int k = 0; k < 100; ++k) {
        const double t = k * 0.1;
        record1(*r, k < 30 ? -30.0 : k < 80 ? underRangeDB : -40.0, t);
    }
    EXPECT_NEAR(r->underRangeSeconds(0), 5.0, 1e-9);
    EXPECT_NEAR(r->measuredSeconds(), 9.9 + 0.1, 1e-9);
    EXPECT_EQ(r->extremes(0).max, (LevelHistoryExtreme{0.0, -30.0}));
    ASSERT_TRUE(r->extremes(0).min);
    EXPECT_TRUE(isUnderRange(r->extremes(0).min->levelDB));
    EXPECT_NEAR(r->extremes(0).min->elapsed, 3.0, 1e-9);
    EXPECT_EQ(r->latestValue(0), -40.0);
    // The buckets: under range alone, and a column that reaches it from a level.
    const auto under = r->value(0, 5.0);
    ASSERT_TRUE(under);
    EXPECT_TRUE(isUnderRange(*under));
    const auto columns = r->envelope(0, 0.0, 10.0, 2);
    ASSERT_TRUE(columns[0] && columns[1]);
    EXPECT_EQ(columns[0]->max, -30.0f);
    EXPECT_TRUE(isUnderRange(columns[0]->min));
    EXPECT_EQ(columns[1]->max, -40.0f);
    // Statistics: the time under range is below every level; percentages that reach it are
    // under range. After the settle time: 2 s at -30, 5 s under range, 2 s at -40.
    EXPECT_NEAR(r->secondsAtOrAbove(0, -300.0), 5.0, 1e-6);
    EXPECT_NEAR(r->secondsAtOrAbove(0, -inf), 10.0, 1e-6);
    EXPECT_EQ(r->exceedanceLevel(0, 10.0), -30.0);
    EXPECT_EQ(r->exceedanceLevel(0, 30.0), -40.0);
    EXPECT_TRUE(isUnderRange(r->exceedanceLevel(0, 50.0).value_or(0.0)));
    EXPECT_TRUE(isUnderRange(r->exceedanceLevel(0, 100.0).value_or(0.0)));

    // Only under range: every statistic says so; a reset forgets it.
    auto quiet = makeRecorder(1, 0.1, 144000, 0.0);
    record1(*quiet, underRangeDB, 0.0);
    record1(*quiet, underRangeDB, 0.1);
    EXPECT_TRUE(isUnderRange(quiet->extremes(0).max->levelDB));
    EXPECT_TRUE(isUnderRange(quiet->exceedanceLevel(0, 0.0).value_or(0.0)));
    EXPECT_NEAR(quiet->underRangeSeconds(0), 0.2, 1e-9);
    quiet->reset(someDate);
    EXPECT_EQ(quiet->underRangeSeconds(0), 0.0);
    EXPECT_EQ(quiet->exceedanceLevel(0, 50.0), std::nullopt);
}

TEST(SPLHistoryRecorder, ClosesBucketsAsTimeAdvances)
{
    auto r = makeRecorder(1);
    EXPECT_FALSE(record1(*r, 50, 0.05));
    EXPECT_FALSE(record1(*r, 52, 0.09));
    EXPECT_TRUE(record1(*r, 51, 0.1));
    EXPECT_EQ(r->value(0, 0.0), 52.0);
    EXPECT_EQ(r->value(0, 0.15), 51.0); // the open bucket
    EXPECT_EQ(r->value(0, 0.2), std::nullopt);

    auto jump = makeRecorder(1);
    EXPECT_FALSE(record1(*jump, 50, 0.05));
    EXPECT_TRUE(record1(*jump, 60, 1.0));
    EXPECT_EQ(jump->value(0, 0.05), 50.0);
    for (double t = 0.1; t < 0.85; t += 0.1)
        EXPECT_EQ(jump->value(0, t), std::nullopt) << t; // skipped buckets stay empty...
    EXPECT_EQ(jump->value(0, 0.95), 60.0);               // ...but the one the reading stands for
    EXPECT_EQ(jump->value(0, 1.05), 60.0);
    EXPECT_DOUBLE_EQ(jump->recordedSeconds(0), 0.3);
    EXPECT_EQ(jump->duration(), 1.0);

    // A time earlier than the open bucket still lands in the open bucket; duration keeps
    // the largest time.
    EXPECT_FALSE(record1(*jump, 70, 0.5));
    EXPECT_EQ(jump->value(0, 1.0), 70.0);
    EXPECT_EQ(jump->duration(), 1.0);

    auto single = makeRecorder(1);
    record1(*single, 40, 0.0);
    EXPECT_DOUBLE_EQ(single->recordedSeconds(0), 0.1);
}

// A reading stands for the time since the one before, at most one bucket: a reading that
// comes more than a bucket late (a display tick that came late) leaves no empty bucket in
// that time, while a bucket that a no-value record fell in, or one further back than the
// reading's time (a pause), stays empty.
TEST(SPLHistoryRecorder, AReadingFillsTheSkippedBucketItStandsFor)
{
    const struct {
        const char* name;
        std::vector<std::pair<double, double>> records; // (time, value)
        double probe;
        std::optional<double> expected;
    } cases[] = {
        {"late reading", {{0.09, 50}, {0.21, 60}}, 0.15, 60.0},
        {"a no-value record in between", {{0.05, 50}, {0.15, -inf}, {0.25, 60}}, 0.15, std::nullopt},
        {"further back than one bucket", {{0.05, 50}, {0.35, 60}}, 0.15, std::nullopt},
        {"within one bucket of the late reading", {{0.05, 50}, {0.35, 60}}, 0.25, 60.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = makeRecorder(1, 0.1, 144000, 0.0);
        for (const auto& [t, v] : c.records)
            record1(*r, v, t);
        EXPECT_EQ(r->value(0, c.probe), c.expected);
    }

    // Many readings, some late: every bucket holds a value, and the buckets with a value
    // cover at least the time the statistics count.
    auto r = makeRecorder(1, 0.1, 144000, 0.0);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> unit(0, 1);
    double t = 0;
    for (int n = 0; n < 20000; ++n) {
        t += unit(rng) < 0.05 ? 0.1 + 0.1 * unit(rng) : 1.0 / 60.0;
        record1(*r, 50, t);
    }
    const int buckets = static_cast<int>(t / 0.1) + 1;
    const auto env = r->envelope(0, 0.0, buckets * 0.1, buckets);
    EXPECT_EQ(std::count(env.begin(), env.end(), std::nullopt), 0);
    EXPECT_GE(r->recordedSeconds(0), r->secondsAtOrAbove(0, -inf));
}

TEST(SPLHistoryRecorder, CompactsPairsWhenFull)
{
    auto r = makeRecorder(1, 1.0, 3, 0.0); // 3 buckets made 4
    const double levels[] = {50, 44, 58, 41, 47};
    for (int s = 0; s <= 4; ++s)
        record1(*r, levels[s], s);
    EXPECT_EQ(r->bucketSeconds(), 2.0);
    EXPECT_EQ(r->value(0, 0.0), 50.0); // bucket 0 holds seconds 0 to 2
    EXPECT_EQ(r->value(0, 3.0), 58.0); // bucket 1 seconds 2 to 4
    EXPECT_EQ(r->value(0, 4.5), 47.0); // the open bucket, from 4 s
    EXPECT_EQ(r->value(0, 6.0), std::nullopt);
    const auto env = r->envelope(0, 0.0, 6.0, 3);
    ASSERT_EQ(env.size(), 3u);
    EXPECT_EQ(env[0], (SPLHistoryRecorder::Range{44, 50}));
    EXPECT_EQ(env[1], (SPLHistoryRecorder::Range{41, 58}));
    EXPECT_EQ(env[2], (SPLHistoryRecorder::Range{47, 47}));
    EXPECT_EQ(r->recordedSeconds(0), 6.0);
}

// Jumps in time close many buckets and compact several times at once. Compare with a
// direct model that closes one bucket at a time and compacts whenever the store is full.
TEST(SPLHistoryRecorder, JumpsMatchClosingOneBucketAtATime)
{
    struct Model {
        std::size_t maxBuckets;
        double bucketSeconds;
        std::vector<float> maxes, mins;
        float openMax = -INFINITY, openMin = INFINITY;
        bool hasPrevious = false;
        double previous = 0.0;
        void record(double v, double t)
        {
            // The reading stands for the time since the one before, at most one bucket.
            const double since = hasPrevious ? t - previous : t;
            const double weight = !hasPrevious && since <= 0.0 ? bucketSeconds : std::clamp(since, 0.0, bucketSeconds);
            hasPrevious = true;
            previous = t;
            std::optional<std::size_t> openAt; // where the bucket that was open ends up
            while (maxes.size() < static_cast<std::size_t>(t / bucketSeconds)) {
                maxes.push_back(openMax);
                mins.push_back(openMin);
                if (!openAt)
                    openAt = maxes.size() - 1;
                openMax = -INFINITY;
                openMin = INFINITY;
                if (maxes.size() >= maxBuckets) {
                    for (std::size_t j = 0; j < maxes.size() / 2; ++j) {
                        maxes[j] = std::max(maxes[2 * j], maxes[2 * j + 1]);
                        mins[j] = std::min(mins[2 * j], mins[2 * j + 1]);
                    }
                    maxes.resize(maxes.size() / 2);
                    mins.resize(mins.size() / 2);
                    bucketSeconds *= 2;
                    *openAt /= 2;
                }
            }
            // A skipped bucket within the time the reading stands for holds it.
            if (openAt && maxes.size() - 1 > *openAt
                && t - weight < static_cast<double>(maxes.size()) * bucketSeconds) {
                maxes.back() = static_cast<float>(v);
                mins.back() = static_cast<float>(v);
            }
            openMax = std::max(openMax, static_cast<float>(v));
            openMin = std::min(openMin, static_cast<float>(v));
        }
    };

    std::mt19937 rng(7);
    std::uniform_real_distribution<double> level(30, 90);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int maxBuckets : {2, 8, 64}) {
        auto r = makeRecorder(1, 0.5, maxBuckets, 0.0);
        Model model{static_cast<std::size_t>(maxBuckets), 0.5, {}, {}};
        double t = 0;
        for (int n = 0; n < 3000; ++n) {
            // Mostly small steps, sometimes long jumps that close many buckets.
            const double u = unit(rng);
            t += u < 0.97 ? u * 0.3 : u * 5000.0;
            const double v = level(rng);
            record1(*r, v, t);
            model.record(v, t);
            ASSERT_EQ(r->bucketSeconds(), model.bucketSeconds) << maxBuckets << " at " << t;
        }
        const std::size_t buckets = model.maxes.size() + 1;
        const auto env
            = r->envelope(0, 0.0, static_cast<double>(buckets) * model.bucketSeconds, static_cast<int>(buckets));
        ASSERT_EQ(env.size(), buckets);
        for (std::size_t k = 0; k < buckets; ++k) {
            const float mx = k < model.maxes.size() ? model.maxes[k] : model.openMax;
            const float mn = k < model.mins.size() ? model.mins[k] : model.openMin;
            if (mx == -INFINITY)
                EXPECT_EQ(env[k], std::nullopt) << k;
            else
                EXPECT_EQ(env[k], (SPLHistoryRecorder::Range{mn, mx})) << k;
        }
    }
}

TEST(SPLHistoryRecorder, HugeTimeJumpStaysBoundedAndKeepsTheStart)
{
    auto r = makeRecorder(19);
    const std::vector<double> first(19, 55.0), later(19, 65.0);
    r->record(first, 0.0);
    const double far = 0.1 * 4503599627370496.0; // 2^52 initial buckets ahead
    EXPECT_TRUE(r->record(later, far));
    EXPECT_LT(std::floor(r->duration() / r->bucketSeconds()), r->maxBuckets());
    EXPECT_EQ(r->value(0, 0.0), 55.0);
    EXPECT_EQ(r->value(0, far), 65.0);
    EXPECT_EQ(r->extremes(0).max, (LevelHistoryExtreme{far, 65.0}));
    EXPECT_FALSE(r->record(later, 2 * far)); // beyond 2^53 initial buckets
    EXPECT_EQ(r->duration(), far);
}

TEST(SPLHistoryRecorder, RunningExtremesAndSettleTime)
{
    auto r = makeRecorder(1);
    record1(*r, 70, 1.0);
    EXPECT_EQ(r->extremes(0).max, (LevelHistoryExtreme{1.0, 70}));
    EXPECT_EQ(r->extremes(0).min, std::nullopt);
    record1(*r, 40, 3.0);
    EXPECT_EQ(r->extremes(0).max, (LevelHistoryExtreme{1.0, 70}));
    EXPECT_EQ(r->extremes(0).min, (LevelHistoryExtreme{3.0, 40}));
    record1(*r, 70, 4.0); // equal values do not move an extreme
    record1(*r, 40, 5.0);
    EXPECT_EQ(r->extremes(0).max, (LevelHistoryExtreme{1.0, 70}));
    EXPECT_EQ(r->extremes(0).min, (LevelHistoryExtreme{3.0, 40}));
    EXPECT_EQ(r->latestValue(0), 40.0);
}

// Detectors that start again from silence after a time without signal rise to the level:
// for the settle time after that the readings are drawn but, as at the session's start, the
// minimum and the exceedance levels leave them out. The next reset forgets the restart.
TEST(SPLHistoryRecorder, SettlesAgainAfterTheDetectorsRestart)
{
    auto r = makeRecorder(1);
    for (double t = 3.0; t < 10.0; t += 0.5)
        record1(*r, 60, t);
    r->settleAgainFrom(20.0);
    record1(*r, 20, 20.0); // the rise from silence
    record1(*r, 45, 21.0);
    record1(*r, 59, 22.5);
    for (double t = 23.0; t < 30.0; t += 0.5)
        record1(*r, 60, t);
    EXPECT_EQ(r->extremes(0).min, (LevelHistoryExtreme{3.0, 60}));
    EXPECT_EQ(r->exceedanceLevel(0, 100), 60.0);
    EXPECT_EQ(r->value(0, 20.05), 20.0); // drawn as recorded
    // Every reading still counts its time (a bucket's at the most), the rise's too.
    EXPECT_NEAR(r->secondsAtOrAbove(0, 0.0), 31 * 0.1, 1e-9);

    r->reset(someDate);
    record1(*r, 50, 3.0);
    record1(*r, 30, 4.0);
    EXPECT_EQ(r->extremes(0).min, (LevelHistoryExtreme{4.0, 30}));
}

TEST(SPLHistoryRecorder, Envelope)
{
    auto r = makeRecorder(1, 1.0, 100, 0.0);
    record1(*r, 50, 0.5);
    record1(*r, 60, 0.7);
    record1(*r, 45, 3.2); // bucket 1 empty; bucket 2 holds the reading's time (2.2 to 3.2 s); bucket 3 open
    EXPECT_TRUE(r->envelope(0, 0, 10, 0).empty());
    EXPECT_TRUE(r->envelope(0, 5, 5, 4).empty());
    EXPECT_TRUE(r->envelope(0, 6, 5, 4).empty());
    EXPECT_TRUE(r->envelope(0, std::nan(""), 5, 4).empty());

    using Range = SPLHistoryRecorder::Range;
    const auto env = r->envelope(0, 0, 6, 6);
    const std::vector<std::optional<Range>> expected{
        Range{50, 60}, std::nullopt, Range{45, 45}, Range{45, 45}, std::nullopt, std::nullopt};
    EXPECT_EQ(env, expected);

    // Zoomed in further than a bucket: every column repeats its bucket.
    const auto zoomed = r->envelope(0, 0.0, 1.0, 4);
    for (const auto& column : zoomed)
        EXPECT_EQ(column, (Range{50, 60}));
    // Zoomed out: one column spans everything, including from a negative start.
    EXPECT_EQ(r->envelope(0, -10, 1e300, 1), (std::vector<std::optional<Range>>{Range{45, 60}}));
    // Times beyond any bucket index.
    EXPECT_EQ(r->envelope(0, 1e300, inf, 2), (std::vector<std::optional<Range>>(2)));
    EXPECT_EQ(r->envelope(0, -inf, inf, 2).size(), 2u);
}

// On the grid fixed to the session's time a column's value is that of its own slice,
// whichever columns are asked for with it: a view that scrolls by whole columns asks only
// for the new ones and gets what a drawing of all of them gets.
TEST(SPLHistoryRecorder, EnvelopeOnAGridOfTheSessionsTime)
{
    auto r = makeRecorder(2, 0.1, 400, 0.0); // merged twice within 100 s
    for (int k = 0; k < 6000; ++k) {
        const double t = k / 60.0;
        const double v[] = {70.0 + 10.0 * std::sin(t / 2.0) + (k % 7), t > 40 && t < 43 ? -300.0 : 60.0 + (k % 11)};
        r->record(v, t);
    }
    using Range = SPLHistoryRecorder::Range;
    for (const double columnSeconds : {0.037, 0.25, 1.3}) {
        SCOPED_TRACE(columnSeconds);
        const auto count = static_cast<int>(101.0 / columnSeconds);
        for (int metric = 0; metric < 2; ++metric) {
            const auto all = r->envelopeOnGrid(metric, 0, columnSeconds, count);
            ASSERT_EQ(all.size(), static_cast<std::size_t>(count));
            for (int k = 0; k < count; ++k) {
                const double from = k * columnSeconds;
                EXPECT_EQ(all[static_cast<std::size_t>(k)], r->envelope(metric, from, from + columnSeconds, 1)[0])
                    << "column " << k;
            }
            // A later run of the same columns.
            const int first = count / 3;
            const auto later = r->envelopeOnGrid(metric, first, columnSeconds, count - first);
            EXPECT_TRUE(std::equal(later.begin(), later.end(), all.begin() + first));
        }
        const auto second = r->envelopeOnGrid(1, 0, columnSeconds, count);
        EXPECT_EQ(std::any_of(second.begin(), second.end(), [](const std::optional<Range>& c) { return !c; }),
            columnSeconds < 1.0)
            << "the gap, wider than two buckets and a column";
    }
    EXPECT_TRUE(r->envelopeOnGrid(0, 0, 1.0, 0).empty());
    EXPECT_TRUE(r->envelopeOnGrid(0, 0, 0.0, 4).empty());
    EXPECT_TRUE(r->envelopeOnGrid(0, 0, std::nan(""), 4).empty());
    EXPECT_TRUE(r->envelopeOnGrid(0, 0, inf, 4).empty());
    EXPECT_TRUE(r->envelopeOnGrid(2, 0, 1.0, 4).empty());
}

TEST(SPLHistoryRecorder, ResetWithoutDateReportsNoStatistics)
{
    auto r = makeRecorder(1, 0.1, 144000, 0.0);
    for (int k = 0; k < 100; ++k)
        record1(*r, 60, k / 60.0);
    EXPECT_GT(r->recordedSeconds(0), 1.0);
    r->reset(std::nullopt);
    EXPECT_TRUE(r->isEmpty());
    EXPECT_EQ(r->duration(), 0.0);
    EXPECT_EQ(r->value(0, 0.0), std::nullopt);
    for (int k = 0; k < 100; ++k)
        record1(*r, 70, k / 60.0);
    EXPECT_TRUE(r->isEmpty());
    EXPECT_EQ(r->recordedSeconds(0), 0.0);
    EXPECT_EQ(r->secondsAtOrAbove(0, 0.0), 0.0);
    EXPECT_EQ(r->exceedanceLevel(0, 50.0), std::nullopt);
    // ... although the values are stored.
    EXPECT_EQ(r->latestValue(0), 70.0);
    EXPECT_EQ(r->value(0, 0.5), 70.0);
    EXPECT_EQ(r->extremes(0).max->levelDB, 70.0);
    // A new session starts from nothing: the earlier values are gone.
    r->reset(someDate);
    EXPECT_TRUE(r->isEmpty());
    EXPECT_EQ(r->exceedanceLevel(0, 50.0), std::nullopt);
    EXPECT_EQ(r->latestValue(0), std::nullopt);
}

TEST(SPLHistoryRecorder, ExceedanceLevels)
{
    auto r = makeRecorder(1);
    record1(*r, 99, 1.0); // before the settle time: not in the statistics
    const double levels[] = {62.5, 48.25, 71.0, 55.0};
    int n = 0;
    for (double t = 3.0; t < 13.0 - 1e-9; t += 1.0 / 60.0)
        record1(*r, levels[(n++ / 150) % 4], t);  // 2.5 s of each
    EXPECT_EQ(r->exceedanceLevel(0, 0), 71.0);    // the highest
    EXPECT_EQ(r->exceedanceLevel(0, 100), 48.25); // the lowest
    EXPECT_EQ(r->exceedanceLevel(0, 10), 71.0);
    EXPECT_EQ(r->exceedanceLevel(0, 30), 62.5);
    EXPECT_EQ(r->exceedanceLevel(0, 60), 55.0);
    EXPECT_EQ(r->exceedanceLevel(0, 90), 48.25);
    for (double p : {-0.001, 100.001, 150.0, std::nan("")})
        EXPECT_EQ(r->exceedanceLevel(0, p), std::nullopt) << p;
    EXPECT_EQ(r->extremes(0).max->levelDB, 99.0);

    auto unsettled = makeRecorder(1);
    record1(*unsettled, 80, 1.0);
    EXPECT_EQ(unsettled->exceedanceLevel(0, 50), std::nullopt);
}

// A reading counts for the time it stands for: when ticks come less often, each counts
// for more, and a pause in recording adds no time.
TEST(SPLHistoryRecorder, StatisticsWeighReadingsByTime)
{
    auto r = makeRecorder(1, 0.1, 144000, 0.0);
    int k = 0;
    for (; k < 3600; ++k)
        record1(*r, 50, k / 60.0); // 60 s at 60 readings a second
    for (int j = 0; j < 600; ++j)
        record1(*r, 70, 60.0 + j / 10.0); // 60 s at 10 a second
    EXPECT_EQ(r->exceedanceLevel(0, 25), 70.0);
    EXPECT_EQ(r->exceedanceLevel(0, 75), 50.0);
    EXPECT_NEAR(r->secondsAtOrAbove(0, 60), 60.0, 0.11);
    EXPECT_NEAR(r->secondsAtOrAbove(0, 40), 120.0, 0.11);

    for (int j = 0; j < 3600; ++j)
        record1(*r, 50, 720.0 + j / 60.0); // after a ten-minute pause
    EXPECT_NEAR(r->secondsAtOrAbove(0, 40), 180.0, 0.2);
    EXPECT_EQ(r->exceedanceLevel(0, 30), 70.0);
    EXPECT_EQ(r->exceedanceLevel(0, 36), 50.0);
}

// The measured time: what the readings stand for, the silent floor's included; records
// without a finite value (a gap) and time without records stand for none. Each metric's
// readings divide it into the settled time (the statistics'), the settle time, the time
// under range and the time without a value of its own.
TEST(SPLHistoryRecorder, MeasuredSecondsLeaveOutTheGaps)
{
    auto r = makeRecorder(2);
    const auto record2 = [&](double a, double b, double t) {
        const double v[] = {a, b};
        r->record(v, t);
    };
    for (int k = 1; k <= 600; ++k)
        record2(-20.0, -inf, k / 60.0); // 10 s, one metric without a value
    for (int k = 601; k <= 1200; ++k)
        record2(-240.0, -240.0, k / 60.0); // 10 s of the silent floor
    for (int k = 1201; k <= 1800; ++k)
        record2(-inf, -inf, k / 60.0); // 10 s of gap marks
    record2(-20.0, -20.0, 40.0);       // 10 s without records: one bucket stands for them
    EXPECT_NEAR(r->measuredSeconds(), 20.1, 1e-9);
    EXPECT_EQ(r->duration(), 40.0);

    const SPLHistoryRecorder::Coverage first = r->coverage(0);
    EXPECT_NEAR(first.settling, 179 / 60.0, 1e-9); // up to the reading at 3 s
    EXPECT_NEAR(first.settled, 421 / 60.0 + 0.1, 1e-9);
    EXPECT_NEAR(first.underRange, 10.0, 1e-9);
    EXPECT_EQ(first.withoutValue, 0.0);
    EXPECT_NEAR(r->settledSecondsAtOrAbove(0, -inf), first.settled, 1e-9);
    EXPECT_NEAR(r->settledSecondsAtOrAbove(0, -20.0), first.settled, 1e-9);
    EXPECT_NEAR(r->secondsAtOrAbove(0, -inf), first.settled + first.settling, 1e-9);
    const SPLHistoryRecorder::Coverage second = r->coverage(1);
    EXPECT_NEAR(second.withoutValue, 10.0, 1e-9);
    EXPECT_NEAR(second.underRange, 10.0, 1e-9);
    EXPECT_NEAR(second.settled, 0.1, 1e-9);
    EXPECT_EQ(second.settling, 0.0);
    EXPECT_EQ(r->coverage(2), SPLHistoryRecorder::Coverage{}) << "no such metric";

    r->reset(someDate);
    EXPECT_EQ(r->measuredSeconds(), 0.0);
    EXPECT_EQ(r->coverage(0), SPLHistoryRecorder::Coverage{});
}

TEST(SPLHistoryRecorder, SecondsAtOrAboveWithinAndAcrossBins)
{
    struct Case {
        std::vector<double> levels; // one second of 60 readings each
        double threshold;
        double expectedSeconds;
    };
    const Case cases[] = {
        {{80, 84.99, 85.0, 85.04, 90}, 85.0, 3.0}, {{84.99}, 85.0, 0.0},
        {{85.02, 85.08}, 85.05, 1.0}, // one bin, shared in proportion
        {{60, 70}, -inf, 2.0}, {{60, 70}, inf, 0.0}, {{60, 70}, std::nan(""), 0.0},
        {{350, 1e30}, 300, 2.0}, // levels beyond the top bin's start still count
    };
    for (const Case& c : cases) {
        auto r = makeRecorder(1, 0.1, 144000, 0.0);
        int n = 0;
        for (double level : c.levels) {
            for (int j = 0; j < 60; ++j, ++n)
                record1(*r, level, (n + 1) / 60.0);
        }
        EXPECT_NEAR(r->secondsAtOrAbove(0, c.threshold), c.expectedSeconds, 0.02) << c.threshold;
    }
}

// A steady tone stepping from level to level, as an exponential detector (Fast: 0.125 s,
// Slow: 1 s) reads it 60 times a second: each step is followed by the detector's
// transition, which passes readings through every level on its way.
struct Plateau {
    double levelDB;
    double seconds;
};

std::vector<double> detectorReadings(const std::vector<Plateau>& plateaus, double timeConstant)
{
    std::vector<double> readings;
    double energy = std::pow(10.0, plateaus.front().levelDB / 10.0);
    const double keep = std::exp(-1.0 / 60.0 / timeConstant);
    for (const Plateau& p : plateaus) {
        const double target = std::pow(10.0, p.levelDB / 10.0);
        for (long k = 0; k < std::lround(p.seconds * 60.0); ++k) {
            energy = target + (energy - target) * keep;
            readings.push_back(10.0 * std::log10(energy));
        }
    }
    return readings;
}

// L10, L50 and L90 that fall inside a plateau read that plateau's level to 0.01 dB,
// whatever transitions led into it, whichever side it was approached from, where it lies
// against the bins, and however often buckets merged. Times at or above a plateau's level,
// or a level between plateaus, are the readings' own.
TEST(SPLHistoryRecorder, StatisticsOfPlateausAreExact)
{
    constexpr double fast = 0.125;
    constexpr double slow = 1.0;
    struct Case {
        const char* name;
        double timeConstant;
        std::vector<Plateau> plateaus;
        int maxBuckets;
        double l10, l50, l90;
    };
    const Case cases[] = {
        {"dBFS session, Fast", fast, {{-23.01, 18.8}, {-43.01, 20.0}, {-33.02, 20.9}}, 144000, -23.01, -33.02, -43.01},
        {"dBFS session, Slow", slow, {{-23.01, 18.8}, {-43.01, 20.0}, {-33.02, 20.9}}, 144000, -23.01, -33.02, -43.01},
        {"calibrated, rising, Fast", fast, {{73.97, 20.0}, {83.98, 20.0}, {93.99, 20.0}}, 144000, 93.99, 83.98, 73.97},
        {"calibrated, falling, Slow", slow, {{93.99, 20.0}, {83.98, 20.0}, {73.97, 20.0}}, 144000, 93.99, 83.98, 73.97},
        {"on 0.1 dB edges, Slow", slow, {{-40.0, 20.0}, {-60.0, 20.0}, {-50.0, 25.0}}, 144000, -40.0, -50.0, -60.0},
        {"merged buckets, Fast", fast, {{70.0, 300.0}, {85.55, 200.0}, {60.05, 400.0}}, 1000, 85.55, 70.0, 60.05},
        {"merged buckets, Slow", slow, {{60.05, 400.0}, {85.55, 200.0}, {70.0, 300.0}}, 1000, 85.55, 70.0, 60.05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = makeRecorder(1, 0.1, c.maxBuckets, 3.0);
        const std::vector<double> readings = detectorReadings(c.plateaus, c.timeConstant);
        std::vector<double> settled;
        for (std::size_t k = 0; k < readings.size(); ++k) {
            const double t = static_cast<double>(k + 1) / 60.0; // each reading stands for 1/60 s
            record1(*r, readings[k], t);
            if (t >= 3.0)
                settled.push_back(static_cast<float>(readings[k]));
        }
        if (c.maxBuckets < 144000) {
            ASSERT_GE(r->bucketSeconds(), 0.8);
        }
        const std::pair<double, double> expected[] = {{10, c.l10}, {50, c.l50}, {90, c.l90}};
        for (const auto& [percent, level] : expected) {
            const std::optional<double> measured = r->exceedanceLevel(0, percent);
            ASSERT_TRUE(measured);
            EXPECT_NEAR(*measured, level, 0.01) << "L" << percent;
            EXPECT_NEAR(*measured, exactExceedance(settled, percent), 0.01) << "L" << percent;
        }

        std::vector<double> thresholds;
        for (std::size_t i = 0; i < c.plateaus.size(); ++i) {
            thresholds.push_back(c.plateaus[i].levelDB);
            if (i > 0)
                thresholds.push_back((c.plateaus[i - 1].levelDB + c.plateaus[i].levelDB) / 2.0);
        }
        for (double threshold : thresholds) {
            const auto above = std::count_if(readings.begin(), readings.end(),
                [&](double v) { return static_cast<float>(v) >= static_cast<float>(threshold); });
            EXPECT_NEAR(r->secondsAtOrAbove(0, threshold), static_cast<double>(above) / 60.0, 0.02)
                << "at or above " << threshold;
        }
    }
}

// Eight hours at 60 records a second with all 19 metrics: memory stays within the
// bucket bound, the detail halves once, and the extremes are kept exactly.
TEST(SPLHistoryRecorder, EightHourSession)
{
    auto r = std::make_unique<SPLHistoryRecorder>(SPLHistoryRecorder::standardMetrics("user"), 0.1, 144000, 3.0);
    r->reset(someDate);
    const long records = 8L * 3600 * 60;
    const long spikeAt = 5L * 3600 * 60 + 12 * 60 * 60 + 7; // 5 h 12 min
    const long dipAt = 7L * 3600 * 60 + 31;
    std::vector<double> values(19);
    std::minstd_rand rng(3);
    for (long k = 0; k < records; ++k) {
        const double t = k / 60.0;
        const double base = 60.0 + 10.0 * std::sin(t / 600.0) + (rng() % 1000) * 0.004;
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = base + static_cast<double>(i);
        if (k == spikeAt)
            values[0] = 123.25;
        if (k == dipAt)
            values[4] = 12.5;
        r->record(values, t);
        if (k % 600000 == 0) {
            ASSERT_LT(std::floor(r->duration() / r->bucketSeconds()), r->maxBuckets());
        }
    }
    EXPECT_EQ(r->bucketSeconds(), 0.2); // 4 h at 0.1 s, then 0.2 s
    EXPECT_LT(std::floor(r->duration() / r->bucketSeconds()), r->maxBuckets());
    EXPECT_NEAR(r->duration(), 8 * 3600.0, 0.02);

    EXPECT_EQ(r->extremes(0).max, (LevelHistoryExtreme{spikeAt / 60.0, 123.25}));
    EXPECT_EQ(r->extremes(4).min, (LevelHistoryExtreme{dipAt / 60.0, 12.5}));
    EXPECT_EQ(r->value(0, spikeAt / 60.0), 123.25);
    EXPECT_EQ(r->exceedanceLevel(0, 0), 123.25);
    EXPECT_EQ(r->exceedanceLevel(4, 100), 12.5);

    const auto env = r->envelope(0, 0, 8 * 3600.0, 960);
    ASSERT_EQ(env.size(), 960u);
    for (std::size_t c = 0; c < env.size(); ++c)
        ASSERT_TRUE(env[c].has_value()) << c;
    EXPECT_EQ(env[static_cast<std::size_t>(spikeAt / 60.0 / 30.0)]->max, 123.25f);
    EXPECT_NEAR(r->recordedSeconds(18), 8 * 3600.0, 0.3);
}

// An overnight background measurement: a quiet, fluctuating background with passing
// cars. L90 (the background level) must come from the readings, not from bucket maxima,
// which read several dB high once buckets have merged.
TEST(SPLHistoryRecorder, OvernightBackgroundExceedanceLevels)
{
    auto r = makeRecorder(1); // 0.1 s buckets, 144000 of them, 3 s settle time
    const long records = 10L * 3600 * 60;
    std::mt19937 rng(11);
    std::normal_distribution<double> fluctuation(0.0, 2.0);
    std::vector<double> settled;
    settled.reserve(static_cast<std::size_t>(records));
    double car = 0; // seconds left of the current pass-by
    for (long k = 0; k < records; ++k) {
        const double t = k / 60.0;
        double level = 31.0 + 3.0 * std::sin(t / 7000.0) + fluctuation(rng);
        if (car <= 0 && rng() % (60 * 240) == 0) // about one car in four minutes
            car = 12.0;
        if (car > 0) {
            level = std::max(level, 62.0 - 4.0 * std::fabs(car - 6.0) + fluctuation(rng));
            car -= 1.0 / 60.0;
        }
        record1(*r, level, t);
        if (t >= 3.0)
            settled.push_back(static_cast<float>(level));
    }
    ASSERT_EQ(r->bucketSeconds(), 0.4); // merged twice

    for (double p : {10.0, 50.0, 90.0}) {
        const double exact = exactExceedance(settled, p);
        const std::optional<double> measured = r->exceedanceLevel(0, p);
        ASSERT_TRUE(measured);
        EXPECT_NEAR(*measured, exact, 0.01) << "L" << p;
    }
    // Seconds at or above 40 dB: the readings counted directly, 1/60 s each.
    const double above
        = static_cast<double>(std::count_if(settled.begin(), settled.end(), [](double v) { return v >= 40.0; })) / 60.0;
    EXPECT_NEAR(r->secondsAtOrAbove(0, 40.0), above, 0.05);

    // The same statistic over bucket maxima (the envelope, one column per bucket) is
    // far too high: the scenario does exercise the difference.
    const int buckets = static_cast<int>(r->duration() / r->bucketSeconds()) + 1;
    std::vector<double> maxima;
    for (const auto& column : r->envelope(0, 3.0, 3.0 + buckets * r->bucketSeconds(), buckets)) {
        if (column)
            maxima.push_back(column->max);
    }
    EXPECT_GT(exactExceedance(maxima, 90) - exactExceedance(settled, 90), 2.0);
}

// The envelope is read through summaries of runs of buckets; it must give exactly what a
// scan of the buckets in time order gives (the same floats, down to the sign of a zero)
// for any range and column count: through gaps in time, metrics left out for a while,
// merges of buckets, columns narrower than a bucket, ranges outside the recording, and
// after a reset. The buckets are rebuilt from the recorded values: with times that never
// go back, bucket k of length L holds the values recorded in [k L, (k + 1) L).
TEST(SPLHistoryRecorder, EnvelopeEqualsAScanOfTheBuckets)
{
    using Range = SPLHistoryRecorder::Range;
    struct Reading {
        double t;
        std::vector<double> values;
        // The skipped bucket the reading also stands for (its index at that bucket length,
        // and the length), when there is one.
        std::optional<std::pair<std::int64_t, double>> alsoIn;
    };
    constexpr std::size_t metricCount = 3;

    const auto scan = [](const std::vector<Reading>& readings, std::size_t metric, double bucketSeconds, double from,
                          double to, int columns) {
        const auto open = static_cast<std::int64_t>(readings.back().t / bucketSeconds);
        std::vector<Range> buckets(static_cast<std::size_t>(open) + 1, Range{INFINITY, -INFINITY});
        for (const Reading& reading : readings) {
            const double v = reading.values[metric];
            if (!std::isfinite(v) || v <= -200.0)
                continue;
            std::vector<std::size_t> indices{static_cast<std::size_t>(reading.t / bucketSeconds)};
            if (reading.alsoIn) {
                // Bucket lengths double, so the ratio is an exact power of two.
                const auto ratio = static_cast<std::int64_t>(bucketSeconds / reading.alsoIn->second);
                indices.push_back(static_cast<std::size_t>(reading.alsoIn->first / ratio));
            }
            for (const std::size_t index : indices) {
                Range& b = buckets[index];
                b.max = std::max(b.max, static_cast<float>(v));
                b.min = std::min(b.min, static_cast<float>(v));
            }
        }
        std::vector<std::optional<Range>> result(static_cast<std::size_t>(columns));
        const double width = (to - from) / columns;
        for (int k = 0; k < columns; ++k) {
            const double start = from + width * k;
            const double firstQ = std::floor(start / bucketSeconds);
            const double lastQ = std::ceil((start + width) / bucketSeconds) - 1.0;
            if (std::isnan(firstQ) || firstQ > static_cast<double>(open))
                continue;
            const double first = std::max(firstQ, 0.0);
            const double last = std::isnan(lastQ) ? first : std::clamp(lastQ, first, static_cast<double>(open));
            Range column{INFINITY, -INFINITY};
            for (auto b = static_cast<std::int64_t>(first); b <= static_cast<std::int64_t>(last); ++b) {
                column.max = std::max(column.max, buckets[static_cast<std::size_t>(b)].max);
                column.min = std::min(column.min, buckets[static_cast<std::size_t>(b)].min);
            }
            if (column.max != -INFINITY)
                result[static_cast<std::size_t>(k)] = column;
        }
        return result;
    };
    const auto bits = [](const std::optional<Range>& r) {
        return r ? std::pair(std::bit_cast<std::uint32_t>(r->min), std::bit_cast<std::uint32_t>(r->max))
                 : std::pair(std::uint32_t{1}, std::uint32_t{0});
    };

    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // Few distinct levels, zeros of both signs among them, so that ties are common.
    const std::vector<double> levels{-0.0, 0.0, 40.0, 55.5, 60.0, 72.25, 90.0, 1e39};
    const auto level = [&] {
        const double u = unit(rng);
        if (u < 0.03)
            return -240.0;
        if (u < 0.04)
            return std::nan("");
        if (u < 0.5)
            return levels[static_cast<std::size_t>(unit(rng) * static_cast<double>(levels.size()))];
        return 30.0 + 60.0 * unit(rng);
    };

    for (const auto& [bucket, maxBuckets] :
        std::vector<std::pair<double, int>>{{0.1, 2}, {0.1, 6}, {0.25, 40}, {0.1, 130}, {0.1, 1000}, {0.05, 144000}}) {
        auto r = makeRecorder(metricCount, bucket, maxBuckets, 0.0);
        for (int session = 0; session < 2; ++session) {
            r->reset(someDate);
            std::vector<Reading> readings;
            double t = session * 0.3;
            int silentMetric = -1; // a metric left out for a stretch
            for (int n = 1; n <= 12000; ++n) {
                const double u = unit(rng);
                t += u < 0.995 ? u * 0.05 : u * 120.0; // mostly the display rate, sometimes a pause
                if (n % 1500 == 0)
                    silentMetric = silentMetric < 0 ? static_cast<int>(unit(rng) * metricCount) : -1;
                std::vector<double> values(metricCount);
                for (std::size_t i = 0; i < metricCount; ++i)
                    values[i] = static_cast<int>(i) == silentMetric ? -240.0 : level();
                // The last metric reads only zeros: its extremes are all ties.
                values[metricCount - 1] = std::signbit(values[metricCount - 1]) ? -0.0 : 0.0;
                // A reading stands for the time since the one before, at most one bucket;
                // a bucket skipped within that time holds it too.
                const double before = r->bucketSeconds();
                const bool first = readings.empty();
                const double previous = first ? 0.0 : readings.back().t;
                r->record(values, t);
                const double after = r->bucketSeconds();
                const double since = first ? t : t - previous;
                const double weight = first && since <= 0.0 ? before : std::clamp(since, 0.0, before);
                const auto open = static_cast<std::int64_t>(t / after);
                const auto previousOpen = first ? std::int64_t{0} : static_cast<std::int64_t>(previous / after);
                std::optional<std::pair<std::int64_t, double>> alsoIn;
                if (open - 1 > previousOpen && t - weight < static_cast<double>(open) * after)
                    alsoIn = std::pair(open - 1, after);
                readings.push_back({t, values, alsoIn});
                if (n % 3000 != 0 && n != 7)
                    continue;

                const double duration = r->duration();
                const double l = r->bucketSeconds();
                std::vector<std::tuple<double, double, int>> queries{{0.0, std::max(duration, 10.0), 1160},
                    {duration - 60.0, duration, 1160},
                    {0.0, (std::floor(duration / l) + 1) * l, static_cast<int>(duration / l) + 1}};
                for (int q = 0; q < 60; ++q) {
                    const double span = l * std::pow(10.0, unit(rng) * 5.0 - 1.0); // a tenth of a bucket up
                    const double from = -0.2 * span + unit(rng) * (duration + 0.4 * span);
                    const int columns = unit(rng) < 0.2 ? 1 + static_cast<int>(unit(rng) * 4)
                                                        : 1 + static_cast<int>(unit(rng) * 1500);
                    queries.emplace_back(from, from + span, columns);
                }
                for (const auto& [from, to, columns] : queries) {
                    for (std::size_t i = 0; i < metricCount; ++i) {
                        const auto got = r->envelope(static_cast<int>(i), from, to, columns);
                        const auto want = scan(readings, i, l, from, to, columns);
                        ASSERT_EQ(got.size(), want.size());
                        for (std::size_t k = 0; k < got.size(); ++k)
                            ASSERT_EQ(bits(got[k]), bits(want[k]))
                                << "maxBuckets " << maxBuckets << " session " << session << " after " << n
                                << " records, metric " << i << ", [" << from << ", " << to << ") in " << columns
                                << " columns, column " << k;
                    }
                }
            }
        }
    }
}
