#pragma once
// An engine over a fresh settings file and fake devices, for the registry, display and
// gain tests.

#include "FakeDevices.h"
#include "TestSupport.h"
#include "engine/MeterEngine.h"
#include "engine/settings/CalibrationRepair.h"
#include "engine/settings/Persistence.h"
#include "engine/settings/PersistenceCoding.h"
#include "engine/settings/SettingsSnapshot.h"

#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

namespace tonvista {

// The run state entered and left as a start and a stop do, over whatever processors the
// holders have (none needs a sound server).
struct RunState {
    static void setRunning(MeterEngine& engine, bool running)
    {
        if (running)
            engine.measurement().beginRun(Measurement::Clock::now());
        else
            engine.measurement().stop();
    }
    static void setPaused(MeterEngine& engine, bool paused)
    {
        if (paused)
            engine.measurement().pause();
        else
            engine.measurement().resume();
    }
};

namespace test {

// Device ids of the fake set.
inline constexpr std::uint32_t builtInID = 1;   // "Built-in Microphone", 1 input, default input
inline constexpr std::uint32_t interfaceID = 2; // "Studio Interface", 8 inputs, per-channel gain
inline constexpr std::uint32_t danteID = 3;     // "DANTE Virtual Soundcard", 16 inputs
inline constexpr std::uint32_t sharedID = 4;    // "USB Mic", 2 inputs, one shared gain

inline FakeDevice fakeDevice(std::uint32_t id, std::string uid, std::string name, int channels)
{
    FakeDevice d;
    d.device = sonacore::AudioInputDevice{id, std::move(uid), std::move(name), channels};
    return d;
}

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override { application(); }

    // Builds the engine; devices may be changed before this.
    MeterEngine& makeEngine()
    {
        path = folder.freshPath();
        auto fake = std::make_unique<FakeDevices>(std::move(pending));
        devices = fake.get();
        engine = std::make_unique<MeterEngine>(std::make_unique<Persistence>(path), std::move(fake));
        return *engine;
    }

    // A typical set: a one-input default device, an 8-input interface with per-channel gain,
    // a Dante card and a 2-input microphone with one shared gain.
    static FakeDevices typicalDevices()
    {
        FakeDevices set;
        auto builtIn = fakeDevice(builtInID, "builtin", "Built-in Microphone", 1);
        builtIn.transport = sonacore::AudioTransport::builtIn;
        builtIn.gains[0] = sonacore::InputGainState(-10.0, 0.0, -60.0, false);
        builtIn.volumes[0] = 0.7f;
        auto interface = fakeDevice(interfaceID, "interface", "Studio Interface", 8);
        for (int c = 0; c < 8; ++c)
            interface.gains[c] = sonacore::InputGainState(-c, 0.0, -60.0, false);
        auto dante = fakeDevice(danteID, "dante", "DANTE Virtual Soundcard", 16);
        auto shared = fakeDevice(sharedID, "usbmic", "USB Mic", 2);
        shared.gains[0] = shared.gains[1] = sonacore::InputGainState(-3.0, 0.0, -60.0, true);
        set.devices = {builtIn, interface, dante, shared};
        set.defaultID = builtInID;
        return set;
    }

    // The store as the next launch reads it (empty while nothing was written).
    std::unique_ptr<QSettings> stored()
    {
        return std::make_unique<QSettings>(
            QFile::exists(path) ? folder.relaunch(path) : folder.freshPath(), QSettings::IniFormat);
    }

    FakeDevices pending = typicalDevices();
    FakeDevices* devices = nullptr;
    StoreFolder folder;
    QString path;
    std::unique_ptr<MeterEngine> engine;
};

} // namespace test
} // namespace tonvista
