#pragma once
// The spectrogram rows of one channel, oldest first, as a ring of at most `capacity` rows.
//
// Appending to a full ring overwrites the oldest row in place, so once the ring has been
// filled an append copies one row and allocates nothing; clear() keeps every row's storage.
// Rows have one width (the first row's); a row of another width starts the history afresh.
// Each row keeps the calibration it was analysed with (its levels are dBFS plus that
// calibration's offset), so that rows of two calibrations can be shown on one scale.
// Main thread only.

#include "sonacore/Calibration/CalibrationProfile.h"

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace tonvista {

class SpectrogramHistory {
public:
    explicit SpectrogramHistory(std::size_t capacity) : capacity_(capacity) { }

    std::size_t capacity() const { return capacity_; }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Cells per row (0 before the first row).
    std::size_t rowWidth() const { return width_; }

    // Row i, 0 = oldest.
    std::span<const float> operator[](std::size_t i) const { return rows_[(head_ + i) % rows_.size()]; }
    std::span<const float> back() const { return (*this)[count_ - 1]; }
    // The calibration row i was analysed with; null when it was appended without one.
    const sonacore::CalibrationProfile* calibration(std::size_t i) const
    {
        return calibrations_[(head_ + i) % calibrations_.size()].get();
    }

    // Appends a row analysed with `calibration`; at capacity the oldest row is dropped.
    void append(std::span<const float> row, std::shared_ptr<const sonacore::CalibrationProfile> calibration = {});
    // Drops every row; the storage stays for the next rows.
    void clear() { head_ = count_ = 0; }

    // Bytes held by the rows' storage (the figure to watch at the cap).
    std::size_t memoryBytes() const;

private:
    std::size_t capacity_;
    std::size_t width_ = 0;
    std::vector<std::vector<float>> rows_; // grows to capacity_, then is reused
    // Row i's calibration at the same index as its row.
    std::vector<std::shared_ptr<const sonacore::CalibrationProfile>> calibrations_;
    std::size_t head_ = 0; // index of the oldest row in rows_
    std::size_t count_ = 0;
};

} // namespace tonvista
