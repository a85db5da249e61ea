#pragma once
// Driving the engine's display pipeline by hand: processors installed as a start installs
// them, ticks called directly, the analysis queue drained and its completions run, and a
// monotonic clock moved by the test.

#include "engine/pipeline/ChannelFrame.h"
#include "engine/live/MeterChannel.h"
#include "engine/MeterEngine.h"

#include <QCoreApplication>

#include <chrono>
#include <memory>

namespace tonvista {

struct MeterEngineTickTestAccess {
    using Clock = MeterEngine::Clock;

    // What a successful start leaves behind: a new run that began at `start`, each
    // channel's level history reset, nothing in flight.
    static void beginRun(MeterEngine& engine, Clock::time_point start)
    {
        ++engine.runGeneration_;
        engine.analysisInFlight_ = false;
        engine.runStartTime_ = start;
        engine.isRunning_ = true;
        engine.isPaused_ = false;
        for (const auto& [id, channel] : engine.channels().meterChannels()) {
            if (channel)
                channel->levelHistory().reset(std::chrono::system_clock::now());
        }
    }
    // What stop does to the run state (the timer is not involved here).
    static void endRun(MeterEngine& engine)
    {
        ++engine.runGeneration_;
        engine.isRunning_ = false;
        engine.isPaused_ = false;
    }
    static void setPaused(MeterEngine& engine, bool paused) { engine.isPaused_ = paused; }
    static void tick(MeterEngine& engine) { engine.tick(); }
    static bool analysisInFlight(const MeterEngine& engine) { return engine.analysisInFlight_; }
    static int peakHoldGeneration(const MeterEngine& engine) { return engine.peakHoldGeneration_; }
    static void publish(MeterEngine& engine, const ChannelFrame& frame, MeterChannel& channel, Clock::time_point now)
    {
        engine.publish(frame, channel, now);
    }
    static void clearRingAlerts(MeterEngine& engine, MeterChannel& channel) { engine.channels().clearRingAlerts(channel); }
    static void startDisplayTimer(MeterEngine& engine) { engine.startDisplayTimer(); }
    static void stopDisplayTimer(MeterEngine& engine) { engine.displayTimer_.reset(); }
    // Waits for the passes already queued, then runs their completions on this thread.
    static void finishPasses(MeterEngine& engine)
    {
        engine.analysisQueue_.drain();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
};

} // namespace tonvista
