#pragma once
// The RTA options of one channel, the content of the RTA panel's options popover: trace
// colour, view, band resolution, peak hold and its colour, octave-normalised display,
// target curve and reference, ring-out alerts and their sensitivity. Every control reads
// the engine at each change of a setting (under a signal blocker, so that showing a value
// never writes it) and writes the user's changes through the engine at once; the main
// input and an extra channel get the same controls, the engine keeps their choices apart.
//
// A swatch row offers fixed colours and "Custom…", which opens the shared colour panel.
// What a row writes is a ChannelColorWriter: the engine (weakly), the channel and the
// field, nothing of the popover, so the colour panel keeps writing after the popover
// closed. Main thread only.

#include "modules/rta/ColorPanelEditor.h"

#include "sonacore/Metrics/RGBAColor.h"

#include <QAbstractButton>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;

namespace tonvista {

class ChannelColorDot;
class MeterEngine;
class TargetCurveControls;

// The trace colours offered: the main input's default colour, then the extra channels'
// palette.
const std::array<sonacore::RGBAColor, 7>& channelSwatches();
// The peak-hold colours offered.
const std::array<sonacore::RGBAColor, 7>& peakHoldSwatches();

// Which marks a swatch row shows for a selected colour: the ring on each swatch (exact
// equality of all four components) and the ring on "Custom…" (a selected colour that is no
// swatch). No selection rings nothing.
struct SwatchMarks {
    std::vector<bool> ringed;
    bool custom = false;
    bool operator==(const SwatchMarks&) const = default;
};
SwatchMarks swatchMarks(
    const std::vector<sonacore::RGBAColor>& colors, const std::optional<sonacore::RGBAColor>& selected);

// The colour a swatch row writes.
enum class ChannelColorField { trace, peakHold };
// A write of `field` of channel `id`: the trace colour through the engine's channel colour,
// the peak-hold colour through the channel's display settings. Holds the engine weakly and
// drops writes once it is gone.
ColorPanelEditor::Callback channelColorWriter(MeterEngine& engine, const QUuid& id, ChannelColorField field);

// One 16 × 16 circle of a swatch row, ringed 2 points wide in the primary text colour
// while marked. The "Custom…" button draws a colour wheel and its caption instead.
class SwatchButton final : public QAbstractButton {
    Q_OBJECT

public:
    // A colour swatch.
    SwatchButton(const sonacore::RGBAColor& color, QWidget* parent = nullptr);
    // The "Custom…" button.
    explicit SwatchButton(QWidget* parent = nullptr);

    bool isCustom() const noexcept { return custom_; }
    const sonacore::RGBAColor& color() const noexcept { return color_; }
    bool isMarked() const noexcept { return marked_; }
    void setMarked(bool marked);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    sonacore::RGBAColor color_;
    bool custom_ = false;
    bool marked_ = false;
};

class SwatchRow final : public QWidget {
    Q_OBJECT

public:
    SwatchRow(std::vector<sonacore::RGBAColor> colors, ColorPanelEditor::Callback onSelect, QWidget* parent = nullptr);

    void setSelected(const std::optional<sonacore::RGBAColor>& selected);
    void setOnSelect(ColorPanelEditor::Callback onSelect) { onSelect_ = std::move(onSelect); }

    const std::vector<SwatchButton*>& swatches() const noexcept { return swatches_; }
    SwatchButton* customButton() const noexcept { return custom_; }

private:
    void openCustom();

    std::vector<sonacore::RGBAColor> colors_;
    std::optional<sonacore::RGBAColor> selected_;
    ColorPanelEditor::Callback onSelect_;
    std::vector<SwatchButton*> swatches_;
    SwatchButton* custom_;
};

class RTAOptionsView final : public QWidget {
    Q_OBJECT

public:
    RTAOptionsView(MeterEngine& engine, const QUuid& channelID, QWidget* parent = nullptr);

    void setChannelID(const QUuid& id);
    const QUuid& channelID() const noexcept { return channelID_; }
    // Reads the engine again.
    void refresh();

    QWidget* header() const noexcept { return header_; }
    QLabel* headerName() const noexcept { return headerName_; }
    QComboBox* viewPicker() const noexcept { return view_; }
    QComboBox* bandsPicker() const noexcept { return bands_; }
    SwatchRow* colorRow() const noexcept { return colorRow_; }
    QCheckBox* peakHoldBox() const noexcept { return peakHold_; }
    SwatchRow* peakColorRow() const noexcept { return peakColorRow_; }
    QCheckBox* octaveNormalizedBox() const noexcept { return octaveNormalized_; }
    TargetCurveControls* targetCurve() const noexcept { return targetCurve_; }
    QCheckBox* ringOutBox() const noexcept { return ringOut_; }
    QComboBox* sensitivityPicker() const noexcept { return sensitivity_; }

private:
    MeterEngine& engine_;
    QUuid channelID_;
    QWidget* header_;
    ChannelColorDot* headerDot_;
    QLabel* headerName_;
    QComboBox* view_;
    QComboBox* bands_;
    SwatchRow* colorRow_;
    QCheckBox* peakHold_;
    SwatchRow* peakColorRow_;
    QCheckBox* octaveNormalized_;
    TargetCurveControls* targetCurve_;
    QCheckBox* ringOut_;
    QComboBox* sensitivity_;
};

} // namespace tonvista
