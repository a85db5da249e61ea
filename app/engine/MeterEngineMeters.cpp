// What the engine does to its channels' holders, live data and running processors: making
// a holder, refilling band levels, resetting minimum and maximum, clearing ring alerts,
// switching loudness meters.
//
// TODO(pipeline): the holder types (MeterChannel, LiveMeterData, ChannelProcessor) are not
// part of the engine library yet; until they are, holders are empty and these do nothing
// beyond the engine's own bookkeeping.

#include "engine/MeterEngine.h"

namespace tonvista {

std::shared_ptr<MeterChannel> MeterEngine::makeMeterChannel(const QUuid&)
{
    return nullptr;
}

void MeterEngine::resetBandLevels(const std::vector<QUuid>& ids)
{
    for (const QUuid& id : ids) {
        const auto holder = id == UUID::main ? mainChannel_ : [&]() -> std::shared_ptr<MeterChannel> {
            const auto it = meterChannels_.find(id);
            return it != meterChannels_.end() ? it->second : nullptr;
        }();
        if (!holder)
            continue; // no holder is made here
        [[maybe_unused]] const std::size_t count = bands(id).size();
    }
}

void MeterEngine::resetMinMaxFollowingMain()
{
    if (mainChannel_)
        resetMinMax(*mainChannel_);
    for (const ChannelConfig& config : extraChannels_) {
        if (config.display)
            continue; // channels with settings of their own keep their readings
        const auto it = meterChannels_.find(config.id);
        if (it != meterChannels_.end() && it->second)
            resetMinMax(*it->second);
    }
}

void MeterEngine::resetMinMax()
{
    for (const auto& [id, channel] : meterChannels_) {
        if (channel)
            resetMinMax(*channel);
    }
}

void MeterEngine::resetMinMax(MeterChannel&)
{
}

void MeterEngine::clearRingAlerts(MeterChannel&)
{
}

void MeterEngine::loudnessChannelsChanged()
{
    resetMinMax();
}

void MeterEngine::resetLoudness(const QUuid& id)
{
    if (auto channel = meterChannel(resolvedChannelID(id)))
        resetMinMax(*channel);
}

} // namespace tonvista
