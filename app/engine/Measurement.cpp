// Capture start, stop, pause and resume, and the calibrations of the running meters.

#include "engine/Measurement.h"

#include "engine/ChannelDisplays.h"
#include "engine/ChannelHolders.h"
#include "engine/ChannelRegistry.h"
#include "engine/ChannelView.h"
#include "engine/EngineStatus.h"
#include "engine/Identifiers.h"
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

// A device that opened: its group and one processor per member, in member order.
struct Measurement::StartedEntry {
    std::shared_ptr<CaptureGroup> group;
    std::vector<std::shared_ptr<ChannelProcessor>> processors;
    std::vector<ChannelInfo> members;
    // When its source was opened: nothing it measures is older.
    ChannelProcessor::Clock::time_point openedAt;
};

namespace {

// One input device to open: the active channels that read it.
struct StartPlan {
    std::optional<std::string> uid;                   // none = the system default input
    std::vector<ChannelInfo> members;                 // in the order of the active channels
    std::optional<sonacore::AudioInputDevice> device; // the listed device of `uid`, if any
    // Opens the error shown when the source fails while measuring.
    std::string lostMessagePrefix;
};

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

// Stops a group's source, then detaches the group's routing from it: once this returns no
// buffer reaches the group's processors.
void stopGroup(const CaptureGroup& group) noexcept
{
    group.source()->stop();
    group.source()->setOnAudioBuffer({});
    group.source()->setOnUnsettledBuffer({});
}

using Sensitivity = sonacore::RingOutDetector::Sensitivity;
// Told by a source whose capture fails after it started (sound server's thread).
using SourceFailureHandler = std::function<void(const sonacore::AudioIOError&)>;

std::shared_ptr<sonacore::MultiChannelAudioSource> makeSource(
    const StartPlan& plan, bool fallBackToDefault, const SourceFailureHandler& onFailure)
{
    if (plan.uid && *plan.uid == systemOutputUID) {
        auto source = std::make_shared<sonacore::SystemAudioTapSource>();
        source->setOnStartFailure(onFailure);
        return source;
    }
    auto source = std::make_shared<sonacore::PulseInputEngine>();
    source->setOnStartFailure(onFailure);
    if (!plan.uid)
        return source; // follows the default input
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

// The meters a channel measures on with when a restart goes on with the session.
struct ContinuedMeters {
    std::vector<std::shared_ptr<sonacore::SPLMetricEngine>> engines;
    std::shared_ptr<sonacore::LoudnessMeter> loudnessMeter;
    // Of the readings on the channel's calibration now, from the session's first scale.
    double scaleShiftDB = 0.0;
};

// Prepares a new processor from the started source's rate.
void configureProcessor(ChannelProcessor& processor, const ChannelInfo& member, double sampleRate,
    const LeqSettings& leq, const std::map<QUuid, Sensitivity>& sensitivities, const ChannelProcessor::NowFunction& now,
    ChannelProcessor::Clock::time_point openedAt, double deliveryDelaySeconds,
    const std::map<QUuid, ContinuedMeters>& continued)
{
    const auto found = sensitivities.find(member.id);
    const Sensitivity sensitivity = found != sensitivities.end() ? found->second : Sensitivity::normal;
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

// One plan per device, in the order the devices first appear; the default input's key
// is the empty text.
std::vector<StartPlan> planDevices(const std::vector<ChannelInfo>& infos, const InputGainTracker& gains)
{
    std::vector<StartPlan> plans;
    std::vector<std::string> keys;
    for (const ChannelInfo& info : infos) {
        const std::string key = info.deviceUID.value_or(std::string());
        const auto at = std::find(keys.begin(), keys.end(), key);
        if (at != keys.end()) {
            plans[static_cast<std::size_t>(at - keys.begin())].members.push_back(info);
            continue;
        }
        keys.push_back(key);
        StartPlan plan;
        if (!key.empty()) {
            plan.uid = key;
            const auto device = std::find_if(gains.availableDevices().begin(), gains.availableDevices().end(),
                [&key](const sonacore::AudioInputDevice& d) { return d.uid == key; });
            if (device != gains.availableDevices().end())
                plan.device = *device;
        }
        plan.members.push_back(info);
        // A main input whose device is gone reads the default input.
        plan.lostMessagePrefix = key == systemOutputUID ? std::string("Lost System Output: ")
                                                        : "Lost the input \u201c"
                + (plan.device ? plan.device->name : gains.deviceDisplayName(std::nullopt)) + "\u201d: ";
        plans.push_back(std::move(plan));
    }
    return plans;
}

// Each channel's ring-out sensitivity.
std::map<QUuid, Sensitivity> ringOutSensitivities(
    const std::vector<ChannelInfo>& infos, const ChannelDisplays& displays)
{
    std::map<QUuid, Sensitivity> sensitivities;
    for (const ChannelInfo& info : infos)
        sensitivities.emplace(info.id, displays.display(info.id).ringOutSensitivity);
    return sensitivities;
}

} // namespace

// What a start's devices gave, back on the main thread: those that opened, one line per
// device of extra channels that failed, and the error of the main input's device.
struct Measurement::StartAnswer {
    QPointer<Measurement> weak;
    int generation = 0;
    std::vector<ChannelInfo> infos;
    std::vector<StartedEntry> started;
    std::vector<std::string> failures;
    std::optional<std::string> mainError;
    // The inputs of a restart's channels that measured in this session and whose device is
    // missing now: they are waited for, as inputs lost while measuring.
    std::vector<LostInput> missing;
    bool continuesSession = false;
    bool startsPaused = false;
    // The wait's attempt when this start opens a lost input again (lostInputAnswered).
    std::optional<int> reopenAttempt;
    std::set<QUuid> measuringOn;
    std::set<QUuid> changedInputs;
};

// One start on its way: what the main thread takes as the start begins (the channels, the
// meters a restart goes on with, one plan per device, the settings), carried to the start
// queue, which opens every device with it and answers the main thread.
struct Measurement::StartJob {
    // One device's turn on its worker.
    struct Outcome {
        const StartPlan* plan = nullptr;
        std::shared_ptr<CaptureGroup> group;
        std::vector<std::shared_ptr<ChannelProcessor>> processors;
        std::optional<std::string> error;
        // The error tells that the device is not there (unplugged, removed, not listed).
        bool inputMissing = false;
        ChannelProcessor::Clock::time_point openedAt;
    };

    QPointer<Measurement> weak;
    int generation = 0;
    std::vector<ChannelInfo> infos;
    bool continuesSession = false;
    bool startsPaused = false;
    std::optional<int> reopenAttempt;
    // Channels of `infos` whose capture runs on through a restart: nothing opens for them.
    std::set<QUuid> measuringOn;
    // Channels whose input the restart changes.
    std::set<QUuid> changedInputs;
    std::map<QUuid, ContinuedMeters> continued;
    std::vector<StartPlan> plans;
    LeqSettings leq{};
    std::map<QUuid, Sensitivity> sensitivities;
    ChannelProcessor::NowFunction now;

    // Start queue: opens every device, then hands what opened to the main thread.
    void run(SerialQueue& queue) const;
    // Every device on its own worker, one outcome each; false if one had no turn.
    bool openDevices(SerialQueue& queue, std::vector<Outcome>& outcomes) const;
    // One device's source started and its processors prepared, or the error that stopped them.
    void openDevice(Outcome& outcome) const;
    SourceFailureHandler sourceFailureHandler(const StartPlan& plan) const;
    // The devices that opened, those of extra channels that failed, the main input's error,
    // the inputs a restart waits for.
    StartAnswer answerFrom(std::vector<Outcome>& outcomes) const;
    // A restart's channel that measured in this session on the input it reads now: one whose
    // device is missing is waited for rather than given up.
    bool waitsForMissingInput(const QUuid& id) const;
};

Measurement::Measurement(EngineSettings& settings, ChannelRegistry& channels, const ChannelDisplays& displays,
    ChannelHolders& holders, const ChannelDemands& demands, InputGainTracker& gains, EngineStatus& status)
    : settings_(&settings)
    , channels_(&channels)
    , displays_(&displays)
    , holders_(&holders)
    , demands_(&demands)
    , gains_(&gains)
    , status_(status)
    , startQueue_(std::make_unique<SerialQueue>("tonvista.start", QThread::HighPriority))
    , analysisQueue_(std::make_unique<SerialQueue>("tonvista.analysis", QThread::TimeCriticalPriority))
    , reconnection_(std::make_unique<InputReconnection>(
          status, [this](const LostInput& input, int attempt) { reopenLostInput(input, attempt); }))
{
    // A readout switched while its channel publishes nothing shows what its new metric holds.
    connect(settings_, &EngineSettings::changed, this, [this](SettingKey) { followSwitchedReadouts(); });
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

// Whether two calibrations read a signal differently (Calibrations of the running meters).
bool measuresDifferently(const sonacore::CalibrationProfile& a, const sonacore::CalibrationProfile& b);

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
    job.plans = planDevices(opening, *gains_);

    // The settings as they are now: changes made while the devices open apply to the next start.
    job.leq = LeqSettings{settings_->leqWeighting(), settings_->leqIntegrationSeconds()};
    job.sensitivities = ringOutSensitivities(opening, *displays_);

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
    std::map<QUuid, ContinuedMeters>& continued = job.continued;
    for (const ChannelInfo& info : job.continuesSession ? job.infos : std::vector<ChannelInfo>()) {
        if (job.measuringOn.contains(info.id))
            continue; // its meters measure on where they are
        const auto holder = holders_->meterChannels().find(info.id);
        if (holder == holders_->meterChannels().end() || !holder->second)
            continue;
        const MeterChannel& channel = *holder->second;
        if (!channel.levelHistoryStartTime() || *channel.levelHistoryStartTime() < *sessionStartTime_)
            continue; // not measured in this session: it starts afresh
        ContinuedMeters meters;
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
    const StartPlan& plan = *outcome.plan;
    try {
        const bool fallBackToDefault = std::any_of(
            plan.members.begin(), plan.members.end(), [](const ChannelInfo& m) { return m.id == UUID::main; });
        auto source = makeSource(plan, fallBackToDefault, sourceFailureHandler(plan));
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
            stopGroup(*group);
            throw;
        }
        for (std::size_t m = 0; m < processors.size(); ++m)
            configureProcessor(*processors[m], plan.members[m], source->sampleRate(), leq, sensitivities, now, openedAt,
                source->deliveryDelaySeconds(), continued);
        outcome.openedAt = openedAt;
        outcome.group = std::move(group);
        outcome.processors = std::move(processors);
    } catch (const sonacore::AudioIOError& error) {
        outcome.error = error.what();
        outcome.inputMissing = error.isInputMissing();
    } catch (const ChannelStartError& error) {
        outcome.error = error.what();
        outcome.inputMissing = true; // its device is not listed
    } catch (const std::exception& error) {
        outcome.error = error.what();
    } catch (...) {
        outcome.error = sonacore::AudioIOError::engineStartFailed(std::string("unknown error")).description();
    }
}

SourceFailureHandler Measurement::StartJob::sourceFailureHandler(const StartPlan& plan) const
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
        const StartPlan& plan = *outcome.plan;
        if (!outcome.error) {
            answer.started.push_back(
                {std::move(outcome.group), std::move(outcome.processors), plan.members, outcome.openedAt});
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
    return continuesSession && !reopenAttempt && continued.contains(id) && !changedInputs.contains(id);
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
            stopGroup(*entry.group);
        return;
    }
    engine->isStarting_ = false;
    if (answer.mainError) {
        for (const StartedEntry& entry : answer.started)
            stopGroup(*entry.group);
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
    for (const StartedEntry& entry : started) {
        for (std::size_t i = 0; i < entry.processors.size() && i < entry.members.size(); ++i) {
            heldMeters_.erase(entry.members[i].id); // measuring on in its new processor
            const auto holder = holders_->meterChannel(entry.members[i].id);
            holder->setProcessor(entry.processors[i]);
            holder->setSampleRate(entry.processors[i]->sampleRate());
        }
        captureGroups_.push_back({entry.group, answer.generation});
    }
    sampleRate_ = holders_->mainChannel()->sampleRate();
    const Clock::time_point now = steadyNow();
    // Nothing a restart's sources measure is older than the first of them opened.
    std::optional<Clock::time_point> captureFrom;
    for (const StartedEntry& entry : answer.continuesSession ? started : std::vector<StartedEntry>())
        captureFrom = std::min(captureFrom.value_or(entry.openedAt), entry.openedAt);
    if (answer.continuesSession)
        captureFrom = std::min(captureFrom.value_or(now), now);
    if (reopening) {
        // The run goes on, paused or not, its display timer as it was.
        continueRun(now, answer.infos, answer.measuringOn, captureFrom.value_or(now), answer.changedInputs);
    } else {
        beginRun(now, answer.infos, captureFrom, answer.changedInputs);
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
    for (const LostInput& input : answer.missing)
        reconnection_->wait(input);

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
    holder->setInputName(gains_->deviceDisplayName(info.deviceUID));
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
    holder->setLevelHistoryInputDescription(channels_->inputDescription(info));
    live.setLevelHistoryRevision(live->levelHistoryRevision() + 1);
    holders_->resetMinMax(*holder);
}

void Measurement::followStartedRun(const std::vector<ChannelInfo>& started,
    const std::map<QUuid, sonacore::CalibrationProfile>& continuing, const std::set<QUuid>& changedInputs,
    std::optional<Clock::time_point> captureFrom)
{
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
        channel.addLevelHistoryInputChange(elapsed, channels_->inputDescription(info), inputBack);
    // A new input may be read with another calibration (the device's own): marked like a
    // change while measuring.
    const auto engines = channel.processor() ? channel.processor()->metricEngines()
                                             : std::vector<std::shared_ptr<sonacore::SPLMetricEngine>>();
    if (recordedWith && measuresDifferently(*recordedWith, info.calibration)) {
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
        stopGroup(*capture.group);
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
    // What a change made while running named takes effect now, as a change made while stopped.
    const bool sourcesChanged = status_.channelSourcesChangedWhileRunning();
    channels_->endRunning();
    if (sourcesChanged)
        calibrationChanged();
    status_.setChannelSourcesChangedWhileRunning(false);
    status_.setSessionContinuedNotice(std::nullopt);
    emit changed();
}

// ---- A restart's steps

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
            if (measuring && channels_->readsRunSource(id) == true)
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
            if (!*reads)
                changed.insert(info.id);
            continue;
        }
        // Enabled or added since the run began: compared with the input its history last
        // measured, if any.
        const auto holder = holders_->meterChannels().find(info.id);
        if (holder == holders_->meterChannels().end() || !holder->second)
            continue;
        const MeterChannel& channel = *holder->second;
        const std::optional<std::string> last = channel.levelHistoryInputChanges().empty()
            ? channel.levelHistoryInputDescription()
            : channel.levelHistoryInputChanges().back().description;
        if (last && *last != channels_->inputDescription(info))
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
            stopGroup(*capture.group);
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

// ---- A source lost while measuring, and its return

void Measurement::captureSourceLost(int generation, const LostInput& input)
{
    // A source that Stop already closed, one of an earlier run, or one that no longer feeds
    // these channels, changes nothing.
    std::vector<QUuid> fed = input.channels;
    std::erase_if(fed, [&](const QUuid& id) { return !isRunning_ || !capturesFor(generation, id); });
    if (fed.empty())
        return;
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
                stopGroup(group);
            return feeds;
        });
    }
    // The run goes on, also with no input left: the input is waited for, the alert says so.
    updateNoAudioNotice();
    reconnection_->wait(input);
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
            job.continued.emplace(
                info.id, ContinuedMeters{processor->metricEngines(), processor->loudnessMeter(), scaleShiftDB});
        } else if (const auto held = heldMeters_.find(info.id); held != heldMeters_.end()) {
            job.continued.emplace(
                info.id, ContinuedMeters{held->second.engines, held->second.loudnessMeter, scaleShiftDB});
        }
    }
    // The same device, also when the device list no longer holds it.
    job.plans = planDevices(job.infos, *gains_);
    if (input.device)
        job.plans.front().device = input.device;
    job.leq = LeqSettings{settings_->leqWeighting(), settings_->leqIntegrationSeconds()};
    job.sensitivities = ringOutSensitivities(job.infos, *displays_);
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
            stopGroup(*entry.group);
        if (current)
            reconnection_->attemptFailed(attempt);
        return;
    }

    // The channels go on with the session from their new capture: the time without their
    // input is a gap of their histories, marked where it ends. The ticks recorded that gap
    // up to now, so the histories go on from now (the meters measure from the opening).
    const StartedEntry& entry = answer.started.front();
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
    // A server that came back numbers its devices anew: the gains follow them again.
    gains_->refreshDevices();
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

// ---- Calibrations of the running meters

bool measuresDifferently(const sonacore::CalibrationProfile& a, const sonacore::CalibrationProfile& b)
{
    // Without the name and the device's run-time gain: a renamed profile, or a gain change
    // compensated in the offset, is no new calibration.
    auto measuringPart = [](sonacore::CalibrationProfile profile) {
        profile.name.clear();
        profile.inputGain.reset();
        return profile;
    };
    return measuringPart(a) != measuringPart(b);
}

void Measurement::followCompensatedGain(
    MeterChannel& channel, const sonacore::CalibrationProfile& before, const sonacore::CalibrationProfile& after)
{
    // The input meter holds raw peaks, shown on the calibrated scale with the offset of the
    // calibration in force: a compensated gain change moves the offset at once, while the
    // peaks of the new gain come only after the hold of the change. The held peaks move the
    // other way, so the bar stands where it stood.
    const double shift = after.broadbandOffsetDB() - before.broadbandOffsetDB();
    if (shift == 0.0 || !std::isfinite(shift)
        || ChannelView(*settings_, *channels_, *displays_, *holders_, channel.id()).rtaScale() != RTAScale::spl)
        return;
    LiveMeterData::Update live = channel.live().update();
    const double floorDB = LiveMeterData::inputMeterFloorDBFS;
    live.setInputPeakDBFS(std::max(live->inputPeakDBFS() - shift, floorDB));
    live.setInputPeakHoldDBFS(std::max(live->inputPeakHoldDBFS() - shift, floorDB));
    channel.setInputMeterMoved(true);
}

void Measurement::calibrationChanged()
{
    // Each processor's next analysis pass rebuilds its correction gains.
    ++calibrationGeneration_;
    channels_->followRunningChannels();
    // Running channels (and those stopped with their processor kept): their SPL metric
    // engines take the channel's calibration at once; digital channels measure uncalibrated.
    // The engines move what they hold to the new scale, so no reading restarts: the level
    // history keeps the session (its readings stay on the session's first scale) and marks
    // where the calibration changed, and minimum and maximum move with the readings.
    for (const ChannelInfo& info : channels_->channelInfos()) {
        const auto it = holders_->meterChannels().find(info.id);
        if (it == holders_->meterChannels().end() || !it->second->processor())
            continue;
        MeterChannel& channel = *it->second;
        const auto engines = channel.processor()->metricEngines();
        if (engines.empty())
            continue;
        const sonacore::CalibrationProfile before = engines.front()->calibration();
        if (!measuresDifferently(before, info.calibration))
            followCompensatedGain(channel, before, info.calibration);
        // A calibration that only compensates a new input gain waits for that gain's samples.
        channel.processor()->applyCalibration(info.calibration);
        const double shift = info.calibration.scaleChangeDB(before);
        const bool loudnessShown
            = ChannelView(*settings_, *channels_, *displays_, *holders_, info.id).displayedMetric().kind
            == sonacore::SPLMetric::Kind::loudness;
        if (shift != 0.0 && !loudnessShown) {
            LiveMeterData::Update live = channel.live().update();
            live.setMinSPLValueDB(live->minSPLValueDB() + shift);
            live.setMaxSPLValueDB(live->maxSPLValueDB() + shift);
        }
        if (isRunning_ && channel.levelHistoryStartTime() && measuresDifferently(before, info.calibration)) {
            const double elapsed
                = std::max(0.0, std::chrono::duration<double>(steadyNow() - *channel.levelHistoryStartTime()).count());
            channel.addLevelHistoryCalibration(elapsed, info.calibration, engines.front()->scaleShiftDB());
            LiveMeterData::Update live = channel.live().update();
            live.setLevelHistoryRevision(live->levelHistoryRevision() + 1);
        }
    }
}

void Measurement::configureLeq(sonacore::Weighting weighting, double integrationSeconds)
{
    // Channels without a processor take the settings at their next start.
    for (const auto& [id, channel] : holders_->meterChannels()) {
        if (!channel || !channel->processor())
            continue;
        // Copied under the processor's lock; each engine guards itself, so the capture
        // thread may keep feeding it while its Leq restarts.
        for (const auto& engine : channel->processor()->metricEngines())
            engine->configureLeq(userLeqID, weighting, integrationSeconds);
    }
}

} // namespace tonvista
