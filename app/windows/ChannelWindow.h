#pragma once
// A channel's own window: a header naming the channel and its input, with the window's
// Layout menu and, when the channel cannot show anything new, why; under it the module
// layout with every panel fixed to the channel, arranged by the channel's window layout
// (unset arrangement fields follow the main window's). When the channel is removed the
// window shows "This channel has been removed." until the user closes it.
//
// Everything is derived from the engine whenever something it shows changes; the window
// stores nothing of its own. One window per channel identifier among the application's
// windows: openChannelWindow brings an open one forward. Deleted when closed.

#include "engine/settings/EngineEnums.h"
#include "kit/ElidedLabel.h"
#include "windows/AppWindows.h"
#include "windows/ModuleLayoutView.h"

#include <QUuid>
#include <QWidget>

#include <optional>
#include <utility>

class QLabel;
class QStackedLayout;

namespace tonvista {

class ChannelColorDot;
class ElidedLabel;
class BorderlessMenuButton;
class MeterEngine;

// The channel window's smallest content size; its modules raise it to what they need (each
// arrangement of them its own minimum), never above what its screen holds.
inline constexpr int channelWindowMinWidth = 360;
inline constexpr int channelWindowMinHeight = 200;

// The header's status: "Turned off in Preferences > Audio" for a disabled channel, "Press
// Start in the main window" while the engine is not running (paused counts as running),
// else none.
enum class ChannelWindowStatus { none, turnedOff, notRunning };
ChannelWindowStatus channelWindowStatus(bool channelEnabled, bool engineRunning);
QString channelWindowStatusText(ChannelWindowStatus status);

class ChannelWindow final : public QWidget {
    Q_OBJECT

public:
    // Joins `windows`.
    ChannelWindow(MeterEngine& engine, AppWindows& windows, std::optional<QUuid> channelID, QWidget* parent = nullptr);

    const std::optional<QUuid>& channelID() const { return channelID_; }
    // The channel is gone (or none was given): the removed-channel text is shown.
    bool showsRemovedChannel() const;

    QLabel* nameLabel() const { return name_; }
    ElidedLabel* inputLabel() const { return input_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* removedLabel() const { return removed_; }
    BorderlessMenuButton* layoutMenu() const { return layoutMenu_; }
    // Made for the window's channel (every panel fixed to it); none without a channel.
    ModuleLayoutView* moduleLayout() const { return layout_; }

    // Everything shown again from the engine (done after each change it depends on).
    void refresh();

protected:
    bool event(QEvent* event) override;

private:
    // The window's minimum, raised where its modules need more.
    void updateMinimumSize();

    MeterEngine& engine_;
    std::optional<QUuid> channelID_;
    QStackedLayout* pages_;
    QWidget* content_;
    ChannelColorDot* dot_;
    ElidedLabel* name_;
    ElidedLabel* input_;
    BorderlessMenuButton* layoutMenu_;
    ElidedLabel* status_;
    ModuleLayoutView* layout_;
    QLabel* removed_;
    // The arrangement the minimum size was taken for (none for a window without a channel).
    std::optional<std::optional<std::pair<ModuleLayoutInputs, PanelLayout>>> minimumTakenFor_;
};

// The window of `channelID`: the open one brought forward, else a new one, shown, cascaded
// from the last channel window on screen (centred over the active window when none is).
ChannelWindow* openChannelWindow(MeterEngine& engine, AppWindows& windows, const QUuid& channelID);

} // namespace tonvista
