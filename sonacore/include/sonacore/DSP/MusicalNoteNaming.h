#pragma once
// Names the equal-tempered note (twelve-tone, A4 as reference) nearest to a frequency.

#include "sonacore/DSP/MusicalNote.h"

#include <optional>

namespace sonacore::MusicalNoteNaming {

// Concert pitch of A4 in Hz (ISO 16).
inline constexpr double a4Frequency = 440.0;

// The nearest note to frequencyHz with A4 tuned to a4Hz, or std::nullopt unless both are
// positive and finite. Halfway between two notes the upper one is taken (-50 cents).
// Pure; never throws; a note name fits the small-string buffer, so nothing is allocated.
std::optional<MusicalNote> nearestNote(double frequencyHz, double a4Hz = a4Frequency) noexcept;

} // namespace sonacore::MusicalNoteNaming
