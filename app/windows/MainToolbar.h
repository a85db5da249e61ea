#pragma once
// The main window's toolbar row: Start/Stop (Space), Pause/Resume (P, while running) with
// the "PAUSED" note, the main input's device label, the extra channels menu, the profiles
// menu, the layout menu and, at the right edge, Reset Peak Hold while the main window's
// RTA channel has peak hold on. Everything it shows is read from the engine whenever the
// engine announces a change. Tab reaches each of its buttons (a click gives none the focus);
// Space presses the focused one, and with the focus anywhere else Space and P reach the
// window's shortcuts.

#include "kit/OpenWindowAction.h"
#include "kit/SymbolIcon.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QMenu;
class QPainter;
class QTimer;

namespace tonvista {

class BorderlessMenuButton;
class FirstFitContainer;
class MeterEngine;

// The device label: "Default Input" for no device or one that is not listed (`listedName`
// none), "System Output", or the listed device's name; with an input channel above 0, " — Right"
// for System Output, else " — Input " and the channel counted from 1.
QString deviceLabel(
    const std::optional<std::string>& deviceUID, int channelIndex, const std::optional<std::string>& listedName);
// The label for the engine's main input.
QString currentDeviceName(const MeterEngine& engine);
// "+1 channel", "+2 channels".
QString extraChannelsLabel(int count);

// The round symbol buttons of the toolbar: a symbol at 22 points, or a small spinning
// indicator while busy.
class ToolbarSymbolButton final : public QAbstractButton {
    Q_OBJECT

public:
    explicit ToolbarSymbolButton(QWidget* parent = nullptr);
    void setLook(Symbol symbol, const QColor& color);
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    Symbol symbol() const { return symbol_; }
    QColor color() const { return color_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintFocusRing(QPainter& p) const;

    Symbol symbol_ = Symbol::playCircleFill;
    QColor color_;
    bool busy_ = false;
    int spinnerStep_ = 0;
    QTimer* spinner_;
};

class MainToolbar final : public QWidget {
    Q_OBJECT

public:
    explicit MainToolbar(MeterEngine& engine, QWidget* parent = nullptr);

    // What the channels menu opens, and what "Channel Settings…" and "Manage Profiles…" do
    // (open the settings window).
    void setOpenWindowAction(OpenWindowAction action) { openWindow_ = std::move(action); }
    void setOpenSettingsAction(std::function<void()> action) { openSettings_ = std::move(action); }

    // Space: stops while running or starting (cancelling a start), else starts.
    void startOrStop();
    // P: pauses or resumes while running; nothing otherwise.
    void pauseOrResume();

    ToolbarSymbolButton* startStopButton() const { return startStop_; }
    ToolbarSymbolButton* pauseButton() const { return pause_; }
    QLabel* pausedLabel() const { return paused_; }
    QLabel* deviceLabelWidget() const { return device_; }
    BorderlessMenuButton* channelsMenuButton() const { return channels_; }
    BorderlessMenuButton* profilesMenuButton() const { return profiles_; }
    BorderlessMenuButton* layoutMenuButton() const { return layout_; }
    FirstFitContainer* resetPeakHoldContainer() const { return resetPeakHold_; }

    // Reads the engine again (after each announced change).
    void refresh();

private:
    void fillChannelsMenu();
    void showActiveProfile();

    void openSettings() const;

    MeterEngine& engine_;
    OpenWindowAction openWindow_;
    std::function<void()> openSettings_;
    ToolbarSymbolButton* startStop_;
    ToolbarSymbolButton* pause_;
    QLabel* paused_;
    QLabel* device_;
    BorderlessMenuButton* channels_;
    QMenu* channelsMenu_;
    BorderlessMenuButton* profiles_;
    QMenu* profilesMenu_;
    BorderlessMenuButton* layout_;
    FirstFitContainer* resetPeakHold_;
};

} // namespace tonvista
