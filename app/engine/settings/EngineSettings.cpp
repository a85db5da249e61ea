// The table of stored settings, and what it drives: restore, capture and apply.

#include "engine/settings/EngineSettings.h"

#include "engine/Identifiers.h"
#include "engine/settings/CalibrationRepair.h"
#include "engine/settings/ChannelDisplaySettings.h"
#include "engine/settings/PanelSplit.h"
#include "engine/settings/Persistence.h"
#include "engine/settings/PersistenceCoding.h"
#include "engine/settings/SettingChecks.h"
#include "engine/settings/SettingsSnapshot.h"
#include "engine/settings/SpectrogramColors.h"
#include "engine/settings/StoredCoding.h"
#include "engine/settings/WindowGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tonvista {

using Key = SettingKey;
using Apply = SettingBase::Apply;

Persistence& SettingBase::store() const
{
    return owner_->store();
}

bool SettingBase::hasEntry(const Persistence& store, SettingKey key)
{
    return store.contains(key);
}

void SettingBase::countWrite() const
{
    ++owner_->revision_;
}

void SettingBase::announce() const
{
    emit owner_->changed(key_);
}

namespace {

// ---- Stored forms

// JSON text of the value (Booleans, integers, enumerations, records, lists).
template <class T>
SettingCoding<T> json()
{
    SettingCoding<T> c;
    c.load = [](const Persistence& s, Key k) { return s.load<T>(k); };
    c.save = [](Persistence& s, Key k, const T& v) { s.save(k, v); };
    c.writable = &writable<T>;
    return c;
}

// A number entry.
SettingCoding<double> number()
{
    SettingCoding<double> c;
    c.load = [](const Persistence& s, Key k) { return s.loadDouble(k); };
    c.save = [](Persistence& s, Key k, const double& v) { s.saveDouble(k, v); };
    c.writable = [](const double& v) { return std::isfinite(v); };
    return c;
}

// A string entry; none removes it (and reads back as none). An entry that is no text (nor a
// number) reads as none and counts as unreadable.
SettingCoding<std::optional<std::string>> text()
{
    SettingCoding<std::optional<std::string>> c;
    c.load = [](const Persistence& s, Key k) { return std::optional<std::optional<std::string>>(s.loadString(k)); };
    c.save = [](Persistence& s, Key k, const std::optional<std::string>& v) { s.saveString(k, v); };
    c.unreadableEntries = [](const Persistence& s, Key k, std::vector<Key>& unreadable) {
        if (s.contains(k) && !s.loadString(k))
            unreadable.push_back(k);
    };
    return c;
}

// Upper-case identifier text.
SettingCoding<QUuid> identifier()
{
    SettingCoding<QUuid> c;
    c.load = [](const Persistence& s, Key k) { return s.loadIdentifier(k); };
    c.save = [](Persistence& s, Key k, const QUuid& v) { s.saveIdentifier(k, v); };
    return c;
}

// Identifier text; none is the empty text, not a removed entry. Any other text that is no
// identifier reads as none too, and counts as unreadable.
SettingCoding<std::optional<QUuid>> optionalIdentifier()
{
    SettingCoding<std::optional<QUuid>> c;
    c.load = [](const Persistence& s, Key k) { return std::optional<std::optional<QUuid>>(s.loadIdentifier(k)); };
    c.save = [](Persistence& s, Key k, const std::optional<QUuid>& v) { s.saveIdentifier(k, v); };
    c.unreadableEntries = [](const Persistence& s, Key k, std::vector<Key>& unreadable) {
        const auto text = s.loadString(k);
        if (s.contains(k) && (!text || (!text->empty() && !s.loadIdentifier(k))))
            unreadable.push_back(k);
    };
    return c;
}

// The main input's display record: each field under its own name (the record's list of
// fields), in the stored form of its type: a double as a number entry, the target curve's
// name as text (an empty text is the choice of no curve, nothing stored the default curve),
// anything else as JSON text. A field whose entry is absent, unreadable or not finite keeps its
// default; a write stores the entries of the fields that changed. Snapshots carry the fields
// one by one, each applied when present and storable (a double when finite: the target
// curve's references take any finite level).
template <class T>
bool storableField(const T& value)
{
    if constexpr (std::is_same_v<T, double>)
        return std::isfinite(value);
    else if constexpr (std::is_same_v<T, std::optional<std::string>>)
        return true;
    else
        return writable<T>(value);
}

template <class T>
std::optional<T> loadField(const Persistence& s, Key key)
{
    if constexpr (std::is_same_v<T, double>)
        return s.loadDouble(key);
    else if constexpr (std::is_same_v<T, std::optional<std::string>>)
        return s.loadTargetCurveName();
    else
        return s.load<T>(key);
}

template <class T>
void saveField(Persistence& s, Key key, const T& value)
{
    if constexpr (std::is_same_v<T, double>)
        s.saveDouble(key, value);
    else if constexpr (std::is_same_v<T, std::optional<std::string>>)
        s.saveTargetCurveName(value);
    else
        s.save(key, value);
}

SettingCoding<ChannelDisplaySettings> displayRecord()
{
    using Display = ChannelDisplaySettings;
    SettingCoding<Display> c;
    c.load = [](const Persistence& s, Key) {
        Display display;
        Display::forEachField([&](const char*, Key key, auto member) {
            using T = std::remove_cvref_t<decltype(display.*member)>;
            if (std::optional<T> stored = loadField<T>(s, key); stored && storableField(*stored))
                display.*member = std::move(*stored);
        });
        return std::optional(display);
    };
    c.unreadableEntries = [](const Persistence& s, Key, std::vector<Key>& unreadable) {
        Display::forEachField([&](const char*, Key key, auto member) {
            using T = std::remove_cvref_t<decltype(Display().*member)>;
            const std::optional<T> stored = loadField<T>(s, key);
            if (s.contains(key) && !(stored && storableField(*stored)))
                unreadable.push_back(key);
        });
    };
    c.saveChanges = [](Persistence& s, const Display& old, const Display& now) {
        Display::forEachField([&](const char*, Key key, auto member) {
            if (!(old.*member == now.*member))
                saveField(s, key, now.*member);
        });
    };
    c.writable = &writable<Display>;
    c.captureInto = [](SettingsSnapshot& s, const Display& v) { s.mainDisplay = ChannelDisplayFields::all(v); };
    c.takenFrom = [](const SettingsSnapshot& s, const Display& current) -> std::optional<Display> {
        Display taken = current;
        Display::forEachField([&](const char*, Key, auto member) {
            if (s.mainDisplay.has(member) && storableField(s.mainDisplay.value(member)))
                taken.*member = s.mainDisplay.value(member);
        });
        if (taken == current)
            return std::nullopt;
        return taken;
    };
    return c;
}

// ---- Snapshot fields

template <auto Member, class C>
C withField(C coding)
{
    coding.field = [](SettingsSnapshot& s) { return &(s.*Member); };
    coding.constField = [](const SettingsSnapshot& s) { return &(s.*Member); };
    return coding;
}

template <class C, class Check>
C withCheck(C coding, Check check)
{
    coding.check = check;
    return coding;
}

// ---- Calibration files kept in the settings

// While the store is read at launch: where the calibration checks tell of each microphone
// calibration file they drop ("Main Input: it holds …"). Null otherwise (a profile's apply
// drops such files without a word here: the profile store tells of its own files).
std::vector<QString>* droppedCalibrationFiles = nullptr;

// The profile without a microphone calibration file that no microphone came with (too many
// points, values out of any microphone's range): kept in the settings, such a file would
// slow every later save and wreck the spectrum.
sonacore::CalibrationProfile withoutUnusableFile(sonacore::CalibrationProfile profile, const QString& channel)
{
    if (!profile.micCalFile)
        return profile;
    if (const std::optional<std::string> reason = profile.micCalFile->unusableReason()) {
        if (droppedCalibrationFiles)
            droppedCalibrationFiles->push_back(channel + QStringLiteral(": ") + QString::fromStdString(*reason));
        profile.micCalFile.reset();
    }
    return profile;
}

// ---- Options of describe()

struct ChecksOnSet { };
struct StoresChangesOnly { };

} // namespace

template <class T, class... Options>
void EngineSettings::describe(
    Setting<T>& setting, SettingKey key, T defaultValue, SettingCoding<T> coding, SettingBase::Apply apply, Options...)
{
    setting.key_ = key;
    setting.apply_ = apply;
    setting.owner_ = this;
    setting.value_ = std::move(defaultValue);
    setting.coding_ = coding;
    setting.checksOnSet_ = (std::is_same_v<Options, ChecksOnSet> || ...);
    setting.storesChangesOnly_ = (std::is_same_v<Options, StoresChangesOnly> || ...);
    table_.push_back(&setting);
}

EngineSettings::EngineSettings(Persistence& store, QObject* parent) : QObject(parent), store_(store)
{
    describeTable();
    restoreFromStore();
}

void EngineSettings::describeTable()
{
    using S = SettingsSnapshot;
    using sonacore::CalibrationProfile;
    using Channels = std::vector<ChannelConfig>;
    using Layouts = std::map<QUuid, ChannelWindowLayout>;
    using Stops = std::vector<SpectrogramColorStop>;

    // Checks shared by the restore and the apply (SettingChecks.h).
    auto leqSeconds = [](const double& v) { return acceptedLeqIntegrationSeconds(v); };
    auto timeSpan = [](const double& v) { return acceptedSpectrogramTimeSpanSeconds(v); };
    auto sliceHeight = [](const double& v) { return acceptedSpectrogramSliceHeightMultiplier(v); };
    auto split = [](const double& v) { return clampedPanelSplitFraction(v); };
    auto readout = [](const sonacore::LoudnessMetric& v) { return acceptedLoudnessReadout(v); };
    auto ordered = [](const sonacore::TrafficLightConfig& v) { return orderedTrafficLightConfig(v); };
    auto usableTarget = [](const LoudnessTarget& v) { return acceptedLoudnessTarget(v); };
    auto rightIndex
        = [](const int& v) { return acceptedInputIndex(v, std::nullopt) ? std::optional(v) : std::nullopt; };
    auto repaired = [](const CalibrationProfile& v) {
        return std::optional(sanitizedCalibration(withoutUnusableFile(v, QStringLiteral("Main Input"))));
    };
    auto repairedChannels = [](const Channels& v) {
        Channels channels = v;
        for (ChannelConfig& channel : channels) {
            if (channel.calibration)
                channel.calibration = sanitizedCalibration(
                    withoutUnusableFile(std::move(*channel.calibration), QString::fromStdString(channel.name)));
        }
        return std::optional(std::move(channels));
    };
    auto shownLayouts = [](const Layouts& v) { return std::optional(shownChannelWindowLayouts(v)); };
    auto usableStops
        = [](const Stops& v) { return acceptedSpectrogramColorStops(v) ? std::optional(v) : std::nullopt; };

    // Without a stored pair of ranges, an older single range is migrated (not written back).
    auto ranges = json<SpectrogramRanges>();
    ranges.load = [](const Persistence& s, Key k) {
        if (auto stored = s.load<SpectrogramRanges>(k))
            return stored;
        return std::optional(SpectrogramRanges::migratedFromLegacy(
            s.loadDouble(Key::spectrogramFloorDB), s.loadDouble(Key::spectrogramCeilingDB)));
    };
    ranges.unreadableEntries = [](const Persistence& s, Key k, std::vector<Key>& unreadable) {
        if (s.contains(k) && !s.load<SpectrogramRanges>(k))
            unreadable.push_back(k);
    };

    // clang-format off
    // The table, in the order a snapshot is applied:
    //        setting                 stored name                 default                         stored form, check, snapshot field          apply
    // 1. The audio set-up and calibration.
    describe(selectedDeviceUID,       Key::deviceUID,             std::optional<std::string>(),    text(),                                     Apply::byEngine);
    describe(selectedChannelIndex,    Key::channelIndex,          0,                               json<int>(),                                Apply::byEngine);
    describe(calibration,             Key::calibration,           CalibrationProfile("Default", 94.0), withField<&S::calibration>(withCheck(json<CalibrationProfile>(), +repaired)), Apply::audio);
    describe(mainInputIsDigital,      Key::mainInputIsDigital,    false,                           withField<&S::mainInputIsDigital>(json<bool>()), Apply::audio, StoresChangesOnly{});
    describe(mainInputRightChannelIndex, Key::mainInputRightChannelIndex, 1,                       withField<&S::mainInputRightChannelIndex>(withCheck(json<int>(), +rightIndex)), Apply::byEngine);
    describe(mainInputIsStereo,       Key::mainInputIsStereo,     false,                           withField<&S::mainInputIsStereo>(json<bool>()), Apply::audio);
    describe(mainInputMeasuresLoudness, Key::mainInputMeasuresLoudness, false,                     withField<&S::mainInputMeasuresLoudness>(json<bool>()), Apply::audio, StoresChangesOnly{});
    describe(extraChannels,           Key::extraChannels,         Channels(),                      withField<&S::channels>(withCheck(json<Channels>(), +repairedChannels)), Apply::byEngine);
    // 3. The channel each module shows (identifiers are not checked: readers fall back).
    describe(splMeterChannelID,       Key::splMeterChannelID,     UUID::main,                      withField<&S::splMeterChannelID>(identifier()), Apply::plain);
    describe(rtaChannelID,            Key::rtaChannelID,          UUID::main,                      withField<&S::rtaChannelID>(identifier()), Apply::plain);
    describe(spectrogramChannelID,    Key::spectrogramChannelID,  UUID::main,                      withField<&S::spectrogramChannelID>(identifier()), Apply::plain);
    describe(rtaOverlayChannelIDs,    Key::rtaOverlayChannelIDs,  std::vector<QUuid>(),            withField<&S::rtaOverlayChannelIDs>(json<std::vector<QUuid>>()), Apply::plain);
    describe(levelHistoryChannelID,   Key::levelHistoryChannelID, std::optional<QUuid>(),          optionalIdentifier(),                       Apply::byEngine);
    describe(levelHistoryOverlayChannelIDs, Key::levelHistoryOverlayChannelIDs, std::vector<QUuid>(), withField<&S::levelHistoryOverlayChannelIDs>(json<std::vector<QUuid>>()), Apply::plain);
    // 4. Channel windows: a layout that shows no module is no layout.
    describe(channelWindowLayouts,    Key::channelWindowLayouts,  Layouts(),                       withField<&S::channelWindowLayouts>(withCheck(json<Layouts>(), +shownLayouts)), Apply::plain);
    // 5. The main input's display.
    describe(mainDisplay,             Key::mainInputDisplay,      ChannelDisplaySettings(),        displayRecord(),                            Apply::plain);
    describe(rtaColor,                Key::rtaColor,              sonacore::RGBAColor{0.35, 0.95, 0.55, 1.0}, withField<&S::rtaColor>(json<sonacore::RGBAColor>()), Apply::plain);
    describe(rtaTimeWeighting,        Key::rtaTimeWeighting,      sonacore::TimeWeighting::none,   withField<&S::rtaTimeWeighting>(json<sonacore::TimeWeighting>()), Apply::plain);
    // 6. Leq: both values in one reconfiguration.
    describe(leqWeighting,            Key::leqWeighting,          sonacore::Weighting::a,          withField<&S::leqWeighting>(json<sonacore::Weighting>()), Apply::byEngine);
    describe(leqIntegrationSeconds,   Key::leqIntegrationSeconds, 60.0,                            withField<&S::leqIntegrationSeconds>(withCheck(number(), +leqSeconds)), Apply::byEngine);
    // 7. Traffic lights and loudness.
    describe(trafficLightConfig,      Key::trafficLightConfig,    sonacore::TrafficLightConfig::defaultConfig(), withField<&S::trafficLightConfig>(withCheck(json<sonacore::TrafficLightConfig>(), +ordered)), Apply::plain);
    describe(trafficLightConfigDBFS,  Key::trafficLightConfigDBFS, sonacore::TrafficLightConfig::defaultDBFS(), withField<&S::trafficLightConfigDBFS>(withCheck(json<sonacore::TrafficLightConfig>(), +ordered)), Apply::plain);
    describe(loudnessReadout,         Key::loudnessReadout,       sonacore::LoudnessMetric::shortTerm, withField<&S::loudnessReadout>(withCheck(json<sonacore::LoudnessMetric>(), +readout)), Apply::plain);
    describe(loudnessTarget,          Key::loudnessTarget,        LoudnessTarget::presets().front(), withField<&S::loudnessTarget>(withCheck(json<LoudnessTarget>(), +usableTarget)), Apply::plain);
    describe(loudnessColors,          Key::loudnessColors,        LoudnessColors::defaultColors(), withField<&S::loudnessColors>(json<LoudnessColors>()), Apply::plain);
    // 8. Spectrogram (files from before the two ranges carry a single floor and ceiling).
    describe(spectrogramRanges,       Key::spectrogramRanges,     SpectrogramRanges(),             withField<&S::spectrogramRanges>(ranges),   Apply::byEngine);
    describe(spectrogramTimeSpanSeconds, Key::spectrogramTimeSpanSeconds, 2.0,                     withField<&S::spectrogramTimeSpanSeconds>(withCheck(number(), +timeSpan)), Apply::plain);
    describe(spectrogramSliceHeightMultiplier, Key::spectrogramSliceHeightMultiplier, 1.0,        withField<&S::spectrogramSliceHeightMultiplier>(withCheck(number(), +sliceHeight)), Apply::plain);
    describe(spectrogramColorStops,   Key::spectrogramColorStops, defaultColorStops(),             withField<&S::spectrogramColorStops>(withCheck(json<Stops>(), +usableStops)), Apply::plain);
    describe(spectrogramColorPresets, Key::spectrogramColorPresets, std::vector<SpectrogramColorPreset>(), withField<&S::spectrogramColorPresets>(json<std::vector<SpectrogramColorPreset>>()), Apply::plain);
    // 9. Graph area and ring-out.
    describe(panelLayout,             Key::panelLayout,           PanelLayout::both,               withField<&S::panelLayout>(json<PanelLayout>()), Apply::plain);
    describe(panelSplitFraction,      Key::panelSplitFraction,    0.5,                             withField<&S::panelSplitFraction>(withCheck(number(), +split)), Apply::plain, ChecksOnSet{});
    describe(ringOutEnabled,          Key::ringOutEnabled,        true,                            withField<&S::ringOutEnabled>(json<bool>()), Apply::plain);
    // 10. Placements, as one layout change.
    describe(splMeterPlacement,       Key::splMeterPlacement,     ModulePlacement::mainWindow,     withField<&S::splMeterPlacement>(json<ModulePlacement>()), Apply::byEngine);
    describe(rtaPlacement,            Key::rtaPlacement,          ModulePlacement::mainWindow,     withField<&S::rtaPlacement>(json<ModulePlacement>()), Apply::byEngine);
    describe(spectrogramPlacement,    Key::spectrogramPlacement,  ModulePlacement::mainWindow,     withField<&S::spectrogramPlacement>(json<ModulePlacement>()), Apply::byEngine);
    describe(levelHistoryPlacement,   Key::levelHistoryPlacement, ModulePlacement::mainWindow,     withField<&S::levelHistoryPlacement>(json<ModulePlacement>()), Apply::byEngine);
    // 11. Module arrangement and readout options.
    describe(graphOrientation,        Key::graphOrientation,      GraphOrientation::stacked,       withField<&S::graphOrientation>(json<GraphOrientation>()), Apply::plain);
    describe(graphOrder,              Key::graphOrder,            GraphOrder::rtaFirst,            withField<&S::graphOrder>(json<GraphOrder>()), Apply::plain);
    describe(levelHistoryPosition,    Key::levelHistoryPosition,  LevelHistoryPosition::aboveGraphs, withField<&S::levelHistoryPosition>(json<LevelHistoryPosition>()), Apply::plain);
    describe(splReadoutShowsClock,    Key::splReadoutShowsClock,  false,                           withField<&S::splReadoutShowsClock>(json<bool>()), Apply::plain);
    describe(splMeterShowsLevelBar,   Key::splMeterShowsLevelBar, true,                            withField<&S::splMeterShowsLevelBar>(json<bool>()), Apply::plain);
    describe(levelHistoryZoom,        Key::levelHistoryZoom,      LevelHistoryZoom::session,       withField<&S::levelHistoryZoom>(json<LevelHistoryZoom>()), Apply::plain);
    describe(levelHistoryShowsMomentary, Key::levelHistoryShowsMomentary, false,                   withField<&S::levelHistoryShowsMomentary>(json<bool>()), Apply::plain);

    // clang-format on
}

void EngineSettings::restoreFromStore()
{
    // The restore: each stored value that reads as its type and passes its check. The
    // entries that cannot be read count as damage of the file (kept aside by the store); so do
    // those of the profile store's two settings, which it reads later, and the windows' places.
    std::vector<Key> unreadable;
    std::vector<Key> adjusted;
    std::vector<QString> droppedFiles;
    {
        struct Collecting { // also when a restore throws
            explicit Collecting(std::vector<QString>& files) { droppedCalibrationFiles = &files; }
            ~Collecting() { droppedCalibrationFiles = nullptr; }
        } collecting(droppedFiles);
        for (SettingBase* setting : table_)
            setting->restore(store_, unreadable, adjusted);
    }
    if (store_.contains(Key::activeProfileName) && !store_.loadString(Key::activeProfileName))
        unreadable.push_back(Key::activeProfileName);
    if (store_.contains(Key::profilesIncludeAudioAndCalibration)
        && !store_.load<bool>(Key::profilesIncludeAudioAndCalibration))
        unreadable.push_back(Key::profilesIncludeAudioAndCalibration);
    if (WindowGeometryStore::isUnreadable(store_))
        unreadable.push_back(Key::windowGeometries);
    store_.keepAsideUnreadable(unreadable);
    // Values brought into range (or refused) are written as they now are, once, after the file
    // as it was found is kept aside: the notice tells of them this once, and a file that no
    // microphone came with leaves the settings file.
    for (SettingBase* setting : table_) {
        if (std::find(adjusted.begin(), adjusted.end(), setting->key()) != adjusted.end())
            setting->storeCurrent();
    }
    store_.noteAdjusted(adjusted, droppedFiles);
}

EngineSettings::~EngineSettings() = default;

// An index below 0 gives the initial value; so does one at or above the input count of a
// device that is present. The index of a device that is absent stays as stored: the device may
// be plugged in again. Nothing is announced or written.
void EngineSettings::repairInputIndices(
    const std::function<std::optional<int>(const std::optional<std::string>&)>& presentChannelCount)
{
    const auto mainCount = presentChannelCount(selectedDeviceUID());
    if (!acceptedInputIndex(selectedChannelIndex(), mainCount))
        *selectedChannelIndex.value_ = 0;
    if (!acceptedInputIndex(mainInputRightChannelIndex(), mainCount))
        *mainInputRightChannelIndex.value_ = 1;
    for (ChannelConfig& channel : *extraChannels.value_) {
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

void EngineSettings::capture(SettingsSnapshot& snapshot) const
{
    for (const SettingBase* setting : table_)
        setting->capture(snapshot);
}

void EngineSettings::apply(
    const SettingsSnapshot& snapshot, bool includeAudioAndCalibration, const std::function<void(SettingKey)>& applyOwn)
{
    for (SettingBase* setting : table_) {
        switch (setting->apply()) {
        case Apply::plain:
            setting->applyFrom(snapshot);
            break;
        case Apply::audio:
            if (includeAudioAndCalibration)
                setting->applyFrom(snapshot);
            break;
        case Apply::byEngine:
            applyOwn(setting->key());
            break;
        }
    }
}

} // namespace tonvista
