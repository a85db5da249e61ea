// Tasks posted from other threads run on the main thread, in order, and what they carry is
// released there. Runs under ThreadSanitizer: every hand-over must be visible to it.

#include "engine/MainThreadMailbox.h"

#include "FakeDevices.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace tonvista {
namespace {

using test::application;

// Records the thread that destroys it.
struct Cargo {
    explicit Cargo(std::thread::id* destroyedOn) : destroyedOn_(destroyedOn) { }
    // Runs when the last shared_ptr lets go, so the recorded thread is the one that dropped the
    // final reference.
    ~Cargo() { *destroyedOn_ = std::this_thread::get_id(); }
    std::thread::id* destroyedOn_;
    std::vector<int> payload = std::vector<int>(64, 7);
};

TEST(MainThreadMailboxThreads, TasksFromSeveralThreadsRunOnTheMainThreadInPostingOrder)
{
    application();
    MainThreadMailbox::open();
    MainThreadMailbox::open(); // a second open changes nothing
    const auto mainThread = std::this_thread::get_id();

    constexpr int posters = 4;
    constexpr int perPoster = 200;
    std::vector<std::vector<int>> seen(posters);
    // Sized before any thread starts, because each Cargo keeps a pointer to its own slot and a
    // reallocation would leave it dangling.
    std::vector<std::thread::id> destroyedOn(posters * perPoster);
    bool allOnMain = true;
    std::vector<std::thread> threads;
    for (int p = 0; p < posters; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < perPoster; ++i) {
                auto cargo = std::make_shared<Cargo>(&destroyedOn[static_cast<std::size_t>(p * perPoster + i)]);
                cargo->payload[0] = i;
                // Moving the cargo leaves the task as its only owner. With a copy, the poster
                // could be the last to let go and the destructor would run on the wrong thread.
                EXPECT_TRUE(MainThreadMailbox::post([&, p, cargo = std::move(cargo)] {
                    allOnMain = allOnMain && std::this_thread::get_id() == mainThread;
                    seen[static_cast<std::size_t>(p)].push_back(cargo->payload[0]);
                }));
            }
        });
    }
    // The main thread handles no events while it joins, so post must return without waiting for
    // its task to run.
    for (auto& thread : threads)
        thread.join();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const auto total = [&] {
        std::size_t n = 0;
        for (const auto& s : seen)
            n += s.size();
        return n;
    };
    // Without a running event loop, events are processed by hand until all 800 tasks have run; the
    // deadline keeps a lost task from hanging the test.
    while (total() < posters * perPoster && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    EXPECT_TRUE(allOnMain);
    // Order is checked per poster, since the four threads may interleave in any way.
    for (int p = 0; p < posters; ++p) {
        ASSERT_EQ(seen[static_cast<std::size_t>(p)].size(), static_cast<std::size_t>(perPoster));
        for (int i = 0; i < perPoster; ++i)
            EXPECT_EQ(seen[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)], i);
    }
    // A cargo that was not destroyed leaves a default id, which matches no running thread and
    // fails here too.
    for (const auto& id : destroyedOn)
        EXPECT_EQ(id, mainThread);
}

TEST(MainThreadMailboxThreads, ATaskPostedByATaskRunsOnALaterDelivery)
{
    application();
    MainThreadMailbox::open();
    int steps = 0;
    std::thread([&] {
        MainThreadMailbox::post([&] {
            ++steps;
            // This inner post comes from the main thread itself, from within a running task.
            MainThreadMailbox::post([&] { ++steps; });
        });
    }).join();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (steps < 2 && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(steps, 2);
}

} // namespace
} // namespace tonvista
