#pragma once
// A channel's display and metric choices. The main input keeps the same choices as separate
// engine settings; an extra channel keeps them in its ChannelConfig.

#include "engine/settings/EngineEnums.h"

#include "sonacore/DSP/OctaveFraction.h"
#include "sonacore/DSP/RingOutDetector.h"
#include "sonacore/DSP/TimeWeighting.h"
#include "sonacore/DSP/Weighting.h"
#include "sonacore/JsonFwd.h"
#include "sonacore/Metrics/RGBAColor.h"
#include "sonacore/Metrics/SPLMetric.h"
#include "sonacore/TargetCurves/BuiltInCurves.h"
#include "sonacore/TargetCurves/TargetCurve.h"

#include <optional>
#include <string>

namespace tonvista {

struct ChannelDisplaySettings {
    bool showsDBFS = false; // the SPL readout shows dBFS instead of dB SPL
    SpectrumViewMode viewMode = SpectrumViewMode::both;
    sonacore::OctaveFraction octaveFraction = sonacore::OctaveFraction::thirdOctave;
    bool octaveNormalized = true; // spectra shown octave-normalised
    bool showsPeakHold = true;
    sonacore::RGBAColor peakHoldColor{1.0, 0.6, 0.2, 1.0};
    sonacore::RingOutDetector::Sensitivity ringOutSensitivity = sonacore::RingOutDetector::Sensitivity::normal;
    // The target curve drawn over the RTA, by name; none = no target curve.
    std::optional<std::string> targetCurveName = sonacore::BuiltInCurves::xCurve().name;
    double targetCurveReferenceDB = 85.0;    // dB SPL of the curve's 0 dB line
    double targetCurveReferenceDBFS = -20.0; // dBFS of the curve's 0 dB line
    MetricMode metricMode = MetricMode::spl;
    sonacore::Weighting splWeighting = sonacore::Weighting::a;
    sonacore::TimeWeighting splTimeWeighting = sonacore::TimeWeighting::fast;
    sonacore::Weighting peakWeighting = sonacore::Weighting::c;

    bool operator==(const ChannelDisplaySettings&) const = default;

    // The first built-in curve whose name equals targetCurveName as a whole string; nullptr
    // when there is no name or no curve has it. The curve lives for the whole run.
    const sonacore::TargetCurve* targetCurve() const;

    // True when the measured quantity differs: metric mode, SPL weighting, SPL time
    // weighting or peak weighting. The other fields do not count.
    bool metricDiffers(const ChannelDisplaySettings& other) const;

    // The level the metric mode reads: the SPL of the SPL weighting and time weighting, the
    // peak of the peak weighting, or the user Leq ("user").
    sonacore::SPLMetric levelMetric() const;

    // Every key in declared order, targetCurveName left out when none; throws
    // sonacore::EncodeError for a number that is not finite.
    sonacore::Json toJson() const;
    // Starts from the defaults and replaces each field whose key is present, except that a
    // missing "targetCurveName" means no target curve. A present key of the wrong type or an
    // unknown enumeration value throws sonacore::DecodeError.
    static ChannelDisplaySettings fromJson(const sonacore::Json& json);
};

} // namespace tonvista
