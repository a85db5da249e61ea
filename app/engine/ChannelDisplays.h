#pragma once
// How each channel is shown: its display settings (an extra channel's own record, else the
// main input's, which it follows), its channel window's layout and the band table of its
// octave fraction. A display change that makes a channel's readings mean something else
// resets them through the holders. Main thread only.

#include "engine/settings/ChannelDisplaySettings.h"
#include "engine/settings/ChannelWindowLayout.h"

#include "sonacore/DSP/OctaveBand.h"
#include "sonacore/DSP/OctaveFraction.h"

#include <QUuid>

#include <functional>
#include <vector>

namespace tonvista {

class ChannelHolders;
class EngineSettings;

class ChannelDisplays final {
public:
    ChannelDisplays(EngineSettings& settings, ChannelHolders& holders);
    ChannelDisplays(const ChannelDisplays&) = delete;
    ChannelDisplays& operator=(const ChannelDisplays&) = delete;

    ChannelDisplaySettings display(const QUuid& id) const;
    void updateDisplay(const QUuid& id, const std::function<void(ChannelDisplaySettings&)>& edit);
    ChannelWindowLayout windowLayout(const QUuid& id) const;
    void resetWindowLayout(const QUuid& id);
    // The one way a control changes a channel's window layout: `edit` is applied to the
    // channel's current layout (the default without an entry) and the result is stored when
    // it shows at least one module; otherwise nothing changes.
    void editWindowLayout(const QUuid& id, const std::function<void(ChannelWindowLayout&)>& edit);
    // The band table of a channel's octave fraction, 20 Hz to 20 kHz, built once per fraction.
    const std::vector<sonacore::OctaveBand>& bands(const QUuid& id) const;
    const std::vector<sonacore::OctaveBand>& bandsForFraction(sonacore::OctaveFraction fraction) const;
    // The band levels of these channels back to the floor, one value per band of their table
    // (no holder is made for a channel that has none).
    void resetBandLevels(const std::vector<QUuid>& ids);

private:
    void pinChannelsFollowingMain(const ChannelDisplaySettings& settings);

    EngineSettings& settings_;
    ChannelHolders& holders_;
};

} // namespace tonvista
