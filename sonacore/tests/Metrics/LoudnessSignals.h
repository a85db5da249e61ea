#pragma once
// Synthetic stereo test material for the loudness tests: 1 kHz tone steps (EBU Tech 3341
// and 3342), tones at a given phase for true peak, and programme-like material of noise
// and tone bursts at varying levels.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <numbers>
#include <span>
#include <vector>

namespace loudness_test {

struct Stereo {
    std::vector<float> left, right;

    std::size_t frames() const { return left.size(); }

    // Both channels as the meter takes them, from `offset`, at most `count` frames.
    std::array<std::span<const float>, 2> slice(std::size_t offset, std::size_t count) const
    {
        const std::size_t n = std::min(count, frames() - offset);
        return {std::span<const float>(left).subspan(offset, n), std::span<const float>(right).subspan(offset, n)};
    }
};

struct ToneStep {
    double levelDBFS; // peak level of the sine in each channel
    double seconds;
};

// A stereo sine, the same in both channels, stepping through the given levels with a
// continuous phase.
inline Stereo toneSteps(double rate, double frequency, std::initializer_list<ToneStep> steps)
{
    Stereo s;
    long long n = 0;
    for (const auto& step : steps) {
        const double amplitude = std::pow(10.0, step.levelDBFS / 20);
        const auto count = static_cast<long long>(std::llround(step.seconds * rate));
        for (long long i = 0; i < count; ++i, ++n) {
            const auto v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * n / rate));
            s.left.push_back(v);
            s.right.push_back(v);
        }
    }
    return s;
}

// A stereo sine of the given peak amplitude and starting phase, faded in over
// `fadeSeconds` with a raised cosine so that no onset transient reaches the peak.
inline Stereo fadedTone(
    double rate, double frequency, double amplitude, double phase, double seconds, double fadeSeconds)
{
    Stereo s;
    const auto count = static_cast<std::size_t>(std::llround(seconds * rate));
    const double fade = fadeSeconds * rate;
    for (std::size_t n = 0; n < count; ++n) {
        const double gain = static_cast<double>(n) < fade
            ? 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(n) / fade)
            : 1.0;
        const auto v = static_cast<float>(
            gain * amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(n) / rate + phase));
        s.left.push_back(v);
        s.right.push_back(v);
    }
    return s;
}

// Deterministic programme-like material: segments of 0.3–4 s, each either noise (bright
// or dark, falling off towards high frequencies as programme does) or a tone burst between 60 Hz and 12 kHz, at levels from −60 to −6 dBFS,
// with short fades and different levels left and right; some silence.
inline Stereo programme(double rate, double seconds, std::uint32_t seed)
{
    std::uint32_t state = seed;
    auto uniform = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state) / 4294967296.0;
    };
    Stereo s;
    const auto total = static_cast<std::size_t>(seconds * rate);
    s.left.reserve(total);
    s.right.reserve(total);
    double lowL = 0, lowR = 0, low2L = 0, low2R = 0;
    double levelDB = -25;
    while (s.frames() < total) {
        const auto count = std::min(total - s.frames(), static_cast<std::size_t>((0.3 + 3.7 * uniform()) * rate));
        const double kind = uniform();
        levelDB = std::clamp(levelDB - 4 + 8 * uniform(), -45.0, -12.0);
        const double level = std::pow(10.0, levelDB / 20);
        const double balance = std::pow(10.0, (-3 + 6 * uniform()) / 20);
        const double frequency = 60 * std::pow(200.0, uniform());
        // Two one-pole low-pass stages (about 0.15–4 kHz at 48 kHz), scaled to an RMS of
        // 0.3 whatever the corner: a double pole p passes a fraction
        // a⁴(1 + p²) / (1 − p²)³ of the power of uniform noise (variance 1/3).
        const double smoothing = 0.02 + 0.4 * uniform();
        const double pole = 1 - smoothing;
        const double passed = std::pow(smoothing, 4) * (1 + pole * pole) / std::pow(1 - pole * pole, 3) / 3;
        const double noiseGain = 0.3 / std::sqrt(passed);
        const double fade = 0.005 * rate;
        for (std::size_t i = 0; i < count; ++i) {
            const double edge = static_cast<double>(std::min(i, count - 1 - i));
            const double gain = level * (edge < fade ? 0.5 - 0.5 * std::cos(std::numbers::pi * edge / fade) : 1.0);
            double l = 0, r = 0;
            if (kind < 0.65) { // low-passed noise
                lowL += smoothing * ((2 * uniform() - 1) - lowL);
                lowR += smoothing * ((2 * uniform() - 1) - lowR);
                low2L += smoothing * (lowL - low2L);
                low2R += smoothing * (lowR - low2R);
                l = noiseGain * low2L;
                r = noiseGain * low2R;
            } else if (kind < 0.93) { // tone burst
                l = std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate);
                r = std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / rate + 0.7);
            } // else silence
            s.left.push_back(static_cast<float>(gain * l));
            s.right.push_back(static_cast<float>(gain * balance * r));
        }
    }
    return s;
}

} // namespace loudness_test

#include "sonacore/Metrics/LoudnessMeter.h"

namespace loudness_test {

// Feeds the whole signal to the meter in blocks of `block` frames.
inline void feed(sonacore::LoudnessMeter& meter, const Stereo& s, std::size_t block)
{
    for (std::size_t offset = 0; offset < s.frames(); offset += block) {
        const auto channels = s.slice(offset, block);
        meter.process(channels);
    }
}

} // namespace loudness_test
