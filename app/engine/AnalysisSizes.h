#pragma once
// The sizes of every channel's analysis, in one place: the FFT lengths of the RTA and the
// spectrogram, the samples one analysis pass takes, and how many spectrogram rows a channel
// keeps. Deliberately light (the views include it): nothing but <cstddef>.

#include <cstddef>

namespace tonvista::analysis {

inline constexpr int rtaFFTSize = 4096;         // RTA: 2048 line bins
inline constexpr int spectrogramFFTSize = 8192; // spectrogram: 4096 bins
// Samples one analysis pass takes; the RTA reads the newest rtaFFTSize of them.
inline constexpr std::size_t blockSamples = 8192;
// Spectrogram rows a channel keeps: two minutes at 60 rows a second.
inline constexpr std::size_t spectrogramHistoryRows = 7200;

static_assert(blockSamples >= static_cast<std::size_t>(rtaFFTSize)
    && blockSamples >= static_cast<std::size_t>(spectrogramFFTSize));

} // namespace tonvista::analysis
