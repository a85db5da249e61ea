/*
 * Places up to four module panels, their divider lines and a draggable split handle inside one
 * widget. New inputs, changed bindings, resizes, handle drags and panels' layout requests all lead
 * to arrange(), which makes the missing panels, asks the geometry functions for rectangles and
 * applies them. The size helpers near the end feed both that pass and minimumSizeHint(), so the
 * layout and the window's minimum rest on the same measurements. arrangedSizes_ holds the sizes
 * the last pass was made for, which lets layout requests that change nothing be dropped.
 */
#include "windows/ModuleLayoutView.h"

#include "kit/Theme.h"
#include "modules/ModulePanel.h"
#include "windows/ModuleLayoutGeometry.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tonvista {

// Returns a reference, so callers can set the flag as well as read it. A value outside the four
// enumerators falls through to the SPL meter's flag.
bool& ModuleLayoutInputs::shows(StandaloneModule module)
{
    switch (module) {
    case StandaloneModule::splMeter:
        return showsSPLMeter;
    case StandaloneModule::rta:
        return showsRTA;
    case StandaloneModule::spectrogram:
        return showsSpectrogram;
    case StandaloneModule::levelHistory:
        return showsLevelHistory;
    }
    return showsSPLMeter;
}

bool ModuleLayoutInputs::shows(StandaloneModule module) const
{
    // The mapping from module to flag is written once, in the overload above. That overload
    // changes nothing itself, and the flag leaves here as a copy.
    return const_cast<ModuleLayoutInputs&>(*this).shows(module);
}

void paintSplitHandle(QPainter& painter, const QRect& rect, Qt::Orientation axis)
{
    // Paired with restore() below, so the antialiasing hint does not stay on in the caller's
    // painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF r(rect);
    // The centre is taken in floating point. In a strip 9 high starting at 0 it is 4.5, so the
    // line fills 4.0 to 5.0, exactly one row.
    const QPointF c = r.center();
    if (axis == Qt::Vertical) {
        // A horizontal strip between stacked panels.
        painter.fillRect(QRectF(r.left(), c.y() - 0.5, r.width(), 1.0), Theme::gridLine());
        QPainterPath grip;
        grip.addRoundedRect(QRectF(c.x() - splitGripLength / 2.0, c.y() - splitGripThickness / 2.0, splitGripLength,
                                splitGripThickness),
            2.0, 2.0);
        painter.fillPath(grip, Theme::gridLineStrong());
    } else {
        painter.fillRect(QRectF(c.x() - 0.5, r.top(), 1.0, r.height()), Theme::gridLine());
        QPainterPath grip;
        grip.addRoundedRect(QRectF(c.x() - splitGripThickness / 2.0, c.y() - splitGripLength / 2.0, splitGripThickness,
                                splitGripLength),
            2.0, 2.0);
        painter.fillPath(grip, Theme::gridLineStrong());
    }
    painter.restore();
}

SplitHandle::SplitHandle(QWidget* parent) : QWidget(parent)
{
    // axis_ already starts out vertical; the call is needed for the cursor, which is set nowhere
    // else.
    setAxis(Qt::Vertical);
    setAccessibleName(QStringLiteral("Split"));
}

void SplitHandle::setAxis(Qt::Orientation axis)
{
    axis_ = axis;
    // The cursor is the widget's own: shown while the pointer is over the strip, and gone
    // with the strip (nothing to balance when it disappears under the pointer).
    setCursor(axis == Qt::Vertical ? Qt::SizeVerCursor : Qt::SizeHorCursor);
    update();
}

void SplitHandle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::background());
    paintSplitHandle(p, rect(), axis_);
}

void SplitHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Kept in global coordinates because the handle itself moves during the drag. A local position
    // would shift with it and distort the distance.
    pressAt_ = event->globalPosition();
    // The zero makes the view note its starting share at the press, before any movement.
    emit dragChanged(0.0);
}

void SplitHandle::mouseMoveEvent(QMouseEvent* event)
{
    // Empty unless the left button went down on the strip, so moves with another button held do
    // nothing.
    if (!pressAt_)
        return;
    const QPointF d = event->globalPosition() - *pressAt_;
    // Measured from the press and not from the previous move: pressed at y 300, positions 340 and
    // 350 report 40 and 50.
    emit dragChanged(axis_ == Qt::Vertical ? d.y() : d.x());
}

void SplitHandle::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing another button leaves a left-button drag running.
    if (!pressAt_ || event->button() != Qt::LeftButton)
        return;
    pressAt_.reset();
    emit dragEnded();
}

ModuleLayoutView::ModuleLayoutView(MeterEngine& engine, std::optional<QUuid> fixedChannelID,
    ValueBinding<PanelLayout> panelLayout, ValueBinding<double> splitFraction, QWidget* parent)
    : QWidget(parent)
    , engine_(engine)
    , fixedChannelID_(fixedChannelID)
    , panelLayout_(std::move(panelLayout))
    , splitFraction_(std::move(splitFraction))
    , handle_(new SplitHandle(this))
{
    setAutoFillBackground(false);
    handle_->hide();
    connect(handle_, &SplitHandle::dragChanged, this, &ModuleLayoutView::handleDragged);
    // Without the reset, the next press would start from the share the previous drag began with,
    // and the split would jump.
    connect(handle_, &SplitHandle::dragEnded, this, [this] { drag_.startFraction.reset(); });
    // The inputs still hold their defaults here, with every module shown, so this pass already
    // makes panels before setInputs() is called.
    arrange();
}

void ModuleLayoutView::setInputs(const ModuleLayoutInputs& inputs)
{
    // Equal inputs are skipped only once some panel exists; until then even unchanged inputs run a
    // pass.
    if (inputs == inputs_ && (spl_ || rta_ || spectrogram_ || levelHistory_))
        return;
    inputs_ = inputs;
    // Comes before updateGeometry() because the new minimum is read from panels that this pass may
    // have to make first.
    arrange();
    updateGeometry();
}

void ModuleLayoutView::bindingsChanged()
{
    // Runs without a comparison: the view keeps no copy of the bound values to compare with.
    arrange();
    updateGeometry();
}

// Gives a reference to the pointer itself, so ensurePanels() can fill an empty slot through it.
ModulePanel*& ModuleLayoutView::panelSlot(StandaloneModule module)
{
    switch (module) {
    case StandaloneModule::splMeter:
        return spl_;
    case StandaloneModule::rta:
        return rta_;
    case StandaloneModule::spectrogram:
        return spectrogram_;
    case StandaloneModule::levelHistory:
        return levelHistory_;
    }
    return spl_;
}

void ModuleLayoutView::ensurePanels()
{
    // The graph panels take the graph area's layout, so that each may offer its maximize
    // toggle.
    for (const ModuleKind& kind : moduleKinds()) {
        // A slot is filled on the first pass that shows its module and is not cleared when the
        // module is hidden, so showing it again finds the same panel.
        ModulePanel*& panel = panelSlot(kind.module);
        if (inputs_.shows(kind.module) && !panel)
            panel = kind.makePanel(
                engine_, fixedChannelID_, kind.maximizedLayout ? std::optional(panelLayout_) : std::nullopt, this);
    }
}

// Collects what the arrangement reads from the panels, for event() to compare. A missing panel
// still adds entries, with invalid sizes, so its later appearance changes the result.
std::vector<QSize> ModuleLayoutView::panelSizes() const
{
    std::vector<QSize> sizes;
    for (const QWidget* panel : {spl_, rta_, spectrogram_, levelHistory_}) {
        sizes.push_back(panelMinimumSize(panel));
        sizes.push_back(panel ? panel->sizeHint() : QSize());
        // Not a real size: the height of the droppable labels and the meter's height at the
        // current width are packed into one QSize to be compared with the rest.
        if (panel == spl_)
            sizes.push_back(QSize(spl_ ? spl_->droppableLabelsHeight() : 0, splMeterHeightAt(width())));
    }
    return sizes;
}

// Runs in a fixed order: panels, then the heights that give way, then the rows, then the graph
// area inside its row. Each step reads results of the one before.
void ModuleLayoutView::arrange()
{
    ensurePanels();
    // Recorded before the panels are touched, since placing them can bring layout requests, which
    // event() checks against this record.
    arrangedSizes_ = panelSizes();
    const GraphAreaContent content = graphAreaContent(inputs_.showsRTA, inputs_.showsSpectrogram, panelLayout_.get());
    ModuleRowsInputs rowsIn;
    rowsIn.showsSPLMeter = inputs_.showsSPLMeter;
    rowsIn.showsLevelHistory = inputs_.showsLevelHistory;
    rowsIn.showsGraphArea = content != GraphAreaContent::none;
    rowsIn.levelHistoryPosition = inputs_.levelHistoryPosition;
    GiveWayInputs give;
    // A module counts here only if its panel exists, because the heights below are read from it.
    give.showsSPLMeter = inputs_.showsSPLMeter && spl_;
    give.showsLevelHistory = inputs_.showsLevelHistory && levelHistory_;
    give.showsGraphArea = rowsIn.showsGraphArea;
    // The height with labels, even while they are dropped. Otherwise dropping them would lower the
    // need, bring them back and start over.
    give.splMeterHeight = splMeterHeightAt(width());
    give.droppableLabels = spl_ ? spl_->droppableLabelsHeight() : 0;
    give.graphAreaMinimum = graphAreaMinimumHeight();
    give.levelHistoryMinimum = panelMinimumHeightAt(levelHistory_, width());
    const RowsGivingWay given = rowsGivingWay(height(), give);
    if (spl_ && spl_->labelsDropped() != given.dropsLabels)
        spl_->setLabelsDropped(given.dropsLabels);
    rowsIn.splMeterHeight = given.splMeterHeight;
    rowsIn.stripHeight = given.stripHeight;
    const ModuleRows rows = moduleRows(size(), rowsIn);

    dividers_.clear();
    // Empty rectangles are left out, so dividerRects() lists only lines that are really painted.
    for (const QRect& d : {rows.splDivider, rows.levelHistoryDivider})
        if (!d.isEmpty())
            dividers_.append(d);
    // The geometry is set before the panel is shown, so it does not appear at its old place first.
    // A hidden panel keeps its last geometry.
    const auto place = [](QWidget* panel, bool shown, const QRect& r) {
        if (!panel)
            return;
        if (shown)
            panel->setGeometry(r);
        panel->setVisible(shown);
    };
    place(spl_, inputs_.showsSPLMeter, rows.splMeter);
    place(levelHistory_, inputs_.showsLevelHistory, rows.levelHistory);

    graphArea_ = rows.graphArea;
    const bool both = content == GraphAreaContent::both;
    bool rtaShown = false;
    bool spectrogramShown = false;
    QRect rtaRect;
    QRect spectrogramRect;
    // Alone and maximized give the same rectangle; in both cases the other graph panel, if made,
    // is hidden and stays alive.
    switch (content) {
    case GraphAreaContent::none:
        break;
    case GraphAreaContent::rtaAlone:
    case GraphAreaContent::rtaMaximized:
        rtaShown = true;
        rtaRect = graphArea_;
        break;
    case GraphAreaContent::spectrogramAlone:
    case GraphAreaContent::spectrogramMaximized:
        spectrogramShown = true;
        spectrogramRect = graphArea_;
        break;
    case GraphAreaContent::both: {
        rtaShown = spectrogramShown = true;
        // The binding holds the RTA's share whichever panel comes first, while the geometry wants
        // the share of the first one.
        const double first = firstPanelFraction(splitFraction_.get(), inputs_.graphOrder);
        const bool rtaFirst = inputs_.graphOrder == GraphOrder::rtaFirst;
        const bool stacked = inputs_.graphOrientation == GraphOrientation::stacked;
        // Only the minimum along the split matters here: heights for stacked panels, widths for
        // panels side by side.
        const auto along = [stacked](QWidget* panel) {
            const QSize m = panelMinimumSize(panel);
            return stacked ? m.height() : m.width();
        };
        const GraphSplitGeometry g = graphSplitGeometry(graphArea_.size(), inputs_.graphOrientation, first,
            along(rtaFirst ? rta_ : spectrogram_), along(rtaFirst ? spectrogram_ : rta_));
        // The split is computed from a size alone, so its rectangles start at 0,0 and are moved to
        // the graph area's corner: with the area at y 120, a panel at y 0 lands at 120.
        const QPoint at = graphArea_.topLeft();
        rtaRect = (rtaFirst ? g.first : g.second).translated(at);
        spectrogramRect = (rtaFirst ? g.second : g.first).translated(at);
        handle_->setAxis(inputs_.graphOrientation == GraphOrientation::stacked ? Qt::Vertical : Qt::Horizontal);
        handle_->setGeometry(g.handle.translated(at));
        dividers_.append(g.divider.translated(at));
        break;
    }
    }
    // A panel alone in the area has no maximize toggle; a maximized one keeps its toggle.
    for (const ModuleKind& kind : moduleKinds())
        if (ModulePanel* panel = panelSlot(kind.module))
            panel->setMaximizeToggleShown(inputs_.showsRTA && inputs_.showsSpectrogram);
    place(rta_, rtaShown, rtaRect);
    place(spectrogram_, spectrogramShown, spectrogramRect);
    // Without two panels there is no split to drag, so a drag in progress ends with the handle and
    // its starting share is forgotten.
    handle_->setVisible(both);
    if (!both)
        drag_.startFraction.reset();
    // The dividers are painted by the view, so moving child panels alone would not redraw them.
    update();
}

// Applies each distance to the share stored at the start, not to the current one: reports of 10
// and then 25 move the split by 25 in total, not 35.
void ModuleLayoutView::handleDragged(double delta)
{
    if (!drag_.startFraction)
        drag_.startFraction = firstPanelFraction(splitFraction_.get(), inputs_.graphOrder);
    const bool stacked = inputs_.graphOrientation == GraphOrientation::stacked;
    const double extent = stacked ? graphArea_.height() : graphArea_.width();
    // An empty result leaves the split as it is. The new share goes into the binding first,
    // because arrange() reads it from there.
    if (const auto s = draggedSplitFraction(*drag_.startFraction, delta, extent, inputs_.graphOrder)) {
        splitFraction_.set(*s);
        arrange();
    }
}

QSize ModuleLayoutView::sizeHint() const
{
    return {900, 600};
}

ModuleMinimums ModuleLayoutView::minimums() const
{
    ModuleMinimums in;
    in.showsSPLMeter = inputs_.showsSPLMeter;
    in.showsLevelHistory = inputs_.showsLevelHistory;
    in.graphArea = graphAreaContent(inputs_.showsRTA, inputs_.showsSpectrogram, panelLayout_.get());
    in.orientation = inputs_.graphOrientation;
    in.splMeter = panelMinimumSize(spl_);
    in.levelHistory = panelMinimumSize(levelHistory_);
    in.rta = panelMinimumSize(rta_);
    in.spectrogram = panelMinimumSize(spectrogram_);
    return in;
}

QSize ModuleLayoutView::minimumSizeHint() const
{
    // Beside a graph area, with everything given way: the strip at its own minimum and the
    // meter without its row of labels.
    ModuleMinimums in = minimums();
    // The width is settled first, because the heights below depend on it: a narrower view may wrap
    // the meter's controls onto more rows. narrowest_ avoids counting rows for a width the view is
    // not given.
    const int width = std::max(moduleLayoutMinimumSize(in).width(), narrowest_);
    // The labels are given up only beside a graph area. With a height of 120 and labels of 20 the
    // meter then asks for 100; without graphs it keeps its full height.
    if (spl_ && in.graphArea != GraphAreaContent::none)
        in.splMeter.setHeight(std::max(0, splMeterHeightAt(width) - spl_->droppableLabelsHeight()));
    if (levelHistory_)
        in.levelHistory.setHeight(panelMinimumHeightAt(levelHistory_, width));
    return moduleLayoutMinimumSize(in);
}

int ModuleLayoutView::graphAreaMinimumHeight() const
{
    // Reuses the whole layout's minimum with the other two rows switched off, which leaves the
    // graph area alone.
    ModuleMinimums in = minimums();
    in.showsSPLMeter = in.showsLevelHistory = false;
    return moduleLayoutMinimumSize(in).height();
}

int ModuleLayoutView::splMeterHeightAt(int width) const
{
    if (!spl_)
        return 0;
    // Dropped labels are added back, so the answer is the same in both states: a panel that
    // reports 100 without its 20 of labels still counts as 120.
    return panelHeightAt(spl_, width) + (spl_->labelsDropped() ? spl_->droppableLabelsHeight() : 0);
}

QSize ModuleLayoutView::panelMinimumSize(const QWidget* panel)
{
    if (!panel)
        return {};
    // An explicitly set minimum wins where it is larger than the panel's own hint.
    QSize size = panel->minimumSizeHint().expandedTo(panel->minimumSize());
    // The SPL meter stands at its own height, whatever it could shrink to: at its narrowest,
    // where its controls lie on two rows, with its labels, and in the tallest of its units
    // and modes, so that a switch between them never needs more than this.
    if (panel->sizePolicy().verticalPolicy() == QSizePolicy::Fixed) {
        const auto* module = qobject_cast<const ModulePanel*>(panel);
        const int dropped = module && module->labelsDropped() ? module->droppableLabelsHeight() : 0;
        // (Taken from the states themselves, not from the panel's layout, which may hold
        // a passing mix of two states while a switch is under way.)
        const int tallest = module ? module->tallestHeightAt(size.width()) : -1;
        // A negative tallest height means there is none to use; the height at the narrowest width,
        // with any dropped labels added back, is taken instead.
        size.setHeight(tallest >= 0 ? tallest : panelHeightAt(panel, size.width()) + dropped);
    }
    // A fixed-height panel without a size hint reports a height of -1, which becomes 0 here.
    return size.expandedTo(QSize(0, 0));
}

int ModuleLayoutView::panelMinimumHeightAt(const QWidget* panel, int width)
{
    if (!panel)
        return 0;
    const int minimum = panelMinimumSize(panel).height();
    // A width of 0 or less says nothing about wrapping, so the plain minimum stands. Otherwise,
    // with a minimum of 60, a hint of 80 and 110 needed at this width, the result is 60 + 30 = 90.
    if (!panel->hasHeightForWidth() || width <= 0)
        return minimum;
    // What wraps at this width (a toolbar on two rows) comes on top of its own minimum.
    return minimum + std::max(0, panel->heightForWidth(width) - panel->sizeHint().height());
}

// Unlike its two neighbours this needs a panel that is not null. The width can only raise the
// height above the size hint, never lower it.
int ModuleLayoutView::panelHeightAt(const QWidget* panel, int width)
{
    if (!panel->hasHeightForWidth())
        return panel->sizeHint().height();
    return std::max(panel->sizeHint().height(), panel->heightForWidth(width));
}

bool ModuleLayoutView::event(QEvent* event)
{
    // A panel's own size changed (the SPL meter grows a row in Leq mode, say): place the
    // panels again, and let the window know its minimum may have moved.
    // Panels ask again whenever a text of theirs changes: only a change of what the
    // arrangement reads moves anything.
    if (event->type() == QEvent::LayoutRequest) {
        const std::vector<QSize> sizes = panelSizes();
        // arrange() renews the record, so a further request with the same sizes stops at this
        // comparison.
        if (sizes != arrangedSizes_) {
            arrange();
            updateGeometry();
        }
    }
    return QWidget::event(event);
}

void ModuleLayoutView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The panels are in no QLayout, so nothing else would move them when the view's size changes.
    arrange();
}

void ModuleLayoutView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Auto-fill is off, so the backdrop has to be painted here, before the dividers.
    p.fillRect(rect(), Theme::background());
    for (const QRect& d : dividers_)
        p.fillRect(d, Theme::gridLine());
}

} // namespace tonvista
