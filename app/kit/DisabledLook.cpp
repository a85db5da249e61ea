/*
 * Sets a widget's enabled state and opacity together, reusing its opacity effect on later calls;
 * an effect of another kind is replaced, which deletes it.
 */
#include "kit/DisabledLook.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>

namespace tonvista {

void showEnabled(QWidget& widget, bool enabled)
{
    widget.setEnabled(enabled);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget.graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(&widget);
        widget.setGraphicsEffect(effect);
    }
    effect->setOpacity(enabled ? 1.0 : 0.4);
}

} // namespace tonvista
