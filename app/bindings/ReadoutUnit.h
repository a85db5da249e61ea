#pragma once
// How a channel is read: dB SPL, dBFS or LUFS. Not stored: derived on every use from the
// channel's loudness switch, its calibration and the showsDBFS choice of its display
// settings, so a change of any of them made anywhere shows at the next redraw. The RTA
// scale of a channel is SPL exactly when its readout unit is SPL. Main thread only.

#include <QUuid>

namespace tonvista {

class ChannelDisplays;
class ChannelRegistry;
class MeterEngine;

enum class ReadoutUnit { spl, dbfs, lufs };

// "SPL", "dBFS" or "LUFS".
const char* readoutUnitLabel(ReadoutUnit unit);

// LUFS for a channel that measures loudness; dBFS for an identifier that names no channel,
// an uncalibrated channel or one whose readout shows dBFS; else SPL.
ReadoutUnit readoutUnit(const MeterEngine& engine, const QUuid& id);

// Switches the loudness meter on for LUFS and off otherwise; for SPL and dBFS also stores
// showsDBFS (left as it is for LUFS, so turning loudness off returns to the earlier unit).
// SPL on an uncalibrated channel is stored but reads dBFS until the channel is calibrated.
// An identifier that names no channel stores nothing.
void setReadoutUnit(ChannelRegistry& channels, ChannelDisplays& displays, ReadoutUnit unit, const QUuid& id);

} // namespace tonvista
