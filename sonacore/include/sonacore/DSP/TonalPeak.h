#pragma once
// One tonal peak of a magnitude spectrum, as found by PeakPicker.

namespace sonacore {

struct TonalPeak {
    TonalPeak() = default;
    TonalPeak(double frequencyHz, double levelDB, double noiseFloorDB, int binIndex)
        : frequencyHz_(frequencyHz), levelDB_(levelDB), noiseFloorDB_(noiseFloorDB), binIndex_(binIndex)
    {
    }

    // Interpolated peak frequency: (bin + fractional offset) x bin width, Hz.
    double frequencyHz() const { return frequencyHz_; }
    // Interpolated peak level in dB, on the input spectrum's scale.
    double levelDB() const { return levelDB_; }
    // Local noise floor at binIndex in dB (tonal bins left out of the average).
    double noiseFloorDB() const { return noiseFloorDB_; }
    // The bin that is the local maximum.
    int binIndex() const { return binIndex_; }
    // Height of the peak above its local noise floor, dB.
    double prominenceDB() const { return levelDB_ - noiseFloorDB_; }

    bool operator==(const TonalPeak&) const = default;

private:
    double frequencyHz_ = 0.0;
    double levelDB_ = 0.0;
    double noiseFloorDB_ = 0.0;
    int binIndex_ = 0;
};

} // namespace sonacore
