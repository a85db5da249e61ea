#pragma once
// The real-time analyzer module: a toolbar row ("REAL-TIME ANALYZER", the channel picker
// and the overlay menu, the engine-wide averaging, the options button and, where the graph
// area shows both graphs, the maximize toggle) above the live spectrum of one channel with
// the other channels overlaid. The panel registers RTA demand for the shown channel and
// every overlay while it is on screen. Channel, overlays and demand follow the engine at
// every change of a setting; nothing else is kept but the options popover's state.
// Main thread only.

#include "engine/settings/EngineEnums.h"
#include "kit/ValueBinding.h"
#include "modules/ModulePanel.h"

#include <QUuid>

#include <optional>
#include <vector>

class QComboBox;
class QToolButton;

namespace tonvista {

class AnchoredPopover;
class ChannelDemandModifier;
class ChannelPickerMenu;
class FirstFitContainer;
class LiveSpectrumView;
class MeterEngine;
class PanelMaximizeToggleButton;
class PopoverPresentationState;
class RTAOptionsView;
class RTAOverlayMenu;

// The channel a panel shows: the fixed channel as it is, else the engine's RTA channel
// choice when it still names a channel, else the main input.
QUuid rtaPanelChannelID(const MeterEngine& engine, const std::optional<QUuid>& fixedChannelID);
// The channels drawn over `channelID`: none in a panel with a fixed channel; else the
// stored overlay list in its order (repeats kept) without the shown channel and without
// channels that are not active.
std::vector<QUuid> rtaPanelOverlayIDs(
    const MeterEngine& engine, const QUuid& channelID, const std::optional<QUuid>& fixedChannelID);

class RTAPanelView final : public ModulePanel {
    Q_OBJECT

public:
    RTAPanelView(MeterEngine& engine, std::optional<QUuid> fixedChannelID = std::nullopt,
        std::optional<ValueBinding<PanelLayout>> maximizeLayout = std::nullopt, QWidget* parent = nullptr);
    ~RTAPanelView() override;

    const QUuid& channelID() const noexcept { return channelID_; }
    const std::vector<QUuid>& overlayIDs() const noexcept { return overlayIDs_; }
    // Reads the engine again: channel, overlays, demand, averaging.
    void refresh();

    LiveSpectrumView& liveSpectrum() const noexcept { return *live_; }
    ChannelPickerMenu* channelPicker() const noexcept { return picker_; }
    RTAOverlayMenu* overlayMenu() const noexcept { return overlayMenu_; }
    FirstFitContainer* averaging() const noexcept { return averaging_; }
    // The averaging pickers of the two alternatives (with and without caption).
    QComboBox* averagingPicker(int alternative) const noexcept { return averagingPickers_[alternative]; }
    QToolButton* optionsButton() const noexcept { return optionsButton_; }
    PanelMaximizeToggleButton* maximizeButton() const noexcept override { return maximize_; }
    PopoverPresentationState& optionsPopover() const noexcept { return *popoverState_; }
    AnchoredPopover* popover() const noexcept { return popover_; }
    RTAOptionsView* options() const noexcept { return options_; }
    const ChannelDemandModifier& demand() const noexcept { return *demand_; }

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QComboBox* makeAveragingPicker(QWidget* parent);

    MeterEngine& engine_;
    std::optional<QUuid> fixedChannelID_;
    QUuid channelID_;
    std::vector<QUuid> overlayIDs_;
    ChannelPickerMenu* picker_ = nullptr;
    RTAOverlayMenu* overlayMenu_ = nullptr;
    FirstFitContainer* averaging_;
    QComboBox* averagingPickers_[2] = {nullptr, nullptr};
    QToolButton* optionsButton_;
    PanelMaximizeToggleButton* maximize_ = nullptr;
    LiveSpectrumView* live_;
    ChannelDemandModifier* demand_;
    PopoverPresentationState* popoverState_;
    AnchoredPopover* popover_;
    RTAOptionsView* options_;
};

} // namespace tonvista
