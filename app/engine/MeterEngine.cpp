// The engine's state, its construction from the settings store and its setters. Each
// setter announces the change, assigns the value and runs the setting's observer
// (MeterEngineObservers.cpp), which stores it.

#include "engine/MeterEngine.h"

#include "engine/MainThreadMailbox.h"
#include "engine/settings/PanelSplit.h"
#include "engine/settings/PersistenceCoding.h"
#include "engine/devices/PulseDeviceProvider.h"
#include "engine/settings/SettingChecks.h"
#include "engine/settings/SpectrogramColors.h"

#include <limits>

namespace tonvista {

using Key = Persistence::Key;

MeterEngine::MeterEngine(QObject* parent)
    : MeterEngine(std::make_unique<Persistence>(), std::make_unique<PulseDeviceProvider>(), parent)
{
}

MeterEngine::MeterEngine(std::unique_ptr<Persistence> store, std::unique_ptr<DeviceProvider> devices, QObject* parent)
    : QObject(parent), store_(std::move(store)), devices_(std::move(devices))
{
    // Answers of the start and analysis queues and of the sound server come back through it.
    MainThreadMailbox::open();
    // Every stored setting is restored; nothing is announced or written.
    settings_ = std::make_unique<EngineSettings>(*store_);
    gains_ = std::make_unique<InputGainTracker>(*this, *devices_);
    channels_ = std::make_unique<ChannelRegistry>(*this, *settings_, *gains_);
    observeSettings();
    channels_->resetBandLevels({UUID::main});
    // The device refresh, with the stored input channels checked against the devices present
    // before the volume and gain readings use them.
    const bool listed = gains_->listDevices();
    settings_->repairInputIndices([this](const std::optional<std::string>& uid) { return gains_->presentChannelCount(uid); });
    if (listed) {
        gains_->refreshInputVolume();
        gains_->refreshDeviceGains();
    }

    // At least one module stays in the main window; the setter's observer stores the fix.
    if (!anyModuleInMainWindow())
        settings_->splMeterPlacement.set(ModulePlacement::mainWindow);
}

MeterEngine::~MeterEngine()
{
    // Listeners first: no volume notification may reach a half-destroyed engine.
    gains_.reset();
    // No capture callback may outlive the engine; a start still under way stops what it
    // opened when its answer finds the engine gone.
    stopCaptureGroups();
    startQueue_.drain();
    analysisQueue_.drain();
}

bool MeterEngine::anyModuleInMainWindow() const
{
    return settings_->splMeterPlacement() == ModulePlacement::mainWindow || settings_->rtaPlacement() == ModulePlacement::mainWindow
        || settings_->spectrogramPlacement() == ModulePlacement::mainWindow
        || settings_->levelHistoryPlacement() == ModulePlacement::mainWindow;
}

// ---- Run state: each setter writes, then announces.

void MeterEngine::setErrorMessage(std::optional<std::string> value)
{
    errorMessage_ = std::move(value);
    announce();
}

void MeterEngine::setMicrophonePermissionDenied(bool value)
{
    microphonePermissionDenied_ = value;
    announce();
}

void MeterEngine::setChannelSourcesChangedWhileRunning(bool value)
{
    channelSourcesChangedWhileRunning_ = value;
    announce();
}

} // namespace tonvista
