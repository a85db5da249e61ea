/*
 * Shows one of several alternative child widgets: the first, in the order they were added, whose
 * preferred width fits, or the last when none does. Adding, resizing, realigning and a child's
 * layout request all end in arrange(), which chooses again and hides the others.
 */
#include "widgets/FirstFitContainer.h"

#include <QEvent>
#include <QStyle>

namespace tonvista {

// Widths are tried in order, so alternatives should be added widest first: {300, 200, 100} gives 1
// for 220 and 2 for 50. An empty list gives -1, which shownAlternative() turns into null.
int firstFittingIndex(const QList<int>& preferredWidths, int available)
{
    for (int i = 0; i < preferredWidths.size(); ++i)
        if (preferredWidths[i] <= available)
            return i;
    return int(preferredWidths.size()) - 1;
}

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
    // The tallest alternative sets the height, so switching between them doesn't change the height
    // asked for.
    int height = 0;
    for (QWidget* w : alternatives_)
        height = std::max(height, w->sizeHint().height());
    return {alternatives_.first()->sizeHint().width(), height};
}

QSize FirstFitContainer::minimumSizeHint() const
{
    if (alternatives_.isEmpty())
        return {0, 0};
    return {alternatives_.last()->sizeHint().width(), sizeHint().height()};
}

bool FirstFitContainer::eventFilter(QObject* watched, QEvent* event)
{
    // An alternative whose preferred size changed may now fit, or no longer.
    if (event->type() == QEvent::LayoutRequest && alternatives_.contains(watched)) {
        updateGeometry();
        arrange();
    }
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
        widths.append(w->sizeHint().width());
    shown_ = firstFittingIndex(widths, width());
    for (int i = 0; i < alternatives_.size(); ++i) {
        QWidget* w = alternatives_[i];
        if (i != shown_) {
            w->hide();
            continue;
        }
        // The last alternative may be larger than the container, so its size is cut to the space
        // there is.
        const QSize size(std::min(w->sizeHint().width(), width()), std::min(w->sizeHint().height(), height()));
        w->setGeometry(QStyle::alignedRect(layoutDirection(), alignment_, size, rect()));
        w->show();
    }
}

} // namespace tonvista
