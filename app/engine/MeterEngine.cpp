// The engine's construction: the parts, the restore from the settings store and the first
// look at the devices; and the hub's own state.

#include "engine/MeterEngine.h"

#include "engine/MainThreadMailbox.h"
#include "engine/devices/DeviceProvider.h"
#include "engine/devices/PulseDeviceProvider.h"
#include "engine/settings/PanelSplit.h"
#include "engine/settings/Persistence.h"
#include "engine/settings/PersistenceCoding.h"
#include "engine/settings/SettingChecks.h"
#include "engine/settings/SpectrogramColors.h"
#include "engine/settings/WindowGeometry.h"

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
    status_ = std::make_unique<EngineStatus>();
    settings_ = std::make_unique<EngineSettings>(*store_);
    windowGeometries_ = std::make_unique<WindowGeometryStore>(*store_);
    inputDevices_ = std::make_unique<InputDevices>(*devices_);
    gains_ = std::make_unique<InputGainTracker>(*settings_, *devices_, *inputDevices_, *status_);
    holders_ = std::make_unique<ChannelHolders>(*settings_);
    displays_ = std::make_unique<ChannelDisplays>(*settings_, *holders_);
    channels_ = std::make_unique<ChannelRegistry>(*settings_, *gains_, *inputDevices_, *displays_, *holders_);
    demands_ = std::make_unique<ChannelDemands>();
    measurement_ = std::make_unique<Measurement>(
        *settings_, *channels_, *displays_, *holders_, *demands_, *gains_, *inputDevices_, *status_);
    // A change of a device gain changes what the channels on it measure.
    connect(gains_.get(), &InputGainTracker::gainsChanged, measurement_.get(), &Measurement::calibrationChanged);
    observeSettings();
    displays_->resetBandLevels({UUID::main});
    // The device refresh, with the stored input channels checked against the devices present
    // before the volume and gain readings use them.
    const bool listed = gains_->listDevices();
    settings_->repairInputIndices(
        [this](const std::optional<std::string>& uid) { return gains_->presentChannelCount(uid); });
    if (listed) {
        gains_->refreshInputVolume();
        gains_->refreshDeviceGains();
    }
    // From here on the device list follows the server by itself.
    inputDevices_->follow();

    // At least one module stays in the main window; the setter's observer stores the fix.
    if (!anyModuleInMainWindow())
        settings_->splMeterPlacement.set(ModulePlacement::mainWindow);
}

MeterEngine::~MeterEngine()
{
    // No capture callback may outlive the engine (a start still under way stops what it
    // opened when its answer finds the measurement gone); then no volume notification may
    // reach a half-destroyed engine.
    profiles_.reset();
    measurement_.reset();
    gains_.reset();
    inputDevices_.reset();
}

ProfileStore& MeterEngine::profiles()
{
    // Made on first use, so that it lists the folder as it is then.
    if (!profiles_)
        profiles_ = std::make_unique<ProfileStore>(*store_, ProfileStore::defaultFolder());
    return *profiles_;
}

bool MeterEngine::anyModuleInMainWindow() const
{
    return settings_->splMeterPlacement() == ModulePlacement::mainWindow
        || settings_->rtaPlacement() == ModulePlacement::mainWindow
        || settings_->spectrogramPlacement() == ModulePlacement::mainWindow
        || settings_->levelHistoryPlacement() == ModulePlacement::mainWindow;
}

} // namespace tonvista
