#pragma once
// The level-history module: a toolbar over the live graph of one channel's level history.
// The toolbar names the module, picks the channel and the overlaid channels (only without a
// fixed channel), shows the drawn metric, switches the momentary-loudness line of a
// loudness channel, shows the session's maximum and minimum, resets a custom zoom, picks the
// zoom preset and starts the export (only without a fixed channel, and once an export action
// is given). Where the row runs short the extremes take their short form, then the extremes,
// reset, zoom and export move onto a second row of the toolbar; only a panel too narrow for
// them even there drops the extremes. The panel owns the viewport
// its graph, reset button and extremes share. It redraws on every change of the shown
// channel's (and the overlaid channels') live data and on setting changes; it never
// rebuilds its widgets in a signal. Main thread only.

#include "modules/ModulePanel.h"

#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QToolButton;

namespace tonvista {

class FirstFitContainer;
class GraphNote;
class LevelHistoryChannelMenu;
class LevelHistoryExtremesSummary;
class LevelHistoryGraphView;
class LevelHistoryOverlayMenu;
class LevelHistoryViewport;
class LiveMeterData;
class MeterEngine;

class LevelHistoryPanelView final : public ModulePanel {
    Q_OBJECT

public:
    LevelHistoryPanelView(
        MeterEngine& engine, std::optional<QUuid> fixedChannelID = std::nullopt, QWidget* parent = nullptr);
    ~LevelHistoryPanelView() override;

    // The export button's action ("Export Level History…"); the button is shown only
    // with an action and without a fixed channel.
    void setExportAction(std::function<void()> action);

    const std::optional<QUuid>& fixedChannelID() const noexcept { return fixedChannelID_; }
    const QUuid& shownChannelID() const noexcept { return shownID_; }
    const std::vector<QUuid>& overlayIDs() const noexcept { return overlayIDs_; }

    LevelHistoryViewport& viewport() const noexcept { return *viewport_; }
    LevelHistoryGraphView& graph() const noexcept { return *graph_; }
    GraphNote& overlayNote() const noexcept { return *overlayNote_; }
    LevelHistoryChannelMenu* channelMenu() const noexcept { return channelMenu_; }
    LevelHistoryOverlayMenu* overlayMenu() const noexcept { return overlayMenu_; }
    LevelHistoryExtremesSummary& extremes() const noexcept { return *extremes_; }
    // The summary in its short form, shown where the full one does not fit.
    LevelHistoryExtremesSummary& shortExtremes() const noexcept { return *shortExtremes_; }
    FirstFitContainer& extremesSlot() const noexcept { return *extremesSlot_; }
    QLabel& caption() const noexcept { return *caption_; }
    QCheckBox& momentaryToggle() const noexcept { return *momentary_; }
    QToolButton& resetButton() const noexcept { return *reset_; }
    QComboBox& zoomPicker() const noexcept { return *zoom_; }
    QToolButton& exportButton() const noexcept { return *export_; }

private:
    // Settings, channels or the viewport changed: the shown channel, the overlays, the
    // toolbar's states and the graph are read again.
    void refresh();
    // The shown channel's or an overlay's live data changed.
    void liveDataChanged();
    void settingChanged();
    void followLiveData();

    MeterEngine& engine_;
    std::optional<QUuid> fixedChannelID_;
    LevelHistoryViewport* viewport_;
    QUuid shownID_;
    std::vector<QUuid> overlayIDs_;
    std::vector<std::shared_ptr<const LiveMeterData>> followed_;
    std::vector<QMetaObject::Connection> liveConnections_;
    int lastZoom_ = -1;
    std::function<void()> exportAction_;

    LevelHistoryChannelMenu* channelMenu_ = nullptr;
    LevelHistoryOverlayMenu* overlayMenu_ = nullptr;
    QLabel* caption_;
    QCheckBox* momentary_;
    FirstFitContainer* extremesSlot_;
    LevelHistoryExtremesSummary* extremes_;
    LevelHistoryExtremesSummary* shortExtremes_;
    QToolButton* reset_;
    QComboBox* zoom_;
    QToolButton* export_;
    LevelHistoryGraphView* graph_;
    GraphNote* overlayNote_;
};

} // namespace tonvista
