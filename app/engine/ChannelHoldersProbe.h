#pragma once
// The channels' holders, for tests and benchmarks only: a holder's processor, clip and hold
// timing and level history are the engine's to write.

#include "engine/ChannelHolders.h"
#include "engine/live/MeterChannel.h"

namespace tonvista {

struct ChannelHoldersProbe {
    // The holder of `id`, made on first use for any identifier.
    static std::shared_ptr<MeterChannel> meterChannel(const ChannelHolders& holders, const QUuid& id)
    {
        return holders.meterChannel(id);
    }
};

} // namespace tonvista
