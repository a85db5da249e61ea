#pragma once
// Readings of one channel's level-history metrics, taken on the capture thread at the audio
// time they belong to and waiting there for the main thread, which records them into the
// channel's level history in that order. The history so follows the analysed audio and its
// clock, not the display: a main thread that stood still for seconds records every reading
// of that time when it runs again.
//
// A bounded queue of (time, one value per metric) sized once: push() never allocates and
// holds the lock only to copy one reading in; drain() copies the waiting readings out under
// the lock and hands them on after releasing it. When the main thread falls further behind
// than the capacity, the oldest readings make room and are counted in dropped().

#include <chrono>
#include <cstddef>
#include <mutex>
#include <span>
#include <vector>

namespace tonvista {

class LevelHistoryFeed final {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Room for `capacity` readings of `metricCount` values each (at least one reading).
    LevelHistoryFeed(std::size_t metricCount, std::size_t capacity);
    LevelHistoryFeed(const LevelHistoryFeed&) = delete;
    LevelHistoryFeed& operator=(const LevelHistoryFeed&) = delete;

    std::size_t metricCount() const { return metricCount_; }
    std::size_t capacity() const { return capacity_; }

    // Capture thread: one reading at audio time `time`; `values` holds metricCount() values
    // (fewer are padded with negative infinity, more are cut). `restarted` marks the first
    // reading after the detectors started again from silence; when that reading has to make
    // room, the next one carries the mark.
    void push(TimePoint time, std::span<const double> values, bool restarted = false);
    // Capture thread: the readings waiting now belong `by` earlier than they were pushed
    // (the audio clock found that their samples had waited before they arrived); readings
    // pushed afterwards keep their times.
    void moveWaitingBack(TimePoint::duration by);

    // Main thread: every waiting reading, oldest first, to take(time, values, restarted);
    // the queue is empty afterwards but for readings pushed meanwhile. Returns the number
    // handed on.
    template <class Take>
    std::size_t drain(Take&& take)
    {
        const std::size_t count = takeWaiting();
        for (std::size_t i = 0; i < count; ++i)
            take(outTimes_[i], std::span<const double>(outValues_.data() + i * metricCount_, metricCount_),
                outRestarts_[i] != 0);
        return count;
    }

    // Readings waiting now.
    std::size_t waiting() const;
    // Readings that were pushed out unrecorded because the queue was full.
    std::size_t dropped() const;
    // Bytes of the queue and the main thread's copy (fixed at construction).
    std::size_t memoryBytes() const
    {
        return (times_.capacity() + outTimes_.capacity()) * sizeof(TimePoint)
            + (values_.capacity() + outValues_.capacity()) * sizeof(double) + restarts_.capacity()
            + outRestarts_.capacity();
    }

private:
    // Moves the waiting readings to the main thread's copy; their number.
    std::size_t takeWaiting();

    const std::size_t metricCount_;
    const std::size_t capacity_;
    mutable std::mutex lock_;
    std::vector<TimePoint> times_;        // lock; a ring of capacity_ readings
    std::vector<double> values_;          // lock; metricCount_ per reading
    std::vector<unsigned char> restarts_; // lock; 1 for a reading marked restarted
    std::size_t first_ = 0;               // lock
    std::size_t count_ = 0;               // lock
    std::size_t dropped_ = 0;             // lock
    // The sum of every moveWaitingBack(): a reading is kept as its time plus the sum when it
    // was pushed, and handed on as that minus the sum when it is taken.
    TimePoint::duration movedBack_{}; // lock
    // The main thread's copy of one drain, sized once.
    std::vector<TimePoint> outTimes_;
    std::vector<double> outValues_;
    std::vector<unsigned char> outRestarts_;
};

} // namespace tonvista
