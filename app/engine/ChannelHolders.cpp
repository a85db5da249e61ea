/*
 * Owns the MeterChannel of each identifier and clears the readings kept in it. meterChannel makes
 * a holder on first request, so the read functions built on it can always answer; code that must
 * not create one searches the map instead. The Min/Max resets all end in the overload that takes a
 * MeterChannel, which clears the extremes, peak detectors and clip record together.
 */
#include "engine/ChannelHolders.h"
#include "engine/Identifiers.h"

#include "engine/live/MeterChannel.h"
#include "engine/pipeline/ChannelProcessor.h"
#include "engine/settings/EngineSettings.h"

#include <limits>

namespace tonvista {

ChannelHolders::ChannelHolders(const EngineSettings& settings) : settings_(settings)
{
    // The main channel's holder lives for the engine's whole life.
    mainChannel_ = std::make_shared<MeterChannel>(UUID::main);
    // The main channel is in the map as well, so the reset that walks the whole map covers it and
    // lookups by either way reach the same object.
    meterChannels_[UUID::main] = mainChannel_;
}

ChannelHolders::~ChannelHolders() = default;

std::shared_ptr<MeterChannel> ChannelHolders::meterChannel(const QUuid& id) const
{
    if (id == UUID::main)
        return mainChannel_;
    if (auto it = meterChannels_.find(id); it != meterChannels_.end())
        return it->second;
    // Any identifier gets a holder, known or not; it has no processor until a start.
    auto channel = std::make_shared<MeterChannel>(id);
    // Inserts although the method is const, so even liveData or measuredInputName can add an entry
    // to the map.
    meterChannels_[id] = channel;
    return channel;
}

std::shared_ptr<const LiveMeterData> ChannelHolders::liveData(const QUuid& id) const
{
    return meterChannel(id)->sharedLive();
}

LevelHistorySource ChannelHolders::levelHistory(const QUuid& id) const
{
    return LevelHistorySource(*meterChannel(id));
}

std::string ChannelHolders::measuredInputName(const QUuid& id) const
{
    return meterChannel(id)->inputName();
}

void ChannelHolders::resetMinMaxFollowingMain()
{
    resetMinMax(*mainChannel_);
    for (const ChannelConfig& config : settings_.extraChannels()) {
        // Only a channel without its own display record follows the main input.
        if (config.display)
            continue; // channels with settings of their own keep their readings
        const auto it = meterChannels_.find(config.id);
        if (it != meterChannels_.end())
            resetMinMax(*it->second);
    }
}

void ChannelHolders::resetMinMax()
{
    for (const auto& [id, channel] : meterChannels_)
        resetMinMax(*channel);
}

void ChannelHolders::resetMinMax(const QUuid& id)
{
    // Goes through meterChannel, so a holder is made if the resolved channel has none yet.
    resetMinMax(*meterChannel(resolvedChannelID(settings_.extraChannels(), id)));
}

void ChannelHolders::resetMinMax(MeterChannel& channel)
{
    LiveMeterData::Update live = channel.live().update();
    // The extremes start at opposite infinities, so any finite reading lies below the minimum and
    // above the maximum: a first 72.4 can become both.
    live.setMinSPLValueDB(std::numeric_limits<double>::infinity());
    live.setMaxSPLValueDB(-std::numeric_limits<double>::infinity());
    // Without a processor there are no detectors to reset, and the peaks-cleared flag stays as it
    // was; the clip record below is cleared either way.
    if (const auto& processor = channel.processor()) {
        for (const auto& engine : processor->metricEngines())
            engine->resetPeakDetectors();
        channel.setPeaksCleared(true);
    }
    // Date, flag and shown state are cleared together, so no trace of an earlier clip is left to
    // show as latched.
    channel.setLastClipDate(std::nullopt);
    channel.setClippedSinceReset(false);
    live.setInputClipState(InputClipState::none);
}

void ChannelHolders::clearRingAlerts(MeterChannel& channel)
{
    LiveMeterData::Update live = channel.live().update();
    live.setCurrentRingAlert(std::nullopt);
    live.setHeldRingAlert(std::nullopt);
    // The date belongs to the held alert and goes with it.
    channel.setHeldRingAlertDate(std::nullopt);
}

void ChannelHolders::resetLoudness(const QUuid& id)
{
    const QUuid resolved = resolvedChannelID(settings_.extraChannels(), id);
    // Searches without creating, since a new holder would have no processor and so no meter to
    // reset.
    if (const auto it = meterChannels_.find(resolved); it != meterChannels_.end()) {
        if (const auto& processor = it->second->processor()) {
            if (auto meter = processor->loudnessMeter()) {
                meter->reset(); // guards itself
                // The session's figures go at once, also while no frame is published (a
                // time without signal, after Stop); the readings of the moment stay.
                LiveMeterData::Update live = it->second->live().update();
                // Readings are blanked only where some exist; none are made up for a channel that
                // has published nothing.
                if (auto readings = live->loudness()) {
                    constexpr double noValue = sonacore::LoudnessReadings::noValue;
                    readings->integrated = readings->range = readings->truePeakMax = noValue;
                    readings->momentaryMax = readings->shortTermMax = noValue;
                    live.setLoudness(readings);
                }
            }
        }
    }
    // Runs for a channel without a loudness meter too, and after the update above has gone out of
    // scope.
    resetMinMax(*meterChannel(resolved));
}

} // namespace tonvista
