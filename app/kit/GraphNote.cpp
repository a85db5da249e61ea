/*
 * Lays a label over its parent graph. New notes and a resize of the graph, seen through an event
 * filter, both lead to the same placing step, which works from the two sizes alone. Painting draws
 * the plate first and leaves the text to QLabel.
 */
#include "kit/GraphNote.h"

#include "kit/Theme.h"
#include "kit/UiFont.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace tonvista {

namespace {

// Clear of the graph's top edge; centred, clear of the level labels at the sides and of a
// card in a corner.
constexpr int topInset = 8;

} // namespace

GraphNote::GraphNote(QWidget& graph) : QLabel(&graph)
{
    setTextFormat(Qt::PlainText);
    setFont(uiFont(11));
    setContentsMargins(6, 3, 6, 3);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, Theme::axisText());
    setPalette(colours);
    graph.installEventFilter(this);
    hide();
}

void GraphNote::setNotes(const QStringList& notes)
{
    if (notes == notes_)
        return;
    notes_ = notes;
    setText(notes.join(QLatin1Char('\n')));
    setVisible(!notes.isEmpty());
    place();
}

QRect GraphNote::placement(QSize size, QSize hint)
{
    // A hint wider than the graph is cut to it: 400 in a graph of 300 gives x 0 and width 300,
    // while 100 gives x 100. The height is not limited.
    const int width = std::max(0, std::min(hint.width(), size.width()));
    return {(size.width() - width) / 2, topInset, width, hint.height()};
}

bool GraphNote::eventFilter(QObject* watched, QEvent* event)
{
    // The graph already has its new size when this event arrives, so placing can read it from the
    // parent.
    if (watched == parent() && event->type() == QEvent::Resize)
        place();
    return QLabel::eventFilter(watched, event);
}

void GraphNote::paintEvent(QPaintEvent* event)
{
    {
        // Must end with this block: QLabel opens its own painter on the same widget, and a widget
        // takes one at a time.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Theme::gridLine(), 1.0));
        QColor plate = Theme::panelBackground();
        plate.setAlphaF(0.9f);
        painter.setBrush(plate);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4.0, 4.0);
    }
    QLabel::paintEvent(event);
}

void GraphNote::place()
{
    if (!parentWidget() || notes_.isEmpty())
        return;
    setGeometry(placement(parentWidget()->size(), sizeHint()));
    raise();
}

} // namespace tonvista
