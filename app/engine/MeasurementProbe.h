#pragma once
// Looks at the measurement's bookkeeping, for tests and benchmarks only: whether a pass is
// in flight, the counters the processors follow, the queues, the display timer and the wait for
// lost inputs (where a test may hand it a loss, as a failed capture does).

#include "engine/InputReconnection.h"
#include "engine/Measurement.h"
#include "engine/pipeline/CaptureGroup.h"
#include "engine/pipeline/SerialQueue.h"

#include <QTimer>

#include <memory>
#include <vector>

namespace tonvista {

struct MeasurementProbe {
    static bool analysisInFlight(const Measurement& m) { return m.analysisInFlight_; }
    static int smoothingGeneration(const Measurement& m) { return m.smoothingGeneration_; }
    static int peakHoldGeneration(const Measurement& m) { return m.peakHoldGeneration_; }
    static int calibrationGeneration(const Measurement& m) { return m.calibrationGeneration_; }
    static SerialQueue& startQueue(Measurement& m) { return *m.startQueue_; }
    static SerialQueue& analysisQueue(Measurement& m) { return *m.analysisQueue_; }
    // The display timer while it runs; none otherwise.
    static QTimer* displayTimer(const Measurement& m) { return m.displayTimer_.get(); }
    static InputReconnection& reconnection(Measurement& m) { return *m.reconnection_; }
    static const InputReconnection& reconnection(const Measurement& m) { return *m.reconnection_; }
    // The running captures, each a source and the processors it feeds.
    static std::vector<std::shared_ptr<CaptureGroup>> captureGroups(const Measurement& m)
    {
        std::vector<std::shared_ptr<CaptureGroup>> groups;
        for (const auto& running : m.captureGroups_)
            groups.push_back(running.group);
        return groups;
    }
};

} // namespace tonvista
