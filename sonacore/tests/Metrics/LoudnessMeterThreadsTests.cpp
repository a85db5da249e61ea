// The loudness meter fed on one thread (capture) while another reads and resets it (the
// main thread). These run under ThreadSanitizer too (suite names ending in "Threads").

#include "sonacore/Metrics/LoudnessMeter.h"

#include "LoudnessSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using loudness_test::feed;
using loudness_test::programme;
using sonacore::LoudnessMeter;

TEST(LoudnessMeterThreads, ReadingsAndResetsWhileCaptureFeeds)
{
    const auto s = programme(48000, 20, 21);
    LoudnessMeter alone(48000, {1.0, 1.0});
    feed(alone, s, 256);

    LoudnessMeter meter(48000, {1.0, 1.0});
    std::atomic<bool> done{false};
    std::thread capture([&] {
        feed(meter, s, 256);
        done = true;
    });
    int reads = 0;
    while (!done) {
        const auto r = meter.readings();
        // A snapshot is never torn: the maxima are never below a value of the same window
        // length that has been in the histograms since the last reset.
        if (r.integrated != sonacore::LoudnessReadings::noValue) {
            EXPECT_GE(r.momentaryMax, r.integrated - 1e-9);
        }
        if (++reads % 50 == 0)
            meter.reset();
        std::this_thread::yield();
    }
    capture.join();

    // Resets restart integration only: the windows end exactly as without them.
    const auto r = meter.readings();
    EXPECT_EQ(r.momentary, alone.readings().momentary);
    EXPECT_EQ(r.shortTerm, alone.readings().shortTerm);
    EXPECT_GT(reads, 0);
}
