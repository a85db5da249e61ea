#include "engine/BandTable.h"

#include "sonacore/DSP/OctaveBands.h"

#include <array>
#include <cstddef>

namespace tonvista {

const std::shared_ptr<const BandTable>& sharedBandTable(sonacore::OctaveFraction fraction)
{
    constexpr const auto& fractions = sonacore::allCases<sonacore::OctaveFraction>();
    // Every table at the first call (a static's initialisation runs once, also when two
    // threads ask at once), so that no later call allocates.
    static const auto tables = [] {
        std::array<std::shared_ptr<const BandTable>, fractions.size()> all;
        for (std::size_t i = 0; i < fractions.size(); ++i)
            all[i]
                = std::make_shared<const BandTable>(sonacore::OctaveBands::standardBands(fractions[i], 20.0, 20000.0));
        return all;
    }();
    for (std::size_t i = 0; i < fractions.size(); ++i) {
        if (fractions[i] == fraction)
            return tables[i];
    }
    return tables[1]; // not reached: every fraction is listed
}

} // namespace tonvista
