// The engine's state, its construction from the settings store and its setters. Each
// setter announces the change, assigns the value and runs the setting's observer
// (MeterEngineObservers.cpp), which stores it.

#include "engine/MeterEngine.h"

#include "engine/MainThreadMailbox.h"
#include "engine/settings/PanelSplit.h"
#include "engine/settings/PersistenceCoding.h"
#include "engine/devices/PulseDeviceProvider.h"
#include "engine/settings/SettingChecks.h"
#include "engine/settings/SpectrogramColors.h"

#include <limits>

namespace tonvista {

using Key = Persistence::Key;

MeterEngine::MeterEngine(QObject* parent)
    : MeterEngine(std::make_unique<Persistence>(), std::make_unique<PulseDeviceProvider>(), parent)
{
}

MeterEngine::MeterEngine(std::unique_ptr<Persistence> store, std::unique_ptr<DeviceProvider> devices, QObject* parent)
    : QObject(parent), store_(std::move(store)), devices_(std::move(devices))
{
    // Answers of the start and analysis queues and of the sound server come back through it.
    MainThreadMailbox::open();
    // Steps 1-6: every stored setting in declared order; nothing is announced or written.
    restoreSettings();
    // The main channel's holder lives for the engine's whole life.
    mainChannel_ = makeMeterChannel(UUID::main);
    meterChannels_[UUID::main] = mainChannel_;

    resetBandLevels({UUID::main});
    // The device refresh, with the stored input channels checked against the devices present
    // before the volume and gain readings use them.
    const bool listed = listDevices();
    checkRestoredInputIndices();
    if (listed) {
        refreshInputVolume();
        refreshDeviceGains();
    }

    // At least one module stays in the main window; the setter's observer stores the fix.
    if (!anyModuleInMainWindow())
        setSplMeterPlacement(ModulePlacement::mainWindow);
}

MeterEngine::~MeterEngine()
{
    // Listeners first: no volume notification may reach a half-destroyed engine.
    inputVolumeObservation_.reset();
    deviceGainObservations_.clear();
    // No capture callback may outlive the engine; a start still under way stops what it
    // opened when its answer finds the engine gone.
    stopCaptureGroups();
    startQueue_.drain();
    analysisQueue_.drain();
}

bool MeterEngine::anyModuleInMainWindow() const
{
    return splMeterPlacement_ == ModulePlacement::mainWindow || rtaPlacement_ == ModulePlacement::mainWindow
        || spectrogramPlacement_ == ModulePlacement::mainWindow
        || levelHistoryPlacement_ == ModulePlacement::mainWindow;
}

void MeterEngine::restoreSettings()
{
    const Persistence& s = *store_;
    // A value that is absent, cannot be read as its type or is outside the setting's range or
    // meaning keeps the member's initial value. The checks are those of applying a settings
    // profile (SettingChecks.h); the input channel indices wait for the device list
    // (checkRestoredInputIndices).
    auto json = [&s]<class T>(Key key, T& member) {
        if (auto value = s.load<T>(key))
            member = std::move(*value);
    };
    auto checkedJson = [&s]<class T, class Check>(Key key, T& member, Check accepted) {
        if (auto value = s.load<T>(key)) {
            if (auto usable = accepted(*value))
                member = std::move(*usable);
        }
    };
    auto number = [&s](Key key, double& member, auto accepted) {
        if (auto value = s.loadDouble(key)) {
            if (auto usable = accepted(*value))
                member = *usable;
        }
    };
    auto identifier = [&s](Key key, QUuid& member) {
        if (auto value = s.loadIdentifier(key))
            member = *value;
    };

    // Main input.
    selectedDeviceUID_ = s.loadString(Key::deviceUID);
    json(Key::channelIndex, selectedChannelIndex_);
    json(Key::mainInputIsStereo, mainInputIsStereo_);
    json(Key::mainInputRightChannelIndex, mainInputRightChannelIndex_);
    json(Key::mainInputIsDigital, mainInputIsDigital_);
    json(Key::mainInputMeasuresLoudness, mainInputMeasuresLoudness_);

    // Loudness.
    checkedJson(Key::loudnessReadout, loudnessReadout_, acceptedLoudnessReadout);
    json(Key::loudnessTarget, loudnessTarget_);
    json(Key::loudnessColors, loudnessColors_);

    // Channels and module channel choices. Identifiers are not checked against the
    // channel list here; readers resolve them.
    json(Key::extraChannels, extraChannels_);
    // Their calibrations are repaired as the main input's is.
    for (ChannelConfig& channel : extraChannels_) {
        if (channel.calibration)
            channel.calibration = sanitizedCalibration(std::move(*channel.calibration));
    }
    identifier(Key::splMeterChannelID, splMeterChannelID_);
    identifier(Key::rtaChannelID, rtaChannelID_);
    identifier(Key::spectrogramChannelID, spectrogramChannelID_);
    levelHistoryChannelID_ = s.loadIdentifier(Key::levelHistoryChannelID);
    json(Key::levelHistoryOverlayChannelIDs, levelHistoryOverlayChannelIDs_);
    if (auto layouts = s.load<std::map<QUuid, ChannelWindowLayout>>(Key::channelWindowLayouts))
        channelWindowLayouts_ = shownChannelWindowLayouts(std::move(*layouts));
    json(Key::rtaOverlayChannelIDs, rtaOverlayChannelIDs_);

    // Display settings of the main input.
    json(Key::octaveFraction, octaveFraction_);
    json(Key::viewMode, viewMode_);
    json(Key::octaveNormalizedSpectrumDisplay, octaveNormalizedSpectrumDisplay_);
    json(Key::rtaColor, rtaColor_);
    json(Key::rtaPeakColor, rtaPeakColor_);
    json(Key::showPeakHold, showPeakHold_);
    json(Key::rtaTimeWeighting, rtaTimeWeighting_);
    // Absent: the X-curve; the stored choice of no curve comes back as none.
    if (auto name = s.loadTargetCurveName())
        selectedTargetCurveName_ = std::move(*name);
    number(Key::targetCurveReferenceDB, targetCurveReferenceDB_, acceptedTargetCurveReference);
    number(Key::targetCurveReferenceDBFS, targetCurveReferenceDBFS_, acceptedTargetCurveReference);
    json(Key::metricMode, metricMode_);
    json(Key::splWeighting, splWeighting_);
    json(Key::splTimeWeighting, splTimeWeighting_);
    json(Key::peakWeighting, peakWeighting_);

    // Leq, traffic lights and calibration.
    json(Key::leqWeighting, leqWeighting_);
    number(Key::leqIntegrationSeconds, leqIntegrationSeconds_, acceptedLeqIntegrationSeconds);
    json(Key::trafficLightConfig, trafficLightConfig_);
    json(Key::trafficLightConfigDBFS, trafficLightConfigDBFS_);
    calibration_ = loadSanitizedCalibration(s);

    // Spectrogram. Without a stored pair of ranges, an older single range is migrated (not
    // written back).
    if (auto ranges = s.load<SpectrogramRanges>(Key::spectrogramRanges))
        spectrogramRanges_ = *ranges;
    else
        spectrogramRanges_ = SpectrogramRanges::migratedFromLegacy(s.loadDouble(Key::spectrogramFloorDB),
                                                                   s.loadDouble(Key::spectrogramCeilingDB));
    number(Key::spectrogramTimeSpanSeconds, spectrogramTimeSpanSeconds_, acceptedSpectrogramTimeSpanSeconds);
    number(Key::spectrogramSliceHeightMultiplier, spectrogramSliceHeightMultiplier_,
           acceptedSpectrogramSliceHeightMultiplier);
    spectrogramColorStops_ = defaultColorStops();
    if (auto stops = s.load<std::vector<SpectrogramColorStop>>(Key::spectrogramColorStops);
        stops && acceptedSpectrogramColorStops(*stops))
        spectrogramColorStops_ = std::move(*stops);
    json(Key::spectrogramColorPresets, spectrogramColorPresets_);

    // Layout and module display.
    json(Key::panelLayout, panelLayout_);
    number(Key::panelSplitFraction, panelSplitFraction_, clampedPanelSplitFraction); // clamped, not refused
    json(Key::splMeterPlacement, splMeterPlacement_);
    json(Key::rtaPlacement, rtaPlacement_);
    json(Key::spectrogramPlacement, spectrogramPlacement_);
    json(Key::levelHistoryPlacement, levelHistoryPlacement_);
    json(Key::graphOrientation, graphOrientation_);
    json(Key::graphOrder, graphOrder_);
    json(Key::levelHistoryPosition, levelHistoryPosition_);
    json(Key::splReadoutShowsDBFS, splReadoutShowsDBFS_);
    json(Key::splReadoutShowsClock, splReadoutShowsClock_);
    json(Key::levelHistoryZoom, levelHistoryZoom_);
    json(Key::levelHistoryShowsMomentary, levelHistoryShowsMomentary_);
    json(Key::splMeterShowsLevelBar, splMeterShowsLevelBar_);

    // Ring-out of the main input.
    json(Key::ringOutEnabled, ringOutEnabled_);
    json(Key::ringOutSensitivity, ringOutSensitivity_);
}

// The stored input channels of the main input and of the extra channels, once the devices are
// listed: an index below 0 gives the initial value; so does one at or above the input count of
// a device that is present. The index of a device that is absent stays as stored: the device
// may be plugged in again. Nothing is announced or written.
void MeterEngine::checkRestoredInputIndices()
{
    if (!acceptedInputIndex(selectedChannelIndex_, presentChannelCount(selectedDeviceUID_)))
        selectedChannelIndex_ = 0;
    if (!acceptedInputIndex(mainInputRightChannelIndex_, presentChannelCount(selectedDeviceUID_)))
        mainInputRightChannelIndex_ = 1;
    for (ChannelConfig& channel : extraChannels_) {
        const auto count = presentChannelCount(channel.deviceUID);
        if (!acceptedInputIndex(channel.channelIndex, count))
            channel.channelIndex = 0;
        // The right input's initial value is the one after the left (as a record stored
        // without it decodes).
        if (!acceptedInputIndex(channel.rightChannelIndex, count))
            channel.rightChannelIndex = channel.channelIndex < std::numeric_limits<int>::max()
                ? channel.channelIndex + 1
                : ChannelConfig().rightChannelIndex;
    }
}

// ---- Setters. Each announces, assigns and runs its observer.

void MeterEngine::setSelectedDeviceUID(std::optional<std::string> value)
{
    announce();
    const auto old = std::exchange(selectedDeviceUID_, std::move(value));
    selectedDeviceUIDDidChange(old);
}

void MeterEngine::setSelectedChannelIndex(int value)
{
    announce();
    const int old = std::exchange(selectedChannelIndex_, value);
    selectedChannelIndexDidChange(old);
}

void MeterEngine::setMainInputIsStereo(bool value)
{
    announce();
    const bool old = std::exchange(mainInputIsStereo_, value);
    mainInputIsStereoDidChange(old);
}

void MeterEngine::setMainInputRightChannelIndex(int value)
{
    announce();
    const int old = std::exchange(mainInputRightChannelIndex_, value);
    mainInputRightChannelIndexDidChange(old);
}

void MeterEngine::setMainInputIsDigital(bool value)
{
    announce();
    const bool old = std::exchange(mainInputIsDigital_, value);
    mainInputIsDigitalDidChange(old);
}

void MeterEngine::setMainInputMeasuresLoudness(bool value)
{
    announce();
    const bool old = std::exchange(mainInputMeasuresLoudness_, value);
    mainInputMeasuresLoudnessDidChange(old);
}

void MeterEngine::setLoudnessReadout(sonacore::LoudnessMetric value)
{
    announce();
    loudnessReadout_ = value;
    loudnessReadoutDidChange();
}

void MeterEngine::setLoudnessTarget(LoudnessTarget value)
{
    announce();
    loudnessTarget_ = std::move(value);
    store_->save(Key::loudnessTarget, loudnessTarget_);
}

void MeterEngine::setLoudnessColors(LoudnessColors value)
{
    announce();
    loudnessColors_ = value;
    store_->save(Key::loudnessColors, loudnessColors_);
}

void MeterEngine::setExtraChannels(std::vector<ChannelConfig> value)
{
    announce();
    const auto old = std::exchange(extraChannels_, std::move(value));
    extraChannelsDidChange(old);
}

void MeterEngine::setSplMeterChannelID(QUuid value)
{
    announce();
    splMeterChannelID_ = value;
    store_->saveIdentifier(Key::splMeterChannelID, splMeterChannelID_);
}

void MeterEngine::setRtaChannelID(QUuid value)
{
    announce();
    rtaChannelID_ = value;
    store_->saveIdentifier(Key::rtaChannelID, rtaChannelID_);
}

void MeterEngine::setSpectrogramChannelID(QUuid value)
{
    announce();
    spectrogramChannelID_ = value;
    store_->saveIdentifier(Key::spectrogramChannelID, spectrogramChannelID_);
}

void MeterEngine::setLevelHistoryChannelID(std::optional<QUuid> value)
{
    announce();
    levelHistoryChannelID_ = value;
    // None is stored as the empty text, not removed.
    store_->saveIdentifier(Key::levelHistoryChannelID, levelHistoryChannelID_);
}

void MeterEngine::setLevelHistoryOverlayChannelIDs(std::vector<QUuid> value)
{
    announce();
    levelHistoryOverlayChannelIDs_ = std::move(value);
    store_->save(Key::levelHistoryOverlayChannelIDs, levelHistoryOverlayChannelIDs_);
}

void MeterEngine::setChannelWindowLayouts(std::map<QUuid, ChannelWindowLayout> value)
{
    announce();
    channelWindowLayouts_ = std::move(value);
    storeChannelWindowLayouts();
}

void MeterEngine::setRtaOverlayChannelIDs(std::vector<QUuid> value)
{
    announce();
    rtaOverlayChannelIDs_ = std::move(value);
    store_->save(Key::rtaOverlayChannelIDs, rtaOverlayChannelIDs_);
}

void MeterEngine::setOctaveFraction(sonacore::OctaveFraction value)
{
    announce();
    octaveFraction_ = value;
    octaveFractionDidChange();
}

void MeterEngine::setViewMode(SpectrumViewMode value)
{
    announce();
    viewMode_ = value;
    store_->save(Key::viewMode, viewMode_);
}

void MeterEngine::setOctaveNormalizedSpectrumDisplay(bool value)
{
    announce();
    octaveNormalizedSpectrumDisplay_ = value;
    octaveNormalizedSpectrumDisplayDidChange();
}

void MeterEngine::setRtaColor(sonacore::RGBAColor value)
{
    announce();
    rtaColor_ = value;
    store_->save(Key::rtaColor, rtaColor_);
}

void MeterEngine::setRtaPeakColor(sonacore::RGBAColor value)
{
    announce();
    rtaPeakColor_ = value;
    store_->save(Key::rtaPeakColor, rtaPeakColor_);
}

void MeterEngine::setShowPeakHold(bool value)
{
    announce();
    showPeakHold_ = value;
    store_->save(Key::showPeakHold, showPeakHold_);
}

void MeterEngine::setRtaTimeWeighting(sonacore::TimeWeighting value)
{
    announce();
    rtaTimeWeighting_ = value;
    rtaTimeWeightingDidChange();
}

void MeterEngine::setSelectedTargetCurveName(std::optional<std::string> value)
{
    announce();
    selectedTargetCurveName_ = std::move(value);
    store_->saveTargetCurveName(selectedTargetCurveName_);
}

void MeterEngine::setTargetCurveReferenceDB(double value)
{
    announce();
    targetCurveReferenceDB_ = value;
    store_->saveDouble(Key::targetCurveReferenceDB, targetCurveReferenceDB_);
}

void MeterEngine::setTargetCurveReferenceDBFS(double value)
{
    announce();
    targetCurveReferenceDBFS_ = value;
    store_->saveDouble(Key::targetCurveReferenceDBFS, targetCurveReferenceDBFS_);
}

void MeterEngine::setMetricMode(MetricMode value)
{
    announce();
    metricMode_ = value;
    store_->save(Key::metricMode, metricMode_);
    metricDidChange(Key::metricMode);
}

void MeterEngine::setSplWeighting(sonacore::Weighting value)
{
    announce();
    splWeighting_ = value;
    store_->save(Key::splWeighting, splWeighting_);
    metricDidChange(Key::splWeighting);
}

void MeterEngine::setSplTimeWeighting(sonacore::TimeWeighting value)
{
    announce();
    splTimeWeighting_ = value;
    store_->save(Key::splTimeWeighting, splTimeWeighting_);
    metricDidChange(Key::splTimeWeighting);
}

void MeterEngine::setPeakWeighting(sonacore::Weighting value)
{
    announce();
    peakWeighting_ = value;
    store_->save(Key::peakWeighting, peakWeighting_);
    metricDidChange(Key::peakWeighting);
}

void MeterEngine::setLeqWeighting(sonacore::Weighting value)
{
    announce();
    leqWeighting_ = value;
    store_->save(Key::leqWeighting, leqWeighting_);
}

void MeterEngine::setLeqIntegrationSeconds(double value)
{
    announce();
    leqIntegrationSeconds_ = value;
    store_->saveDouble(Key::leqIntegrationSeconds, leqIntegrationSeconds_);
}

void MeterEngine::setTrafficLightConfig(sonacore::TrafficLightConfig value)
{
    announce();
    trafficLightConfig_ = std::move(value);
    store_->save(Key::trafficLightConfig, trafficLightConfig_);
}

void MeterEngine::setTrafficLightConfigDBFS(sonacore::TrafficLightConfig value)
{
    announce();
    trafficLightConfigDBFS_ = std::move(value);
    store_->save(Key::trafficLightConfigDBFS, trafficLightConfigDBFS_);
}

void MeterEngine::setCalibration(sonacore::CalibrationProfile value)
{
    announce();
    calibration_ = std::move(value);
    calibrationDidChange();
}

void MeterEngine::setSpectrogramRanges(SpectrogramRanges value)
{
    announce();
    spectrogramRanges_ = value;
    store_->save(Key::spectrogramRanges, spectrogramRanges_);
}

void MeterEngine::setSpectrogramTimeSpanSeconds(double value)
{
    announce();
    spectrogramTimeSpanSeconds_ = value;
    store_->saveDouble(Key::spectrogramTimeSpanSeconds, spectrogramTimeSpanSeconds_);
}

void MeterEngine::setSpectrogramSliceHeightMultiplier(double value)
{
    announce();
    spectrogramSliceHeightMultiplier_ = value;
    store_->saveDouble(Key::spectrogramSliceHeightMultiplier, spectrogramSliceHeightMultiplier_);
}

void MeterEngine::setSpectrogramColorStops(std::vector<SpectrogramColorStop> value)
{
    announce();
    spectrogramColorStops_ = std::move(value);
    store_->save(Key::spectrogramColorStops, spectrogramColorStops_);
}

void MeterEngine::setSpectrogramColorPresets(std::vector<SpectrogramColorPreset> value)
{
    announce();
    spectrogramColorPresets_ = std::move(value);
    store_->save(Key::spectrogramColorPresets, spectrogramColorPresets_);
}

void MeterEngine::setPanelLayout(PanelLayout value)
{
    announce();
    panelLayout_ = value;
    store_->save(Key::panelLayout, panelLayout_);
}

void MeterEngine::setPanelSplitFraction(double value)
{
    // Kept within 0.15...0.85 so neither graph can be dragged out of sight; a value that is
    // not a number is ignored.
    const auto clamped = clampedPanelSplitFraction(value);
    if (!clamped)
        return;
    announce();
    panelSplitFraction_ = *clamped;
    store_->saveDouble(Key::panelSplitFraction, panelSplitFraction_);
}

void MeterEngine::setSplMeterPlacement(ModulePlacement value)
{
    announce();
    splMeterPlacement_ = value;
    placementDidChange(Key::splMeterPlacement);
}

void MeterEngine::setRtaPlacement(ModulePlacement value)
{
    announce();
    rtaPlacement_ = value;
    placementDidChange(Key::rtaPlacement);
}

void MeterEngine::setSpectrogramPlacement(ModulePlacement value)
{
    announce();
    spectrogramPlacement_ = value;
    placementDidChange(Key::spectrogramPlacement);
}

void MeterEngine::setLevelHistoryPlacement(ModulePlacement value)
{
    announce();
    levelHistoryPlacement_ = value;
    placementDidChange(Key::levelHistoryPlacement);
}

void MeterEngine::setGraphOrientation(GraphOrientation value)
{
    announce();
    graphOrientation_ = value;
    store_->save(Key::graphOrientation, graphOrientation_);
}

void MeterEngine::setGraphOrder(GraphOrder value)
{
    announce();
    graphOrder_ = value;
    store_->save(Key::graphOrder, graphOrder_);
}

void MeterEngine::setLevelHistoryPosition(LevelHistoryPosition value)
{
    announce();
    levelHistoryPosition_ = value;
    store_->save(Key::levelHistoryPosition, levelHistoryPosition_);
}

void MeterEngine::setSplReadoutShowsDBFS(bool value)
{
    announce();
    splReadoutShowsDBFS_ = value;
    store_->save(Key::splReadoutShowsDBFS, splReadoutShowsDBFS_);
}

void MeterEngine::setSplReadoutShowsClock(bool value)
{
    announce();
    splReadoutShowsClock_ = value;
    store_->save(Key::splReadoutShowsClock, splReadoutShowsClock_);
}

void MeterEngine::setLevelHistoryZoom(LevelHistoryZoom value)
{
    announce();
    levelHistoryZoom_ = value;
    store_->save(Key::levelHistoryZoom, levelHistoryZoom_);
}

void MeterEngine::setLevelHistoryShowsMomentary(bool value)
{
    announce();
    levelHistoryShowsMomentary_ = value;
    store_->save(Key::levelHistoryShowsMomentary, levelHistoryShowsMomentary_);
}

void MeterEngine::setSplMeterShowsLevelBar(bool value)
{
    announce();
    splMeterShowsLevelBar_ = value;
    store_->save(Key::splMeterShowsLevelBar, splMeterShowsLevelBar_);
}

void MeterEngine::setErrorMessage(std::optional<std::string> value)
{
    announce();
    errorMessage_ = std::move(value);
}

void MeterEngine::setMicrophonePermissionDenied(bool value)
{
    announce();
    microphonePermissionDenied_ = value;
}

void MeterEngine::setChannelSourcesChangedWhileRunning(bool value)
{
    announce();
    channelSourcesChangedWhileRunning_ = value;
}

void MeterEngine::setRingOutEnabled(bool value)
{
    announce();
    ringOutEnabled_ = value;
    ringOutEnabledDidChange();
}

void MeterEngine::setRingOutSensitivity(sonacore::RingOutDetector::Sensitivity value)
{
    announce();
    ringOutSensitivity_ = value;
    store_->save(Key::ringOutSensitivity, ringOutSensitivity_);
}

} // namespace tonvista
