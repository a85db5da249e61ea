/*
 * Maps frequencies to the nearest equal-tempered note for a given A4 reference and compares name,
 * MIDI number, cents and reference frequency with known answers. Hand-picked pairs come first,
 * then a sweep over consecutive note numbers rebuilds the expected values from the formula, then
 * come inputs that must yield no note. The JSON test takes its note from the same lookup, so it
 * depends on 100 Hz giving G2.
 */
#include "sonacore/DSP/MusicalNoteNaming.h"
#include "sonacore/JsonCoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sonacore;

namespace {

struct NoteCase {
    double frequencyHz;
    double a4Hz;
    const char* name;
    int midi;
    // Signed distance from the reference in hundredths of a semitone, positive when the input lies
    // above it.
    double cents;
    double referenceHz; // equal-tempered note frequency (tables of ISO 16 pitch)
};

} // namespace

TEST(MusicalNoteNaming, NearestNoteAndCents)
{
    // 100 Hz shows the derivation: 69 + 12 * log2(100 / 440) = 43.35, so the note is 43 and the
    // remainder 35 cents. Numbers below 0 and above 127 are covered too, since the lookup isn't
    // clamped to the MIDI range.
    const NoteCase cases[] = {
        {440.0, 440.0, "A4", 69, 0.0, 440.0},
        {261.6255653, 440.0, "C4", 60, 0.0, 261.6255653},
        {445.0, 440.0, "A4", 69, 1200.0 * std::log2(445.0 / 440.0), 440.0}, // about +19.56
        {100.0, 440.0, "G2", 43, 35.0, 97.9989},
        {1000.0, 440.0, "B5", 83, 21.31, 987.767},
        {27.5, 440.0, "A0", 21, 0.0, 27.5},
        {8.1757989, 440.0, "C-1", 0, 0.0, 8.1757989},
        {440.0 * std::pow(2.0, 0.5 / 12.0), 440.0, "A#4", 70, -50.0, 466.1638}, // a half step up: upper note
        {5.0, 440.0, "D#-2", -9, 48.68, 4.86136},
        {432.0, 432.0, "A4", 69, 0.0, 432.0},
        {16744.036, 440.0, "C10", 132, 0.0, 16744.036},
        {311.127, 440.0, "D#4", 63, 0.0, 311.127},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto note = MusicalNoteNaming::nearestNote(c.frequencyHz, c.a4Hz);
        ASSERT_TRUE(note);
        EXPECT_EQ(note->name(), c.name);
        EXPECT_EQ(note->midiNumber(), c.midi);
        EXPECT_NEAR(note->centsOffset(), c.cents, 0.01);
        // Relative, because the references are written to about six digits: at 466.1638 Hz this
        // allows roughly 0.0009 Hz.
        EXPECT_NEAR(note->referenceFrequencyHz(), c.referenceHz, c.referenceHz * 2e-6);
    }
    EXPECT_EQ(MusicalNoteNaming::a4Frequency, 440.0);
    EXPECT_EQ(MusicalNoteNaming::nearestNote(440.0)->name(), "A4"); // 440 Hz is the default reference
}

TEST(MusicalNoteNaming, EveryMidiNoteNamesItself)
{
    // Each note's own frequency, 440 x 2^((m - 69) / 12), is that note at 0 cents; a quarter
    // tone either side stays on it. Names cycle C ... B and the octave turns at C.
    const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    for (int m = -24; m <= 140; ++m) {
        const double f = 440.0 * std::pow(2.0, (m - 69) / 12.0);
        const auto note = MusicalNoteNaming::nearestNote(f);
        ASSERT_TRUE(note);
        // The remainder of a negative number is negative in C++, so 12 is added before the second
        // modulo: m = -9 gives -9, then 3, which is D#.
        const int index = ((m % 12) + 12) % 12;
        // Integer division would truncate towards zero and put negative notes an octave too high:
        // m = -9 needs floor(-0.75) - 1 = -2, not -1.
        const int octave = static_cast<int>(std::floor(m / 12.0)) - 1;
        EXPECT_EQ(note->name(), std::string(names[index]) + std::to_string(octave));
        EXPECT_EQ(note->midiNumber(), m);
        EXPECT_NEAR(note->centsOffset(), 0.0, 1e-9);
        // 0.49 of a semitone stops just short of the halfway point, where the upper note takes
        // over.
        EXPECT_EQ(MusicalNoteNaming::nearestNote(f * std::pow(2.0, 0.49 / 12.0))->midiNumber(), m);
        EXPECT_EQ(MusicalNoteNaming::nearestNote(f * std::pow(2.0, -0.49 / 12.0))->midiNumber(), m);
    }
}

TEST(MusicalNoteNaming, NoNoteForUnusableInput)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double cases[][2] = {{0.0, 440.0}, {-100.0, 440.0}, {nan, 440.0}, {440.0, 0.0}, {440.0, -1.0}, {440.0, nan},
        {inf, 440.0}, {440.0, inf}, {1e308, 1e-308} /* ratio overflows */, {1e-308, 1e308} /* ratio underflows */};
    for (const auto& c : cases)
        EXPECT_FALSE(MusicalNoteNaming::nearestNote(c[0], c[1])) << c[0] << " / " << c[1];
}

TEST(MusicalNote, JsonRoundTripAndStrictDecoding)
{
    const MusicalNote note = *MusicalNoteNaming::nearestNote(100.0);
    const Json encoded = note.toJson();
    EXPECT_EQ(encoded.size(), 4u);
    EXPECT_EQ(encoded.at("name"), "G2");
    EXPECT_EQ(encoded.at("midiNumber"), 43);
    EXPECT_EQ(MusicalNote::fromJson(encoded), note);
    EXPECT_EQ(MusicalNote::fromJson(Json::parse(encoded.dump())), note);

    for (const char* key : {"name", "midiNumber", "centsOffset", "referenceFrequencyHz"}) {
        Json missing = encoded;
        missing.erase(key);
        EXPECT_THROW(MusicalNote::fromJson(missing), DecodeError) << key;
    }
    Json fractional = encoded;
    // Must be refused, not truncated to a valid 43.
    fractional["midiNumber"] = 43.5;
    EXPECT_THROW(MusicalNote::fromJson(fractional), DecodeError);
    Json wrongType = encoded;
    wrongType["centsOffset"] = "35";
    EXPECT_THROW(MusicalNote::fromJson(wrongType), DecodeError);
    EXPECT_THROW(MusicalNote::fromJson(Json::array()), DecodeError);

    // JSON has no number for NaN, so the failure has to come at encoding.
    EXPECT_THROW(MusicalNote("A4", 69, std::nan(""), 440.0).toJson(), EncodeError);
    EXPECT_NE(note, MusicalNote("G2", 43, note.centsOffset(), 98.0)); // every field compared exactly
}
