// Module placements: where the SPL meter, RTA, spectrogram and level history are shown, and
// the Quick Layouts presets that set all four at once. Opening and closing module windows to
// match is the shell's work; the engine holds, guards and stores the placements. The
// placement observer (at least one module stays in the main window) is with the other
// observers in MeterEngineObservers.cpp.

#include "engine/MeterEngine.h"
#include "engine/settings/PersistenceCoding.h"

namespace tonvista {

using Key = Persistence::Key;

void MeterEngine::applyLayoutPreset(LayoutPreset preset)
{
    const ModulePlacements row = placements(preset);
    // The observer stands aside while the four change together: an intermediate state may
    // have no module in the main window, and no preset ends that way.
    isApplyingLayoutPreset_ = true;
    settings_->splMeterPlacement.set(row.splMeter);
    settings_->rtaPlacement.set(row.rta);
    settings_->spectrogramPlacement.set(row.spectrogram);
    settings_->levelHistoryPlacement.set(row.levelHistory);
    isApplyingLayoutPreset_ = false;
    storePlacements();
}

bool MeterEngine::mainWindowShowsGraphArea() const noexcept
{
    return settings_->rtaPlacement() == ModulePlacement::mainWindow
        || settings_->spectrogramPlacement() == ModulePlacement::mainWindow;
}

// All four, in the order they are assigned, whether or not they changed.
void MeterEngine::storePlacements()
{
    store_->save(Key::splMeterPlacement, settings_->splMeterPlacement());
    store_->save(Key::rtaPlacement, settings_->rtaPlacement());
    store_->save(Key::spectrogramPlacement, settings_->spectrogramPlacement());
    store_->save(Key::levelHistoryPlacement, settings_->levelHistoryPlacement());
}

} // namespace tonvista
