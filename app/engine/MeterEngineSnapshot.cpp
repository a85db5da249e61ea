// Settings capture and apply: the engine's side of settings profiles. Capture reads every
// setting into a SettingsSnapshot; apply writes a snapshot's present fields back through the
// setters, so that each one is stored and takes effect exactly as a user's change would.
//
// Values a snapshot may carry that are skipped on apply (the setting keeps its value):
//   an audioInput channel index below 0 or not below the device's input count (the device
//   itself is applied); a negative mainInputRightChannelIndex; a targetCurveReferenceDB or
//   targetCurveReferenceDBFS that is not finite; a spectrogramTimeSpanSeconds or
//   spectrogramSliceHeightMultiplier that is not finite or not above 0; fewer than 2 colour
//   stops; a loudnessReadout other than momentary, short-term or integrated; a
//   panelSplitFraction that is not finite; any record or list holding a number that is not
//   finite (it could not be stored). A Leq integration time that is not finite or not above 0
//   is replaced by the current one. Calibrations are repaired, not refused; channel-window
//   layouts that show no module are dropped. The range checks are those of SettingChecks.h,
//   which the restore at launch applies to the settings store as well.

#include "engine/MeterEngine.h"
#include "engine/settings/PanelSplit.h"
#include "engine/settings/SettingChecks.h"
#include "engine/settings/StoredCoding.h"

#include <algorithm>
#include <set>

namespace tonvista {

namespace {

// Whether a value can be written as JSON (no NaN or infinity anywhere inside): the settings
// store could not keep it, and a later capture could not save it.
template <class T>
bool writable(const T& value)
{
    try {
        (void)JsonCoder<T>::encode(value);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A present field through its check; none when absent or refused.
template <class T, class Check>
auto checked(const std::optional<T>& field, Check check) -> decltype(check(*field))
{
    if (!field)
        return std::nullopt;
    return check(*field);
}

} // namespace

std::optional<SettingsSnapshot> MeterEngine::captureSettings()
{
    SettingsSnapshot s;
    s.audioInput = SettingsSnapshot::AudioInput{selectedDeviceUID_, selectedChannelIndex_};
    s.calibration = calibration_; // as held, without repair
    s.mainInputIsDigital = mainInputIsDigital_;
    s.mainInputIsStereo = mainInputIsStereo_;
    s.mainInputRightChannelIndex = mainInputRightChannelIndex_;
    s.mainInputMeasuresLoudness = mainInputMeasuresLoudness_;
    s.channels = extraChannels_;
    s.octaveFraction = octaveFraction_;
    s.viewMode = viewMode_;
    s.octaveNormalizedSpectrumDisplay = octaveNormalizedSpectrumDisplay_;
    s.rtaColor = rtaColor_;
    s.rtaPeakColor = rtaPeakColor_;
    s.showPeakHold = showPeakHold_;
    s.rtaTimeWeighting = rtaTimeWeighting_;
    s.targetCurveName = SettingsSnapshot::TargetCurveChoice{selectedTargetCurveName_};
    s.targetCurveReferenceDB = targetCurveReferenceDB_;
    s.targetCurveReferenceDBFS = targetCurveReferenceDBFS_;
    s.metricMode = metricMode_;
    s.splWeighting = splWeighting_;
    s.splTimeWeighting = splTimeWeighting_;
    s.peakWeighting = peakWeighting_;
    s.leqWeighting = leqWeighting_;
    s.leqIntegrationSeconds = leqIntegrationSeconds_;
    s.trafficLightConfig = trafficLightConfig_;
    s.trafficLightConfigDBFS = trafficLightConfigDBFS_;
    s.loudnessReadout = loudnessReadout_;
    s.loudnessTarget = loudnessTarget_;
    s.loudnessColors = loudnessColors_;
    s.spectrogramRanges = spectrogramRanges_;
    // The legacy floor and ceiling stay absent: the ranges replace them.
    s.spectrogramTimeSpanSeconds = spectrogramTimeSpanSeconds_;
    s.spectrogramSliceHeightMultiplier = spectrogramSliceHeightMultiplier_;
    s.spectrogramColorStops = spectrogramColorStops_;
    s.spectrogramColorPresets = spectrogramColorPresets_;
    s.panelLayout = panelLayout_;
    s.panelSplitFraction = panelSplitFraction_;
    s.ringOutEnabled = ringOutEnabled_;
    s.ringOutSensitivity = ringOutSensitivity_;
    s.splMeterPlacement = splMeterPlacement_;
    s.rtaPlacement = rtaPlacement_;
    s.spectrogramPlacement = spectrogramPlacement_;
    s.levelHistoryPlacement = levelHistoryPlacement_;
    s.graphOrientation = graphOrientation_;
    s.graphOrder = graphOrder_;
    s.levelHistoryPosition = levelHistoryPosition_;
    s.splReadoutShowsDBFS = splReadoutShowsDBFS_;
    s.splReadoutShowsClock = splReadoutShowsClock_;
    s.splMeterShowsLevelBar = splMeterShowsLevelBar_;
    s.levelHistoryZoom = levelHistoryZoom_;
    s.levelHistoryShowsMomentary = levelHistoryShowsMomentary_;
    s.splMeterChannelID = splMeterChannelID_;
    s.rtaChannelID = rtaChannelID_;
    s.spectrogramChannelID = spectrogramChannelID_;
    s.rtaOverlayChannelIDs = rtaOverlayChannelIDs_;
    s.levelHistoryChannelID = SettingsSnapshot::ChannelChoice{levelHistoryChannelID_};
    s.levelHistoryOverlayChannelIDs = levelHistoryOverlayChannelIDs_;
    s.channelWindowLayouts = channelWindowLayouts_;

    // JSON has no NaN or infinity (it would be written as null and the setting lost): a
    // snapshot that cannot be written in full is refused rather than saved incomplete.
    try {
        (void)s.toJson();
    } catch (const sonacore::EncodeError& error) {
        setErrorMessage("The settings couldn\u2019t be saved: " + std::string(error.what()) + ".");
        return std::nullopt;
    }
    return s;
}

void MeterEngine::applySettings(const SettingsSnapshot& s, bool includeAudioAndCalibration)
{
    // 1. The audio set-up and calibrations, only when asked for.
    if (includeAudioAndCalibration) {
        if (s.audioInput) {
            setSelectedDeviceUID(s.audioInput->deviceUID); // none: the default input
            // Checked against the device just selected; an index it does not have stays out.
            const int index = s.audioInput->channelIndex;
            if (acceptedInputIndex(index, channelCount(selectedDeviceUID_)))
                setSelectedChannelIndex(index);
        }
        if (s.calibration) {
            auto repaired = sanitizedCalibration(*s.calibration);
            if (writable(repaired))
                setCalibration(std::move(repaired));
        }
        if (s.mainInputIsDigital)
            setMainInputIsDigital(*s.mainInputIsDigital);
        // No upper bound here: a stereo pair may name an input the device lacks today.
        if (s.mainInputRightChannelIndex && acceptedInputIndex(*s.mainInputRightChannelIndex, std::nullopt))
            setMainInputRightChannelIndex(*s.mainInputRightChannelIndex);
        if (s.mainInputIsStereo)
            setMainInputIsStereo(*s.mainInputIsStereo);
        if (s.mainInputMeasuresLoudness)
            setMainInputMeasuresLoudness(*s.mainInputMeasuresLoudness);
        if (s.channels) {
            auto channels = *s.channels;
            for (auto& channel : channels) {
                if (channel.calibration)
                    channel.calibration = sanitizedCalibration(std::move(*channel.calibration));
            }
            if (writable(channels))
                setExtraChannels(std::move(channels));
        }
    } else if (s.channels) {
        // 2. The channels' looks only; their sources and calibrations stay.
        applyChannelDisplaySettings(*s.channels);
    }

    // 3. The channel each module shows; identifiers are not checked (readers fall back).
    if (s.splMeterChannelID)
        setSplMeterChannelID(*s.splMeterChannelID);
    if (s.rtaChannelID)
        setRtaChannelID(*s.rtaChannelID);
    if (s.spectrogramChannelID)
        setSpectrogramChannelID(*s.spectrogramChannelID);
    if (s.rtaOverlayChannelIDs)
        setRtaOverlayChannelIDs(*s.rtaOverlayChannelIDs);
    if (s.levelHistoryChannelID)
        setLevelHistoryChannelID(s.levelHistoryChannelID->id); // none: follow the SPL meter
    if (s.levelHistoryOverlayChannelIDs)
        setLevelHistoryOverlayChannelIDs(*s.levelHistoryOverlayChannelIDs);

    // 4. Channel windows: a layout that shows no module is no layout.
    if (s.channelWindowLayouts) {
        auto layouts = shownChannelWindowLayouts(*s.channelWindowLayouts);
        if (writable(layouts))
            setChannelWindowLayouts(std::move(layouts));
    }

    // 5. The main input's display.
    if (s.octaveFraction)
        setOctaveFraction(*s.octaveFraction);
    if (s.viewMode)
        setViewMode(*s.viewMode);
    if (s.octaveNormalizedSpectrumDisplay)
        setOctaveNormalizedSpectrumDisplay(*s.octaveNormalizedSpectrumDisplay);
    if (s.rtaColor && writable(*s.rtaColor))
        setRtaColor(*s.rtaColor);
    if (s.rtaPeakColor && writable(*s.rtaPeakColor))
        setRtaPeakColor(*s.rtaPeakColor);
    if (s.showPeakHold)
        setShowPeakHold(*s.showPeakHold);
    if (s.rtaTimeWeighting)
        setRtaTimeWeighting(*s.rtaTimeWeighting);
    if (s.targetCurveName)
        setSelectedTargetCurveName(s.targetCurveName->name); // none: no target curve
    if (const auto level = checked(s.targetCurveReferenceDB, acceptedTargetCurveReference))
        setTargetCurveReferenceDB(*level);
    if (const auto level = checked(s.targetCurveReferenceDBFS, acceptedTargetCurveReference))
        setTargetCurveReferenceDBFS(*level);
    if (s.metricMode)
        setMetricMode(*s.metricMode);
    if (s.splWeighting)
        setSplWeighting(*s.splWeighting);
    if (s.splTimeWeighting)
        setSplTimeWeighting(*s.splTimeWeighting);
    if (s.peakWeighting)
        setPeakWeighting(*s.peakWeighting);

    // 6. Leq: one reconfiguration for both values, whichever of them the snapshot holds.
    if (s.leqWeighting || s.leqIntegrationSeconds) {
        const auto weighting = s.leqWeighting.value_or(leqWeighting_);
        const auto seconds = checked(s.leqIntegrationSeconds, acceptedLeqIntegrationSeconds);
        applyLeqSettings(weighting, seconds.value_or(leqIntegrationSeconds_));
    }

    // 7. Traffic lights and loudness. The readout is a loudness value, never the true-peak
    // maximum or the range.
    if (s.trafficLightConfig && writable(*s.trafficLightConfig))
        setTrafficLightConfig(*s.trafficLightConfig);
    if (s.trafficLightConfigDBFS && writable(*s.trafficLightConfigDBFS))
        setTrafficLightConfigDBFS(*s.trafficLightConfigDBFS);
    if (const auto readout = checked(s.loudnessReadout, acceptedLoudnessReadout))
        setLoudnessReadout(*readout);
    if (s.loudnessTarget && writable(*s.loudnessTarget))
        setLoudnessTarget(*s.loudnessTarget);
    if (s.loudnessColors && writable(*s.loudnessColors))
        setLoudnessColors(*s.loudnessColors);

    // 8. Spectrogram. Files from before the two ranges carry a single floor and ceiling.
    if (s.spectrogramRanges) {
        if (writable(*s.spectrogramRanges))
            setSpectrogramRanges(*s.spectrogramRanges);
    } else if (s.spectrogramFloorDB) {
        setSpectrogramRanges(SpectrogramRanges::migratedFromLegacy(s.spectrogramFloorDB, s.spectrogramCeilingDB));
    }
    if (const auto span = checked(s.spectrogramTimeSpanSeconds, acceptedSpectrogramTimeSpanSeconds))
        setSpectrogramTimeSpanSeconds(*span);
    if (const auto multiplier = checked(s.spectrogramSliceHeightMultiplier, acceptedSpectrogramSliceHeightMultiplier))
        setSpectrogramSliceHeightMultiplier(*multiplier);
    if (s.spectrogramColorStops && acceptedSpectrogramColorStops(*s.spectrogramColorStops)
        && writable(*s.spectrogramColorStops))
        setSpectrogramColorStops(*s.spectrogramColorStops);
    if (s.spectrogramColorPresets && writable(*s.spectrogramColorPresets))
        setSpectrogramColorPresets(*s.spectrogramColorPresets);

    // 9. Graph area and ring-out.
    if (s.panelLayout)
        setPanelLayout(*s.panelLayout);
    if (const auto split = checked(s.panelSplitFraction, clampedPanelSplitFraction))
        setPanelSplitFraction(*split);
    if (s.ringOutEnabled)
        setRingOutEnabled(*s.ringOutEnabled);
    if (s.ringOutSensitivity)
        setRingOutSensitivity(*s.ringOutSensitivity);

    // 10. Placements, as one layout change: the guard stands aside meanwhile, then puts the
    // SPL meter back in an empty main window; all four are stored either way.
    isApplyingLayoutPreset_ = true;
    if (s.splMeterPlacement)
        setSplMeterPlacement(*s.splMeterPlacement);
    if (s.rtaPlacement)
        setRtaPlacement(*s.rtaPlacement);
    if (s.spectrogramPlacement)
        setSpectrogramPlacement(*s.spectrogramPlacement);
    if (s.levelHistoryPlacement)
        setLevelHistoryPlacement(*s.levelHistoryPlacement);
    isApplyingLayoutPreset_ = false;
    if (!anyModuleInMainWindow())
        setSplMeterPlacement(ModulePlacement::mainWindow);
    storePlacements();

    // 11. Module arrangement and readout options.
    if (s.graphOrientation)
        setGraphOrientation(*s.graphOrientation);
    if (s.graphOrder)
        setGraphOrder(*s.graphOrder);
    if (s.levelHistoryPosition)
        setLevelHistoryPosition(*s.levelHistoryPosition);
    if (s.splReadoutShowsDBFS)
        setSplReadoutShowsDBFS(*s.splReadoutShowsDBFS);
    if (s.splReadoutShowsClock)
        setSplReadoutShowsClock(*s.splReadoutShowsClock);
    if (s.splMeterShowsLevelBar)
        setSplMeterShowsLevelBar(*s.splMeterShowsLevelBar);
    if (s.levelHistoryZoom)
        setLevelHistoryZoom(*s.levelHistoryZoom);
    if (s.levelHistoryShowsMomentary)
        setLevelHistoryShowsMomentary(*s.levelHistoryShowsMomentary);

    // 12. A running channel's source changed (now or earlier, without a restart yet): reopen
    // capture so that it reads what was applied. A start still in flight is left to finish.
    if (channelSourcesChangedWhileRunning_ && isRunning_)
        restartCaptureWithAppliedSources();
}

// Matches each snapshot channel to an existing one, by identifier first, else by name, each
// existing channel at most once, and carries over what it looks like; what it reads and how
// it is calibrated stay. No channel is added, removed or moved.
void MeterEngine::applyChannelDisplaySettings(const std::vector<ChannelConfig>& sources)
{
    auto targets = extraChannels_;
    std::set<QUuid> matched;
    for (const ChannelConfig& source : sources) {
        auto unmatched = [&matched](const ChannelConfig& target) { return !matched.contains(target.id); };
        auto found = std::find_if(targets.begin(), targets.end(), [&](const ChannelConfig& target) {
            return target.id == source.id && unmatched(target);
        });
        if (found == targets.end()) {
            found = std::find_if(targets.begin(), targets.end(), [&](const ChannelConfig& target) {
                return target.name == source.name && unmatched(target);
            });
        }
        if (found == targets.end())
            continue;
        ChannelConfig merged = *found;
        merged.name = source.name;
        merged.color = source.color;
        merged.ringOutEnabled = source.ringOutEnabled;
        merged.spectrogramRanges = source.spectrogramRanges;
        merged.display = source.display; // none: follows the main input again
        if (!writable(merged))
            continue; // a look that could not be stored; the channel keeps its own
        matched.insert(found->id);
        *found = std::move(merged);
    }
    setExtraChannels(std::move(targets));
}

// The Leq tab's reconfiguration of both settings at once: stored, and the running "user"
// Leq integrators restart with the applied values.
void MeterEngine::applyLeqSettings(sonacore::Weighting weighting, double integrationSeconds)
{
    configureLeq(weighting, integrationSeconds);
}

// Reopens capture with the applied sources.
void MeterEngine::restartCaptureWithAppliedSources()
{
    stop();
    start();
}

} // namespace tonvista
