#include "sonacore/DSP/MusicalNoteNaming.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace sonacore::MusicalNoteNaming {

namespace {

// Indexed by MIDI number modulo 12; sharps only, no flats.
constexpr std::array<std::string_view, 12> noteNames{"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

} // namespace

std::optional<MusicalNote> nearestNote(double frequencyHz, double a4Hz) noexcept
{
    if (!(frequencyHz > 0.0) || !(a4Hz > 0.0) || !std::isfinite(frequencyHz) || !std::isfinite(a4Hz))
        return std::nullopt;
    // Fractional MIDI number; the ratio may still overflow or underflow for extreme inputs.
    const double x = 12.0 * std::log2(frequencyHz / a4Hz) + 69.0;
    if (!std::isfinite(x))
        return std::nullopt;
    const double rounded = std::round(x); // halves away from zero: 69.5 -> 70
    // |x| is at most about 12 * 2100 for finite positive inputs; checked anyway before the cast.
    if (std::fabs(rounded) > 1.0e6)
        return std::nullopt;
    const int m = static_cast<int>(rounded);
    const double cents = (x - rounded) * 100.0;
    const double reference = a4Hz * std::exp2((m - 69) / 12.0);

    int index = m % 12;
    if (index < 0)
        index += 12;
    const int octave = (m - index) / 12 - 1; // floor(m / 12) - 1

    char buffer[16];
    const std::string_view noteName = noteNames[static_cast<std::size_t>(index)];
    std::size_t length = noteName.copy(buffer, noteName.size());
    const auto written = std::to_chars(buffer + length, buffer + sizeof buffer, octave);
    length = static_cast<std::size_t>(written.ptr - buffer);
    return MusicalNote(std::string(buffer, length), m, cents, reference);
}

} // namespace sonacore::MusicalNoteNaming
