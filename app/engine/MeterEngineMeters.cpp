// What the engine does to its channels' holders, live data and running processors: making
// a holder, refilling band levels, resetting minimum and maximum, clearing ring alerts,
// switching loudness meters and pushing calibrations. Main thread only; a processor's
// engines and loudness meter are taken under its lock and used after it is released.

#include "engine/live/MeterChannel.h"
#include "engine/MeterEngine.h"

#include <limits>

namespace tonvista {

std::shared_ptr<MeterChannel> MeterEngine::makeMeterChannel(const QUuid& id)
{
    return std::make_shared<MeterChannel>(id);
}

void MeterEngine::resetBandLevels(const std::vector<QUuid>& ids)
{
    for (const QUuid& id : ids) {
        std::shared_ptr<MeterChannel> holder = mainChannel_;
        if (id != UUID::main) {
            const auto it = meterChannels_.find(id);
            if (it == meterChannels_.end())
                continue; // no holder is made here
            holder = it->second;
        }
        if (!holder)
            continue;
        // Before the next analysis pass fills them: one floor value per band of the new table.
        const std::vector<double> floor(bands(id).size(), -120.0);
        LiveMeterData::Update live = holder->live().update();
        live.setBandLevelsDB(floor);
        live.setBandPeakHoldDB(floor);
    }
}

void MeterEngine::resetMinMaxFollowingMain()
{
    resetMinMax(*mainChannel_);
    for (const ChannelConfig& config : extraChannels_) {
        if (config.display)
            continue; // channels with settings of their own keep their readings
        const auto it = meterChannels_.find(config.id);
        if (it != meterChannels_.end())
            resetMinMax(*it->second);
    }
}

void MeterEngine::resetMinMax()
{
    for (const auto& [id, channel] : meterChannels_)
        resetMinMax(*channel);
}

void MeterEngine::resetMinMax(MeterChannel& channel)
{
    LiveMeterData::Update live = channel.live().update();
    live.setMinSPLValueDB(std::numeric_limits<double>::infinity());
    live.setMaxSPLValueDB(-std::numeric_limits<double>::infinity());
    if (const auto& processor = channel.processor()) {
        for (const auto& engine : processor->metricEngines())
            engine->resetPeakDetectors();
    }
    channel.setLastClipDate(std::nullopt);
    channel.setClippedSinceReset(false);
    live.setInputClipState(InputClipState::none);
}

void MeterEngine::clearRingAlerts(MeterChannel& channel)
{
    LiveMeterData::Update live = channel.live().update();
    live.setCurrentRingAlert(std::nullopt);
    live.setHeldRingAlert(std::nullopt);
    channel.setHeldRingAlertDate(std::nullopt);
}

void MeterEngine::loudnessChannelsChanged()
{
    for (const ChannelInfo& info : channelInfos()) {
        const auto it = meterChannels_.find(info.id);
        if (it == meterChannels_.end())
            continue;
        if (const auto& processor = it->second->processor())
            processor->setMeasuresLoudness(info.measuresLoudness);
    }
    resetMinMax();
}

void MeterEngine::resetLoudness(const QUuid& id)
{
    const QUuid resolved = resolvedChannelID(id);
    if (const auto it = meterChannels_.find(resolved); it != meterChannels_.end()) {
        if (const auto& processor = it->second->processor()) {
            if (auto meter = processor->loudnessMeter())
                meter->reset(); // guards itself
        }
    }
    resetMinMax(*meterChannel(resolved));
}

} // namespace tonvista
