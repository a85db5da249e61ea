// The serial queue: tasks run one at a time in order on one worker thread; its parallel
// loop spreads one task's iterations over the pool; destruction runs what is queued.

#include "engine/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

using tonvista::SerialQueue;

namespace {

TEST(SerialQueueThreads, TasksRunInOrderOneAtATimeOnOneThread)
{
    SerialQueue queue("tonvista.analysis", QThread::HighPriority);
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::atomic<int> running{0};
    bool overlapped = false;
    for (int i = 0; i < 200; ++i) {
        queue.async([&, i] {
            if (running.fetch_add(1) != 0)
                overlapped = true;
            order.push_back(i);
            threads.insert(std::this_thread::get_id());
            running.fetch_sub(1);
        });
    }
    queue.drain();
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_NE(*threads.begin(), std::this_thread::get_id());
    EXPECT_FALSE(overlapped);
}

TEST(SerialQueueThreads, ParallelLoopWritesEverySlotOnce)
{
    SerialQueue queue("tonvista.start", QThread::NormalPriority);
    std::vector<int> results(64, 0);
    std::vector<int> indices(results.size());
    for (std::size_t i = 0; i < indices.size(); ++i)
        indices[i] = static_cast<int>(i);
    queue.async([&] { queue.parallelForEach(indices, [&](int i) { results[static_cast<std::size_t>(i)] += i + 1; }); });
    queue.drain();
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i], static_cast<int>(i) + 1);
}

TEST(SerialQueueThreads, DestructionRunsWhatIsQueued)
{
    std::atomic<int> ran{0};
    {
        SerialQueue queue("tonvista.start", QThread::NormalPriority);
        for (int i = 0; i < 50; ++i)
            queue.async([&] { ran.fetch_add(1); });
    }
    EXPECT_EQ(ran.load(), 50);
}

} // namespace
