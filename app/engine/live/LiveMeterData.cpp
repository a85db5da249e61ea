#include "engine/live/LiveMeterData.h"

#include "sonacore/Metrics/TrafficLightConfig.h"

#include <utility>

namespace tonvista {

LiveMeterData::LiveMeterData(QObject* parent)
    : QObject(parent), trafficLightColor_(sonacore::TrafficLightConfig::defaultConfig().belowAllColor)
{
}

void LiveMeterData::endUpdate()
{
    if (--openUpdates_ > 0)
        return; // an enclosing group is still open: its end signals
    if (const int rows = std::exchange(rowsThisGroup_, 0); rows > 0)
        emit rowsAppended(rows);
    emit changed();
}

void LiveMeterData::Update::appendSpectrogramRows(std::span<const std::vector<float>> rows)
{
    for (const auto& row : rows) {
        live_.spectrogramHistory_.append(row);
    }
    live_.spectrogramRowsAdded_ += static_cast<long long>(rows.size());
    live_.rowsThisGroup_ += static_cast<int>(rows.size());
}

} // namespace tonvista
