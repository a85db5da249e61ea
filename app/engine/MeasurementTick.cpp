// The display pipeline: the 60 Hz timer, one analysis pass per tick on the analysis queue
// (channels in parallel), and the publish step that writes each channel's frame and meter
// readings into its live data. Also the peak-hold reset (the other resets of that state are
// the channel registry's).
//
// Threads: everything here runs on the main thread except the pass itself, which reads
// the batch's requests and writes only its own frame slot. At most one pass is in flight;
// a tick that comes while one is running is skipped, not queued, so a slow pass lowers the
// rate instead of building a backlog.

#include "engine/Measurement.h"

#include "engine/ChannelDemands.h"
#include "engine/ChannelDisplays.h"
#include "engine/ChannelHolders.h"
#include "engine/ChannelRegistry.h"
#include "engine/ChannelView.h"
#include "engine/EngineStatus.h"
#include "engine/Identifiers.h"
#include "engine/pipeline/ChannelProcessor.h"
#include "engine/pipeline/SerialQueue.h"
#include "engine/settings/EngineSettings.h"
#include "sonacore/Metrics/MeasuringRange.h"

#include "engine/MainThreadMailbox.h"
#include "engine/live/MeterChannel.h"
#include "engine/pipeline/AnalysisSettings.h"
#include "engine/pipeline/ChannelAnalysisRequest.h"
#include "engine/pipeline/ChannelFrame.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace tonvista {

namespace {

constexpr auto tickPeriod = std::chrono::duration<double>(1.0 / 60.0);
// A buffer at or above this sample peak counts as clipped (single precision, 1 = full scale).
constexpr float clipThreshold = 0.999f;
// The clip indicator stays active this long after the last clip.
constexpr double clipActiveSeconds = 1.5;
// The input meter falls this fast, and its hold mark stays this long before falling too.
constexpr double inputMeterFallDBPerSecond = 20.0;
constexpr double inputMeterHoldSeconds = 1.5;
// Sample peaks are floored here before the logarithm.
constexpr float peakAmplitudeFloor = 1e-9f;
// Readings at or below this (or not finite) are no readings for minimum and maximum, but
// for one under the measuring range: the minimum (and, with nothing above, the maximum) is
// then under range.
constexpr double validReadingFloorDB = -200.0;

double seconds(Measurement::Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

bool isValidReading(double valueDB)
{
    return std::isfinite(valueDB) && (valueDB > validReadingFloorDB || sonacore::measuringRange::isUnderRange(valueDB));
}

// An Leq, the Infinite average, integrated loudness, range, true peak and the maxima are
// figures of a period (the Leq's, the session's), not readings of the moment: they stand as
// measured up to the last sample.
bool isFigureOfAPeriod(const sonacore::SPLMetric& metric)
{
    if (metric.kind == sonacore::SPLMetric::Kind::leq)
        return true;
    if (metric.kind == sonacore::SPLMetric::Kind::spl)
        return metric.timeWeighting == sonacore::TimeWeighting::infinite;
    return metric.kind == sonacore::SPLMetric::Kind::loudness
        && metric.loudnessMetric != sonacore::LoudnessMetric::momentary
        && metric.loudnessMetric != sonacore::LoudnessMetric::shortTerm;
}

} // namespace

struct Measurement::AnalysisBatch {
    AnalysisSettings settings;
    // Frame i belongs to channel i and comes from request i.
    std::vector<std::shared_ptr<MeterChannel>> channels;
    std::vector<ChannelAnalysisRequest> requests;
    std::vector<ChannelFrame> frames;
    std::vector<std::size_t> indices; // 0 ..< count, the parallel loop's sequence
    std::size_t count = 0;
    // Set by the tick that hands the batch to the queue, cleared when its completion is
    // back on the main thread: until then the batch is not reused. Main thread only.
    bool handedOut = false;
    // What the queued pass needs besides the requests, set by that tick. The batch holds
    // itself (`self`) from then until its pass posts the completion, so that the task can
    // capture one plain pointer, which std::function keeps without allocating.
    QPointer<Measurement> engine;
    int generation = 0;
    SerialQueue* queue = nullptr;
    std::shared_ptr<AnalysisBatch> self;
};

// ---- Timer and tick

void Measurement::stopDisplayTimer()
{
    displayTimer_.reset();
}

void Measurement::startDisplayTimer()
{
    // The timer belongs to the engine (it ends with the engine); stop and pause drop it. It
    // is re-armed on every tick for the next multiple of 1/60 s on the monotonic clock, so
    // whole-millisecond timer intervals still average sixty ticks a second.
    displayTimer_ = std::make_unique<QTimer>();
    displayTimer_->setTimerType(Qt::PreciseTimer);
    displayTimer_->setSingleShot(false);
    const QPointer<Measurement> self(this);
    QObject::connect(displayTimer_.get(), &QTimer::timeout, this, [self] {
        if (!self || !self->displayTimer_)
            return;
        const auto now = self->steadyNow();
        self->nextTickDue_ += std::chrono::duration_cast<Clock::duration>(tickPeriod);
        if (self->nextTickDue_ <= now) // late by a whole period or more: no burst to catch up
            self->nextTickDue_ = now + std::chrono::duration_cast<Clock::duration>(tickPeriod);
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(self->nextTickDue_ - now);
        self->displayTimer_->start(std::max<std::chrono::milliseconds>(wait, std::chrono::milliseconds(1)));
        self->tick();
    });
    nextTickDue_ = steadyNow() + std::chrono::duration_cast<Clock::duration>(tickPeriod);
    displayTimer_->start(std::chrono::ceil<std::chrono::milliseconds>(tickPeriod));
}

void Measurement::tick()
{
    if (analysisInFlight_)
        return; // skipped, not queued

    AnalysisBatch& batch = batchForTick();
    bool signalsChanged = false;
    const std::size_t count = writeRequests(batch, steadyNow(), signalsChanged);

    if (signalsChanged)
        updateNoAudioNotice();

    // Processors of channels that left the tick are let go.
    for (std::size_t i = count; i < batch.requests.size(); ++i) {
        batch.requests[i].processor.reset();
        batch.channels[i].reset();
    }
    batch.count = count;
    if (count == 0)
        return;

    handOutBatch(batch);
}

Measurement::AnalysisBatch& Measurement::batchForTick()
{
    // A batch whose late completion has not come back yet (a pass of a stopped run) is
    // left to it; this tick gets a fresh one.
    if (!analysisBatch_ || analysisBatch_->handedOut)
        analysisBatch_ = std::make_shared<AnalysisBatch>();
    AnalysisBatch& batch = *analysisBatch_;
    batch.settings = AnalysisSettings{settings_->rtaTimeWeighting(), smoothingGeneration_, peakHoldGeneration_,
        timingGeneration_, calibrationGeneration_};
    return batch;
}

std::size_t Measurement::writeRequests(AnalysisBatch& batch, Clock::time_point now, bool& signalsChanged)
{
    // The requests are written in place, so that a tick that changes nothing allocates
    // nothing (storage grows only with the channels).
    std::size_t count = 0;
    // The next request, its processor and demands filled in, for channel `id`; null when
    // the channel has nothing to analyse this tick.
    const auto requestFor = [&](const QUuid& id) -> ChannelAnalysisRequest* {
        const auto holder = holders_->meterChannels().find(id);
        if (holder == holders_->meterChannels().end() || !holder->second || !holder->second->processor())
            return nullptr;
        MeterChannel& channel = *holder->second;
        if (channel.sourceLost() || !followSignal(channel, now, signalsChanged)) {
            // Nothing to analyse: what was measured before goes into the history, then the
            // time goes on there as a gap.
            recordWaitingReadings(channel);
            recordGap(channel, now);
            return nullptr;
        }
        if (batch.requests.size() <= count) {
            batch.requests.emplace_back();
            batch.channels.emplace_back();
            batch.frames.emplace_back();
            batch.indices.push_back(batch.indices.size());
        }
        ChannelAnalysisRequest& request = batch.requests[count];
        request.processor = holder->second->processor();
        request.wantsRTA = demands_->isDemanded(ChannelDemand::rta, id);
        request.wantsSpectrogram = demands_->isDemanded(ChannelDemand::spectrogram, id);
        batch.channels[count] = holder->second;
        ++count;
        return &request;
    };

    // Every active channel in order, as the registry describes it (built once after each
    // change of the settings or the gains).
    for (const ChannelAnalysisSetup& setup : channels_->analysisSetups()) {
        ChannelAnalysisRequest* request = requestFor(setup.id);
        if (!request)
            continue;
        if (request->calibration != setup.calibration)
            request->calibration = setup.calibration;
        request->ringOutEnabled = setup.ringOutEnabled;
        request->octaveFraction = setup.octaveFraction;
        request->octaveNormalized = setup.octaveNormalized;
        request->ringOutSensitivity = setup.ringOutSensitivity;
    }
    return count;
}

void Measurement::handOutBatch(AnalysisBatch& batch)
{
    analysisInFlight_ = true;
    batch.handedOut = true;
    batch.engine = this;
    batch.generation = runGeneration_;
    batch.queue = analysisQueue_.get();
    batch.self = analysisBatch_;
    analysisQueue_->async([pending = &batch] {
        const std::shared_ptr<AnalysisBatch> batchRef = std::move(pending->self);
        AnalysisBatch& b = *batchRef;
        // One iteration per channel, each writing only its own frame.
        std::span<const std::size_t> channels(b.indices.data(), b.count);
        b.queue->parallelForEach(channels,
            [&b](const std::size_t& i) { b.requests[i].processor->analyze(b.settings, b.requests[i], b.frames[i]); });
        // The batch goes back under the mailbox's lock and is released on the main thread.
        MainThreadMailbox::post([self = b.engine, generation = b.generation, batchRef] {
            if (self)
                self->analysisFinished(batchRef, generation);
        });
    });
}

void Measurement::analysisFinished(const std::shared_ptr<AnalysisBatch>& batch, int generation)
{
    batch->handedOut = false;
    if (generation != runGeneration_)
        return; // a pass of another run: its frames change nothing, the next start clears the flag
    analysisInFlight_ = false;
    if (!isRunning_ || isPaused_)
        return;
    // One timestamp for the whole batch.
    const auto now = steadyNow();
    const std::size_t count = std::min(batch->count, batch->frames.size());
    for (std::size_t i = 0; i < count; ++i)
        publish(batch->frames[i], *batch->channels[i], now);
}

// ---- Publish

// One channel's publish: its frame, its holder, the writes to its live data under way and
// the batch's timestamp.
struct Measurement::Publication {
    const ChannelFrame& frame;
    MeterChannel& channel;
    LiveMeterData::Update& live;
    Clock::time_point now;
};

void Measurement::publish(const ChannelFrame& frame, MeterChannel& channel, Clock::time_point now)
{
    if (channel.sourceLost() || channel.withoutSignalSince())
        return; // a pass over what arrived before the loss: nothing of it is shown any more
    LiveMeterData::Update live = channel.live().update();
    const Publication publication{frame, channel, live, now};

    publishInputMeter(publication);
    publishSpectra(publication);

    const std::shared_ptr<ChannelProcessor>& processor = channel.processor();
    if (!processor)
        return;
    const auto engines = processor->metricEngines();
    if (engines.empty())
        return;
    publishReadings(publication, *processor, *engines.front());

    // Level history: the readings the capture thread took since the last tick, at their
    // audio times.
    recordWaitingReadings(channel);
}

void Measurement::publishInputMeter(const Publication& publication)
{
    const ChannelFrame& frame = publication.frame;
    MeterChannel& channel = publication.channel;
    const Clock::time_point now = publication.now;
    if (frame.held || channel.inputMeterMoved()) {
        // Unsettled samples were held (a volume change on its way), or the frame was analysed
        // before its peaks moved to a new gain: the input meter stands still, neither rising
        // with them nor falling for their time.
        channel.setLastInputMeterUpdate(now);
        channel.setInputMeterMoved(false);
    } else {
        updateClipState(channel, frame.peak >= clipThreshold, now);
        updateInputMeter(channel, frame.peak, now);
    }
}

void Measurement::publishSpectra(const Publication& publication)
{
    const ChannelFrame& frame = publication.frame;
    MeterChannel& channel = publication.channel;
    LiveMeterData::Update& live = publication.live;
    const Clock::time_point now = publication.now;
    if (frame.rta || !frame.spectrogramRows.empty()) {
        live.setSpectrumSampleRate(frame.sampleRate);
        live.setSpectrumCalibration(frame.calibration);
    }
    if (frame.rta) {
        live.setBandLevels(frame.rta->bands, frame.rta->bandLevelsDB, frame.rta->bandPeakHoldDB);
        live.setLineSpectrumDB(frame.rta->lineSpectrumDB);
        live.setLinePeakHoldDB(frame.rta->linePeakHoldDB);
        const auto info = frame.rta->ringAlert ? channels_->channelInfo(channel.id()) : std::nullopt;
        // With the channel's ring-out switch off the alerts are left as they are.
        if (info && info->ringOutEnabled) {
            const std::optional<sonacore::RingAlert>& alert = *frame.rta->ringAlert;
            live.setCurrentRingAlert(alert);
            if (alert) {
                live.setHeldRingAlert(alert);
                channel.setHeldRingAlertDate(now);
            } else if (channel.heldRingAlertDate()
                && seconds(now - *channel.heldRingAlertDate()) > ringAlertHoldSeconds) {
                live.setHeldRingAlert(std::nullopt);
                channel.setHeldRingAlertDate(std::nullopt);
            }
        }
    }

    if (!frame.spectrogramRows.empty())
        live.appendSpectrogramRows(frame.spectrogramRows, frame.calibration);
}

void Measurement::publishReadings(
    const Publication& publication, const ChannelProcessor& processor, const sonacore::SPLMetricEngine& userLeqEngine)
{
    MeterChannel& channel = publication.channel;
    LiveMeterData::Update& live = publication.live;
    const sonacore::SPLMetric metric
        = ChannelView(*settings_, *channels_, *displays_, *holders_, channel.id()).displayedMetric();
    const double value = processor.value(metric);
    live.setCurrentSPLValueDB(value);
    channel.setShownMetric(metric);
    channel.setPeaksCleared(false);
    if (auto sides = processor.sideValues(metric))
        live.setSideSPLValuesDB(*sides);
    else
        live.setSideSPLValuesDB({});
    // A meter kept while the readout shows another unit measures on unseen until LUFS.
    const ChannelInfo* info = channels_->findChannelInfo(channel.id());
    const auto meter = info && info->measuresLoudness ? processor.loudnessMeter() : nullptr;
    live.setLoudness(meter ? std::optional(meter->readings()) : std::nullopt);

    followMinMax(publication, metric, value);

    live.setTrafficLightColor(
        ChannelView(*settings_, *channels_, *displays_, *holders_, channel.id()).trafficLightColor(value));

    const auto progress = userLeqEngine.leqProgress(userLeqID);
    live.setLeqElapsedFraction(progress ? progress->elapsedFraction : 0.0);
}

void Measurement::followMinMax(const Publication& publication, const sonacore::SPLMetric& metric, double value)
{
    MeterChannel& channel = publication.channel;
    LiveMeterData::Update& live = publication.live;
    const Clock::time_point now = publication.now;
    // The minimum waits until the detectors have settled after the start of the channel's
    // readings (the run's start, or samples coming again after a time without signal): they
    // rise from silence and would otherwise leave a minimum far below anything that
    // occurred. A change of calibration restarts nothing. The maximum counts from the first
    // valid reading.
    sonacore::SPLHistoryRecorder& history = channel.levelHistory();
    const bool started = runStartTime_.has_value();
    Clock::time_point readingsStart = runStartTime_.value_or(now);
    if (started && channel.signalReturnedAt())
        readingsStart = std::max(readingsStart, *channel.signalReturnedAt());
    const double sinceStart = seconds(now - readingsStart);
    const double settleSeconds = std::max(history.settleSeconds(), sonacore::restartSettleSeconds(metric));
    if (isValidReading(value)) {
        if (started && sinceStart >= settleSeconds)
            live.setMinSPLValueDB(std::min(live->minSPLValueDB(), value));
        live.setMaxSPLValueDB(std::max(live->maxSPLValueDB(), value));
    }
}

void Measurement::recordWaitingReadings(MeterChannel& channel)
{
    const std::shared_ptr<ChannelProcessor>& processor = channel.processor();
    LevelHistoryFeed* feed = processor ? processor->levelHistoryFeed() : nullptr;
    if (!feed)
        return;
    sonacore::SPLHistoryRecorder& history = channel.levelHistory();
    const bool records = history.sessionStartDate() && channel.levelHistoryStartTime()
        && feed->metricCount() == history.metrics().size();
    const Clock::time_point start = channel.levelHistoryStartTime().value_or(Clock::time_point{});
    bool closed = false;
    // Readings from before the history started (a negative time) are no part of it, and
    // neither are those of a time the history already holds: the processor places a
    // reading no later than its samples arrived, so a reading before the history's end
    // belongs to audio that waited in a queue (a burst) and came after newer audio was
    // recorded. Every moment of the history so holds one reading at most, the newest.
    feed->drain([&](Clock::time_point at, std::span<const double> values, bool restarted) {
        if (!records || at < start)
            return;
        const double elapsed = seconds(at - start);
        if (restarted)
            history.settleAgainFrom(std::max(elapsed, history.duration()));
        if (elapsed < history.duration())
            return;
        closed = history.record(values, elapsed) || closed;
    });
    if (closed) {
        LiveMeterData::Update live = channel.live().levelHistoryUpdate();
        live.setLevelHistoryRevision(live->levelHistoryRevision() + 1);
    }
}

bool Measurement::followSignal(MeterChannel& channel, Clock::time_point now, bool& changed)
{
    const auto delivery = channel.processor()->lastDelivery();
    // A source that has delivered nothing since the start counts from the start (a channel
    // reopened by a restart or back after a loss, from its new capture).
    std::optional<Clock::time_point> last = delivery ? std::optional(delivery->arrival) : runStartTime_;
    if (!delivery && last && channel.signalReturnedAt())
        last = std::max(*last, *channel.signalReturnedAt());
    const bool silent = last && seconds(now - *last) > ChannelProcessor::noSignalSeconds;
    if (silent && !channel.withoutSignalSince()) {
        channel.setWithoutSignalSince(delivery ? delivery->audioEnd : *last);
        clearUnmeasuredReadings(channel, true);
        changed = true;
    } else if (!silent && channel.withoutSignalSince()) {
        // Samples again: the next pass shows them (the capture thread restarted the
        // time-weighted detectors with the first of them).
        channel.setWithoutSignalSince(std::nullopt);
        channel.setSignalReturnedAt(now);
        channel.live().update().setNoSignal(false);
        changed = true;
    }
    return !silent;
}

void Measurement::updateNoAudioNotice()
{
    std::optional<std::string> notice;
    std::vector<std::string> named;
    const Clock::time_point steady = steadyNow();
    const auto wallNow = std::chrono::system_clock::now();
    if (isRunning_) {
        for (const ChannelAnalysisSetup& setup : channels_->analysisSetups()) {
            const auto holder = holders_->meterChannels().find(setup.id);
            if (holder == holders_->meterChannels().end() || !holder->second || holder->second->sourceLost()
                || !holder->second->withoutSignalSince())
                continue;
            const MeterChannel& channel = *holder->second;
            if (std::find(named.begin(), named.end(), channel.inputName()) != named.end())
                continue; // one line per input
            named.push_back(channel.inputName());
            const auto since = wallNow
                - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    steady - *channel.withoutSignalSince());
            const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(since.time_since_epoch()).count();
            const std::string time
                = QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss")).toStdString();
            const std::string line = "No audio from \u201c" + channel.inputName() + "\u201d since " + time + ".";
            notice = notice ? *notice + "\n" + line : line;
        }
    }
    if (notice == noAudioNotice_)
        return;
    noAudioNotice_ = std::move(notice);
    emit changed();
}

void Measurement::updateInputMeter(MeterChannel& channel, float peak, Clock::time_point now)
{
    LiveMeterData::Update live = channel.live().update();
    const double floorDB = LiveMeterData::inputMeterFloorDBFS;
    const double fall = channel.lastInputMeterUpdate()
        ? seconds(now - *channel.lastInputMeterUpdate()) * inputMeterFallDBPerSecond
        : 0.0;
    channel.setLastInputMeterUpdate(now);

    const double peakDB = std::max(20.0 * std::log10(static_cast<double>(std::max(peak, peakAmplitudeFloor))), floorDB);
    const double level = std::max(peakDB, std::max(live->inputPeakDBFS() - fall, floorDB));

    double hold = live->inputPeakHoldDBFS();
    if (hold <= level) {
        hold = level;
        channel.setInputPeakHoldDate(now);
    } else if (channel.inputPeakHoldDate() && seconds(now - *channel.inputPeakHoldDate()) > inputMeterHoldSeconds) {
        hold = std::max(hold - fall, level);
    }
    live.setInputPeakDBFS(level);
    live.setInputPeakHoldDBFS(hold);
}

void Measurement::updateClipState(MeterChannel& channel, bool clippedThisTick, Clock::time_point now)
{
    if (clippedThisTick) {
        channel.setLastClipDate(now);
        channel.setClippedSinceReset(true);
    }
    InputClipState state = InputClipState::none;
    if (channel.lastClipDate() && seconds(now - *channel.lastClipDate()) < clipActiveSeconds)
        state = InputClipState::active;
    else if (channel.clippedSinceReset())
        state = InputClipState::latched;
    if (channel.live().inputClipState() != state)
        channel.live().update().setInputClipState(state);
}

void Measurement::clearUnmeasuredReadings(MeterChannel& channel, bool keepPeakHolds)
{
    LiveMeterData::Update live = channel.live().update();
    showStandingReadings(channel);
    live.setInputPeakDBFS(LiveMeterData::inputMeterFloorDBFS);
    live.setInputPeakHoldDBFS(LiveMeterData::inputMeterFloorDBFS);
    channel.setLastInputMeterUpdate(std::nullopt);
    channel.setInputPeakHoldDate(std::nullopt);
    // A clip that happened stays latched; it is no longer happening.
    channel.setLastClipDate(std::nullopt);
    live.setInputClipState(channel.clippedSinceReset() ? InputClipState::latched : InputClipState::none);
    live.setCurrentRingAlert(std::nullopt);
    live.setHeldRingAlert(std::nullopt);
    channel.setHeldRingAlertDate(std::nullopt);
    // To the floor in the table they were measured in.
    live.clearBandLevels();
    live.setLineSpectrumDB({});
    if (!keepPeakHolds) {
        live.clearBandPeakHolds();
        live.setLinePeakHoldDB({});
    }
    live.setNoSignal(true);
}

void Measurement::showStandingReadings(MeterChannel& channel)
{
    constexpr double noValue = -std::numeric_limits<double>::infinity();
    LiveMeterData::Update live = channel.live().update();
    const ChannelView view(*settings_, *channels_, *displays_, *holders_, channel.id());
    const sonacore::SPLMetric metric = view.displayedMetric();
    // The readings of the moment stand only while the meters hold the moment they ended at
    // (a Stop or a pause with samples coming until then); a figure of a period (an Leq,
    // the loudness session's figures) stands as measured up to the last sample.
    const bool measuring = !channel.sourceLost() && !channel.withoutSignalSince();
    // A meter kept while the channel reads another unit is shown only back in LUFS.
    const ChannelInfo* info = channels_->findChannelInfo(channel.id());
    const bool measuresLoudness = info && info->measuresLoudness;
    live.setLoudness(measuresLoudness ? loudnessSessionFigures(channel, measuring) : std::nullopt);
    const ChannelProcessor* processor = channel.processor().get();
    // Peak windows emptied since the last samples hold no peak (not silence).
    const bool emptied = metric.kind == sonacore::SPLMetric::Kind::peak && channel.peaksCleared();
    const bool stands = processor && (measuring || isFigureOfAPeriod(metric)) && !emptied;
    const double value = stands ? processor->value(metric) : noValue;
    live.setCurrentSPLValueDB(value);
    std::optional<std::vector<double>> sides = processor ? processor->sideValues(metric) : std::nullopt;
    if (sides && !stands)
        std::fill(sides->begin(), sides->end(), noValue);
    live.setSideSPLValuesDB(sides.value_or(std::vector<double>{}));
    live.setTrafficLightColor(view.trafficLightColor(value));
    channel.setShownMetric(metric);
}

void Measurement::followSwitchedReadouts()
{
    for (const auto& [id, channel] : holders_->meterChannels()) {
        if (!channel || !channel->processor())
            continue;
        const bool published = isRunning_ && !isPaused_ && !channel->sourceLost() && !channel->withoutSignalSince();
        if (published)
            continue; // the next publish reads the new metric
        const sonacore::SPLMetric metric
            = ChannelView(*settings_, *channels_, *displays_, *holders_, channel->id()).displayedMetric();
        if (channel->shownMetric() != metric)
            showStandingReadings(*channel);
    }
}

std::optional<sonacore::LoudnessReadings> Measurement::loudnessSessionFigures(
    const MeterChannel& channel, bool withCurrentReadings)
{
    const std::shared_ptr<ChannelProcessor>& processor = channel.processor();
    const auto meter = processor ? processor->loudnessMeter() : nullptr;
    if (!meter)
        return std::nullopt;
    sonacore::LoudnessReadings readings = meter->readings();
    if (!withCurrentReadings) {
        readings.momentary = sonacore::LoudnessReadings::noValue;
        readings.shortTerm = sonacore::LoudnessReadings::noValue;
    }
    return readings;
}

void Measurement::recordGap(MeterChannel& channel, Clock::time_point now)
{
    sonacore::SPLHistoryRecorder& history = channel.levelHistory();
    if (!history.sessionStartDate() || !runStartTime_ || !channel.levelHistoryStartTime())
        return;
    // No metric counts a value of -inf: the buckets of this time close empty.
    noReadings_.assign(history.metrics().size(), -std::numeric_limits<double>::infinity());
    if (history.record(noReadings_, seconds(now - *channel.levelHistoryStartTime()))) {
        // Only the history's views have something new to draw.
        LiveMeterData::Update live = channel.live().levelHistoryUpdate();
        live.setLevelHistoryRevision(live->levelHistoryRevision() + 1);
    }
}

// ---- Resets

void Measurement::resetPeakHold()
{
    ++peakHoldGeneration_; // each processor empties its own holds on its next pass
    for (const auto& [id, channel] : holders_->meterChannels()) {
        if (!channel)
            continue;
        LiveMeterData::Update live = channel->live().update();
        live.clearBandPeakHolds();
        live.setLinePeakHoldDB({});
    }
}

void Measurement::resetLoudness(const QUuid& id)
{
    const QUuid resolved = channels_->resolvedChannelID(id);
    const auto holder = holders_->meterChannels().find(resolved);
    const ChannelInfo* info = channels_->findChannelInfo(resolved);
    const bool measuresLoudness = info && info->measuresLoudness && holder != holders_->meterChannels().end()
        && holder->second && holder->second->processor() && holder->second->processor()->loudnessMeter();
    // Only a channel read in LUFS starts its loudness again, and always with a mark: the
    // figures its meter keeps while the readout shows dB go on.
    if (!measuresLoudness) {
        holders_->resetMinMax(resolved);
        return;
    }
    holders_->resetLoudness(id);
    MeterChannel& channel = *holder->second;
    const sonacore::SPLHistoryRecorder& history = channel.levelHistory();
    if (!history.sessionStartDate() || !channel.levelHistoryStartTime())
        return;
    // While the channel records, the moment of the reset on the session's clock (the
    // recorded end trails it by the readings still queued); otherwise the session's end.
    const auto& active = channels_->activeChannelInfos();
    const bool recording = isRunning_
        && std::any_of(active.begin(), active.end(), [&resolved](const ChannelInfo& c) { return c.id == resolved; });
    const double elapsed = recording
        ? std::max(seconds(steadyNow() - *channel.levelHistoryStartTime()), history.duration())
        : history.duration();
    channel.addLevelHistoryEvent({elapsed, LevelHistoryEvent::Kind::loudnessReset});
    LiveMeterData::Update live = channel.live().update();
    live.setLevelHistoryRevision(live->levelHistoryRevision() + 1);
}

} // namespace tonvista
