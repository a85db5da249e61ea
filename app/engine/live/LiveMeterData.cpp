#include "engine/live/LiveMeterData.h"

#include "sonacore/Metrics/TrafficLightConfig.h"

namespace tonvista {

LiveMeterData::LiveMeterData(QObject* parent)
    : QObject(parent), trafficLightColor_(sonacore::TrafficLightConfig::defaultConfig().belowAllColor)
{
}

void LiveMeterData::appendSpectrogramRows(std::span<const std::vector<float>> rows)
{
    for (const auto& row : rows) {
        spectrogramHistory_.append(row);
    }
    spectrogramRowsAdded_ += static_cast<long long>(rows.size());
}

} // namespace tonvista
