#pragma once
// The strip of controls that decides what the SPL meter reads for one channel:
//   ReadoutUnitPicker  the channel's readout unit (SPL, dBFS, LUFS); also the settings
//                      window's "Reads in" picker
//   LoudnessControls   for a loudness channel: the headline value (M, S, I) and the loudness
//                      target, both engine-wide
//   MetricControlBar   the channel picker (unless the channel is fixed), the unit picker and
//                      either the loudness controls or the metric mode with its weightings;
//                      one row where there is room for it, else two (the pickers over the
//                      rest), so that a narrow window neither cuts the bar nor grows for it
// None keeps state: each reads the engine whenever a setting changes and writes the user's
// choice straight back. Widgets are made once and shown or hidden, never rebuilt.

#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QMenu;
class QStackedWidget;

namespace tonvista {

class BorderlessMenuButton;
class ChannelPickerMenu;
class CompactToggleButton;
class MeterEngine;
class SegmentedPicker;

class ReadoutUnitPicker final : public QWidget {
    Q_OBJECT

public:
    ReadoutUnitPicker(
        MeterEngine& engine, const QUuid& channelID, const QString& label = {}, QWidget* parent = nullptr);

    void setChannelID(const QUuid& id);
    void refresh();
    SegmentedPicker* picker() const noexcept { return picker_; }
    // The title before the picker; none without a label.
    QLabel* title() const noexcept { return title_; }

private:
    MeterEngine& engine_;
    QUuid channelID_;
    QLabel* title_ = nullptr;
    SegmentedPicker* picker_;
};

class LoudnessControls final : public QWidget {
    Q_OBJECT

public:
    explicit LoudnessControls(MeterEngine& engine, QWidget* parent = nullptr);

    void refresh();
    SegmentedPicker* headlinePicker() const noexcept { return headline_; }
    BorderlessMenuButton* targetButton() const noexcept { return targetButton_; }
    QMenu* targetMenu() const noexcept { return targetMenu_; }

private:
    void fillTargetMenu();

    MeterEngine& engine_;
    SegmentedPicker* headline_;
    BorderlessMenuButton* targetButton_;
    QMenu* targetMenu_;
};

class MetricControlBar final : public QWidget {
    Q_OBJECT

public:
    MetricControlBar(MeterEngine& engine, std::optional<QUuid> fixedChannelID, QWidget* parent = nullptr);

    // The fixed channel, else the SPL meter module's channel (the main input when that is gone).
    QUuid channelID() const;
    void refresh();

    ChannelPickerMenu* channelPicker() const noexcept { return channelPicker_; }
    ReadoutUnitPicker* unitPicker() const noexcept { return unitPicker_; }
    LoudnessControls* loudnessControls() const noexcept { return loudness_; }
    QWidget* splControls() const noexcept { return splControls_; }
    SegmentedPicker* modePicker() const noexcept { return modePicker_; }
    // The buttons of each mode, in order: A C Z F S (SPL), C Z (Peak).
    const QList<CompactToggleButton*>& splButtons() const noexcept { return splButtons_; }
    const QList<CompactToggleButton*>& peakButtons() const noexcept { return peakButtons_; }
    QLabel* leqText() const noexcept { return leqText_; }

    // One row at its natural width, as wide in every unit and mode; narrower, two rows. Its
    // minimum width is that of its widest second row in any mode, so it does not change with
    // the channel's unit or mode.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // Whether the bar lies on two rows at `width`.
    bool wrapsAt(int width) const;
    // The height at `width` in whichever unit or mode is the tallest there: on two rows
    // where any of them wraps.
    int tallestHeightForWidth(int width) const;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The loudness controls or the SPL controls, whichever is shown.
    QWidget* rest() const;
    // The width kept for what follows the pickers: the widest of the loudness controls and
    // the SPL controls of every mode, so that the pickers keep their place (a click where a
    // unit was lands on it again) whatever the channel reads.
    int restWidth() const;
    // The tallest of them.
    int restHeight() const;
    void arrange();

    MeterEngine& engine_;
    std::optional<QUuid> fixedChannelID_;
    ChannelPickerMenu* channelPicker_ = nullptr;
    QWidget* pickers_; // the channel picker and the unit picker, in a row
    QWidget* divider_;
    ReadoutUnitPicker* unitPicker_;
    LoudnessControls* loudness_;
    QWidget* splControls_;
    SegmentedPicker* modePicker_;
    QWidget* splRow_;
    QWidget* peakRow_;
    QList<CompactToggleButton*> splButtons_;
    QList<CompactToggleButton*> peakButtons_;
    QLabel* leqText_;
};

} // namespace tonvista
