#pragma once
// The run-time description of one active channel (the main input or an extra channel) that
// the engine starts, analyses and reports from. Built only by the engine; never stored.

#include "engine/CalibrationDevice.h"

#include "sonacore/Calibration/CalibrationProfile.h"
#include "sonacore/Metrics/RGBAColor.h"

#include <QUuid>

#include <optional>
#include <string>

namespace tonvista {

struct ChannelInfo {
    QUuid id;                             // UUID::main or the extra channel's identifier
    std::string name;                     // "Main Input" for the main input
    std::optional<std::string> deviceUID; // none = the default input
    int channelIndex = 0;                 // left (or only) input channel
    std::optional<int> rightChannelIndex; // none = mono
    sonacore::RGBAColor color;
    bool isEnabled = true;
    bool ringOutEnabled = false;
    // The calibration in effect; digital channels carry an uncalibrated profile, and a
    // calibration made on another device than the one measured is left out of it.
    sonacore::CalibrationProfile calibration;
    bool measuresLoudness = false;
    // The calibration left out because the channel measures another device; none otherwise.
    std::optional<CalibrationSetAside> calibrationSetAside = std::nullopt;
};

} // namespace tonvista
