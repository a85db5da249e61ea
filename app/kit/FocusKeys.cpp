/*
 * Installs an event filter that accepts the ShortcutOverride Qt sends before it matches shortcuts,
 * so that Space reaches the control as an ordinary key press.
 */
#include "kit/FocusKeys.h"

#include <QKeyEvent>
#include <QWidget>

namespace tonvista {

namespace {

class SpaceClaim final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ShortcutOverride) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Space with a modifier passes through and can still trigger a shortcut.
            if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
                event->accept(); // the control's own key press follows
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void claimSpaceWhileFocused(QWidget& control)
{
    // The control is the filter's parent and deletes it.
    control.installEventFilter(new SpaceClaim(&control));
}

} // namespace tonvista
