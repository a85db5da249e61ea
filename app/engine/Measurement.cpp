// Capture start, stop, pause and resume.

#include "engine/Measurement.h"
#include "engine/MeasurementStartJob.h"

#include "engine/ChannelDisplays.h"
#include "engine/ChannelHolders.h"
#include "engine/ChannelRegistry.h"
#include "engine/ChannelView.h"
#include "engine/EngineStatus.h"
#include "engine/Identifiers.h"
#include "engine/InputDevices.h"
#include "engine/InputGainTracker.h"
#include "engine/InputReconnection.h"
#include "engine/pipeline/SerialQueue.h"
#include "engine/settings/EngineSettings.h"

#include "engine/MainThreadMailbox.h"
#include "engine/live/MeterChannel.h"
#include "engine/pipeline/CaptureGroup.h"
#include "engine/pipeline/ChannelProcessor.h"
#include "engine/pipeline/ChannelSpec.h"

#include "sonacore/AudioIO/PulseInputEngine.h"
#include "sonacore/AudioIO/SystemAudioTapSource.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace tonvista {

namespace {

// An extra channel's device is not among the listed devices.
class ChannelStartError final : public std::exception {
public:
    static ChannelStartError deviceUnavailable(std::string device)
    {
        return ChannelStartError(std::move(device) + " isn't connected.");
    }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    explicit ChannelStartError(std::string description) : description_(std::move(description)) { }
    std::string description_;
};

std::shared_ptr<sonacore::MultiChannelAudioSource> makeSource(
    const capturestart::StartPlan& plan, bool fallBackToDefault, const capturestart::SourceFailureHandler& onFailure)
{
    if (plan.uid && *plan.uid == systemOutputUID) {
        auto source = std::make_shared<sonacore::SystemAudioTapSource>();
        source->setOnStartFailure(onFailure);
        return source;
    }
    auto source = std::make_shared<sonacore::PulseInputEngine>();
    source->setOnStartFailure(onFailure);
    if (!plan.uid) {
        // The default input as it is now, or the device it opened before (a lost input's
        // return): never another device in its place.
        if (plan.device)
            source->selectDevice(*plan.device);
        return source;
    }
    if (!plan.device) {
        // The main input's device is gone: the default input stands in for it (and for the
        // extra channels on the same device).
        if (fallBackToDefault)
            return source;
        throw ChannelStartError::deviceUnavailable("The selected device");
    }
    source->selectDevice(*plan.device);
    return source;
}

// Prepares a new processor from the started source's rate.
void configureProcessor(ChannelProcessor& processor, const ChannelInfo& member, double sampleRate,
    const LeqSettings& leq, const std::map<QUuid, capturestart::Sensitivity>& sensitivities,
    const ChannelProcessor::NowFunction& now, ChannelProcessor::Clock::time_point openedAt, double deliveryDelaySeconds,
    const std::map<QUuid, capturestart::ContinuedMeters>& continued)
{
    const auto found = sensitivities.find(member.id);
    const capturestart::Sensitivity sensitivity
        = found != sensitivities.end() ? found->second : capturestart::Sensitivity::normal;
    ChannelSpec spec = ChannelSpec::forChannel(member, sampleRate, leq, sensitivity, now);
    spec.openedAt = openedAt;
    spec.deliveryDelaySeconds = deliveryDelaySeconds;
    if (const auto meters = continued.find(member.id); meters != continued.end()) {
        spec.continuedEngines = meters->second.engines;
        spec.continuedLoudnessMeter = meters->second.loudnessMeter;
        spec.continuedScaleShiftDB = meters->second.scaleShiftDB;
    }
    processor.prepare(spec);
}

} // namespace

// Stops a group's source, then detaches the group's routing from it: once this returns no
// buffer reaches the group's processors.
void capturestart::stopGroup(const CaptureGroup& group) noexcept
{
    group.source()->stop();
    group.source()->setOnAudioBuffer({});
    group.source()->setOnUnsettledBuffer({});
}

// One plan per device, in the order the devices first appear; the default input's key
// is the empty text.
std::vector<capturestart::StartPlan> capturestart::planDevices(
    const std::vector<ChannelInfo>& infos, const InputGainTracker& gains)
{
    std::vector<capturestart::StartPlan> plans;
    std::vector<std::string> keys;
    for (const ChannelInfo& info : infos) {
        const std::string key = info.deviceUID.value_or(std::string());
        const auto at = std::find(keys.begin(), keys.end(), key);
        if (at != keys.end()) {
            plans[static_cast<std::size_t>(at - keys.begin())].members.push_back(info);
            continue;
        }
        keys.push_back(key);
        capturestart::StartPlan plan;
        if (!key.empty()) {
            plan.uid = key;
            const auto device = std::find_if(gains.availableDevices().begin(), gains.availableDevices().end(),
                [&key](const sonacore::AudioInputDevice& d) { return d.uid == key; });
            if (device != gains.availableDevices().end())
                plan.device = *device;
        }
        plan.members.push_back(info);
        // A main input whose device is gone reads the default input.
        plan.lostMessagePrefix = key == systemOutputUID
            ? std::string("Lost System Output: ")
            : lostMessagePrefix(plan.device ? plan.device->name : gains.deviceDisplayName(std::nullopt));
        plans.push_back(std::move(plan));
    }
    return plans;
}

std::string capturestart::lostMessagePrefix(const std::string& inputName)
{
    return "Lost the input \u201c" + inputName + "\u201d: ";
}

// Each channel's ring-out sensitivity.
std::map<QUuid, capturestart::Sensitivity> capturestart::ringOutSensitivities(
    const std::vector<ChannelInfo>& infos, const ChannelDisplays& displays)
{
    std::map<QUuid, capturestart::Sensitivity> sensitivities;
    for (const ChannelInfo& info : infos)
        sensitivities.emplace(info.id, displays.display(info.id).ringOutSensitivity);
    return sensitivities;
}

Measurement::Measurement(EngineSettings& settings, ChannelRegistry& channels, const ChannelDisplays& displays,
    ChannelHolders& holders, const ChannelDemands& demands, InputGainTracker& gains, InputDevices& devices,
    EngineStatus& status)
    : settings_(&settings)
    , channels_(&channels)
    , displays_(&displays)
    , holders_(&holders)
    , demands_(&demands)
    , gains_(&gains)
    , devices_(&devices)
    , status_(status)
    , startQueue_(std::make_unique<SerialQueue>("tonvista.start", QThread::HighPriority))
    , analysisQueue_(std::make_unique<SerialQueue>("tonvista.analysis", QThread::TimeCriticalPriority))
    , reconnection_(std::make_unique<InputReconnection>(
          status, [this](const LostInput& input, int attempt) { reopenLostInput(input, attempt); }))
{
    // A readout switched while its channel publishes nothing shows what its new metric holds.
    connect(settings_, &EngineSettings::changed, this, [this](SettingKey) { followSwitchedReadouts(); });
    connect(gains_, &InputGainTracker::defaultInputChanged, this, &Measurement::followDefaultInput);
    // A device list read again may hold a chosen device back while the default stands in.
    connect(gains_, &InputGainTracker::changed, this, [this] {
        followDefaultInput();
        tellFallBacks();
    });
}

Measurement::~Measurement()
{
    // No capture callback may outlive the engine; a start still under way stops what it
    // opened when its answer finds the measurement gone.
    stopCaptureGroups();
    startQueue_->drain();
    analysisQueue_->drain();
}

void Measurement::setMicrophoneAccess(std::function<sonacore::MicrophoneAuthorization()> status,
    std::function<void(std::function<void(bool granted)>)> request)
{
    microphoneAuthorizationStatus_ = std::move(status);
    requestMicrophoneAccess_ = std::move(request);
}

// ---- Start

void Measurement::start()
{
    if (isRunning_ || isStarting_)
        return;
    continueNextStart_ = false; // a Start begins a new session
    pauseNextStart_ = false;
    changedInputsOfNextStart_.clear();
    requestStart();
}

void Measurement::requestStart()
{
    // System Output needs no microphone access; every other input does.
    const auto infos = channels_->activeChannelInfos();
    const bool onlySystemOutput = std::all_of(infos.begin(), infos.end(),
        [](const ChannelInfo& info) { return info.deviceUID && *info.deviceUID == systemOutputUID; });
    if (onlySystemOutput) {
        startAuthorized();
        return;
    }

    const auto denied = [this] {
        status_.setErrorMessage(sonacore::AudioIOError::microphoneAccessDenied().description());
        status_.setMicrophonePermissionDenied(true);
    };
    const auto status = microphoneAuthorizationStatus_ ? microphoneAuthorizationStatus_()
                                                       : sonacore::PulseInputEngine::microphoneAuthorizationStatus();
    switch (status) {
    case sonacore::MicrophoneAuthorization::restricted:
    case sonacore::MicrophoneAuthorization::denied:
        denied();
        return;
    case sonacore::MicrophoneAuthorization::notDetermined: {
        QPointer<Measurement> weak(this);
        auto completion = [weak](bool granted) {
            MainThreadMailbox::post([weak, granted] {
                if (!weak)
                    return;
                if (granted) {
                    weak->startAuthorized();
                } else {
                    weak->status_.setErrorMessage(sonacore::AudioIOError::microphoneAccessDenied().description());
                    weak->status_.setMicrophonePermissionDenied(true);
                }
            });
        };
        if (requestMicrophoneAccess_)
            requestMicrophoneAccess_(completion);
        else
            sonacore::PulseInputEngine::requestMicrophoneAccess(completion);
        return;
    }
    case sonacore::MicrophoneAuthorization::authorized:
        break;
    }
    startAuthorized();
}

void Measurement::startAuthorized()
{
    // A second answer to the same permission request does nothing.
    if (isRunning_ || isStarting_)
        return;

    StartJob job;
    job.infos = channels_->activeChannelInfos();
    job.continuesSession = std::exchange(continueNextStart_, false) && sessionStartTime_.has_value();
    job.startsPaused = std::exchange(pauseNextStart_, false) && job.continuesSession;
    job.changedInputs = std::exchange(changedInputsOfNextStart_, {});
    launchStart(std::move(job));
}

void Measurement::launchStart(StartJob job)
{
    takeContinuedMeters(job);
    std::vector<ChannelInfo> opening = job.infos;
    std::erase_if(opening, [&job](const ChannelInfo& info) { return job.measuringOn.contains(info.id); });
    job.plans = capturestart::planDevices(opening, *gains_);
    for (const ChannelInfo& info : job.continuesSession ? opening : std::vector<ChannelInfo>()) {
        if (standIn(info) && info.deviceUID)
            job.stoodIn.insert(info.id);
    }
    // A device that a restart's channel measured in this session and that the list no longer
    // holds is opened as the device it measured, and waited for while it is missing.
    for (capturestart::StartPlan& plan : job.plans) {
        if (plan.device || !plan.uid || *plan.uid == systemOutputUID)
            continue;
        for (const ChannelInfo& member : plan.members) {
            if (!job.waitsForMissingInput(member.id))
                continue;
            // Opened by its uid (the device it measured names it, when it was told).
            const auto measured = devices_->measured(member.id);
            plan.device = measured && measured->uid == *plan.uid
                ? *measured
                : sonacore::AudioInputDevice{0, *plan.uid, *plan.uid, 0};
            plan.lostMessagePrefix = capturestart::lostMessagePrefix(plan.device->name);
            break;
        }
    }

    // The settings as they are now: changes made while the devices open apply to the next start.
    job.leq = LeqSettings{settings_->leqWeighting(), settings_->leqIntegrationSeconds()};
    job.sensitivities = capturestart::ringOutSensitivities(opening, *displays_);

    isStarting_ = true;
    job.generation = ++startGeneration_;
    emit changed();

    job.weak = this;
    // The processors time their analysis on the engine's monotonic clock.
    job.now = now_;
    SerialQueue* queue = startQueue_.get(); // drained by the destructor before the queue goes

    startQueue_->async([queue, job = std::move(job)]() { job.run(*queue); });
}

void Measurement::takeContinuedMeters(StartJob& job)
{
    // A restart's channels measure on with the meters of their last processor (only the
    // start queue touches them until the new processors are installed: the old sources
    // are stopped).
    std::map<QUuid, capturestart::ContinuedMeters>& continued = job.continued;
    for (const ChannelInfo& info : job.continuesSession ? job.infos : std::vector<ChannelInfo>()) {
        if (job.measuringOn.contains(info.id))
            continue; // its meters measure on where they are
        const auto holder = holders_->meterChannels().find(info.id);
        if (holder == holders_->meterChannels().end() || !holder->second)
            continue;
        const MeterChannel& channel = *holder->second;
        if (!channel.levelHistoryStartTime() || *channel.levelHistoryStartTime() < *sessionStartTime_)
            continue; // not measured in this session: it starts afresh
        capturestart::ContinuedMeters meters;
        if (channel.processor()) {
            meters.engines = channel.processor()->metricEngines();
            meters.loudnessMeter = channel.processor()->loudnessMeter();
        } else if (const auto held = heldMeters_.find(info.id); held != heldMeters_.end()) {
            // Its input did not open at the last restart: the meters it measured with before.
            meters.engines = held->second.engines;
            meters.loudnessMeter = held->second.loudnessMeter;
        }
        meters.scaleShiftDB = holders_->levelHistory(info.id).scaleShiftDB(info.calibration);
        continued.emplace(info.id, std::move(meters));
    }

    // (A channel the restart leaves alone keeps what it held: its input is waited for.)
    std::erase_if(heldMeters_, [&job](const auto& held) { return !job.measuringOn.contains(held.first); });
    for (const auto& [id, meters] : continued) {
        if (!meters.engines.empty())
            heldMeters_.emplace(id, HeldMeters{meters.engines, meters.loudnessMeter});
    }
}

void Measurement::StartJob::run(SerialQueue& queue) const
{
    std::vector<Outcome> outcomes(plans.size());
    for (std::size_t i = 0; i < plans.size(); ++i)
        outcomes[i].plan = &plans[i];
    if (!openDevices(queue, outcomes))
        return; // unreachable: the loop returns once every iteration has run
    MainThreadMailbox::post([answer = answerFrom(outcomes)]() { startAnswered(answer); });
}

bool Measurement::StartJob::openDevices(SerialQueue& queue, std::vector<Outcome>& outcomes) const
{
    // Every device opens on its own worker; each iteration writes only its own outcome.
    // The slots go to the workers with a release and come back with one per iteration:
    // an ordering that does not rest on the thread pool's own (which ThreadSanitizer
    // cannot see).
    std::atomic<std::size_t> finished{0};
    std::atomic<bool> prepared{false};
    prepared.store(true, std::memory_order_release); // the plans and the slots run() made
    queue.parallelForEach(outcomes, [&](Outcome& outcome) {
        if (!prepared.load(std::memory_order_acquire))
            return; // unreachable: set before the loop began
        openDevice(outcome);
        finished.fetch_add(1, std::memory_order_release);
    });
    return finished.load(std::memory_order_acquire) == outcomes.size();
}

void Measurement::StartJob::openDevice(Outcome& outcome) const
{
    const capturestart::StartPlan& plan = *outcome.plan;
    const bool holdsMain = std::any_of(
        plan.members.begin(), plan.members.end(), [](const ChannelInfo& m) { return m.id == UUID::main; });
    const bool standsIn = holdsMain && !reopenAttempt && !waitsForMissingInput(UUID::main);
    const bool named = plan.uid && *plan.uid != systemOutputUID;
    try {
        try {
            openPlan(plan, standsIn, outcome);
        } catch (const sonacore::AudioIOError& error) {
            if (!standsIn || !named || !plan.device || !error.isInputMissing())
                throw;
            // Listed when the start was planned, gone from the server now: as if not listed.
            capturestart::StartPlan fallBack = plan;
            fallBack.device.reset();
            fallBack.lostMessagePrefix = capturestart::lostMessagePrefix("Default Input");
            openPlan(fallBack, standsIn, outcome);
        }
    } catch (const sonacore::AudioIOError& error) {
        outcome.inputMissing = error.isInputMissing();
        // A chosen device that is gone is told as one that is not listed.
        outcome.error = outcome.inputMissing && named
            ? std::string(ChannelStartError::deviceUnavailable("The selected device").what())
            : std::string(error.what());
    } catch (const ChannelStartError& error) {
        outcome.error = error.what();
        outcome.inputMissing = true; // its device is not listed
    } catch (const std::exception& error) {
        outcome.error = error.what();
    } catch (...) {
        outcome.error = sonacore::AudioIOError::engineStartFailed(std::string("unknown error")).description();
    }
}

void Measurement::StartJob::openPlan(const capturestart::StartPlan& plan, bool standsIn, Outcome& outcome) const
{
    auto source = makeSource(plan, standsIn, sourceFailureHandler(plan));
    std::vector<CaptureGroup::Subscriber> subscribers;
    std::vector<std::shared_ptr<ChannelProcessor>> processors;
    for (const ChannelInfo& member : plan.members) {
        auto processor = std::make_shared<ChannelProcessor>(member.id, member.rightChannelIndex.has_value());
        // A restart made while paused: nothing is measured from the first block.
        processor->setDropsIncomingAudio(startsPaused);
        subscribers.push_back({processor, member.channelIndex, member.rightChannelIndex});
        processors.push_back(std::move(processor));
    }
    auto group = std::make_shared<CaptureGroup>(plan.uid, source, std::move(subscribers));
    // Audio the source held before this moment is not measured.
    const ChannelProcessor::Clock::time_point openedAt = now();
    try {
        source->start();
    } catch (...) {
        // A half-open stream must not keep delivering once the group is gone.
        capturestart::stopGroup(*group);
        throw;
    }
    for (std::size_t m = 0; m < processors.size(); ++m)
        configureProcessor(*processors[m], plan.members[m], source->sampleRate(), leq, sensitivities, now, openedAt,
            source->deliveryDelaySeconds(), continued);
    if (const auto* input = dynamic_cast<const sonacore::PulseInputEngine*>(source.get()))
        outcome.measured = input->openedDevice();
    outcome.openedAt = openedAt;
    outcome.group = std::move(group);
    outcome.processors = std::move(processors);
}

capturestart::SourceFailureHandler Measurement::StartJob::sourceFailureHandler(
    const capturestart::StartPlan& plan) const
{
    // A source that fails while measuring silences its channels (by start number,
    // so a late report never reaches the channels of a later run).
    LostInput lost{plan.uid, plan.device, {}, {}};
    for (const ChannelInfo& member : plan.members)
        lost.channels.push_back(member.id);
    return [weak = weak, generation = generation, lost = std::move(lost), prefix = plan.lostMessagePrefix](
               const sonacore::AudioIOError& error) {
        LostInput input = lost;
        input.lossMessage = prefix + sonacore::AudioIOError::soundServerReason(error.status()) + ".";
        MainThreadMailbox::post([weak, generation, input = std::move(input)] {
            if (weak)
                weak->captureSourceLost(generation, input);
        });
    };
}

Measurement::StartAnswer Measurement::StartJob::answerFrom(std::vector<Outcome>& outcomes) const
{
    StartAnswer answer;
    answer.weak = weak;
    answer.generation = generation;
    answer.infos = infos;
    answer.continuesSession = continuesSession;
    answer.startsPaused = startsPaused;
    answer.reopenAttempt = reopenAttempt;
    answer.measuringOn = measuringOn;
    answer.changedInputs = changedInputs;
    for (Outcome& outcome : outcomes) {
        const capturestart::StartPlan& plan = *outcome.plan;
        if (!outcome.error) {
            answer.started.push_back({std::move(outcome.group), std::move(outcome.processors), plan.members,
                outcome.openedAt, std::move(outcome.measured), plan.device});
            continue;
        }
        // A restart's channels that measured on this input wait for it; the others failed.
        std::vector<ChannelInfo> failed;
        LostInput waited{plan.uid, plan.device, {}, plan.lostMessagePrefix + "Not connected."};
        for (const ChannelInfo& member : plan.members) {
            if (outcome.inputMissing && waitsForMissingInput(member.id))
                waited.channels.push_back(member.id);
            else
                failed.push_back(member);
        }
        if (!waited.channels.empty()) {
            // Opened again by its uid while the device list no longer holds it.
            if (!waited.device && waited.deviceUID)
                waited.device = sonacore::AudioInputDevice{0, *waited.deviceUID, *waited.deviceUID, 0};
            answer.missing.push_back(std::move(waited));
        }
        if (failed.empty())
            continue;
        const bool holdsMain
            = std::any_of(failed.begin(), failed.end(), [](const ChannelInfo& m) { return m.id == UUID::main; });
        if (holdsMain) {
            answer.mainError = *outcome.error;
            continue;
        }
        std::string line;
        for (const ChannelInfo& member : failed) {
            if (!line.empty())
                line += ", ";
            line += member.name;
        }
        answer.failures.push_back(line + ": " + *outcome.error);
    }
    return answer;
}

bool Measurement::StartJob::waitsForMissingInput(const QUuid& id) const
{
    return continuesSession && !reopenAttempt && continued.contains(id) && !changedInputs.contains(id)
        && !stoodIn.contains(id);
}

void Measurement::startAnswered(const StartAnswer& answer)
{
    Measurement* engine = answer.weak.data();
    if (engine && answer.reopenAttempt) {
        engine->lostInputAnswered(answer);
        return;
    }
    if (!engine || answer.generation != engine->startGeneration_ || !engine->isStarting_) {
        // Abandoned or superseded: stop what this start opened, change nothing.
        for (const StartedEntry& entry : answer.started)
            capturestart::stopGroup(*entry.group);
        return;
    }
    engine->isStarting_ = false;
    if (answer.mainError) {
        for (const StartedEntry& entry : answer.started)
            capturestart::stopGroup(*entry.group);
        if (engine->isRunning_)
            engine->stop(); // a restart's captures that ran on end with it
        emit engine->changed();
        engine->status_.setMicrophonePermissionDenied(false);
        engine->status_.setErrorMessage(*answer.mainError);
        return;
    }
    engine->finishStart(answer);
}

void Measurement::finishStart(const StartAnswer& answer)
{
    const std::vector<StartedEntry>& started = answer.started;
    // A restart whose untouched captures ran on keeps them and their channels' processors;
    // a channel whose input is missing keeps the processor it measured with, whose meters
    // measure on when the input is back.
    const bool reopening = !answer.measuringOn.empty();
    std::set<QUuid> waiting;
    for (const LostInput& input : answer.missing)
        waiting.insert(input.channels.begin(), input.channels.end());
    for (const auto& [id, holder] : holders_->meterChannels()) {
        if (holder && !answer.measuringOn.contains(id) && !waiting.contains(id))
            holder->setProcessor(nullptr);
    }
    if (!reopening)
        captureGroups_.clear();
    if (!answer.continuesSession)
        inputNames_.beginSession();
    for (const StartedEntry& entry : started) {
        for (std::size_t i = 0; i < entry.processors.size() && i < entry.members.size(); ++i) {
            heldMeters_.erase(entry.members[i].id); // measuring on in its new processor
            const auto holder = holders_->meterChannel(entry.members[i].id);
            holder->setProcessor(entry.processors[i]);
            holder->setSampleRate(entry.processors[i]->sampleRate());
        }
        noteMeasuredDevice(entry);
        captureGroups_.push_back({entry.group, answer.generation});
    }
    // A chosen device stood in for though the list held it is gone from the server: the
    // list is read again, so that it offers what there is and tells when the device is back.
    if (std::any_of(started.begin(), started.end(), [](const StartedEntry& entry) {
            return entry.chosen && entry.measured && entry.chosen->uid != entry.measured->uid;
        }))
        gains_->refreshDevices();
    sampleRate_ = holders_->mainChannel()->sampleRate();
    const std::vector<ChannelInfo> infos = takeCalibrationsOfOpenedDevices(started, answer.infos);
    const Clock::time_point now = steadyNow();
    // Nothing a restart's sources measure is older than the first of them opened.
    std::optional<Clock::time_point> captureFrom;
    for (const StartedEntry& entry : answer.continuesSession ? started : std::vector<StartedEntry>())
        captureFrom = std::min(captureFrom.value_or(entry.openedAt), entry.openedAt);
    if (answer.continuesSession)
        captureFrom = std::min(captureFrom.value_or(now), now);
    if (reopening) {
        // The run goes on, paused or not, its display timer as it was.
        continueRun(now, infos, answer.measuringOn, captureFrom.value_or(now), answer.changedInputs);
    } else {
        beginRun(now, infos, captureFrom, answer.changedInputs);
        if (answer.startsPaused) {
            // Paused as before the restart: the processors drop their audio from the start,
            // the display stands still, and the pause's time counts from now.
            isPaused_ = true;
            pauseStartTime_ = now;
            emit changed();
        } else {
            startDisplayTimer();
        }
    }
    // The inputs still missing are waited for, as if lost now: their channels read nothing.
    for (const LostInput& input : answer.missing) {
        for (const QUuid& id : input.channels)
            silenceLostChannel(*holders_->meterChannel(id));
    }
    if (!answer.missing.empty())
        updateNoAudioNotice();
    for (LostInput input : answer.missing) {
        // Named by the device its channels measured, as the session knows it.
        if (const auto measured = devices_->measured(input.channels.front())) {
            input.device = *measured;
            input.lossMessage = capturestart::lostMessagePrefix(lostInputName(input)) + "Not connected.";
        }
        reconnection_->wait(std::move(input));
    }

    if (!answer.failures.empty()) {
        std::string message = "Some channels couldn't start:";
        for (const std::string& line : answer.failures)
            message += "\n" + line;
        status_.setErrorMessage(std::move(message));
    }
}

void Measurement::beginRun(Clock::time_point startTime)
{
    beginRun(startTime, channels_->activeChannelInfos());
}

void Measurement::beginRun(Clock::time_point startTime, const std::vector<ChannelInfo>& infos,
    std::optional<Clock::time_point> captureFrom, const std::set<QUuid>& changedInputs)
{
    ++runGeneration_;
    analysisInFlight_ = false;
    ++smoothingGeneration_;

    // A restart's histories go on with the session they belong to.
    const auto continuing = captureFrom && sessionStartTime_ ? continuingHistories(infos)
                                                             : std::map<QUuid, sonacore::CalibrationProfile>();

    // The meters take the calibrations as they are now (one may have changed while the
    // devices opened), before the histories start on their scale.
    calibrationChanged();

    // Every active channel starts from clean readings, also one whose device failed; a
    // restart's go on.
    channels_->beginRunning(infos);
    const auto startDate = std::chrono::system_clock::now();
    runStartTime_ = startTime;
    if (!captureFrom || !sessionStartTime_)
        sessionStartTime_ = startTime;
    for (const ChannelInfo& info : infos)
        startChannelReadings(info, startTime, startDate, captureFrom, continuing, changedInputs);

    isPaused_ = false;
    pauseStartTime_.reset();
    isRunning_ = true;
    noAudioNotice_.reset();
    followStartedRun(infos, continuing, changedInputs, captureFrom);
}

void Measurement::continueRun(Clock::time_point now, const std::vector<ChannelInfo>& infos,
    const std::set<QUuid>& measuringOn, Clock::time_point captureFrom, const std::set<QUuid>& changedInputs)
{
    // The channels measuring on keep their run: no new generation, smoothing or settle.
    std::vector<ChannelInfo> reopened = infos;
    std::erase_if(reopened, [&measuringOn](const ChannelInfo& info) { return measuringOn.contains(info.id); });
    const auto continuing = continuingHistories(reopened);
    calibrationChanged();
    channels_->beginRunning(infos);
    const auto startDate = std::chrono::system_clock::now();
    for (const ChannelInfo& info : reopened) {
        startChannelReadings(info, now, startDate, captureFrom, continuing, changedInputs);
        // Its readings begin with its new capture (the run's begin lies before it).
        holders_->meterChannel(info.id)->setSignalReturnedAt(now);
    }
    updateNoAudioNotice();
    followStartedRun(reopened, continuing, changedInputs, captureFrom);
}

std::map<QUuid, sonacore::CalibrationProfile> Measurement::continuingHistories(
    const std::vector<ChannelInfo>& infos) const
{
    // The calibration each was last recorded with is kept to mark one that differs now.
    std::map<QUuid, sonacore::CalibrationProfile> continuing;
    for (const ChannelInfo& info : sessionStartTime_ ? infos : std::vector<ChannelInfo>()) {
        const auto holder = holders_->meterChannels().find(info.id);
        if (holder == holders_->meterChannels().end() || !holder->second)
            continue;
        const MeterChannel& channel = *holder->second;
        if (channel.levelHistoryStartTime() && *channel.levelHistoryStartTime() >= *sessionStartTime_
            && channel.levelHistory().sessionStartDate() && !channel.levelHistoryCalibrations().empty())
            continuing.emplace(info.id, channel.levelHistoryCalibrations().back().calibration);
    }
    return continuing;
}

void Measurement::startChannelReadings(const ChannelInfo& info, Clock::time_point startTime,
    std::chrono::system_clock::time_point startDate, std::optional<Clock::time_point> captureFrom,
    const std::map<QUuid, sonacore::CalibrationProfile>& continuing, const std::set<QUuid>& changedInputs)
{
    const auto holder = holders_->meterChannel(info.id);
    holder->setSourceLost(false);
    holder->setWithoutSignalSince(std::nullopt);
    holder->setSignalReturnedAt(std::nullopt);
    holder->setInputName(measuredInputName(info));
    if (const auto recordedWith = continuing.find(info.id); recordedWith != continuing.end() && captureFrom) {
        const bool inputChanged = changedInputs.contains(info.id);
        continueLevelHistory(*holder, info, *captureFrom, recordedWith->second, inputChanged);
        // Another input is another quantity: its extremes and clips start again.
        if (inputChanged)
            holders_->resetMinMax(*holder);
        return;
    }
    LiveMeterData::Update live = holder->live().update();
    live.setNoSignal(false);
    live.setLoudness(std::nullopt); // a new session's loudness starts from nothing
    live.clearSpectrogramHistory();
    const auto engines = holder->processor() ? holder->processor()->metricEngines()
                                             : std::vector<std::shared_ptr<sonacore::SPLMetricEngine>>();
    holder->startLevelHistory(
        startTime, startDate, info.calibration, engines.empty() ? 0.0 : engines.front()->scaleShiftDB());
    holder->setLevelHistoryInputDescription(measuredInputDescription(info));
    live.setLevelHistoryRevision(live->levelHistoryRevision() + 1);
    holders_->resetMinMax(*holder);
}

void Measurement::followStartedRun(const std::vector<ChannelInfo>& started,
    const std::map<QUuid, sonacore::CalibrationProfile>& continuing, const std::set<QUuid>& changedInputs,
    std::optional<Clock::time_point> captureFrom)
{
    adoptCalibrationsWithoutDevice(started);
    // The notice names the inputs of the channels that went on with the session on another.
    std::vector<QUuid> continuedChanged;
    for (const ChannelInfo& info : started) {
        if (continuing.contains(info.id) && changedInputs.contains(info.id))
            continuedChanged.push_back(info.id);
    }
    if (captureFrom && !continuedChanged.empty())
        tellSessionContinued(continuedChanged, *captureFrom);
    else
        status_.setSessionContinuedNotice(std::nullopt);
    // (A source changed while the devices opened is read at the next restart.)
    status_.setChannelSourcesChangedWhileRunning(channels_->sourcesDifferFromRunning());
    // A default changed while the devices opened is told now.
    followDefaultInput();
    tellFallBacks();

    // Loudness switches turned while the devices opened.
    for (const ChannelInfo& info : channels_->channelInfos()) {
        const auto it = holders_->meterChannels().find(info.id);
        if (it != holders_->meterChannels().end() && it->second && it->second->processor())
            it->second->processor()->setMeasuresLoudness(info.measuresLoudness);
    }
    emit changed();
}

void Measurement::continueLevelHistory(MeterChannel& channel, const ChannelInfo& info, Clock::time_point captureFrom,
    const std::optional<sonacore::CalibrationProfile>& recordedWith, bool inputChanged, bool inputBack)
{
    sonacore::SPLHistoryRecorder& history = channel.levelHistory();
    const Clock::time_point historyStart = *channel.levelHistoryStartTime();
    // From the last reading before the stop to the new capture, nothing was measured.
    recordGap(channel, captureFrom);
    const double elapsed
        = std::max({0.0, std::chrono::duration<double>(captureFrom - historyStart).count(), history.duration()});
    // The detectors start again from the new input's samples.
    history.settleAgainFrom(elapsed);
    if (inputChanged || inputBack)
        channel.addLevelHistoryInputChange(elapsed, measuredInputDescription(info), inputBack);
    // A new input may be read with another calibration (the device's own): marked like a
    // change while measuring.
    const auto engines = channel.processor() ? channel.processor()->metricEngines()
                                             : std::vector<std::shared_ptr<sonacore::SPLMetricEngine>>();
    if (recordedWith && capturestart::measuresDifferently(*recordedWith, info.calibration)) {
        channel.addLevelHistoryCalibration(elapsed, info.calibration,
            engines.empty() ? holders_->levelHistory(info.id).scaleShiftDB(info.calibration)
                            : engines.front()->scaleShiftDB());
    }
    LiveMeterData::Update live = channel.live().update();
    live.setNoSignal(false);
    live.setLevelHistoryRevision(live->levelHistoryRevision() + 1);
}

void Measurement::tellSessionContinued(const std::vector<QUuid>& changed, Clock::time_point captureFrom)
{
    // One name per input, in the order of the channels.
    std::vector<std::string> names;
    for (const QUuid& id : changed) {
        const auto holder = holders_->meterChannels().find(id);
        if (holder == holders_->meterChannels().end() || !holder->second
            || holder->second->levelHistoryInputChanges().empty())
            continue;
        const std::string& name = holder->second->levelHistoryInputChanges().back().description;
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    std::string inputs;
    for (std::size_t i = 0; i < names.size(); ++i)
        inputs += (i == 0 ? "" : ", ") + ("\u201c" + names[i] + "\u201d");
    const auto elapsed
        = std::chrono::duration_cast<std::chrono::seconds>(captureFrom - sessionStartTime_.value_or(captureFrom));
    const long long total = std::max<long long>(elapsed.count(), 0);
    char clock[32];
    if (total >= 3600)
        std::snprintf(clock, sizeof clock, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(clock, sizeof clock, "%lld:%02lld", total / 60, total % 60);
    status_.setSessionContinuedNotice("Restarted at " + std::string(clock) + " of the session, now measuring " + inputs
        + ". The session goes on: the level history marks the change.");
}

// ---- Stop, pause, resume

void Measurement::stopCaptureGroups()
{
    for (const RunningCapture& capture : captureGroups_)
        capturestart::stopGroup(*capture.group);
    captureGroups_.clear();
}

void Measurement::stop()
{
    continueNextStart_ = false; // the next Start begins a new session
    pauseNextStart_ = false;
    reconnection_->cancel(); // a lost input is waited for only while measuring
    changedInputsOfNextStart_.clear();
    if (isStarting_) {
        // The start's answer finds a stale generation and stops what it opened; a restart's
        // captures that ran on stop below.
        isStarting_ = false;
        ++startGeneration_;
        if (!isRunning_) {
            emit changed();
            return;
        }
    }
    if (!isRunning_)
        return;
    stopCaptureGroups();
    displayTimer_.reset();
    // Every reading taken until the capture stopped belongs to the history; an alert is
    // about sound that is no longer measured.
    for (const auto& [id, holder] : holders_->meterChannels()) {
        if (!holder)
            continue;
        recordWaitingReadings(*holder);
        if (holder->live().currentRingAlert() || holder->live().heldRingAlert())
            holders_->clearRingAlerts(*holder);
        // The loudness figures of the session as the meter ended it, every sample it
        // measured in them (also after a time without signal, which cleared the readings
        // of the moment).
        if (holder->processor() && holder->processor()->loudnessMeter()) {
            holder->live().update().setLoudness(
                loudnessSessionFigures(*holder, !holder->sourceLost() && !holder->withoutSignalSince()));
        }
    }
    noAudioNotice_.reset();
    // A pass under way finishes; its result belongs to an old run and is dropped.
    ++runGeneration_;
    isPaused_ = false;
    pauseStartTime_.reset(); // a pause that Stop ends is no paused time of the history
    isRunning_ = false;
    devices_->endMeasuring(); // the gains follow the devices the settings name again
    // What a change made while running named takes effect now, as a change made while stopped.
    const bool sourcesChanged = status_.channelSourcesChangedWhileRunning();
    channels_->endRunning();
    if (sourcesChanged)
        calibrationChanged();
    status_.setChannelSourcesChangedWhileRunning(false);
    status_.setSessionContinuedNotice(std::nullopt);
    status_.setDefaultInputNotice(std::nullopt); // the next Start opens the default as it is
    status_.setFallBackNotice(std::nullopt);
    emit changed();
}

void Measurement::pause()
{
    if (!isRunning_ || isPaused_)
        return;
    // Capture goes on; every processor drops what arrives, so nothing integrates.
    for (const auto& [id, holder] : holders_->meterChannels()) {
        if (holder && holder->processor())
            holder->processor()->setDropsIncomingAudio(true);
    }
    displayTimer_.reset();
    isPaused_ = true;
    pauseStartTime_ = steadyNow();
    emit changed();
}

void Measurement::resume()
{
    if (!isRunning_ || !isPaused_)
        return;
    // Fresh sample buffers and peak; detectors, Leq, loudness, history and min/max go on
    // from where the pause left them.
    for (const auto& [id, holder] : holders_->meterChannels()) {
        if (holder && holder->processor())
            holder->processor()->resumeIngest();
    }
    // Each processor's next pass forgets its last update time and row debt, so the paused
    // time is not taken as one long frame.
    ++timingGeneration_;
    countPausedTime();
    isPaused_ = false;
    startDisplayTimer();
    emit changed();
}

void Measurement::countPausedTime()
{
    if (pauseStartTime_ && runStartTime_) {
        const Clock::time_point now = steadyNow();
        for (const auto& [id, holder] : holders_->meterChannels()) {
            const auto& historyStart = holder ? holder->levelHistoryStartTime() : std::nullopt;
            if (!historyStart || !sessionStartTime_ || *historyStart < *sessionStartTime_)
                continue; // a history of an earlier session
            const Clock::time_point from = std::max(*pauseStartTime_, *historyStart);
            if (now > from)
                holder->addLevelHistoryPause(std::chrono::duration<double>(now - from).count());
            // The readings taken before the pause, then a mark where it ends: no reading
            // after it stands for paused time, which the history's measured time leaves out.
            recordWaitingReadings(*holder);
            recordGap(*holder, now);
        }
    }
    pauseStartTime_.reset();
}

} // namespace tonvista
