// An input lost while measuring: its channels read nothing and record a gap while it is
// waited for, and each attempt to open it again; when it opens they go on with the session.

#include "engine/Measurement.h"
#include "engine/MeasurementStartJob.h"

#include "engine/ChannelHolders.h"
#include "engine/ChannelRegistry.h"
#include "engine/InputDevices.h"
#include "engine/InputGainTracker.h"
#include "engine/InputReconnection.h"
#include "engine/live/MeterChannel.h"
#include "engine/pipeline/SerialQueue.h"
#include "engine/settings/EngineSettings.h"

#include <algorithm>
#include <utility>

namespace tonvista {

void Measurement::captureSourceLost(int generation, const LostInput& input)
{
    // A source that Stop already closed, one of an earlier run, or one that no longer feeds
    // these channels, changes nothing.
    std::vector<QUuid> fed = input.channels;
    std::erase_if(fed, [&](const QUuid& id) { return !isRunning_ || !capturesFor(generation, id); });
    if (fed.empty())
        return;
    // Waited for as the device it measured (the default input, or the default standing in
    // for a missing device, the device it opened), by the session's name of it.
    LostInput lost = input;
    if (const auto measured = devices_->measured(fed.front())) {
        lost.device = *measured;
        const std::string opening = capturestart::lostMessagePrefix("");
        const auto named = lost.lossMessage.find("\u201d: ");
        if (lost.lossMessage.starts_with(opening.substr(0, opening.find("\u201d"))) && named != std::string::npos)
            lost.lossMessage.replace(
                0, named + std::string("\u201d: ").size(), capturestart::lostMessagePrefix(lostInputName(lost)));
    }
    for (const QUuid& id : fed) {
        const auto holder = holders_->meterChannels().find(id);
        if (holder == holders_->meterChannels().end() || !holder->second || holder->second->sourceLost())
            continue;
        silenceLostChannel(*holder->second);
        // Its capture is over: the group goes. The channel keeps its processor, whose meters
        // measure on when the input is back.
        std::erase_if(captureGroups_, [&](const RunningCapture& capture) {
            const CaptureGroup& group = *capture.group;
            const auto& subscribers = group.subscribers();
            const bool feeds = std::any_of(subscribers.begin(), subscribers.end(),
                [&](const CaptureGroup::Subscriber& s) { return s.processor == holder->second->processor(); });
            if (feeds)
                capturestart::stopGroup(group);
            return feeds;
        });
    }
    // The run goes on, also with no input left: the input is waited for, a notice says so.
    updateNoAudioNotice();
    reconnection_->wait(std::move(lost));
    followDefaultInput();
}

void Measurement::silenceLostChannel(MeterChannel& channel)
{
    recordWaitingReadings(channel);
    channel.setSourceLost(true);
    channel.setWithoutSignalSince(std::nullopt);
    channel.setSignalReturnedAt(std::nullopt);
    clearUnmeasuredReadings(channel, false);
}

void Measurement::reopenLostInput(const LostInput& input, int attempt)
{
    // Its channels as they are described now (a running channel keeps its run's source),
    // those still measured on its device.
    StartJob job;
    for (const ChannelInfo& info : channels_->activeChannelInfos()) {
        if (info.deviceUID == input.deviceUID
            && std::find(input.channels.begin(), input.channels.end(), info.id) != input.channels.end())
            job.infos.push_back(info);
    }
    if (job.infos.empty()) {
        reconnection_->endWait(attempt); // nothing of it is measured any more
        return;
    }
    job.continuesSession = true;
    job.startsPaused = isPaused_;
    job.reopenAttempt = attempt;
    // Each channel measures on with the meters of its processor, as a restart's do (or with
    // those it held when a restart found its input missing without one).
    for (const ChannelInfo& info : job.infos) {
        const auto holder = holders_->meterChannels().find(info.id);
        if (holder == holders_->meterChannels().end() || !holder->second)
            continue;
        const double scaleShiftDB = holders_->levelHistory(info.id).scaleShiftDB(info.calibration);
        if (const auto& processor = holder->second->processor()) {
            job.continued.emplace(info.id,
                capturestart::ContinuedMeters{processor->metricEngines(), processor->loudnessMeter(), scaleShiftDB});
        } else if (const auto held = heldMeters_.find(info.id); held != heldMeters_.end()) {
            job.continued.emplace(
                info.id, capturestart::ContinuedMeters{held->second.engines, held->second.loudnessMeter, scaleShiftDB});
        }
    }
    // The same device, also when the device list no longer holds it.
    job.plans = capturestart::planDevices(job.infos, *gains_);
    if (input.device)
        job.plans.front().device = input.device;
    job.leq = LeqSettings{settings_->leqWeighting(), settings_->leqIntegrationSeconds()};
    job.sensitivities = capturestart::ringOutSensitivities(job.infos, *displays_);
    job.generation = startGeneration_;
    job.weak = this;
    job.now = now_;
    SerialQueue* queue = startQueue_.get();
    startQueue_->async([queue, job = std::move(job)]() { job.run(*queue); });
}

void Measurement::lostInputAnswered(const StartAnswer& answer)
{
    const int attempt = answer.reopenAttempt.value_or(0);
    const bool current = answer.generation == startGeneration_ && isRunning_;
    const bool opened = !answer.mainError && answer.failures.empty() && answer.started.size() == 1;
    std::optional<LostInput> input;
    if (current && opened)
        input = reconnection_->endWait(attempt);
    if (!input) {
        // Not there yet (tried again in a second), or no longer waited for.
        for (const StartedEntry& entry : answer.started)
            capturestart::stopGroup(*entry.group);
        if (current)
            reconnection_->attemptFailed(attempt);
        return;
    }

    // The channels go on with the session from their new capture: the time without their
    // input is a gap of their histories, marked where it ends. The ticks recorded that gap
    // up to now, so the histories go on from now (the meters measure from the opening).
    const StartedEntry& entry = answer.started.front();
    // A server that came back numbers its devices anew, and the list may not have heard of
    // the device yet: read first, so that the gains follow it and the mark names it.
    gains_->refreshDevices();
    noteMeasuredDevice(entry);
    const Clock::time_point now = steadyNow();
    for (std::size_t i = 0; i < entry.processors.size() && i < entry.members.size(); ++i) {
        const ChannelInfo& info = entry.members[i];
        const auto holder = holders_->meterChannel(info.id);
        const std::shared_ptr<ChannelProcessor>& processor = entry.processors[i];
        heldMeters_.erase(info.id); // measuring on in its new processor
        holder->setProcessor(processor);
        holder->setSampleRate(processor->sampleRate());
        holder->setSourceLost(false);
        holder->setWithoutSignalSince(std::nullopt);
        // The detectors start again from its first samples, and the minimum waits for them.
        holder->setSignalReturnedAt(now);
        if (holder->levelHistoryStartTime() && *holder->levelHistoryStartTime() >= sessionStartTime_.value_or(now)) {
            const auto& calibrations = holder->levelHistoryCalibrations();
            continueLevelHistory(*holder, info, now,
                calibrations.empty() ? std::nullopt : std::optional(calibrations.back().calibration), false, true);
        }
        processor->setMeasuresLoudness(channels_->channelInfo(info.id).value_or(info).measuresLoudness);
        // Paused or resumed while it opened.
        if (isPaused_ && !answer.startsPaused)
            processor->setDropsIncomingAudio(true);
        else if (!isPaused_ && answer.startsPaused)
            processor->resumeIngest();
    }
    captureGroups_.push_back({entry.group, answer.generation});
    sampleRate_ = holders_->mainChannel()->sampleRate();
    updateNoAudioNotice();
    // Back while another device became the default meanwhile: told as a changed default.
    followDefaultInput();
    emit changed();
}

bool Measurement::capturesFor(int generation, const QUuid& id) const
{
    const auto holder = holders_->meterChannels().find(id);
    if (holder == holders_->meterChannels().end() || !holder->second || !holder->second->processor())
        return false;
    return std::any_of(captureGroups_.begin(), captureGroups_.end(), [&](const RunningCapture& capture) {
        const auto& subscribers = capture.group->subscribers();
        return capture.generation == generation
            && std::any_of(subscribers.begin(), subscribers.end(),
                [&](const CaptureGroup::Subscriber& s) { return s.processor == holder->second->processor(); });
    });
}

} // namespace tonvista
