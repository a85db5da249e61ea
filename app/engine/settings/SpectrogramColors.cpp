/*
 * Builds the default ramp on the first call and returns a reference to that one list from then on.
 */
#include "engine/settings/SpectrogramColors.h"

namespace tonvista {

using sonacore::RGBAColor;

const std::vector<SpectrogramColorStop>& defaultColorStops()
{
    static const std::vector<SpectrogramColorStop> stops = [] {
        struct Entry {
            double position;
            int red, green, blue;
        };
        constexpr Entry entries[] = {
            {0.0, 5, 5, 12},
            {0.378, 70, 15, 65},
            {0.535, 12, 26, 110},
            {0.655, 15, 114, 209},
            {0.756, 0, 183, 148},
            {0.845, 136, 214, 42},
            {0.926, 255, 157, 0},
            {0.963, 255, 105, 180},
            {1.0, 255, 255, 255},
        };
        std::vector<SpectrogramColorStop> result;
        // Entry {0.378, 70, 15, 65} becomes a stop at 0.378 with red 70 / 255.0, about 0.275. The
        // divisor must stay a double: integer division would give 0 for each component below 255.
        for (const Entry& e : entries)
            result.push_back(
                {QUuid::createUuid(), e.position, RGBAColor{e.red / 255.0, e.green / 255.0, e.blue / 255.0, 1.0}});
        return result;
    }();
    return stops;
}

} // namespace tonvista
