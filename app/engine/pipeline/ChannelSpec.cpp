/*
 * Builds a processor's set-up from one channel's properties and the caller's choices, with the
 * calibration deciding the ring-out peak picker's configuration before the sensitivity is applied
 * to it.
 */
#include "engine/pipeline/ChannelSpec.h"

#include "engine/pipeline/RingOutPeakPicker.h"

#include <utility>

namespace tonvista {

ChannelSpec ChannelSpec::forChannel(const ChannelInfo& channel, double sampleRate, const LeqSettings& leq,
    sonacore::RingOutDetector::Sensitivity ringOutSensitivity, NowFunction now)
{
    using sonacore::RingOutDetector;
    // Designated initialisers must keep the header's field order. The analysis sizes and window
    // are not named here, so they keep their header defaults.
    return ChannelSpec{
        .sampleRate = sampleRate,
        .ringOut = RingOutDetector::Configuration::of(
            ringOutSensitivity, ringOutPeakPickerConfiguration(isCalibratedForRingOut(channel.calibration))),
        .ringOutSensitivity = ringOutSensitivity,
        .calibration = channel.calibration,
        .leq = leq,
        .measuresLoudness = channel.measuresLoudness,
        .now = std::move(now),
        .openedAt = std::nullopt,
        .deliveryDelaySeconds = 0.0,
        .continuedEngines = {},
        .continuedLoudnessMeter = nullptr,
        .continuedScaleShiftDB = 0.0,
    };
}

} // namespace tonvista
