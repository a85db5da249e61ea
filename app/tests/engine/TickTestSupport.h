#pragma once
// Driving the engine's display pipeline by hand: processors installed as a start installs
// them, ticks called directly, the analysis queue drained and its completions run, and a
// monotonic clock moved by the test.

#include "engine/MeasurementProbe.h"
#include "engine/MeterEngine.h"
#include "engine/live/MeterChannel.h"
#include "engine/pipeline/ChannelFrame.h"
#include "engine/pipeline/SerialQueue.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <memory>

namespace tonvista {

// Each step goes through the measurement's public interface: the same transitions a start,
// a stop and the display timer make.
struct TickDriver {
    using Clock = Measurement::Clock;

    // What a successful start does once its sources are open: a new run that began at
    // `start` over the processors installed in the holders.
    static void beginRun(MeterEngine& engine, Clock::time_point start) { engine.measurement().beginRun(start); }
    static void endRun(MeterEngine& engine) { engine.measurement().stop(); }
    static void setPaused(MeterEngine& engine, bool paused)
    {
        if (paused)
            engine.measurement().pause();
        else
            engine.measurement().resume();
    }
    static void tick(MeterEngine& engine) { engine.measurement().tick(); }
    static bool analysisInFlight(const MeterEngine& engine)
    {
        return MeasurementProbe::analysisInFlight(engine.measurement());
    }
    static int peakHoldGeneration(const MeterEngine& engine)
    {
        return MeasurementProbe::peakHoldGeneration(engine.measurement());
    }
    static void publish(MeterEngine& engine, const ChannelFrame& frame, MeterChannel& channel, Clock::time_point now)
    {
        engine.measurement().publish(frame, channel, now);
    }
    static void clearRingAlerts(MeterEngine& engine, MeterChannel& channel)
    {
        engine.holders().clearRingAlerts(channel);
    }
    static void startDisplayTimer(MeterEngine& engine) { engine.measurement().startDisplayTimer(); }
    static void stopDisplayTimer(MeterEngine& engine) { engine.measurement().stopDisplayTimer(); }
    static QTimer* displayTimer(MeterEngine& engine) { return MeasurementProbe::displayTimer(engine.measurement()); }
    // Waits for the passes already queued, then runs their completions on this thread.
    static void finishPasses(MeterEngine& engine)
    {
        MeasurementProbe::analysisQueue(engine.measurement()).drain();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
};

} // namespace tonvista
