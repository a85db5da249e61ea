/*
 * Turns a subclass's layout functions into what Qt asks of a widget: the sizes reported are the
 * layout's content sizes rounded up to whole pixels, and the reset button takes the rectangle the
 * layout returns. A resize places the button again; after a change of input the subclass has to
 * call placeButton() itself.
 */
#include "modules/splmeter/ReadoutViewBase.h"

#include "bindings/ReadoutParts.h"

#include <QHelpEvent>
#include <QPushButton>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace tonvista {

ReadoutViewBase::ReadoutViewBase(const QString& resetTitle, QWidget* parent)
    : QWidget(parent), resetButton_(makePlainTextButton(resetTitle, this))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    resetButton_->hide();
}

QSize ReadoutViewBase::sizeHint() const
{
    // Asked at a width far beyond need, the layout answers with the size it takes when nothing
    // constrains it.
    const QSizeF content = contentSize(10000.0);
    return {static_cast<int>(std::ceil(content.width())), static_cast<int>(std::ceil(content.height()))};
}

QSize ReadoutViewBase::minimumSizeHint() const
{
    return {0, heightForWidth(0)};
}

int ReadoutViewBase::heightForWidth(int width) const
{
    return static_cast<int>(std::ceil(contentSize(width).height()));
}

int ReadoutViewBase::tallestHeightForWidth(int width) const
{
    // The larger of the two, so the result is never less than what the present content needs.
    return static_cast<int>(std::ceil(std::max(contentSize(width).height(), tallestContentHeight(width))));
}

void ReadoutViewBase::placeButton()
{
    // Without a rectangle the button keeps its last geometry; its visibility is not touched here.
    if (const auto rect = resetButtonRect(width()))
        resetButton_->setGeometry(rect->toAlignedRect());
}

void ReadoutViewBase::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeButton();
}

bool ReadoutViewBase::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toolTipAt(help->pos());
        if (tip.isEmpty()) {
            // Takes away a tip left from another spot; ignoring the event lets Qt offer it to the
            // parent widget.
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, this);
        }
        return true;
    }
    return QWidget::event(event);
}

} // namespace tonvista
