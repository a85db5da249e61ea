#pragma once
// The Quick Layouts commands: each sets where the four modules (SPL meter, RTA, spectrogram,
// level history) are shown. The raw value is the menu text. A preset is a command, never a
// setting: it is not stored and has no JSON form.

#include "engine/settings/EngineEnums.h"

#include "sonacore/Enum.h"

namespace tonvista {

enum class LayoutPreset {
    allInMainWindow,
    splMeterOnly,
    levelHistoryOnly,
    splInSeparateWindow,
    rtaInSeparateWindow,
    spectrogramInSeparateWindow
};

// The four placements a preset sets, in the order they are assigned.
struct ModulePlacements {
    ModulePlacement splMeter = ModulePlacement::mainWindow;
    ModulePlacement rta = ModulePlacement::mainWindow;
    ModulePlacement spectrogram = ModulePlacement::mainWindow;
    ModulePlacement levelHistory = ModulePlacement::mainWindow;

    bool operator==(const ModulePlacements&) const = default;
};

// Every preset keeps at least one module in the main window.
constexpr ModulePlacements placements(LayoutPreset preset)
{
    constexpr auto inMain = ModulePlacement::mainWindow;
    constexpr auto own = ModulePlacement::separateWindow;
    constexpr auto hidden = ModulePlacement::hidden;
    switch (preset) {
    case LayoutPreset::allInMainWindow:
        return {inMain, inMain, inMain, inMain};
    case LayoutPreset::splMeterOnly:
        return {inMain, hidden, hidden, hidden};
    case LayoutPreset::levelHistoryOnly:
        return {hidden, hidden, hidden, inMain};
    case LayoutPreset::splInSeparateWindow:
        return {own, inMain, inMain, inMain};
    case LayoutPreset::rtaInSeparateWindow:
        return {inMain, own, inMain, inMain};
    case LayoutPreset::spectrogramInSeparateWindow:
        return {inMain, inMain, own, inMain};
    }
    return {};
}

} // namespace tonvista

namespace sonacore {

template <>
struct EnumTraits<tonvista::LayoutPreset> {
    using E = tonvista::LayoutPreset;
    static constexpr std::array cases{E::allInMainWindow, E::splMeterOnly, E::levelHistoryOnly, E::splInSeparateWindow,
        E::rtaInSeparateWindow, E::spectrogramInSeparateWindow};
    static constexpr std::array<std::string_view, 6> raw{"All in Main Window", "SPL Meter Only", "Level History Only",
        "SPL Meter in Its Own Window", "RTA in Its Own Window", "Spectrogram in Its Own Window"};
};

} // namespace sonacore
