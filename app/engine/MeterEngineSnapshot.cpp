// Settings capture and apply: the engine's side of settings profiles. Capture reads every
// setting into a SettingsSnapshot; apply writes a snapshot's present fields back through the
// setters, so that each one is stored and takes effect exactly as a user's change would.
//
// Values a snapshot may carry that are skipped on apply (the setting keeps its value):
//   an audioInput channel index or a mainInputRightChannelIndex below 0, or not below the
//   input count of a device that is connected (the device itself is applied; the indices of a
//   device that is not connected are taken as stored, for when it is plugged in again); a
//   loudnessTarget whose tolerance is not above 0; a targetCurveReferenceDB or
//   targetCurveReferenceDBFS that is not finite (the main input's other display fields are
//   applied all the same); a spectrogramTimeSpanSeconds or
//   spectrogramSliceHeightMultiplier that is not finite or not above 0; fewer than 2 colour
//   stops; a loudnessReadout other than momentary, short-term or integrated; a
//   panelSplitFraction that is not finite; any record or list holding a number that is not
//   finite (it could not be stored). A Leq integration time that is not finite or not above 0
//   is replaced by the current one. Calibrations are repaired, not refused; channel-window
//   layouts that show no module are dropped. The range checks are those of SettingChecks.h,
//   which the restore at launch applies to the settings store as well (traffic-light bands
//   are put highest threshold first by both).
//
// Running measurements are left alone where nothing changes: the main input's display (its
// metric and weightings among it), the loudness headline and the Leq are assigned only when
// the snapshot's value differs, since each assignment restarts minimum, maximum and clip
// indication, or the Leq's accumulation.

#include "engine/MeterEngine.h"
#include "engine/settings/PanelSplit.h"
#include "engine/settings/Persistence.h"
#include "engine/settings/SettingChecks.h"
#include "engine/settings/SettingsSnapshot.h"
#include "engine/settings/StoredCoding.h"

#include <algorithm>
#include <map>
#include <set>

namespace tonvista {

using Key = Persistence::Key;

namespace {

// A present field through its check; none when absent or refused.
template <class T, class Check>
auto checked(const std::optional<T>& field, Check check) -> decltype(check(*field))
{
    if (!field)
        return std::nullopt;
    return check(*field);
}

// Leaves a field out when it holds the current value.
template <class T>
void dropIfUnchanged(std::optional<T>& field, const T& current)
{
    if (field && *field == current)
        field.reset();
}

// The profile's channel identifiers that were matched to other channels, replaced by those
// channels' identifiers wherever a setting names a channel. A matched channel's window layout
// replaces one stored under the identifier it is given.
void renameChannels(SettingsSnapshot& s, const std::map<QUuid, QUuid>& matches)
{
    auto renamed = [&matches](const QUuid& id) {
        const auto it = matches.find(id);
        return it == matches.end() ? id : it->second;
    };
    for (std::optional<QUuid>* choice : {&s.splMeterChannelID, &s.rtaChannelID, &s.spectrogramChannelID}) {
        if (*choice)
            **choice = renamed(**choice);
    }
    for (std::optional<std::vector<QUuid>>* list : {&s.rtaOverlayChannelIDs, &s.levelHistoryOverlayChannelIDs}) {
        if (*list)
            std::transform((*list)->begin(), (*list)->end(), (*list)->begin(), renamed);
    }
    if (s.levelHistoryChannelID && s.levelHistoryChannelID->id)
        s.levelHistoryChannelID->id = renamed(*s.levelHistoryChannelID->id);
    if (s.channelWindowLayouts) {
        std::map<QUuid, ChannelWindowLayout> layouts;
        for (const auto& [id, layout] : *s.channelWindowLayouts) {
            if (!matches.contains(id))
                layouts.emplace(id, layout);
        }
        for (const auto& [id, layout] : *s.channelWindowLayouts) {
            if (matches.contains(id))
                layouts.insert_or_assign(renamed(id), layout);
        }
        s.channelWindowLayouts = std::move(layouts);
    }
}

} // namespace

std::optional<SettingsSnapshot> MeterEngine::captureSettings(std::string* failure)
{
    const EngineSettings& e = *settings_;
    SettingsSnapshot s;
    // Every setting with a field of its own (the calibration as held, without repair; the
    // legacy spectrogram floor and ceiling stay absent: the ranges replace them), then those
    // a snapshot carries in another form.
    e.capture(s);
    s.audioInput = SettingsSnapshot::AudioInput{e.selectedDeviceUID(), e.selectedChannelIndex()};
    s.levelHistoryChannelID = SettingsSnapshot::ChannelChoice{e.levelHistoryChannelID()};

    // JSON has no NaN or infinity (it would be written as null and the setting lost): a
    // snapshot that cannot be written in full is refused rather than saved incomplete.
    try {
        (void)s.toJson();
    } catch (const sonacore::EncodeError& error) {
        if (failure)
            *failure = error.what();
        return std::nullopt;
    }
    return s;
}

// A snapshot on its way through the settings table, and what it leaves to the engine.
struct MeterEngine::SnapshotApplication {
    SettingsSnapshot s;
    bool includeAudioAndCalibration = false;
    // The profile's channels' looks lent to the existing channels (without the audio set-up).
    std::optional<std::vector<ChannelConfig>> restyledChannels;
};

void MeterEngine::applySettings(const SettingsSnapshot& snapshot, bool includeAudioAndCalibration)
{
    EngineSettings& e = *settings_;
    SnapshotApplication application{snapshot, includeAudioAndCalibration, std::nullopt};
    SettingsSnapshot& s = application.s;
    dropIfUnchanged(s.loudnessReadout, e.loudnessReadout());
    // Without the audio set-up the profile's channels lend their looks to the channels they
    // match, and every setting that names one of them names its match instead.
    if (!includeAudioAndCalibration && s.channels) {
        std::map<QUuid, QUuid> matches;
        application.restyledChannels = channelsWithDisplaySettings(*s.channels, matches);
        renameChannels(s, matches);
    }
    // The settings table applies the plain fields in its order; these are the engine's own.
    e.apply(s, includeAudioAndCalibration, [&](SettingKey key) { applyEngineSetting(key, application); });

    // A running channel's source changed (now or earlier, without a restart yet): reopen
    // capture so that it reads what was applied. A start still in flight is left to finish.
    if (status_->channelSourcesChangedWhileRunning() && measurement_->isRunning()) {
        measurement_->restart(); // reopened with the applied sources; the session goes on
    }
}

// The settings of a snapshot that the engine applies itself, each when the table reaches it.
void MeterEngine::applyEngineSetting(SettingKey key, SnapshotApplication& application)
{
    EngineSettings& e = *settings_;
    const SettingsSnapshot& s = application.s;
    const bool includeAudioAndCalibration = application.includeAudioAndCalibration;
    std::optional<std::vector<ChannelConfig>>& restyledChannels = application.restyledChannels;
    switch (key) {
    case Key::deviceUID:
        // The audio set-up, only when asked for.
        if (includeAudioAndCalibration && s.audioInput) {
            e.selectedDeviceUID.set(s.audioInput->deviceUID); // none: the default input
            // Checked against the device just selected; an index it does not have stays out.
            const int index = s.audioInput->channelIndex;
            if (acceptedInputIndex(index, gains_->presentChannelCount(e.selectedDeviceUID())))
                e.selectedChannelIndex.set(index);
        }
        break;
    case Key::mainInputRightChannelIndex:
        // Checked like the left input; when the device is not connected, as stored.
        if (includeAudioAndCalibration && s.mainInputRightChannelIndex
            && acceptedInputIndex(*s.mainInputRightChannelIndex, gains_->presentChannelCount(e.selectedDeviceUID())))
            e.mainInputRightChannelIndex.set(*s.mainInputRightChannelIndex);
        break;
    case Key::extraChannels:
        if (!s.channels)
            break;
        if (includeAudioAndCalibration)
            e.extraChannels.applyFrom(s); // calibrations repaired
        else
            e.extraChannels.set(std::move(*restyledChannels)); // the looks only
        break;
    case Key::levelHistoryChannelID:
        if (s.levelHistoryChannelID)
            e.levelHistoryChannelID.set(s.levelHistoryChannelID->id); // none: follow the SPL meter
        break;
    case Key::leqWeighting:
        // One reconfiguration for both values, whichever of them the snapshot holds.
        if (s.leqWeighting || s.leqIntegrationSeconds) {
            const auto weighting = s.leqWeighting.value_or(e.leqWeighting());
            const auto seconds
                = checked(s.leqIntegrationSeconds, acceptedLeqIntegrationSeconds).value_or(e.leqIntegrationSeconds());
            if (weighting != e.leqWeighting() || seconds != e.leqIntegrationSeconds())
                configureLeq(weighting, seconds); // restarts every running Leq
        }
        break;
    case Key::spectrogramRanges:
        // Files from before the two ranges carry a single floor and ceiling.
        if (s.spectrogramRanges)
            e.spectrogramRanges.applyFrom(s);
        else if (s.spectrogramFloorDB)
            e.spectrogramRanges.set(
                SpectrogramRanges::migratedFromLegacy(s.spectrogramFloorDB, s.spectrogramCeilingDB));
        break;
    case Key::splMeterPlacement:
        // The four placements as one layout change: the guard stands aside meanwhile, then
        // puts the SPL meter back in an empty main window; all four are stored either way.
        isApplyingLayoutPreset_ = true;
        for (Setting<ModulePlacement>* placement :
            {&e.splMeterPlacement, &e.rtaPlacement, &e.spectrogramPlacement, &e.levelHistoryPlacement})
            placement->applyFrom(s);
        isApplyingLayoutPreset_ = false;
        if (!anyModuleInMainWindow())
            e.splMeterPlacement.set(ModulePlacement::mainWindow);
        storePlacements();
        break;
    default:
        break; // applied with the setting before it (channel index, Leq time, placements)
    }
}

// Matches each snapshot channel to an existing one, by identifier first, else by name, each
// existing channel at most once, and carries over what it looks like; what it reads and how
// it is calibrated stay. No channel is added, removed or moved. `matches` receives each
// matched snapshot channel's identifier with that of the channel it matched.
std::vector<ChannelConfig> MeterEngine::channelsWithDisplaySettings(
    const std::vector<ChannelConfig>& sources, std::map<QUuid, QUuid>& matches) const
{
    auto targets = settings_->extraChannels();
    std::set<QUuid> matched;
    for (const ChannelConfig& source : sources) {
        auto unmatched = [&matched](const ChannelConfig& target) { return !matched.contains(target.id); };
        auto found = std::find_if(targets.begin(), targets.end(),
            [&](const ChannelConfig& target) { return target.id == source.id && unmatched(target); });
        if (found == targets.end()) {
            found = std::find_if(targets.begin(), targets.end(),
                [&](const ChannelConfig& target) { return target.name == source.name && unmatched(target); });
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
        matches.emplace(source.id, found->id); // a repeated identifier keeps its first match
        *found = std::move(merged);
    }
    return targets;
}

} // namespace tonvista
