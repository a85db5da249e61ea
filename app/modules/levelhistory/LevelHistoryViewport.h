#pragma once
// The zoom and pan state of one level-history panel, shared by its graph, its reset button
// and its extremes summary: none (the zoom preset's window) or a custom window the user
// reached by zooming and panning. The pointer's zoom, pinch, scroll and drag are free
// functions over a viewport, so that they can be checked with tables. Times are seconds
// since the session start. Main thread only.

#include "modules/levelhistory/LevelHistoryGraph.h"

#include <QObject>

#include <optional>

namespace tonvista {

class LevelHistoryViewport final : public QObject {
    Q_OBJECT

public:
    // The shortest window, seconds.
    static constexpr double minimumSpanSeconds = 10.0;

    explicit LevelHistoryViewport(QObject* parent = nullptr) : QObject(parent) { }

    const std::optional<LevelHistoryCustomWindow>& custom() const noexcept { return custom_; }
    // None: back to the zoom preset's window. Announces a change.
    void setCustom(const std::optional<LevelHistoryCustomWindow>& custom);

    LevelHistoryTimeRange range(double duration, std::optional<double> presetWindow) const
    {
        return levelHistoryVisibleRange(duration, presetWindow, custom_);
    }

    // Shows `span` seconds (at least 10, at most the whole session) from `from` (held within
    // the history); a window ending within 2 % of its span of the live edge follows it.
    // True when that is the whole session: the custom window is then cleared.
    bool show(double from, double span, double duration);

    // The visible range when the drag in progress began; none between drags.
    const std::optional<LevelHistoryTimeRange>& dragStartRange() const noexcept { return dragStartRange_; }
    void setDragStartRange(const std::optional<LevelHistoryTimeRange>& range) { dragStartRange_ = range; }

signals:
    // After each change of the custom window.
    void changed();

private:
    std::optional<LevelHistoryCustomWindow> custom_;
    std::optional<LevelHistoryTimeRange> dragStartRange_;
};

// What the pointer acts on: the viewport, the history's length and the preset's window, and
// the plot the pointer's x is measured against.
struct LevelHistoryPointerContext {
    LevelHistoryViewport* viewport = nullptr;
    double duration = 0.0;
    std::optional<double> presetWindow;
    QRectF plot;
};

// Zooms the visible span by `factor` around the time under pointer x (held to the plot);
// true when that reached the whole session.
bool zoomLevelHistory(const LevelHistoryPointerContext& c, double factor, double x);
// A pinch of magnification m: the span divided by (m + 1).
bool pinchLevelHistory(const LevelHistoryPointerContext& c, double magnification, double x);
// A scroll: a mostly horizontal one pans (precise deltas are pixels, others steps of 10);
// a vertical one zooms by 0.87 per step (precise: per 30 pixels), a positive dy zooming
// in. True when a zoom reached the whole session.
bool scrollLevelHistory(const LevelHistoryPointerContext& c, double dx, double dy, double x, bool precise);
// A drag by `translationX` since it began (the range at its start is kept in the viewport):
// the window moves by the same share of its span, to earlier times for a drag to the right.
void dragLevelHistory(const LevelHistoryPointerContext& c, double translationX);

} // namespace tonvista
