#pragma once
// The interactive level-history graph: paints the graph with its inputs and the panel's
// viewport through a kept picture (LevelHistoryGraphPicture), and takes the pointer: hover
// shows the readout, a drag pans, a double-click returns to the zoom preset's window, the
// wheel pans (mostly horizontal) or zooms (vertical; pixel deltas from touchpads, angle
// deltas from wheels in notches), and a pinch (the platform's zoom gesture) zooms. Wheel and pinch events over the graph are
// accepted and go no further. Scroll, pinch and drag do nothing while the history is empty.

#include "modules/levelhistory/LevelHistoryGraph.h"
#include "modules/levelhistory/LevelHistoryViewport.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace tonvista {

class LevelHistoryViewport;

class LevelHistoryGraphView final : public QWidget {
    Q_OBJECT

public:
    // The viewport is the panel's; the view follows its changes.
    explicit LevelHistoryGraphView(LevelHistoryViewport& viewport, QWidget* parent = nullptr);

    // New inputs (their custom window and hover are taken from the viewport and the pointer).
    void setInputs(LevelHistoryGraphInputs inputs);
    const LevelHistoryGraphInputs& inputs() const noexcept { return inputs_; }
    LevelHistoryViewport& viewport() const noexcept { return *viewport_; }

    // The pointer's x while it is over the graph.
    std::optional<double> hoverX() const noexcept { return hoverX_; }
    // What painting draws now: the inputs with the viewport's window and the hover.
    LevelHistoryGraphInputs paintedInputs() const;

    QSize sizeHint() const override { return {600, 200}; }
    QSize minimumSizeHint() const override { return {120, 80}; }

signals:
    // A zoom or pinch widened the window to the whole session.
    void zoomedOutToSession();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool historyEmpty() const;
    LevelHistoryPointerContext pointerContext() const;
    void setHover(std::optional<double> x);

    QPointer<LevelHistoryViewport> viewport_;
    LevelHistoryGraphInputs inputs_;
    // What was drawn last, kept so that a frame draws only what changed.
    LevelHistoryGraphPicture picture_;
    std::optional<double> hoverX_;
    std::optional<QPointF> pressPosition_;
    bool dragging_ = false;
};

} // namespace tonvista
