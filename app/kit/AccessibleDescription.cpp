#include "kit/AccessibleDescription.h"

#include <QAccessible>
#include <QTimer>
#include <QWidget>

namespace tonvista {

AccessibleDescription::AccessibleDescription(QWidget& widget, ListeningCheck listening)
    : QObject(&widget)
    , widget_(widget)
    , listening_(listening ? listening : &QAccessible::isActive)
    , quiet_(new QTimer(this))
{
    quiet_->setSingleShot(true);
    quiet_->setInterval(intervalMilliseconds);
    connect(quiet_, &QTimer::timeout, this, &AccessibleDescription::deliverPending);
}

void AccessibleDescription::setText(const QString& text)
{
    if (!listening_()) {
        // Nobody listens: no event goes anywhere, the description simply follows.
        hasPending_ = false;
        pending_.clear();
        if (text != widget_.accessibleDescription())
            widget_.setAccessibleDescription(text);
        return;
    }
    if (quiet_->isActive()) {
        // Told less than an interval ago: the newest text waits for the interval's end.
        hasPending_ = text != widget_.accessibleDescription();
        if (hasPending_)
            pending_ = text;
        return;
    }
    if (text == widget_.accessibleDescription())
        return;
    widget_.setAccessibleDescription(text);
    quiet_->start();
}

void AccessibleDescription::deliverPending()
{
    if (!hasPending_)
        return;
    hasPending_ = false;
    widget_.setAccessibleDescription(pending_);
    quiet_->start();
}

} // namespace tonvista
