#pragma once
// The four module kinds (SPL meter, real-time analyzer, spectrogram, level history) in one
// table: what the windows need to know of each module is read here, not named module by
// module in every window. Each kind has
//   - its identifier, the scene identifier of its module window (also its stored form);
//   - its title ("SPL Meter"), shown in the layout menus and, after "Tonvista — ", as the
//     title of its module window (by which the windows are found);
//   - the smallest and the first size of its module window;
//   - its placement setting (main window, own window, hidden) and its flag in a channel
//     window's layout;
//   - the graph area's layout its maximize toggle selects, none for a module without one;
//   - the factory of its panel: for a fixed channel (a channel window) or following the
//     module's own channel choice, with the graph area's layout binding when the panel may
//     offer its maximize toggle (ignored by a module without one).

#include "engine/settings/EngineEnums.h"
#include "engine/settings/SettingKey.h"
#include "kit/ValueBinding.h"

#include <QSize>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <array>
#include <optional>

class QWidget;

namespace tonvista {

class EngineSettings;
class MeterEngine;
class ModulePanel;
struct ChannelWindowLayout;
template <class T>
class Setting;

enum class StandaloneModule { splMeter, rta, spectrogram, levelHistory };

inline constexpr std::array allStandaloneModules{
    StandaloneModule::splMeter, StandaloneModule::rta, StandaloneModule::spectrogram, StandaloneModule::levelHistory};

using ModulePanelFactory = ModulePanel* (*)(MeterEngine& engine, std::optional<QUuid> fixedChannel,
    std::optional<ValueBinding<PanelLayout>> maximizeLayout, QWidget* parent);

struct ModuleKind {
    StandaloneModule module;
    QStringView identifier;
    QStringView title;
    QSize minimumWindowSize;
    QSize windowSize;
    SettingKey placementKey;
    Setting<ModulePlacement> EngineSettings::*placement;
    bool ChannelWindowLayout::*channelWindowFlag;
    std::optional<PanelLayout> maximizedLayout;
    ModulePanelFactory makePanel;
};

// The four kinds, in the order of StandaloneModule.
const std::array<ModuleKind, 4>& moduleKinds();
const ModuleKind& moduleKind(StandaloneModule module);

// "spl-meter", "rta", "spectrogram", "level-history".
QString sceneIdentifier(StandaloneModule module);
// The module of a scene identifier, by exact match; none for any other text.
std::optional<StandaloneModule> standaloneModule(QStringView identifier);
// "Tonvista — SPL Meter" and so on (an em dash between single spaces).
QString windowTitle(StandaloneModule module);

Setting<ModulePlacement>& placementSetting(EngineSettings& settings, StandaloneModule module);
const Setting<ModulePlacement>& placementSetting(const EngineSettings& settings, StandaloneModule module);
// The module whose placement setting `key` is, none for any other setting.
std::optional<StandaloneModule> moduleOfPlacementKey(SettingKey key);

} // namespace tonvista
