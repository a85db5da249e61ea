#pragma once
// A two-way binding over one field of one channel's display settings, for the controls that
// edit it (pickers, toggles, sliders). It reads the engine's settings every time and writes
// each change straight through the channel registry, so every control bound to the same
// field of the same channel agrees. An extra channel without settings of its own shows the
// main input's; its first edit gives it a copy with the one field changed. The binding holds
// the engine weakly: once the engine is gone it reads the field's default and drops writes.
// Cheap to make; main thread only.

#include "engine/ChannelRegistry.h"
#include "engine/MeterEngine.h"
#include "engine/settings/ChannelDisplaySettings.h"
#include "kit/ValueBinding.h"

#include <QPointer>
#include <QUuid>

namespace tonvista {

template <typename T>
ValueBinding<T> displayBinding(MeterEngine& engine, const QUuid& id, T ChannelDisplaySettings::*field)
{
    QPointer<MeterEngine> weak(&engine);
    return {[weak, id, field]() -> T {
                return weak ? weak->displays().display(id).*field : ChannelDisplaySettings().*field;
            },
        [weak, id, field](const T& value) {
            if (weak)
                weak->displays().updateDisplay(id, [&](ChannelDisplaySettings& d) { d.*field = value; });
        }};
}

} // namespace tonvista
