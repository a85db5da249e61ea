#pragma once
// What a start of the measurement carries from the main thread to the start queue and back:
// one plan per device, the meters a restart's channels go on with, the job the queue runs
// and the answer it posts. Shared by the start, the restart and the wait for a lost input;
// only the measurement's own files include it.

#include "engine/ChannelInfo.h"
#include "engine/InputReconnection.h"
#include "engine/Measurement.h"
#include "engine/pipeline/CaptureGroup.h"
#include "engine/pipeline/ChannelProcessor.h"
#include "engine/pipeline/ChannelSpec.h"

#include "sonacore/AudioIO/AudioIOError.h"
#include "sonacore/AudioIO/AudioInputDevice.h"
#include "sonacore/Calibration/CalibrationProfile.h"
#include "sonacore/DSP/RingOutDetector.h"

#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tonvista {

class ChannelDisplays;
class InputGainTracker;
class SerialQueue;

namespace capturestart {

// One input device to open: the active channels that read it.
struct StartPlan {
    std::optional<std::string> uid;                   // none = the system default input
    std::vector<ChannelInfo> members;                 // in the order of the active channels
    std::optional<sonacore::AudioInputDevice> device; // the listed device of `uid`, if any
    // Opens the error shown when the source fails while measuring.
    std::string lostMessagePrefix;
};

using Sensitivity = sonacore::RingOutDetector::Sensitivity;
// Told by a source whose capture fails after it started (sound server's thread).
using SourceFailureHandler = std::function<void(const sonacore::AudioIOError&)>;

// The meters a channel measures on with when a restart goes on with the session.
struct ContinuedMeters {
    std::vector<std::shared_ptr<sonacore::SPLMetricEngine>> engines;
    std::shared_ptr<sonacore::LoudnessMeter> loudnessMeter;
    // Of the readings on the channel's calibration now, from the session's first scale.
    double scaleShiftDB = 0.0;
};

// Stops a group's source, then detaches the group's routing from it: once this returns no
// buffer reaches the group's processors.
void stopGroup(const CaptureGroup& group) noexcept;

// One plan per device, in the order the devices first appear; the default input's key
// is the empty text.
std::vector<StartPlan> planDevices(const std::vector<ChannelInfo>& infos, const InputGainTracker& gains);
// How the error of an input lost while measuring begins ("Lost the input “USB Mic”: ").
std::string lostMessagePrefix(const std::string& inputName);

// Each channel's ring-out sensitivity.
std::map<QUuid, Sensitivity> ringOutSensitivities(
    const std::vector<ChannelInfo>& infos, const ChannelDisplays& displays);

// Whether two calibrations read a signal differently: a renamed profile, or a gain change
// compensated in the offset, is no new calibration.
bool measuresDifferently(const sonacore::CalibrationProfile& a, const sonacore::CalibrationProfile& b);

} // namespace capturestart

// A device that opened: its group and one processor per member, in member order.
struct Measurement::StartedEntry {
    std::shared_ptr<CaptureGroup> group;
    std::vector<std::shared_ptr<ChannelProcessor>> processors;
    std::vector<ChannelInfo> members;
    // When its source was opened: nothing it measures is older.
    ChannelProcessor::Clock::time_point openedAt;
    // The input device it measures; none for System Output.
    std::optional<sonacore::AudioInputDevice> measured;
    // The device its channels chose, as listed when the start was planned (none when not
    // listed): another than `measured` where the default stood in for it.
    std::optional<sonacore::AudioInputDevice> chosen;
};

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
        const capturestart::StartPlan* plan = nullptr;
        std::shared_ptr<CaptureGroup> group;
        std::vector<std::shared_ptr<ChannelProcessor>> processors;
        std::optional<std::string> error;
        // The error tells that the device is not there (unplugged, removed, not listed).
        bool inputMissing = false;
        ChannelProcessor::Clock::time_point openedAt;
        // The input device the source opened (the default input's device as it was then).
        std::optional<sonacore::AudioInputDevice> measured;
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
    // Channels the default stood in for until now: their device missing still, it stands in
    // again (they do not wait for a device they never measured).
    std::set<QUuid> stoodIn;
    std::map<QUuid, capturestart::ContinuedMeters> continued;
    std::vector<capturestart::StartPlan> plans;
    LeqSettings leq{};
    std::map<QUuid, capturestart::Sensitivity> sensitivities;
    ChannelProcessor::NowFunction now;

    // Start queue: opens every device, then hands what opened to the main thread.
    void run(SerialQueue& queue) const;
    // Every device on its own worker, one outcome each; false if one had no turn.
    bool openDevices(SerialQueue& queue, std::vector<Outcome>& outcomes) const;
    // One device's source started and its processors prepared, or the error that stopped them.
    // The main input's chosen device missing (not listed, or gone though listed) opens the
    // default input in its place, unless its channels wait for it (a restart's, a lost
    // input's attempt).
    void openDevice(Outcome& outcome) const;
    // Opens `plan` into `outcome`; throws what stopped it.
    void openPlan(const capturestart::StartPlan& plan, bool standsIn, Outcome& outcome) const;
    capturestart::SourceFailureHandler sourceFailureHandler(const capturestart::StartPlan& plan) const;
    // The devices that opened, those of extra channels that failed, the main input's error,
    // the inputs a restart waits for.
    StartAnswer answerFrom(std::vector<Outcome>& outcomes) const;
    // A restart's channel that measured in this session on the input it reads now: one whose
    // device is missing is waited for rather than given up.
    bool waitsForMissingInput(const QUuid& id) const;
};

} // namespace tonvista
