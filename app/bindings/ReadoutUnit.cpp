// The readout unit of a channel, derived from and written to the engine's channel settings.

#include "bindings/ReadoutUnit.h"

#include "engine/ChannelRegistry.h"
#include "engine/MeterEngine.h"

namespace tonvista {

const char* readoutUnitLabel(ReadoutUnit unit)
{
    switch (unit) {
    case ReadoutUnit::spl:
        return "SPL";
    case ReadoutUnit::dbfs:
        return "dBFS";
    case ReadoutUnit::lufs:
        return "LUFS";
    }
    return "";
}

ReadoutUnit readoutUnit(const MeterEngine& engine, const QUuid& id)
{
    const ChannelInfo* info = engine.channels().findChannelInfo(id);
    if (info && info->measuresLoudness)
        return ReadoutUnit::lufs;
    // Otherwise the channel reads what its RTA shows: dB SPL when it exists, is calibrated (a
    // reference calibration, or a microphone file with a sensitivity factor) and its readout
    // does not show dBFS; dBFS in every other case, a digital channel's included.
    return engine.channelView(id).rtaScale() == RTAScale::spl ? ReadoutUnit::spl : ReadoutUnit::dbfs;
}

void setReadoutUnit(ChannelRegistry& channels, ChannelDisplays& displays, ReadoutUnit unit, const QUuid& id)
{
    channels.setMeasuresLoudness(unit == ReadoutUnit::lufs, id);
    if (unit == ReadoutUnit::lufs)
        return;
    const bool showsDBFS = unit == ReadoutUnit::dbfs;
    displays.updateDisplay(id, [showsDBFS](ChannelDisplaySettings& d) { d.showsDBFS = showsDBFS; });
}

} // namespace tonvista
