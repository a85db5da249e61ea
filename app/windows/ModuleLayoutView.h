#pragma once
// The arrangement of one window's modules (SPL meter, level-history strip, RTA and
// spectrogram), laid out by ModuleLayoutGeometry. It takes every decision from its inputs
// and its two bindings (the graph area's layout and the RTA's share of the split), and keeps
// each panel it has made alive for as long as it exists: a change of the inputs only shows,
// hides and moves panels, so a panel keeps its state (zoom, scroll-back, popovers).
//
// Which channel the panels show is decided once, when the view is made: a channel window's
// view is made for its channel and every panel it ever builds is fixed to that channel (no
// channel picker, no overlays); the main window's view is made without one, and its panels
// follow each module's own channel choice. Nothing changes it later, so a panel can never be
// built before its channel is known or be left showing another channel.

#include "engine/settings/EngineEnums.h"
#include "kit/ValueBinding.h"
#include "windows/ModuleKinds.h"
#include "windows/ModuleLayoutGeometry.h"

#include <QUuid>
#include <QWidget>

#include <optional>
#include <vector>

namespace tonvista {

class MeterEngine;
class ModulePanel;

struct ModuleLayoutInputs {
    bool showsSPLMeter = true;
    bool showsRTA = true;
    bool showsSpectrogram = true;
    bool showsLevelHistory = true;
    GraphOrientation graphOrientation = GraphOrientation::stacked;
    GraphOrder graphOrder = GraphOrder::rtaFirst;
    LevelHistoryPosition levelHistoryPosition = LevelHistoryPosition::belowGraphs;

    // The flag of one module.
    bool& shows(StandaloneModule module);
    bool shows(StandaloneModule module) const;

    bool operator==(const ModuleLayoutInputs&) const = default;
};

// A drag of the split handle in progress: the first panel's share when it began.
struct PanelDragState {
    std::optional<double> startFraction;
};

// The strip between the two graph panels: a 1-point line across it with a 36 x 4 grip in
// the middle; the whole strip takes the drag and shows the resize cursor of its axis.
class SplitHandle final : public QWidget {
    Q_OBJECT

public:
    explicit SplitHandle(QWidget* parent = nullptr);

    // Vertical for stacked panels (the handle is a horizontal strip), horizontal side by side.
    void setAxis(Qt::Orientation axis);
    Qt::Orientation axis() const { return axis_; }

signals:
    // The translation along the axis since the press (down or right positive), at the press
    // itself (0) and on every move.
    void dragChanged(double delta);
    void dragEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Qt::Orientation axis_ = Qt::Vertical;
    std::optional<QPointF> pressAt_;
};

// Paints the handle into `rect` (line, then grip) for the given axis.
void paintSplitHandle(QPainter& painter, const QRect& rect, Qt::Orientation axis);

class ModuleLayoutView final : public QWidget {
    Q_OBJECT

public:
    // `fixedChannelID`: the channel of a channel window, handed to every panel it builds;
    // none in the main window.
    ModuleLayoutView(MeterEngine& engine, std::optional<QUuid> fixedChannelID, ValueBinding<PanelLayout> panelLayout,
        ValueBinding<double> splitFraction, QWidget* parent = nullptr);

    const std::optional<QUuid>& fixedChannelID() const noexcept { return fixedChannelID_; }

    void setInputs(const ModuleLayoutInputs& inputs);
    const ModuleLayoutInputs& inputs() const { return inputs_; }
    // The graph area's layout, as its binding reads it.
    PanelLayout panelLayout() const { return panelLayout_.get(); }
    // The bound values changed elsewhere (the engine's setting, the channel's layout).
    void bindingsChanged();

    // Panels made so far (none before they are first needed).
    ModulePanel* splMeterPanel() const { return spl_; }
    ModulePanel* rtaPanel() const { return rta_; }
    ModulePanel* spectrogramPanel() const { return spectrogram_; }
    ModulePanel* levelHistoryPanel() const { return levelHistory_; }
    SplitHandle* splitHandle() const { return handle_; }
    const PanelDragState& dragState() const { return drag_; }
    QRect graphAreaRect() const { return graphArea_; }
    // The separator lines drawn between the modules.
    const QList<QRect>& dividerRects() const { return dividers_; }

    QSize sizeHint() const override;
    // The smallest size at which every shown panel gets its own minimum size, once what can
    // give way has given way (ModuleLayoutGeometry's rowsGivingWay).
    QSize minimumSizeHint() const override;
    // The narrowest the view is ever given (its window's minimum width): the SPL meter's
    // height in the minimum is taken there.
    void setNarrowestWidth(int width) { narrowest_ = width; }
    // A panel's minimum size; a panel of fixed height (the SPL meter) at that height.
    static QSize panelMinimumSize(const QWidget* panel);
    // The height of a panel of fixed height (the SPL meter) at `width`: taller where its
    // controls wrap.
    static int panelHeightAt(const QWidget* panel, int width);
    // A panel's minimum height at `width`: more where a part of it wraps there.
    static int panelMinimumHeightAt(const QWidget* panel, int width);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void arrange();
    void ensurePanels();
    ModulePanel*& panelSlot(StandaloneModule module);
    std::vector<QSize> panelSizes() const;
    void handleDragged(double delta);
    ModuleMinimums minimums() const;
    int graphAreaMinimumHeight() const;
    // The SPL meter's height at `width` with its labels (dropped or not).
    int splMeterHeightAt(int width) const;

    MeterEngine& engine_;
    const std::optional<QUuid> fixedChannelID_;
    ValueBinding<PanelLayout> panelLayout_;
    ValueBinding<double> splitFraction_;
    ModuleLayoutInputs inputs_;
    PanelDragState drag_;
    ModulePanel* spl_ = nullptr;
    ModulePanel* rta_ = nullptr;
    ModulePanel* spectrogram_ = nullptr;
    ModulePanel* levelHistory_ = nullptr;
    SplitHandle* handle_;
    QRect graphArea_;
    // The panels' minimum and wanted sizes the arrangement was made for.
    std::vector<QSize> arrangedSizes_;
    // Divider lines, painted by the view itself.
    QList<QRect> dividers_;
    int narrowest_ = 0;
};

} // namespace tonvista
