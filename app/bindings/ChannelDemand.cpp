/*
 * Keeps the engine's per-channel demand counts in step with whether a view is shown. The modifier
 * filters its view's events and passes its current list to the registration, which remembers each
 * pair it added so that the same pairs can be taken back later.
 */
#include "bindings/ChannelDemand.h"

#include "engine/ChannelRegistry.h"
#include "engine/MeterEngine.h"

#include <QEvent>
#include <QWidget>

namespace tonvista {

void ChannelDemandRegistration::update(MeterEngine& engine, const std::vector<QUuid>& ids, ChannelDemand demand)
{
    // Must come before engine_ is replaced: the old counts belong to the engine they were added
    // to.
    clear();
    engine_ = &engine;
    for (const QUuid& id : ids) {
        engine.demands().add(demand, id);
        registered_.emplace_back(id, demand);
    }
}

void ChannelDemandRegistration::clear()
{
    // engine_ is null before the first update and after the engine is destroyed; the pairs are
    // then just forgotten.
    if (engine_) {
        for (const auto& [id, demand] : registered_)
            engine_->demands().remove(demand, id);
    }
    registered_.clear();
}

ChannelDemandModifier::ChannelDemandModifier(
    QWidget& view, MeterEngine& engine, std::vector<QUuid> ids, ChannelDemand demand)
    : QObject(&view), engine_(&engine), ids_(std::move(ids)), demand_(demand)
{
    view.installEventFilter(this);
    // A view already on screen has had its show event, so the filter would not see one.
    if (view.isVisible()) {
        shown_ = true;
        registration_.update(engine, ids_, demand_);
    }
}

void ChannelDemandModifier::setIds(std::vector<QUuid> ids)
{
    if (ids == ids_)
        return;
    ids_ = std::move(ids);
    // While hidden, the new list is only kept; the next show registers it.
    if (shown_ && engine_)
        registration_.update(*engine_, ids_, demand_);
}

bool ChannelDemandModifier::eventFilter(QObject* watched, QEvent* event)
{
    // Spontaneous shows and hides come from the window system (minimising and restoring a
    // window); the view stays on screen as far as its demand goes.
    if (watched == parent() && !event->spontaneous()) {
        if (event->type() == QEvent::Show && !shown_) {
            shown_ = true;
            if (engine_)
                registration_.update(*engine_, ids_, demand_);
        } else if (event->type() == QEvent::Hide && shown_) {
            shown_ = false;
            registration_.clear();
        }
    }
    // The base filter returns false, so the view still receives the event.
    return QObject::eventFilter(watched, event);
}

ChannelDemandModifier* demandsChannels(QWidget& view, MeterEngine& engine, std::vector<QUuid> ids, ChannelDemand demand)
{
    return new ChannelDemandModifier(view, engine, std::move(ids), demand);
}

} // namespace tonvista
