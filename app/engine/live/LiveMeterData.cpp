/*
 * Carries out the writes that need more than an assignment and turns a finished group of them into
 * signals. Writes made through an Update change the data at once and leave notes in the group's
 * flags and row counter. When the last open Update ends, endUpdate() clears those notes and sends
 * what they call for.
 */
#include "engine/live/LiveMeterData.h"

#include "sonacore/Metrics/TrafficLightConfig.h"

#include <algorithm>
#include <utility>

namespace tonvista {

namespace {

const std::shared_ptr<const BandTable>& noBands()
{
    static const auto none = std::make_shared<const BandTable>();
    return none;
}

// `to` gets `from`'s values, exactly `count` of them.
void assignLevels(std::vector<double>& to, std::span<const double> from, std::size_t count, double floorDB)
{
    const std::size_t copied = std::min(count, from.size());
    to.assign(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(copied));
    // For 31 bands and 30 given values, the last band reads the floor.
    to.resize(count, floorDB);
}

} // namespace

LiveMeterData::LiveMeterData(QObject* parent)
    : QObject(parent)
    , bandTable_(noBands())
    , trafficLightColor_(sonacore::TrafficLightConfig::defaultConfig().belowAllColor)
{
}

void LiveMeterData::Update::setBandLevels(
    std::shared_ptr<const BandTable> table, std::span<const double> levelsDB, std::span<const double> peakHoldDB)
{
    live_.bandTable_ = table ? std::move(table) : noBands();
    // A channel that has no levels yet has measured nothing: a new table gives it none.
    const bool measured = !levelsDB.empty() || !peakHoldDB.empty() || !live_.bandLevelsDB_.empty();
    // Must be settled before the lists are rewritten, as it looks at the levels held so far.
    const std::size_t count = measured ? live_.bandTable_->size() : 0;
    assignLevels(live_.bandLevelsDB_, levelsDB, count, peakHoldFloorDB);
    assignLevels(live_.bandPeakHoldDB_, peakHoldDB, count, peakHoldFloorDB);
}

void LiveMeterData::endUpdate()
{
    if (--openUpdates_ > 0)
        return; // an enclosing group is still open: its end signals
    // The notes are taken and cleared before the signal they lead to, so a slot that opens a group
    // of its own starts from a clean state.
    const bool others = std::exchange(othersThisGroup_, false);
    const bool history = std::exchange(historyThisGroup_, false);
    if (const int rows = std::exchange(rowsThisGroup_, 0); rows > 0)
        emit rowsAppended(rows);
    // A history-only group that never wrote the revision sends neither signal.
    if (others)
        emit changed();
    else if (history)
        emit levelHistoryChanged();
}

void LiveMeterData::Update::appendSpectrogramRows(
    std::span<const std::vector<float>> rows, const std::shared_ptr<const sonacore::CalibrationProfile>& calibration)
{
    for (const auto& row : rows) {
        live_.spectrogramHistory_.append(row, calibration);
    }
    live_.spectrogramRowsAdded_ += static_cast<long long>(rows.size());
    live_.rowsThisGroup_ += static_cast<int>(rows.size());
}

} // namespace tonvista
