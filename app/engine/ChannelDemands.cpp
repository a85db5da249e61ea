/*
 * Keeps a count per channel and kind of demand, so that several views can want the same work and
 * it stays demanded until the last of them lets go. Each add needs one matching remove.
 */
#include "engine/ChannelDemands.h"

namespace tonvista {

void ChannelDemands::add(ChannelDemand demand, const QUuid& id)
{
    // Missing entries are created at zero, so the first add gives 1.
    ++counts_[id][demand];
}

void ChannelDemands::remove(ChannelDemand demand, const QUuid& id)
{
    const auto channel = counts_.find(id);
    if (channel == counts_.end())
        return;
    const auto entry = channel->second.find(demand);
    if (entry == channel->second.end())
        return;
    // The last demand erases its entry instead of storing zero; a further remove then finds
    // nothing and cannot drive the count negative.
    if (entry->second < 2)
        channel->second.erase(entry); // the channel's map stays, possibly empty
    else
        --entry->second;
}

bool ChannelDemands::isDemanded(ChannelDemand demand, const QUuid& id) const
{
    const auto channel = counts_.find(id);
    if (channel == counts_.end())
        return false;
    const auto entry = channel->second.find(demand);
    return entry != channel->second.end() && entry->second > 0;
}

int ChannelDemands::count(ChannelDemand demand, const QUuid& id) const
{
    const auto channel = counts_.find(id);
    if (channel == counts_.end())
        return 0;
    const auto entry = channel->second.find(demand);
    return entry == channel->second.end() ? 0 : entry->second;
}

} // namespace tonvista
