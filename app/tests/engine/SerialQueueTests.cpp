// The serial queue: tasks run one at a time in order on one worker thread; its parallel
// loop spreads one task's iterations over the pool; destruction runs what is queued.

#include "engine/pipeline/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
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

TEST(SerialQueueThreads, TasksQueuedBehindABusyTaskKeepTheirOrderAsTheQueueGrows)
{
    // Tasks wait behind one that blocks, from several places in the queue's storage: the
    // waiting tasks wrap around its end and then outgrow it, and still run in order.
    SerialQueue queue("tonvista.analysis", QThread::HighPriority);
    std::vector<int> order;
    int next = 0;
    for (const int waiting : {5, 15, 16, 17, 40, 100}) {
        for (int i = 0; i < 11; ++i) // moves where the next waiting task is stored
            queue.async([&order, n = next++] { order.push_back(n); });
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        queue.async([released] { released.wait(); });
        for (int i = 0; i < waiting; ++i)
            queue.async([&order, n = next++] { order.push_back(n); });
        release.set_value();
        queue.drain();
    }
    ASSERT_EQ(order.size(), static_cast<std::size_t>(next));
    for (int i = 0; i < next; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}
