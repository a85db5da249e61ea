#pragma once
// One tonal peak of a magnitude spectrum, as found by PeakPicker.

namespace sonacore {

struct TonalPeak {
    double frequencyHz = 0.0;  // interpolated: (bin + fractional offset) x bin width
    double levelDB = 0.0;      // interpolated peak level, on the input spectrum's scale
    double noiseFloorDB = 0.0; // local noise floor at binIndex (tonal bins left out)
    int binIndex = 0;          // the bin that is the local maximum

    // Height of the peak above its local noise floor, dB.
    double prominenceDB() const { return levelDB - noiseFloorDB; }

    bool operator==(const TonalPeak&) const = default;
};

} // namespace sonacore
