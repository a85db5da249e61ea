#pragma once
// The spectrogram module: a toolbar with the "Spectrogram" heading, the channel choice, the
// four adjustments (Floor, Ceiling, Speed, Slice Height; in a popover behind the adjust
// button when the toolbar is too narrow) and, where the layout allows, the maximize button;
// below it the chosen channel's live spectrogram and the frequency strip. While the picture
// is shown it demands the channel's spectrogram rows.
//
// The controls show the stored values (the value texts even where a slider cannot, outside
// its range or not finite) and write only on the user's own move. Main thread only.

#include "engine/ChannelView.h"
#include "engine/settings/EngineEnums.h"
#include "kit/ValueBinding.h"
#include "modules/ModulePanel.h"

#include <QUuid>

#include <memory>
#include <optional>

class QLabel;
class QSlider;
class QToolButton;

namespace tonvista {

class AnchoredPopover;
class ChannelDemandModifier;
class ChannelPickerMenu;
class FirstFitContainer;
class LiveMeterData;
class MeterEngine;
class PanelMaximizeToggleButton;
class PopoverPresentationState;
class SpectrogramFrequencyAxisView;
class SpectrogramView;

namespace spectrogram {

// ---- What the controls show and write (pure)

// "-59 dB", "-100 dBFS": the integer part, truncated towards zero, never "-0"; "— dB" for
// a level that is not a finite number.
QString levelValueText(double levelDB, RTAScale scale);
// The time span, "%.1fs"; "—" when not finite.
QString speedValueText(double timeSpanSeconds);
// The multiplier, "%.1fx"; "—" when not finite.
QString sliceHeightValueText(double multiplier);
// The Speed slider runs opposite to the time span: slider = 6.5 − time span, both ways.
inline constexpr double speedMirror = 6.5;
inline constexpr double speedSliderMin = 0.5;
inline constexpr double speedSliderMax = 6.0;
inline constexpr double sliceHeightMin = 0.5;
inline constexpr double sliceHeightMax = 4.0;
double speedSliderValue(double timeSpanSeconds);
double timeSpanForSpeed(double sliderValue);

// The sliders hold hundredths of their unit.
inline constexpr int sliderTicksPerUnit = 100;
// The tick of `value` on a slider over lower … upper: clamped into the range before the
// integer cast; a value that is not a number sits at the lower end.
int sliderTick(double value, double lower, double upper);
double sliderValue(int tick);

// What the four controls show for a channel, from the engine.
struct AdjustValues {
    RTAScale scale = RTAScale::dbfs;
    double floorDB = 0.0;   // stored, on the channel's current scale
    double ceilingDB = 0.0; // stored, on the channel's current scale
    double lowerDB = 0.0;   // slider bounds of floor and ceiling
    double upperDB = 0.0;
    double timeSpanSeconds = 2.0;
    double sliceHeightMultiplier = 1.0;
    bool operator==(const AdjustValues&) const = default;
};
AdjustValues adjustValues(const MeterEngine& engine, const QUuid& channel);

} // namespace spectrogram

// The four adjustments, in a row (toolbar) or a column (popover).
class SpectrogramAdjustControls final : public QWidget {
    Q_OBJECT

public:
    enum class Arrangement { row, column };
    SpectrogramAdjustControls(MeterEngine& engine, Arrangement arrangement, QWidget* parent = nullptr);

    // Shows the stored values of `channel` (sliders moved without signals).
    void refresh(const QUuid& channel);
    const QUuid& channel() const { return channel_; }

    QSlider* floorSlider() const { return floor_; }
    QSlider* ceilingSlider() const { return ceiling_; }
    QSlider* speedSlider() const { return speed_; }
    QSlider* sliceHeightSlider() const { return sliceHeight_; }
    QLabel* floorText() const { return floorText_; }
    QLabel* ceilingText() const { return ceilingText_; }
    QLabel* speedText() const { return speedText_; }
    QLabel* sliceHeightText() const { return sliceHeightText_; }

private:
    MeterEngine& engine_;
    QUuid channel_;
    QSlider* floor_ = nullptr;
    QSlider* ceiling_ = nullptr;
    QSlider* speed_ = nullptr;
    QSlider* sliceHeight_ = nullptr;
    QLabel* floorText_ = nullptr;
    QLabel* ceilingText_ = nullptr;
    QLabel* speedText_ = nullptr;
    QLabel* sliceHeightText_ = nullptr;
};

class SpectrogramPanelView final : public ModulePanel {
    Q_OBJECT

public:
    // `maximizeLayout`: the graph area's layout, when the panel may fill it; `fixedChannelID`:
    // the one channel shown, with no channel choice.
    SpectrogramPanelView(MeterEngine& engine, std::optional<ValueBinding<PanelLayout>> maximizeLayout = std::nullopt,
        std::optional<QUuid> fixedChannelID = std::nullopt, QWidget* parent = nullptr);
    ~SpectrogramPanelView() override;

    // The channel shown: the fixed one, else the stored choice resolved to an existing channel.
    QUuid channelID() const;

    SpectrogramView& view() const { return *view_; }
    SpectrogramFrequencyAxisView& axis() const { return *axis_; }
    ChannelPickerMenu* channelPicker() const { return picker_; }
    PanelMaximizeToggleButton* maximizeButton() const override { return maximize_; }
    FirstFitContainer& adjustments() const { return *adjustments_; }
    SpectrogramAdjustControls& inlineControls() const { return *inline_; }
    SpectrogramAdjustControls& popoverControls() const { return *popoverControls_; }
    QToolButton& adjustButton() const { return *adjustButton_; }
    AnchoredPopover& adjustPopover() const { return *popover_; }
    PopoverPresentationState& adjustPopoverState() const { return *popoverState_; }
    const ChannelDemandModifier& demand() const { return *demand_; }

private:
    // The engine's settings or channels changed: channel, range, ramp, speed, row height.
    void settingsChanged();
    void liveChanged();
    void attachChannel(const QUuid& id);

    MeterEngine& engine_;
    std::optional<QUuid> fixedChannelID_;
    QUuid channel_;
    std::shared_ptr<const LiveMeterData> live_;
    QMetaObject::Connection liveConnection_;
    ChannelPickerMenu* picker_ = nullptr;
    FirstFitContainer* adjustments_ = nullptr;
    SpectrogramAdjustControls* inline_ = nullptr;
    QToolButton* adjustButton_ = nullptr;
    AnchoredPopover* popover_ = nullptr;
    SpectrogramAdjustControls* popoverControls_ = nullptr;
    PopoverPresentationState* popoverState_ = nullptr;
    PanelMaximizeToggleButton* maximize_ = nullptr;
    SpectrogramView* view_ = nullptr;
    SpectrogramFrequencyAxisView* axis_ = nullptr;
    ChannelDemandModifier* demand_ = nullptr;
    // The scale the rows were last drawn on, and how often it changed.
    ChannelView::SpectrogramRowScale rowScale_;
    long long rowScaleRevision_ = 0;
};

} // namespace tonvista
