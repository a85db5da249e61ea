/*
 * Shows one of several child widgets, chosen by the width at hand. Adding an alternative, changing
 * the alignment, a resize and a child's layout request all lead to arrange(), which measures the
 * children, picks an index with firstFittingIndex() and hides the rest. The size hints measure
 * with the same wantedSize(), so what a layout is asked for matches what arrange() tests.
 */
#include "kit/FirstFitContainer.h"

#include <QEvent>
#include <QStyle>

namespace tonvista {

int firstFittingIndex(const QList<int>& preferredWidths, int available)
{
    for (int i = 0; i < preferredWidths.size(); ++i)
        if (preferredWidths[i] <= available)
            return i;
    // Widths 200, 120 and 60 with 130 available give index 1, and with 50 available index 2. An
    // empty list gives 0 - 1 = -1, which shownAlternative() turns into nullptr.
    return int(preferredWidths.size()) - 1;
}

namespace {

// What an alternative takes: its preferred size within its own minimum and maximum (a
// picker of fixed width prefers more than it can have).
QSize wantedSize(const QWidget* w)
{
    // The minimum is applied last and so wins over the maximum; a hint of 300 with a maximum of
    // 180 counts as 180.
    return w->sizeHint().boundedTo(w->maximumSize()).expandedTo(w->minimumSize());
}

} // namespace

FirstFitContainer::FirstFitContainer(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void FirstFitContainer::addAlternative(QWidget* alternative)
{
    alternative->setParent(this);
    alternative->installEventFilter(this);
    alternatives_.append(alternative);
    updateGeometry();
    arrange();
}

QWidget* FirstFitContainer::shownAlternative() const
{
    return shown_ < 0 ? nullptr : alternatives_[shown_];
}

void FirstFitContainer::setAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    arrange();
}

QSize FirstFitContainer::sizeHint() const
{
    if (alternatives_.isEmpty())
        return {0, 0};
    // The tallest alternative sets the height, so stepping from one to another does not change it.
    int height = 0;
    for (QWidget* w : alternatives_)
        height = std::max(height, wantedSize(w).height());
    return {wantedSize(alternatives_.first()).width(), height};
}

QSize FirstFitContainer::minimumSizeHint() const
{
    if (alternatives_.isEmpty())
        return {0, 0};
    return {wantedSize(alternatives_.last()).width(), sizeHint().height()};
}

bool FirstFitContainer::eventFilter(QObject* watched, QEvent* event)
{
    // An alternative whose preferred size changed may now fit, or no longer.
    if (event->type() == QEvent::LayoutRequest && alternatives_.contains(watched)) {
        updateGeometry();
        arrange();
    }
    // The event is only observed: the alternative still receives it.
    return QWidget::eventFilter(watched, event);
}

void FirstFitContainer::resizeEvent(QResizeEvent*)
{
    arrange();
}

void FirstFitContainer::arrange()
{
    QList<int> widths;
    for (QWidget* w : alternatives_)
        widths.append(wantedSize(w).width());
    shown_ = firstFittingIndex(widths, width());
    for (int i = 0; i < alternatives_.size(); ++i) {
        QWidget* w = alternatives_[i];
        if (i != shown_) {
            w->hide();
            continue;
        }
        const QSize wanted = wantedSize(w);
        // Matters when nothing fits: a last alternative wanting 60 in a container 50 wide is
        // squeezed to 50.
        const QSize size(std::min(wanted.width(), width()), std::min(wanted.height(), height()));
        w->setGeometry(QStyle::alignedRect(layoutDirection(), alignment_, size, rect()));
        w->show();
    }
}

} // namespace tonvista
