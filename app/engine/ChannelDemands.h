#pragma once
// Channel demand: how many views want RTA or spectrogram work from each channel. A view adds
// its demand while it shows a channel and removes it when it stops; the tick analyses only
// what some view wants. Main thread only.

#include "engine/settings/EngineEnums.h"

#include <QUuid>

#include <map>

namespace tonvista {

class ChannelDemands final {
public:
    void add(ChannelDemand demand, const QUuid& id);
    void remove(ChannelDemand demand, const QUuid& id);
    bool isDemanded(ChannelDemand demand, const QUuid& id) const;
    // The count of views that want `demand` from `id` (0 without an entry).
    int count(ChannelDemand demand, const QUuid& id) const;

private:
    std::map<QUuid, std::map<ChannelDemand, int>> counts_;
};

} // namespace tonvista
