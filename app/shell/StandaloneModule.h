#pragma once
// The four modules that can have a window of their own: their scene identifiers (also
// their stored form), their window titles (by which the windows are found) and their
// placement settings.

#include "engine/settings/EngineEnums.h"
#include "engine/settings/SettingKey.h"

#include <QSize>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace tonvista {

class EngineSettings;
template <class T>
class Setting;

enum class StandaloneModule { splMeter, rta, spectrogram, levelHistory };

inline constexpr std::array allStandaloneModules{
    StandaloneModule::splMeter, StandaloneModule::rta, StandaloneModule::spectrogram, StandaloneModule::levelHistory};

// "spl-meter", "rta", "spectrogram", "level-history".
QString sceneIdentifier(StandaloneModule module);
// The module of a scene identifier, by exact match; none for any other text.
std::optional<StandaloneModule> standaloneModule(QStringView identifier);
// "Tonvista — SPL Meter" and so on (an em dash between single spaces).
QString windowTitle(StandaloneModule module);
// The window's smallest content size.
QSize minimumWindowSize(StandaloneModule module);

SettingKey placementKey(StandaloneModule module);
Setting<ModulePlacement>& placementSetting(EngineSettings& settings, StandaloneModule module);
const Setting<ModulePlacement>& placementSetting(const EngineSettings& settings, StandaloneModule module);
// The module whose placement setting `key` is, none for any other setting.
std::optional<StandaloneModule> moduleOfPlacementKey(SettingKey key);

} // namespace tonvista
