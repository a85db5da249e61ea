#pragma once
// The spectrogram rows of one channel, oldest first, as a ring of at most `capacity` rows.
//
// Appending to a full ring overwrites the oldest row in place, so once the ring has been
// filled an append copies one row and allocates nothing; clear() keeps every row's storage.
// Rows have one width (the first row's); a row of another width starts the history afresh.
// Main thread only.

#include <cstddef>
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

    // Appends a row; at capacity the oldest row is dropped.
    void append(std::span<const float> row);
    // Drops every row; the storage stays for the next rows.
    void clear() { head_ = count_ = 0; }

    // Bytes held by the rows' storage (the figure to watch at the cap).
    std::size_t memoryBytes() const;

private:
    std::size_t capacity_;
    std::size_t width_ = 0;
    std::vector<std::vector<float>> rows_; // grows to capacity_, then is reused
    std::size_t head_ = 0;                 // index of the oldest row in rows_
    std::size_t count_ = 0;
};

} // namespace tonvista
