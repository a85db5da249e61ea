#pragma once
// The settings window: a fixed-size window of tabs over the theme's background, opening on
// its first tab each time (the selected tab is not kept). The tabs edit the engine's settings
// directly, which store themselves; there is no OK or Cancel. One window at a time.

#include <QWidget>

class QTabWidget;

namespace tonvista {

class MeterEngine;
class ProfileStore;
class ProfilesSettingsView;

// The tab view's fixed size, points.
inline constexpr int preferencesWidth = 520;
inline constexpr int preferencesHeight = 480;

class PreferencesWindow final : public QWidget {
    Q_OBJECT

public:
    PreferencesWindow(MeterEngine& engine, ProfileStore& profiles, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    ProfilesSettingsView* profilesView() const { return profilesView_; }

private:
    QTabWidget* tabs_;
    ProfilesSettingsView* profilesView_;
};

// Opens the settings window (or brings the open one forward, on its first tab when it was
// closed before) with the application's profile store.
PreferencesWindow* showPreferencesWindow(MeterEngine& engine);

} // namespace tonvista
