#pragma once
// A channel's spectrogram colour-scale ranges: one for calibrated dB SPL readings, one for
// dBFS readings.

#include "engine/settings/SpectrogramRange.h"

#include <optional>

namespace tonvista {

struct SpectrogramRanges {
    static constexpr SpectrogramRange standardSPL{30.0, 110.0};
    static constexpr SpectrogramRange standardDBFS{-100.0, -20.0};

    SpectrogramRange spl = standardSPL;
    SpectrogramRange dbfs = standardDBFS;

    bool operator==(const SpectrogramRanges&) const = default;

    // Both keys are always written.
    sonacore::Json toJson() const;
    // "spl" and "dbfs" are each optional; a missing one takes its standard range.
    static SpectrogramRanges fromJson(const sonacore::Json& json);

    // The keys of the older flat form, a single range; only read, never written.
    struct LegacyKeys {
        static constexpr std::string_view floorDB = "spectrogramFloorDB";
        static constexpr std::string_view ceilingDB = "spectrogramCeilingDB";
    };

    // Migrates an older single range: when both values are present and finite and the floor
    // is at least 3 dB below the ceiling, the pair becomes the SPL range if the ceiling is
    // above 20 dB (no dBFS level is) and the dBFS range otherwise; in every other case both
    // ranges keep their standard values.
    static SpectrogramRanges migratedFromLegacy(std::optional<double> floorDB, std::optional<double> ceilingDB);
};

} // namespace tonvista
