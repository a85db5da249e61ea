/*
 * Holds the table that ties each module to its window sizes, settings and panel factory, and
 * answers lookups from it. Going from a module to its row is a plain index by enum value, while
 * going from an identifier or a setting key searches the rows. Settings are reached through member
 * pointers, so the table itself holds no engine state and serves any EngineSettings passed in. The
 * factories give the differing panel constructors one common signature.
 */
#include "windows/ModuleKinds.h"

#include "engine/MeterEngine.h"
#include "engine/settings/ChannelWindowLayout.h"
#include "engine/settings/EngineSettings.h"
#include "modules/levelhistory/LevelHistoryExport.h"
#include "modules/levelhistory/LevelHistoryPanelView.h"
#include "modules/rta/RTAPanelView.h"
#include "modules/spectrogram/SpectrogramPanelView.h"
#include "modules/splmeter/SPLMeterPanelView.h"

namespace tonvista {

namespace {

// The layout binding stays unnamed and is dropped, as this module's row has no maximized layout.
ModulePanel* makeSplMeterPanel(
    MeterEngine& engine, std::optional<QUuid> fixedChannel, std::optional<ValueBinding<PanelLayout>>, QWidget* parent)
{
    return new SPLMeterPanelView(engine, fixedChannel, parent);
}

ModulePanel* makeRtaPanel(MeterEngine& engine, std::optional<QUuid> fixedChannel,
    std::optional<ValueBinding<PanelLayout>> maximizeLayout, QWidget* parent)
{
    return new RTAPanelView(engine, fixedChannel, std::move(maximizeLayout), parent);
}

// This panel's constructor takes the binding before the fixed channel, the reverse of the RTA
// panel's order.
ModulePanel* makeSpectrogramPanel(MeterEngine& engine, std::optional<QUuid> fixedChannel,
    std::optional<ValueBinding<PanelLayout>> maximizeLayout, QWidget* parent)
{
    return new SpectrogramPanelView(engine, std::move(maximizeLayout), fixedChannel, parent);
}

ModulePanel* makeLevelHistoryPanel(
    MeterEngine& engine, std::optional<QUuid> fixedChannel, std::optional<ValueBinding<PanelLayout>>, QWidget* parent)
{
    auto* panel = new LevelHistoryPanelView(engine, fixedChannel, parent);
    // The window is asked for when the export runs, not here, so it is the one that holds the
    // panel at that moment, even if the panel has been given another parent since.
    panel->setExportAction([&engine, panel] { exportLevelHistory(engine, panel->window()); });
    return panel;
}

// Rows must stay in the order of StandaloneModule, because moduleKind() uses the enum value as the
// index: spectrogram has the value 2 and must be the third row. A swapped row would compile and
// give one module the settings and panel of another.
const std::array<ModuleKind, 4> kinds{{
    {StandaloneModule::splMeter, u"spl-meter", u"SPL Meter", {320, 200}, {480, 300}, SettingKey::splMeterPlacement,
        &EngineSettings::splMeterPlacement, &ChannelWindowLayout::showsSPLMeter, std::nullopt, &makeSplMeterPanel},
    {StandaloneModule::rta, u"rta", u"Real-Time Analyzer", {480, 260}, {720, 420}, SettingKey::rtaPlacement,
        &EngineSettings::rtaPlacement, &ChannelWindowLayout::showsRTA, PanelLayout::rtaOnly, &makeRtaPanel},
    {StandaloneModule::spectrogram, u"spectrogram", u"Spectrogram", {480, 260}, {720, 420},
        SettingKey::spectrogramPlacement, &EngineSettings::spectrogramPlacement, &ChannelWindowLayout::showsSpectrogram,
        PanelLayout::spectrogramOnly, &makeSpectrogramPanel},
    {StandaloneModule::levelHistory, u"level-history", u"Level History", {480, 200}, {720, 420},
        SettingKey::levelHistoryPlacement, &EngineSettings::levelHistoryPlacement,
        &ChannelWindowLayout::showsLevelHistory, std::nullopt, &makeLevelHistoryPanel},
}};

} // namespace

const std::array<ModuleKind, 4>& moduleKinds()
{
    return kinds;
}

// No range check: the value must be one of the four enumerators.
const ModuleKind& moduleKind(StandaloneModule module)
{
    return kinds[static_cast<std::size_t>(module)];
}

QString sceneIdentifier(StandaloneModule module)
{
    return moduleKind(module).identifier.toString();
}

// The comparison respects case, so "rta" finds its module and "RTA" gives none.
std::optional<StandaloneModule> standaloneModule(QStringView identifier)
{
    for (const ModuleKind& kind : kinds)
        if (identifier == kind.identifier)
            return kind.module;
    return std::nullopt;
}

QString windowTitle(StandaloneModule module)
{
    return QStringLiteral("Tonvista \u2014 ") + moduleKind(module).title.toString();
}

// Applies the row's member pointer to the given settings, so the result is a reference into
// `settings` and lives as long as it does.
Setting<ModulePlacement>& placementSetting(EngineSettings& settings, StandaloneModule module)
{
    return settings.*moduleKind(module).placement;
}

const Setting<ModulePlacement>& placementSetting(const EngineSettings& settings, StandaloneModule module)
{
    return settings.*moduleKind(module).placement;
}

// The reverse of the row's placementKey; a caller can pass any setting key and treat an empty
// result as "not a placement".
std::optional<StandaloneModule> moduleOfPlacementKey(SettingKey key)
{
    for (const ModuleKind& kind : kinds)
        if (kind.placementKey == key)
            return kind.module;
    return std::nullopt;
}

} // namespace tonvista
