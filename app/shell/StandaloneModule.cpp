/*
 * Maps each standalone module to its fixed properties through one switch per property, and maps
 * identifiers and setting keys back by searching allStandaloneModules with the forward functions.
 * A new module therefore needs an entry in that array and a case in each switch. The switches have
 * no default, which lets a compiler warn about a missing case; the return after each one serves
 * values outside the enumeration.
 */
#include "shell/StandaloneModule.h"

#include "engine/settings/EngineSettings.h"

#include <QSize>

namespace tonvista {

QString sceneIdentifier(StandaloneModule module)
{
    switch (module) {
    case StandaloneModule::splMeter:
        return QStringLiteral("spl-meter");
    case StandaloneModule::rta:
        return QStringLiteral("rta");
    case StandaloneModule::spectrogram:
        return QStringLiteral("spectrogram");
    case StandaloneModule::levelHistory:
        return QStringLiteral("level-history");
    }
    return {};
}

std::optional<StandaloneModule> standaloneModule(QStringView identifier)
{
    // Comparing against sceneIdentifier keeps the spelling in one place: "rta" fails on the first
    // module and matches the second, while "RTA" matches none.
    for (StandaloneModule m : allStandaloneModules)
        if (identifier == sceneIdentifier(m))
            return m;
    return std::nullopt;
}

QString windowTitle(StandaloneModule module)
{
    const QString prefix = QStringLiteral("Tonvista \u2014 ");
    switch (module) {
    case StandaloneModule::splMeter:
        return prefix + QStringLiteral("SPL Meter");
    case StandaloneModule::rta:
        return prefix + QStringLiteral("Real-Time Analyzer");
    case StandaloneModule::spectrogram:
        return prefix + QStringLiteral("Spectrogram");
    case StandaloneModule::levelHistory:
        return prefix + QStringLiteral("Level History");
    }
    return {};
}

QSize minimumWindowSize(StandaloneModule module)
{
    switch (module) {
    case StandaloneModule::splMeter:
        return {320, 200};
    case StandaloneModule::rta:
    case StandaloneModule::spectrogram:
        return {480, 260};
    case StandaloneModule::levelHistory:
        return {480, 200};
    }
    // A default QSize is invalid (-1 by -1), not an empty size of 0 by 0.
    return {};
}

// This switch and the one in placementSetting must pair each module with the same setting, down to
// the shared fallback.
SettingKey placementKey(StandaloneModule module)
{
    switch (module) {
    case StandaloneModule::splMeter:
        return SettingKey::splMeterPlacement;
    case StandaloneModule::rta:
        return SettingKey::rtaPlacement;
    case StandaloneModule::spectrogram:
        return SettingKey::spectrogramPlacement;
    case StandaloneModule::levelHistory:
        return SettingKey::levelHistoryPlacement;
    }
    return SettingKey::splMeterPlacement;
}

Setting<ModulePlacement>& placementSetting(EngineSettings& settings, StandaloneModule module)
{
    switch (module) {
    case StandaloneModule::splMeter:
        return settings.splMeterPlacement;
    case StandaloneModule::rta:
        return settings.rtaPlacement;
    case StandaloneModule::spectrogram:
        return settings.spectrogramPlacement;
    case StandaloneModule::levelHistory:
        return settings.levelHistoryPlacement;
    }
    return settings.splMeterPlacement;
}

const Setting<ModulePlacement>& placementSetting(const EngineSettings& settings, StandaloneModule module)
{
    // The cast selects the non-const overload; without it this function would call itself without
    // end. That overload only picks a member, and the result is const again for the caller.
    return placementSetting(const_cast<EngineSettings&>(settings), module);
}

std::optional<StandaloneModule> moduleOfPlacementKey(SettingKey key)
{
    // The first match wins, so each module needs a key of its own.
    for (StandaloneModule m : allStandaloneModules)
        if (placementKey(m) == key)
            return m;
    return std::nullopt;
}

} // namespace tonvista
