/*
 * Fills slots in order until the ring is full, then overwrites at head_ and advances it, writing
 * each row and its calibration at one index.
 */
#include "engine/live/SpectrogramHistory.h"

namespace tonvista {

void SpectrogramHistory::append(
    std::span<const float> row, std::shared_ptr<const sonacore::CalibrationProfile> calibration)
{
    if (capacity_ == 0) {
        return;
    }
    if (row.size() != width_) {
        clear();
        width_ = row.size();
    }
    if (count_ < capacity_) {
        const std::size_t slot = head_ + count_; // head_ is 0 until the ring is full
        // Slots outlive clear(), so refilling reuses them and only a slot past the last existing
        // one is added.
        if (slot == rows_.size()) {
            rows_.emplace_back();
            calibrations_.emplace_back();
        }
        rows_[slot].assign(row.begin(), row.end());
        calibrations_[slot] = std::move(calibration);
        ++count_;
        return;
    }
    rows_[head_].assign(row.begin(), row.end());
    calibrations_[head_] = std::move(calibration);
    // With three rows, head_ runs 0, 1, 2, 0.
    head_ = (head_ + 1) % rows_.size();
}

std::size_t SpectrogramHistory::memoryBytes() const
{
    // Counts capacities, not sizes, so rows kept after clear() still count.
    std::size_t bytes = rows_.capacity() * sizeof(std::vector<float>);
    for (const auto& row : rows_) {
        bytes += row.capacity() * sizeof(float);
    }
    return bytes;
}

} // namespace tonvista
