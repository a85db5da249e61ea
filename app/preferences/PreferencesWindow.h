#pragma once
// The settings window: a fixed-size window of tabs over the theme's background, opening on
// its first tab each time (the selected tab is not kept). The tabs edit the engine's settings
// directly, which store themselves; there is no OK or Cancel. One window at a time: the
// application (AppContext::openSettings) opens it or brings the open one forward.

#include "kit/OpenWindowAction.h"

#include <QWidget>

class QTabWidget;

namespace tonvista {

class DisplaySettingsView;
class LeqSettingsView;
class LoudnessSettingsView;
class MeterEngine;
class ProfileStore;
class ProfilesSettingsView;
class TrafficLightSettingsView;

// The tab view's fixed size, points.
inline constexpr int preferencesWidth = 520;
inline constexpr int preferencesHeight = 480;

class PreferencesWindow final : public QWidget {
    Q_OBJECT

public:
    // `openWindow` opens a channel's window (the Audio tab's "Open Channel Window").
    PreferencesWindow(
        MeterEngine& engine, ProfileStore& profiles, OpenWindowAction openWindow, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    DisplaySettingsView* displayView() const { return displayView_; }
    LeqSettingsView* leqView() const { return leqView_; }
    LoudnessSettingsView* loudnessView() const { return loudnessView_; }
    TrafficLightSettingsView* trafficLightView() const { return trafficLightView_; }
    ProfilesSettingsView* profilesView() const { return profilesView_; }

protected:
    // Tab and Backtab go through the shown page's controls in reading order (top to bottom,
    // left to right within a row), whatever order the page made them in, then to the tabs.
    bool focusNextPrevChild(bool next) override;

private:
    QTabWidget* tabs_;
    DisplaySettingsView* displayView_;
    LeqSettingsView* leqView_;
    LoudnessSettingsView* loudnessView_;
    TrafficLightSettingsView* trafficLightView_;
    ProfilesSettingsView* profilesView_;
};

} // namespace tonvista
