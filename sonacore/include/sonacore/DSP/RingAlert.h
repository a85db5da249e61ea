#pragma once
// A feedback alert of the ring-out detector: where the tone is, which note that is, and
// the notch that would tame it. Identified by `id` (new for every alert made); not
// stored and not compared.

#include "sonacore/DSP/MusicalNote.h"
#include "sonacore/Uuid.h"

#include <chrono>

namespace sonacore {

struct RingAlert {
    // Frame times are monotonic (a wall-clock step never distorts the detector's intervals).
    using TimePoint = std::chrono::steady_clock::time_point;

    RingAlert(Uuid id, double frequencyHz, MusicalNote note, double suggestedCutDB, double suggestedQ,
        double bandwidthHz, TimePoint date)
        : id_(id)
        , frequencyHz_(frequencyHz)
        , note_(std::move(note))
        , suggestedCutDB_(suggestedCutDB)
        , suggestedQ_(suggestedQ)
        , bandwidthHz_(bandwidthHz)
        , date_(date)
    {
    }

    const Uuid& id() const { return id_; }
    // Frequency of the feedback tone, Hz.
    double frequencyHz() const { return frequencyHz_; }
    // Nearest note to frequencyHz (A4 = 440 Hz) with its cents offset.
    const MusicalNote& note() const { return note_; }
    // Suggested notch gain in dB, negative (-3 to -12 with the default limits).
    double suggestedCutDB() const { return suggestedCutDB_; }
    // Suggested notch Q (0.7 to 30 with the default limits).
    double suggestedQ() const { return suggestedQ_; }
    // Measured -3 dB bandwidth of the peak in Hz, or 4 bins' width when it could not be measured.
    double bandwidthHz() const { return bandwidthHz_; }
    // Frame time at which the alert was made.
    TimePoint date() const { return date_; }

private:
    Uuid id_;
    double frequencyHz_;
    MusicalNote note_;
    double suggestedCutDB_;
    double suggestedQ_;
    double bandwidthHz_;
    TimePoint date_;
};

} // namespace sonacore
