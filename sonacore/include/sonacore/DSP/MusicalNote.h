#pragma once
// An equal-tempered note with the deviation of a measured frequency from it, e.g. G2,
// 35 cents sharp. Made by MusicalNoteNaming::nearestNote; shown in the ring-out banner.

#include "sonacore/JsonFwd.h"

#include <string>

namespace sonacore {

struct MusicalNote {
    MusicalNote(std::string name, int midiNumber, double centsOffset, double referenceFrequencyHz)
        : name_(std::move(name))
        , midiNumber_(midiNumber)
        , centsOffset_(centsOffset)
        , referenceFrequencyHz_(referenceFrequencyHz)
    {
    }

    // Sharp-only note name with the octave number: "A4", "F#3", "B-1".
    const std::string& name() const { return name_; }
    // MIDI note number: 60 = C4, 69 = A4.
    int midiNumber() const { return midiNumber_; }
    // Deviation of the frequency from the note in cents, -50 ... +50.
    double centsOffset() const { return centsOffset_; }
    // The note's exact equal-tempered frequency in Hz.
    double referenceFrequencyHz() const { return referenceFrequencyHz_; }

    // Keys "name", "midiNumber", "centsOffset", "referenceFrequencyHz", all required.
    // toJson throws EncodeError for a non-finite number; fromJson throws DecodeError.
    Json toJson() const;
    static MusicalNote fromJson(const Json& value);

    bool operator==(const MusicalNote&) const = default;

private:
    std::string name_;
    int midiNumber_;
    double centsOffset_;
    double referenceFrequencyHz_;
};

} // namespace sonacore
