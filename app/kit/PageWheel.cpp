#include "kit/PageWheel.h"

#include "kit/AnchoredPopover.h"
#include "kit/SegmentedPicker.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

namespace tonvista {

namespace {

bool isSettingControl(const QWidget* w)
{
    if (qobject_cast<const QScrollBar*>(w))
        return false; // the page's own scrolling
    return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w)
        || qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const SegmentedPicker*>(w);
}

// The scroll area a wheel over `control` belongs to, within its window: none outside one.
QAbstractScrollArea* pageOf(QWidget* control)
{
    for (QWidget* w = control->parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
            return area;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

class PageWheelGuard final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Enter) {
            // A wheel would otherwise hand the focus to the control under the pointer.
            if (QWidget* control = wheelGuardedControl(watched); control && control->focusPolicy() == Qt::WheelFocus)
                control->setFocusPolicy(Qt::StrongFocus);
            return false;
        }
        if (event->type() != QEvent::Wheel)
            return false;
        QWidget* control = wheelGuardedControl(watched);
        if (!control)
            return false;
        if (QAbstractScrollArea* area = pageOf(control)) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            QWidget* viewport = area->viewport();
            const QPointF at = viewport->mapFromGlobal(wheel->globalPosition());
            // Sent, not posted: an event that is not spontaneous reaches only the viewport
            // (and from there the page's scroll bar), never the control again.
            QWheelEvent forwarded(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source());
            QCoreApplication::sendEvent(viewport, &forwarded);
        }
        event->accept();
        return true;
    }
};

QPointer<PageWheelGuard>& installedGuard()
{
    static QPointer<PageWheelGuard> guard;
    return guard;
}

} // namespace

QWidget* wheelGuardedControl(QObject* target)
{
    auto* widget = qobject_cast<QWidget*>(target);
    if (!widget)
        return nullptr;
    // The control the target is part of, without leaving the target's window (a picker's
    // open list is a window of its own and scrolls as lists do).
    QWidget* control = nullptr;
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (isSettingControl(w)) {
            control = w;
            break;
        }
        if (qobject_cast<QAbstractScrollArea*>(w) || w->isWindow())
            return nullptr;
    }
    if (!control)
        return nullptr;
    if (pageOf(control))
        return control;
    return qobject_cast<AnchoredPopover*>(control->window()) ? control : nullptr;
}

void passWheelToPages()
{
    if (installedGuard() || !QCoreApplication::instance())
        return;
    installedGuard() = new PageWheelGuard(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(installedGuard());
}

} // namespace tonvista
