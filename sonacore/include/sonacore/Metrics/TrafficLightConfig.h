#pragma once
// Grades a level in decibels into a colour: a named list of thresholds, each with a
// colour, plus the colour of levels below every threshold. Knows nothing of units, so
// the same rule grades dB SPL, dBFS and LUFS.
//
// The constructor sorts the bands by threshold, highest first (stable: bands with equal
// thresholds keep their order). Nothing else re-sorts: assigning `bands` or decoding
// keeps the order given, and color() walks the bands in stored order.
// Stored form: {"name": string, "bands": [TrafficLightBand], "belowAllColor": RGBAColor},
// every key required.

#include "sonacore/JsonFwd.h"
#include "sonacore/Metrics/RGBAColor.h"
#include "sonacore/Metrics/TrafficLightBand.h"

#include <string>
#include <vector>

namespace sonacore {

struct TrafficLightConfig {
    std::string name;
    std::vector<TrafficLightBand> bands;
    RGBAColor belowAllColor;

    TrafficLightConfig(std::string name, std::vector<TrafficLightBand> bands, RGBAColor belowAllColor);

    // The colour of the first band in stored order whose threshold is at or below
    // levelDB; belowAllColor when none is (NaN matches no band). Pure, any thread.
    RGBAColor color(double levelDB) const;

    // Calibrated SPL: red from 100 dB, yellow from 85 dB, green below. ("default" is a
    // C++ keyword, hence the name.)
    static const TrafficLightConfig& defaultConfig();
    // dBFS readings: red from -3 dB, yellow from -12 dB, green below.
    static const TrafficLightConfig& defaultDBFS();

    bool operator==(const TrafficLightConfig&) const = default;

    Json toJson() const;                                  // throws EncodeError on non-finite numbers
    static TrafficLightConfig fromJson(const Json& json); // throws DecodeError; keeps the band order
};

} // namespace sonacore
