#pragma once
// A channel's display and metric choices: the main input's is one engine setting
// (EngineSettings::mainDisplay), an extra channel's is part of its ChannelConfig.
//
// forEachField lists every field once, with its name in the record's JSON and the name the
// main input stores it under (in the settings store and in settings profiles); the codings of
// the record follow that list, so a new field is declared here and listed there, nothing else.

#include "engine/settings/EngineEnums.h"
#include "engine/settings/SettingKey.h"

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
#include <type_traits>
#include <utility>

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

    // Calls visit(jsonName, mainInputKey, member) for every field, in declared order. A field
    // that is a std::optional is absent from the JSON when none; a double must be finite.
    template <class Visit>
    static void forEachField(Visit&& visit)
    {
        using C = ChannelDisplaySettings;
        using K = SettingKey;
        visit("showsDBFS", K::splReadoutShowsDBFS, &C::showsDBFS);
        visit("viewMode", K::viewMode, &C::viewMode);
        visit("octaveFraction", K::octaveFraction, &C::octaveFraction);
        visit("octaveNormalized", K::octaveNormalizedSpectrumDisplay, &C::octaveNormalized);
        visit("showsPeakHold", K::showPeakHold, &C::showsPeakHold);
        visit("peakHoldColor", K::rtaPeakColor, &C::peakHoldColor);
        visit("ringOutSensitivity", K::ringOutSensitivity, &C::ringOutSensitivity);
        visit("targetCurveName", K::targetCurveName, &C::targetCurveName);
        visit("targetCurveReferenceDB", K::targetCurveReferenceDB, &C::targetCurveReferenceDB);
        visit("targetCurveReferenceDBFS", K::targetCurveReferenceDBFS, &C::targetCurveReferenceDBFS);
        visit("metricMode", K::metricMode, &C::metricMode);
        visit("splWeighting", K::splWeighting, &C::splWeighting);
        visit("splTimeWeighting", K::splTimeWeighting, &C::splTimeWeighting);
        visit("peakWeighting", K::peakWeighting, &C::peakWeighting);
    }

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

// Some of a channel's display settings, each present or not: what a settings profile holds of
// the main input's display. A present field is a value to apply; an absent one leaves the
// setting as it is. Fields are named by their member.
class ChannelDisplayFields {
public:
    // Every field present, with the values of `settings`.
    static ChannelDisplayFields all(const ChannelDisplaySettings& settings);

    template <auto Member>
    bool has() const noexcept
    {
        return (present_ & bit(Member)) != 0;
    }
    // The field's value when present.
    template <auto Member>
    auto get() const -> std::optional<std::remove_cvref_t<decltype(ChannelDisplaySettings{}.*Member)>>
    {
        if (!has<Member>())
            return std::nullopt;
        return values_.*Member;
    }
    template <auto Member, class T>
    void set(T&& value)
    {
        values_.*Member = std::forward<T>(value);
        present_ |= bit(Member);
    }
    template <auto Member>
    void reset() noexcept
    {
        present_ &= ~bit(Member);
    }
    bool empty() const noexcept { return present_ == 0; }

    // The same through a member pointer, for code that walks ChannelDisplaySettings::forEachField.
    template <class T>
    bool has(T ChannelDisplaySettings::*member) const noexcept
    {
        return (present_ & bit(member)) != 0;
    }
    template <class T>
    const T& value(T ChannelDisplaySettings::*member) const noexcept
    {
        return values_.*member;
    }
    template <class T>
    void assign(T ChannelDisplaySettings::*member, T value)
    {
        values_.*member = std::move(value);
        present_ |= bit(member);
    }

    bool operator==(const ChannelDisplayFields& other) const;

private:
    // The field's place in forEachField, as a bit of present_.
    template <class T>
    static unsigned bit(T ChannelDisplaySettings::*member) noexcept
    {
        unsigned index = 0;
        unsigned found = 0;
        ChannelDisplaySettings::forEachField([&](const char*, SettingKey, auto field) {
            if constexpr (std::is_same_v<decltype(field), T ChannelDisplaySettings::*>) {
                if (field == member)
                    found = 1u << index;
            }
            ++index;
        });
        return found;
    }

    ChannelDisplaySettings values_;
    unsigned present_ = 0;
};

} // namespace tonvista
