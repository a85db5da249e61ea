// The readout unit of a channel, derived from and written to the engine's channel settings.

#include "panels/ReadoutUnit.h"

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
    // A reference calibration, or a microphone file with a sensitivity factor, makes the
    // channel calibrated; a digital channel carries an empty calibration.
    if (!info || info->calibration.calibrationSource() == sonacore::CalibrationSource::none)
        return ReadoutUnit::dbfs;
    return engine.channels().display(id).showsDBFS ? ReadoutUnit::dbfs : ReadoutUnit::spl;
}

void setReadoutUnit(MeterEngine& engine, ReadoutUnit unit, const QUuid& id)
{
    engine.channels().setMeasuresLoudness(unit == ReadoutUnit::lufs, id);
    if (unit == ReadoutUnit::lufs)
        return;
    const bool showsDBFS = unit == ReadoutUnit::dbfs;
    engine.channels().updateDisplay(id, [showsDBFS](ChannelDisplaySettings& d) { d.showsDBFS = showsDBFS; });
}

} // namespace tonvista
