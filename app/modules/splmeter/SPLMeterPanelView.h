#pragma once
// The SPL meter module: the metric control bar at the top, below it the big readout of one
// channel (the SPL readout, or the loudness readout for a channel that measures loudness)
// and, when switched on, the level bar. In the main window it can show a large clock
// instead (never in a channel window, whose panel has a fixed channel).
//
//   SPLMeterPanelView   the panel: follows the SPL meter module's channel, or a fixed one
//   LiveSPLReadoutView  binds one channel's live data to the readouts and the level bar;
//                       repaints on each change of the live data, the settings or the run
//   ClockReadoutView    the time "HH:mm:ss" and the date, changing on each whole second
//
// The helpers below turn the engine's settings and a channel's live data into the inputs of
// the readouts and the bar; the views only call them. Main thread only.

#include "engine/live/InputClipState.h"
#include "modules/ModulePanel.h"
#include "modules/splmeter/LevelBarView.h"
#include "modules/splmeter/LoudnessReadoutView.h"
#include "modules/splmeter/SPLReadoutView.h"

#include "sonacore/Metrics/RGBAColor.h"
#include "sonacore/Metrics/SPLMetric.h"

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QUuid>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <optional>

class QTimer;

namespace tonvista {

class LiveMeterData;
class MeterEngine;
class MetricControlBar;

// The metric the channel's SPL readout shows, from its display settings (Leq: "user").
sonacore::SPLMetric splReadoutMetric(const MeterEngine& engine, const QUuid& id);
// The SPL readout of a channel that does not measure loudness. `onResetMinMax` is left empty.
SPLReadoutInputs liveSPLReadoutInputs(const MeterEngine& engine, const QUuid& id, const LiveMeterData& live);
// The loudness readout of a loudness channel. `onReset` is left empty.
LoudnessReadoutInputs liveLoudnessReadoutInputs(const MeterEngine& engine, const QUuid& id, const LiveMeterData& live);
// The level bar: the loudness meter of a loudness channel, else the input peak meter.
LevelBarInputs liveLevelBarInputs(const MeterEngine& engine, const QUuid& id, const LiveMeterData& live);
// The input peak bar's colour, judged on the raw peak in dBFS: red while clipping or from
// -3 dBFS, yellow from -12 dBFS, green below. A latched clip does not turn it red.
sonacore::RGBAColor inputPeakBarColor(double peakDBFS, InputClipState clipState);

// ---- Clock

// Milliseconds from `now` to the next whole second (1 … 1000).
int msecsToNextSecond(const QTime& now);
// The locale's medium date format: its long format without the weekday, months abbreviated
// ("MMM d, yyyy" in English).
QString mediumDateFormat(const QLocale& locale);

class ClockReadoutView final : public QWidget {
    Q_OBJECT

public:
    explicit ClockReadoutView(QWidget* parent = nullptr);

    // The texts shown for a moment: "14:05:09" and the date in capitals.
    static QString timeText(const QDateTime& moment);
    static QString dateText(const QDateTime& moment);
    const QDateTime& shownMoment() const noexcept { return shown_; }
    QTimer* timer() const noexcept { return timer_; }

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Shows the current time and arms the timer for the next whole second.
    void tick();

    QTimer* timer_;
    QDateTime shown_;
};

// ---- The live readout

class LiveSPLReadoutView final : public QWidget {
    Q_OBJECT

public:
    LiveSPLReadoutView(MeterEngine& engine, const QUuid& channelID, QWidget* parent = nullptr);

    void setChannelID(const QUuid& id);
    const QUuid& channelID() const noexcept { return channelID_; }
    void refresh();

    SPLReadoutView* splReadout() const noexcept { return spl_; }
    LoudnessReadoutView* loudnessReadout() const noexcept { return loudness_; }
    LevelBarView* levelBar() const noexcept { return levelBar_; }

    // The height at `width` with the taller of the two readouts in its tallest state, and
    // the level bar with its labels when the bar is shown.
    int tallestHeightForWidth(int width) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Follows the window (and its platform window) that this view is in, to catch up when
    // that window is seen again.
    void watchWindow();

    MeterEngine& engine_;
    QUuid channelID_;
    std::shared_ptr<const LiveMeterData> live_;
    QMetaObject::Connection liveConnection_;
    SPLReadoutView* spl_;
    LoudnessReadoutView* loudness_;
    LevelBarView* levelBar_;
    // A refresh held back while the shown window was not seen (minimised or covered).
    bool stale_ = false;
    QPointer<QWidget> watchedWindow_;
    QPointer<QWindow> watchedHandle_;
};

// ---- The panel

class SPLMeterPanelView final : public ModulePanel {
    Q_OBJECT

public:
    SPLMeterPanelView(
        MeterEngine& engine, std::optional<QUuid> fixedChannelID = std::nullopt, QWidget* parent = nullptr);

    // The fixed channel, else the engine's SPL meter channel (the main input when it is gone).
    QUuid channelID() const;
    void refresh();

    ClockReadoutView* clock() const noexcept { return clock_; }
    MetricControlBar* controlBar() const noexcept { return bar_; }
    LiveSPLReadoutView* liveReadout() const noexcept { return live_; }

    // The level bar's scale and legend.
    int droppableLabelsHeight() const override;
    bool labelsDropped() const override { return labelsDropped_; }
    void setLabelsDropped(bool dropped) override;
    // The meter's height at `width` in whichever unit and mode is the tallest, or the clock's.
    int tallestHeightAt(int width) const override;

private:
    MeterEngine& engine_;
    std::optional<QUuid> fixedChannelID_;
    bool labelsDropped_ = false;
    ClockReadoutView* clock_;
    MetricControlBar* bar_;
    LiveSPLReadoutView* live_;
};

} // namespace tonvista
