/*
 * Keeps input devices and a system output reading in memory; tests fill the public fields
 * directly, and the code under test reads them through DeviceProvider's overrides.
 * observeInputVolume files a listener under a token and returns an observation whose destructor
 * takes it out again. Gain writes from either side meet in changeGainFromOutside and go on to
 * notify, which posts the handlers to the application's event loop, so a test has to call
 * runPosted() or otherwise run events before it expects an effect. The provider must outlive the
 * observations it hands out, since they refer back to it.
 */
#pragma once
// A device provider for engine tests: a fixed set of devices with per-channel or shared
// gains, a default input, and volume listeners that a test can fire. A gain write changes
// the stored gains and notifies the listeners of that device through the event queue, as
// the sound server does.

#include "engine/devices/DeviceProvider.h"

#include "sonacore/AudioIO/AudioIOError.h"
#include "sonacore/AudioIO/PulseInputEngine.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace tonvista::test {

// One QCoreApplication for the test process, so that queued calls can run.
inline QCoreApplication& application()
{
    // QCoreApplication refers to argc and argv for its whole life, so they are static. The
    // application made here is never deleted, and one that already exists is used instead.
    static int argc = 1;
    static char name[] = "tonvista-engine-tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
    return *QCoreApplication::instance();
}

// Delivers queued handlers, including those posted while others run; it does not wait for timers
// or other threads.
inline void runPosted()
{
    application();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

struct FakeDevice {
    sonacore::AudioInputDevice device;
    sonacore::AudioTransport transport = sonacore::AudioTransport::usb;
    // Gain per channel; a shared gain is the same state for every channel with isShared set.
    std::map<int, sonacore::InputGainState> gains;
    std::map<int, float> volumes;
};

class FakeDevices final : public DeviceProvider {
public:
    struct Listener {
        std::uint32_t deviceID;
        std::vector<int> channels;
        std::function<void()> handler;
    };

    // Ends the listener by erasing its token, which does nothing if a test has already cleared
    // `listeners`.
    class Observation final : public VolumeObservation {
    public:
        Observation(FakeDevices& owner, int token) : owner_(owner), token_(token) { }
        ~Observation() override { owner_.listeners.erase(token_); }

    private:
        FakeDevices& owner_;
        int token_;
    };

    std::vector<FakeDevice> devices;
    std::optional<std::uint32_t> defaultID;
    bool listFails = false;
    std::map<int, Listener> listeners;
    // Tokens are not reused, so ending an old observation cannot remove a newer listener.
    int nextToken = 0;
    // Counts observations ever begun and does not drop when one ends; `listeners` shows the live
    // ones.
    int observationsMade = 0;

    // The pointer goes into `devices` and is good only until that vector changes.
    FakeDevice* find(std::uint32_t id)
    {
        for (auto& d : devices) {
            if (d.device.id == id)
                return &d;
        }
        return nullptr;
    }

    // Changes a gain as an outside program would, and tells the listeners.
    void changeGainFromOutside(std::uint32_t id, int channel, double dB)
    {
        // The device must exist, and at() throws for a channel without a gain; setInputGainDB
        // checks both first.
        FakeDevice* d = find(id);
        auto& gain = d->gains.at(channel);
        // With a shared gain on channels 1 and 2, setting channel 1 to 6 dB puts 6 in both
        // entries.
        if (gain.isShared) {
            for (auto& [c, g] : d->gains)
                g.currentDB = dB;
        } else {
            gain.currentDB = dB;
        }
        notify(id);
    }

    void notify(std::uint32_t id)
    {
        std::vector<std::function<void()>> handlers;
        for (auto& [token, listener] : listeners) {
            if (listener.deviceID == id)
                handlers.push_back(listener.handler);
        }
        for (auto& handler : handlers) {
            // The queue holds a copy of the handler, so a call already posted still runs if its
            // observation ends first.
            QMetaObject::invokeMethod(&application(), handler, Qt::QueuedConnection);
        }
    }

    std::set<int> observedChannels(std::uint32_t id) const
    {
        std::set<int> channels;
        for (const auto& [token, listener] : listeners) {
            if (listener.deviceID == id)
                channels.insert(listener.channels.begin(), listener.channels.end());
        }
        return channels;
    }

    std::vector<sonacore::AudioInputDevice> availableInputDevices() override
    {
        // Fails the listing alone; the queries by id still answer.
        if (listFails)
            throw sonacore::AudioIOError::deviceEnumerationFailed(-1);
        std::vector<sonacore::AudioInputDevice> list;
        for (const auto& d : devices)
            list.push_back(d.device);
        return list;
    }
    std::optional<std::uint32_t> defaultInputDeviceID() override { return defaultID; }
    int inputChannelCount(std::uint32_t id) override
    {
        const FakeDevice* d = find(id);
        return d ? d->device.channelCount : 0;
    }
    std::optional<sonacore::AudioTransport> transportType(std::uint32_t id) override
    {
        const FakeDevice* d = find(id);
        return d ? std::optional<sonacore::AudioTransport>(d->transport) : std::nullopt;
    }
    std::optional<float> inputVolumeScalar(std::uint32_t id, int channel) override
    {
        FakeDevice* d = find(id);
        if (!d || !d->volumes.contains(channel))
            return std::nullopt;
        return d->volumes.at(channel);
    }
    std::optional<sonacore::InputGainState> inputGainDB(std::uint32_t id, int channel) override
    {
        FakeDevice* d = find(id);
        if (!d || !d->gains.contains(channel))
            return std::nullopt;
        return d->gains.at(channel);
    }
    bool setInputGainDB(double dB, std::uint32_t id, const std::vector<int>& channels) override
    {
        FakeDevice* d = find(id);
        if (!d || d->gains.empty())
            return false;
        // Notifies once per channel, so writing channels 1 and 2 posts each handler twice.
        // Channels without a gain are skipped, and the result is true even if all were.
        for (int c : channels) {
            if (d->gains.contains(c))
                changeGainFromOutside(id, c, dB);
        }
        return true;
    }
    // Refuses each write, so `volumes` changes only when a test changes it.
    bool setInputVolumeScalar(float, std::uint32_t, const std::vector<int>&) override { return false; }
    std::unique_ptr<VolumeObservation> observeInputVolume(
        std::uint32_t id, const std::vector<int>& channels, std::function<void()> handler) override
    {
        ++observationsMade;
        const int token = nextToken++;
        listeners[token] = Listener{id, channels, std::move(handler)};
        return std::make_unique<Observation>(*this, token);
    }

    // System Output's state as the sound server would report it; changeOutputReading tells
    // the one listener, as a sink event would.
    std::optional<sonacore::SystemOutputReading> outputReading;
    std::function<void()> outputListener;
    std::optional<sonacore::SystemOutputReading> systemOutputReading() override { return outputReading; }
    std::unique_ptr<VolumeObservation> observeSystemOutputReading(std::function<void()> handler) override
    {
        outputListener = std::move(handler);
        // Clears the one listener slot whoever filled it last, so end one observation before
        // beginning the next.
        struct Ends final : VolumeObservation {
            explicit Ends(FakeDevices& owner) : owner(owner) { }
            ~Ends() override { owner.outputListener = nullptr; }
            FakeDevices& owner;
        };
        return std::make_unique<Ends>(*this);
    }
    void changeOutputReading(std::optional<sonacore::SystemOutputReading> reading)
    {
        outputReading = reading;
        if (outputListener)
            QMetaObject::invokeMethod(&application(), outputListener, Qt::QueuedConnection);
    }
};

} // namespace tonvista::test
