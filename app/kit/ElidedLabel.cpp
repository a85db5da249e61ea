/*
 * Keeps the whole text in full_ and hands QLabel the version that elide() cuts to the present
 * width. The width hint is measured from full_, so eliding does not change it.
 */
#include "kit/ElidedLabel.h"

#include <algorithm>

namespace tonvista {

ElidedLabel::ElidedLabel(QWidget* parent, Qt::TextElideMode mode) : QLabel(parent), mode_(mode)
{
    // Automatic detection could render a text with markup as rich text, while elide() measures and
    // cuts it as plain.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text)
{
    full_ = text;
    updateGeometry();
    if (isVisible()) {
        elide();
    } else { // laid out when shown
        setText(full_);
        setToolTip({});
    }
}

QSize ElidedLabel::sizeHint() const
{
    return {fontMetrics().horizontalAdvance(full_) + 2 * margin() + 1, QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    elide(); // the text may have changed while hidden, at the width it still has
}

void ElidedLabel::elide()
{
    const QString shown = fontMetrics().elidedText(full_, mode_, std::max(0, contentsRect().width()));
    // setText() makes QLabel update its geometry, so skipping an unchanged text spares a layout
    // pass.
    if (shown != text())
        setText(shown);
    setToolTip(shown == full_ ? QString() : full_);
}

} // namespace tonvista
