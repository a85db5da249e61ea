// The queue of level-history readings between the capture thread and the main thread.

#include "engine/pipeline/LevelHistoryFeed.h"
#include "tests/NonFinite.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

using namespace tonvista;

namespace {

using TimePoint = LevelHistoryFeed::TimePoint;
using tonvista::testvalues::inf;

TimePoint at(int ms)
{
    return TimePoint(std::chrono::milliseconds(ms));
}

struct Taken {
    std::vector<TimePoint> times;
    std::vector<std::vector<double>> values;
    std::vector<bool> restarted;
};

Taken drainAll(LevelHistoryFeed& feed)
{
    Taken taken;
    feed.drain([&](TimePoint t, std::span<const double> v, bool restarted) {
        taken.times.push_back(t);
        taken.values.emplace_back(v.begin(), v.end());
        taken.restarted.push_back(restarted);
    });
    return taken;
}

} // namespace

TEST(LevelHistoryFeed, HandsOnReadingsOldestFirstAndMakesRoomByDroppingTheOldest)
{
    LevelHistoryFeed feed(3, 4);
    EXPECT_EQ(drainAll(feed).times.size(), 0u);
    // Short readings are padded with "no value", long ones cut.
    feed.push(at(1), std::vector<double>{1.0, 2.0});
    feed.push(at(2), std::vector<double>{3.0, 4.0, 5.0, 6.0});
    Taken taken = drainAll(feed);
    EXPECT_EQ(taken.times, (std::vector{at(1), at(2)}));
    EXPECT_EQ(taken.values, (std::vector<std::vector<double>>{{1.0, 2.0, -inf}, {3.0, 4.0, 5.0}}));
    EXPECT_EQ(feed.waiting(), 0u);

    // Six readings into room for four, across the ring's end: the two oldest are dropped
    // and counted.
    for (int i = 3; i <= 8; ++i)
        feed.push(at(i), std::vector<double>(3, i));
    EXPECT_EQ(feed.waiting(), 4u);
    EXPECT_EQ(feed.dropped(), 2u);
    taken = drainAll(feed);
    EXPECT_EQ(taken.times, (std::vector{at(5), at(6), at(7), at(8)}));
    EXPECT_EQ(taken.values.front(), std::vector<double>(3, 5.0));
    EXPECT_EQ(taken.values.back(), std::vector<double>(3, 8.0));
}

TEST(LevelHistoryFeed, TheMarkOfARestartReachesTheMainThreadEvenWhenItsReadingIsDropped)
{
    LevelHistoryFeed feed(1, 3);
    feed.push(at(1), std::vector<double>{1.0});
    feed.push(at(2), std::vector<double>{2.0}, true);
    feed.push(at(3), std::vector<double>{3.0});
    EXPECT_EQ(drainAll(feed).restarted, (std::vector<bool>{false, true, false}));

    // The marked reading is the oldest when the queue overflows: the next one carries it.
    feed.push(at(4), std::vector<double>{4.0}, true);
    for (int i = 5; i <= 7; ++i)
        feed.push(at(i), std::vector<double>{double(i)});
    const Taken taken = drainAll(feed);
    EXPECT_EQ(taken.times, (std::vector{at(5), at(6), at(7)}));
    EXPECT_EQ(taken.restarted, (std::vector<bool>{true, false, false}));
}

// Moving the waiting readings back moves those waiting then, across the ring's end, and no
// reading pushed afterwards nor one already taken.
TEST(LevelHistoryFeed, MovesOnlyTheWaitingReadingsBack)
{
    LevelHistoryFeed feed(1, 3);
    feed.push(at(100), std::vector<double>{1.0});
    feed.push(at(110), std::vector<double>{2.0});
    EXPECT_EQ(drainAll(feed).times, (std::vector{at(100), at(110)}));
    feed.push(at(120), std::vector<double>{3.0});
    feed.push(at(130), std::vector<double>{4.0});
    feed.moveWaitingBack(std::chrono::milliseconds(50));
    feed.push(at(90), std::vector<double>{5.0});
    feed.moveWaitingBack(std::chrono::milliseconds(5));
    feed.push(at(95), std::vector<double>{6.0}); // the oldest makes room
    EXPECT_EQ(drainAll(feed).times, (std::vector{at(75), at(85), at(95)}));
    feed.push(at(200), std::vector<double>{7.0});
    EXPECT_EQ(drainAll(feed).times, (std::vector{at(200)}));
}

TEST(LevelHistoryFeedThreads, ReadingsPushedWhileDrainingArriveOnceInOrder)
{
    constexpr int total = 20000;
    LevelHistoryFeed feed(2, total); // room for all: nothing may be lost
    std::atomic<bool> done{false};
    std::thread capture([&] {
        for (int i = 0; i < total; ++i)
            feed.push(at(i), std::vector<double>{double(i), -double(i)});
        done = true;
    });
    std::vector<int> seen;
    bool consistent = true;
    const auto take = [&](TimePoint t, std::span<const double> v, bool) {
        const int i
            = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
        consistent = consistent && v.size() == 2 && v[0] == i && v[1] == -i;
        seen.push_back(i);
    };
    while (!done)
        feed.drain(take);
    feed.drain(take);
    capture.join();
    EXPECT_TRUE(consistent);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(total));
    for (int i = 0; i < total; ++i)
        ASSERT_EQ(seen[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(feed.dropped(), 0u);
}
