// A restart: the session goes on with the captures whose channels read what they read, and
// the changed or added channels open again.

#include "engine/Measurement.h"
#include "engine/MeasurementStartJob.h"

#include "engine/ChannelHolders.h"
#include "engine/ChannelRegistry.h"
#include "engine/EngineStatus.h"
#include "engine/InputGainTracker.h"
#include "engine/InputReconnection.h"
#include "engine/live/MeterChannel.h"

#include <algorithm>
#include <set>
#include <utility>

namespace tonvista {

struct Measurement::RestartScope {
    // The captures that run on, and the channels they go on feeding or whose input is
    // waited for.
    std::vector<std::shared_ptr<CaptureGroup>> groups;
    std::set<QUuid> channels;
};

void Measurement::restart()
{
    if (!isRunning_)
        return;
    if (isStarting_) {
        // A restart's devices still opening: everything opens again (a lost input that is
        // still missing is waited for again).
        restartEveryCapture();
        return;
    }
    // A lost input goes on being waited for by the channels that read it still; a channel
    // the restart changes or removes no longer waits for it.
    reconnection_->keepWaitingFor([this](const QUuid& id) { return channels_->readsRunSource(id) == true; });
    const RestartScope scope = restartScope();
    if (scope.groups.empty() && scope.channels.empty())
        restartEveryCapture();
    else
        reopenChangedCaptures(scope);
}

Measurement::RestartScope Measurement::restartScope() const
{
    RestartScope scope;
    for (const RunningCapture& capture : captureGroups_) {
        std::set<QUuid> feeds;
        for (const CaptureGroup::Subscriber& subscriber : capture.group->subscribers()) {
            if (!subscriber.processor)
                continue;
            const QUuid& id = subscriber.processor->id();
            const auto holder = holders_->meterChannels().find(id);
            const bool measuring = holder != holders_->meterChannels().end() && holder->second
                && holder->second->processor() == subscriber.processor && !holder->second->sourceLost();
            if (measuring && channels_->readsRunSource(id) == true && !restartMeasuresAnother(id))
                feeds.insert(id);
        }
        if (feeds.empty())
            continue; // every channel it fed changed or went: it stops
        scope.groups.push_back(capture.group);
        scope.channels.merge(feeds);
    }
    // A channel whose input is waited for stays as it is: the wait brings it back.
    for (const ChannelInfo& info : channels_->activeChannelInfos()) {
        if (reconnection_->isWaitingFor(info.id))
            scope.channels.insert(info.id);
    }
    return scope;
}

std::set<QUuid> Measurement::changedInputs() const
{
    std::set<QUuid> changed;
    for (const ChannelInfo& info : channels_->activeChannelInfos()) {
        if (const std::optional<bool> reads = channels_->readsRunSource(info.id)) {
            if (!*reads || restartMeasuresAnother(info.id))
                changed.insert(info.id);
            continue;
        }
        // A channel whose input is waited for reads what it read: the wait brings it back
        // (the device list no longer holding that device changes nothing).
        if (reconnection_->isWaitingFor(info.id))
            continue;
        // Enabled or added since the run began: compared with the input its history last
        // measured, if any.
        const auto holder = holders_->meterChannels().find(info.id);
        if (holder == holders_->meterChannels().end() || !holder->second)
            continue;
        const MeterChannel& channel = *holder->second;
        const std::optional<std::string> last = channel.levelHistoryInputChanges().empty()
            ? channel.levelHistoryInputDescription()
            : channel.levelHistoryInputChanges().back().description;
        if (last && *last != channels_->inputDescription(info, info.deviceUID ? std::nullopt : gains_->defaultDevice()))
            changed.insert(info.id);
    }
    return changed;
}

void Measurement::restartEveryCapture()
{
    // The paused time until now is paused time of the session. The processors drop what
    // arrives until their capture stops, and the new capture begins paused again.
    const bool paused = isPaused_;
    if (paused)
        countPausedTime();
    std::set<QUuid> changed = changedInputs(); // of the run that stops now
    stop();
    continueNextStart_ = true;
    pauseNextStart_ = paused;
    changedInputsOfNextStart_ = std::move(changed);
    requestStart();
}

void Measurement::reopenChangedCaptures(const RestartScope& scope)
{
    // 1. What the restart changes, read from the run as it is; then the channels are
    // described by their settings again, as they open.
    StartJob job;
    job.continuesSession = true;
    job.startsPaused = isPaused_; // its new captures drop their audio until resume()
    job.measuringOn = scope.channels;
    job.changedInputs = changedInputs();
    channels_->endRunning();
    status_.setChannelSourcesChangedWhileRunning(false);
    job.infos = channels_->activeChannelInfos();
    // 2. The other channels' captures stop, or no longer feed them.
    letGoOfChangedChannels(scope);
    // 3. Their devices open, their meters going with the job.
    launchStart(std::move(job));
    // 4. Until the answer, the display analyses the channels that measure on.
    for (const auto& [id, holder] : holders_->meterChannels()) {
        if (holder && !scope.channels.contains(id))
            holder->setProcessor(nullptr);
    }
}

void Measurement::letGoOfChangedChannels(const RestartScope& scope)
{
    std::vector<RunningCapture> kept;
    for (const RunningCapture& capture : captureGroups_) {
        if (std::find(scope.groups.begin(), scope.groups.end(), capture.group) == scope.groups.end()) {
            capturestart::stopGroup(*capture.group);
            continue;
        }
        capture.group->keepSubscribers([&scope](const CaptureGroup::Subscriber& subscriber) {
            return subscriber.processor && scope.channels.contains(subscriber.processor->id());
        });
        kept.push_back(capture);
    }
    captureGroups_ = std::move(kept);
    // What they measured until now belongs to their histories; an alert is about sound that
    // is no longer measured.
    for (const auto& [id, holder] : holders_->meterChannels()) {
        if (!holder || !holder->processor() || scope.channels.contains(id))
            continue;
        recordWaitingReadings(*holder);
        if (holder->live().currentRingAlert() || holder->live().heldRingAlert())
            holders_->clearRingAlerts(*holder);
    }
}

} // namespace tonvista
