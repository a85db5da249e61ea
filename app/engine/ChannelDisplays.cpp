/*
 * Resolves and edits how channels are shown, on top of the engine settings. An extra channel
 * without a display record follows the main input: display() resolves this, and the editing and
 * band functions build on it. Edits are made on a copy and compared with the old record, and a
 * changed extra channel is stored before its readings are reset, because resetBandLevels reads the
 * settings again.
 */
#include "engine/ChannelDisplays.h"
#include "engine/Identifiers.h"

#include "engine/BandTable.h"
#include "engine/ChannelHolders.h"
#include "engine/live/MeterChannel.h"
#include "engine/settings/EngineSettings.h"

#include <algorithm>

namespace tonvista {

ChannelDisplays::ChannelDisplays(EngineSettings& settings, ChannelHolders& holders)
    : settings_(settings), holders_(holders)
{
}

ChannelDisplaySettings ChannelDisplays::display(const QUuid& id) const
{
    if (id != UUID::main) {
        for (const ChannelConfig& config : settings_.extraChannels()) {
            if (config.id == id) {
                if (config.display)
                    return *config.display;
                break; // follows the main input
            }
        }
    }
    // Also the answer for an identifier that names no channel.
    return settings_.mainDisplay();
}

void ChannelDisplays::updateDisplay(const QUuid& id, const std::function<void(ChannelDisplaySettings&)>& edit)
{
    const ChannelDisplaySettings old = display(id);
    ChannelDisplaySettings updated = old;
    edit(updated);
    if (updated == old)
        return; // nothing stored, reset or announced

    if (id != UUID::main) {
        auto channels = settings_.extraChannels();
        const auto it
            = std::find_if(channels.begin(), channels.end(), [&id](const ChannelConfig& c) { return c.id == id; });
        if (it != channels.end()) {
            it->display = updated; // a following channel owns its record from now on
            // Has to come before resetBandLevels, which takes the octave fraction from display()
            // and would otherwise pick the old band table.
            settings_.extraChannels.set(std::move(channels));
        }
        if (updated.octaveFraction != old.octaveFraction)
            resetBandLevels({id});
        if (updated.metricDiffers(old)) {
            const auto& holders = holders_.meterChannels();
            // Looked up rather than created: without a holder there are no readings to reset.
            if (auto holder = holders.find(id); holder != holders.end() && holder->second)
                holders_.resetMinMax(*holder->second);
        }
        return;
    }

    // The main input. Channels that follow it keep what they showed until now when the
    // measured quantity changes.
    if (updated.metricDiffers(old))
        pinChannelsFollowingMain(old);
    // Pinning comes first, since a follower without a record would take on the new metric as soon
    // as this is stored. Edits that leave metricDiffers false pin nothing, so followers pick them
    // up through display().
    settings_.mainDisplay.set(std::move(updated)); // stores the changed fields
}

void ChannelDisplays::pinChannelsFollowingMain(const ChannelDisplaySettings& settings)
{
    // Without a follower the list would be written back unchanged.
    const bool anyFollows = std::any_of(settings_.extraChannels().begin(), settings_.extraChannels().end(),
        [](const ChannelConfig& c) { return !c.display; });
    if (!anyFollows)
        return;
    auto channels = settings_.extraChannels();
    for (ChannelConfig& config : channels) {
        if (!config.display)
            config.display = settings; // disabled channels too
    }
    settings_.extraChannels.set(std::move(channels));
}

const std::vector<sonacore::OctaveBand>& ChannelDisplays::bandsForFraction(sonacore::OctaveFraction fraction) const
{
    // The reference stays valid after the return because sharedBandTable keeps its tables for the
    // whole process.
    return *sharedBandTable(fraction);
}

const std::vector<sonacore::OctaveBand>& ChannelDisplays::bands(const QUuid& id) const
{
    return bandsForFraction(display(id).octaveFraction);
}

ChannelWindowLayout ChannelDisplays::windowLayout(const QUuid& id) const
{
    const auto it = settings_.channelWindowLayouts().find(id);
    return it != settings_.channelWindowLayouts().end() ? it->second : ChannelWindowLayout();
}

void ChannelDisplays::resetWindowLayout(const QUuid& id)
{
    auto layouts = settings_.channelWindowLayouts();
    // Nothing is stored when the channel had no layout entry and so already shows the default.
    if (layouts.erase(id) == 0)
        return;
    settings_.channelWindowLayouts.set(std::move(layouts));
}

void ChannelDisplays::editWindowLayout(const QUuid& id, const std::function<void(ChannelWindowLayout&)>& edit)
{
    ChannelWindowLayout layout = windowLayout(id);
    edit(layout);
    if (layout.visibleModuleCount() == 0)
        return;
    // The setting is replaced as a whole, so the map is copied, changed in one entry and set
    // again; the other channels' layouts travel along.
    auto layouts = settings_.channelWindowLayouts();
    layouts[id] = layout;
    settings_.channelWindowLayouts.set(std::move(layouts));
}

void ChannelDisplays::resetBandLevels(const std::vector<QUuid>& ids)
{
    const auto& holders = holders_.meterChannels();
    for (const QUuid& id : ids) {
        // Starts as the main channel's holder and is replaced for any other identifier.
        std::shared_ptr<MeterChannel> holder = holders_.mainChannel();
        if (id != UUID::main) {
            const auto it = holders.find(id);
            if (it == holders.end())
                continue; // no holder is made here
            holder = it->second;
        }
        if (!holder)
            continue;
        // Before the next analysis pass fills them: one floor value per band of the new table.
        holder->live().update().setBandLevels(sharedBandTable(display(id).octaveFraction), {}, {});
    }
}

} // namespace tonvista
