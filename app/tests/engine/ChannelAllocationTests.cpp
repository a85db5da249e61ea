// Once set up, the capture path (ingest, the SPL engines and the loudness meter) and the
// analysis pass allocate nothing: counted with a replaced global operator new. Sanitizer
// builds keep their own allocator (replacing it there mismatches its bookkeeping) and skip
// the count.

#include "PipelineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TONVISTA_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TONVISTA_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef TONVISTA_COUNTS_ALLOCATIONS
#define TONVISTA_COUNTS_ALLOCATIONS 1
#endif

namespace {

thread_local bool countingAllocations = false;
thread_local long allocations = 0;

} // namespace

#if TONVISTA_COUNTS_ALLOCATIONS
void* operator new(std::size_t size)
{
    if (countingAllocations) {
        ++allocations;
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

using namespace tonvista;
using namespace tonvista::pipeline_test;

TEST(ChannelAllocation, CaptureAndAnalysisAllocateNothingOnceRunning)
{
    if (!TONVISTA_COUNTS_ALLOCATIONS) {
        GTEST_SKIP() << "allocations are not counted in sanitizer builds";
    }
    for (const bool stereo : {false, true}) {
        SCOPED_TRACE(stereo ? "stereo" : "mono");
        ManualClock clock;
        auto p = makeProcessor(stereo, referenceCalibration(100.0), clock.function());
        const auto left = sine(1000.0, 0.1, 8192 + 800 * 20);
        const auto right = sine(440.0, 0.2, left.size());
        AnalysisSettings settings; // fast averaging
        auto request = requestFor(p, referenceCalibration(100.0));
        ChannelFrame frame;
        std::size_t at = 0;
        const auto pass = [&] {
            p->ingest(left.data() + at, stereo ? right.data() + at : nullptr, 800);
            at += 800;
            clock.advance(1.0 / 60.0);
            p->analyze(settings, request, frame);
        };
        p->ingest(left.data(), stereo ? right.data() : nullptr, 8192);
        at = 8192;
        for (int i = 0; i < 3; ++i) {
            pass(); // set-up: state lists and gains
        }
        countingAllocations = true;
        allocations = 0;
        for (int i = 0; i < 10; ++i) {
            pass();
        }
        countingAllocations = false;
        EXPECT_EQ(allocations, 0);
        ASSERT_TRUE(frame.rta.has_value());
        EXPECT_EQ(frame.spectrogramRows.size(), 1u);
    }
}
