/*
 * Keeps readings in a ring indexed from the oldest one and copies them out, oldest first, to
 * buffers used outside the lock. One running time offset lets all waiting readings be shifted
 * without touching them.
 */
#include "engine/pipeline/LevelHistoryFeed.h"

#include <algorithm>
#include <limits>

namespace tonvista {

LevelHistoryFeed::LevelHistoryFeed(std::size_t metricCount, std::size_t capacity)
    : metricCount_(metricCount)
    , capacity_(std::max<std::size_t>(capacity, 1))
    , times_(capacity_)
    , values_(capacity_ * metricCount_)
    , restarts_(capacity_)
    , outTimes_(capacity_)
    , outValues_(capacity_ * metricCount_)
    , outRestarts_(capacity_)
{
}

void LevelHistoryFeed::push(TimePoint time, std::span<const double> values, bool restarted)
{
    const std::size_t n = std::min(values.size(), metricCount_);
    std::lock_guard guard(lock_);
    std::size_t slot = 0;
    if (count_ == capacity_) {
        slot = first_; // the oldest makes room
        first_ = (first_ + 1) % capacity_;
        ++dropped_;
        // Must run before the slot's own mark is overwritten below; first_ is already the next
        // oldest reading here.
        if (restarts_[slot] && capacity_ > 1)
            restarts_[first_] = 1;
    } else {
        slot = (first_ + count_) % capacity_;
        ++count_;
    }
    // Adding the current sum cancels earlier shifts when the reading is taken. With a sum of 2 s,
    // a reading at 11 s is stored as 13 s and handed on as 11 s, while one stored at 10 s before
    // that shift comes out as 8 s.
    times_[slot] = time + movedBack_;
    restarts_[slot] = restarted ? 1 : 0;
    double* out = values_.data() + slot * metricCount_;
    std::copy_n(values.begin(), n, out);
    std::fill(out + n, out + metricCount_, -std::numeric_limits<double>::infinity());
}

void LevelHistoryFeed::moveWaitingBack(TimePoint::duration by)
{
    std::lock_guard guard(lock_);
    movedBack_ += by;
}

std::size_t LevelHistoryFeed::takeWaiting()
{
    std::lock_guard guard(lock_);
    const std::size_t count = count_;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t slot = (first_ + i) % capacity_;
        outTimes_[i] = times_[slot] - movedBack_;
        outRestarts_[i] = restarts_[slot];
        std::copy_n(values_.data() + slot * metricCount_, metricCount_, outValues_.data() + i * metricCount_);
    }
    // The sum movedBack_ stays as it is, since later readings are stored relative to it.
    first_ = 0;
    count_ = 0;
    return count;
}

std::size_t LevelHistoryFeed::waiting() const
{
    std::lock_guard guard(lock_);
    return count_;
}

std::size_t LevelHistoryFeed::dropped() const
{
    std::lock_guard guard(lock_);
    return dropped_;
}

} // namespace tonvista
