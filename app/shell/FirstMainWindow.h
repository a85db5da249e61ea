#pragma once
// The first main window: the main input's live spectrum with its ring-out banner. Space
// starts and stops measuring; the engine's error message is shown as it changes. It makes
// nothing of the engine: it reads the main input's live data and settings and registers
// its RTA demand while it is shown.

#include "widgets/RingOutBanner.h"
#include "widgets/SpectrumView.h"

#include <QMainWindow>

#include <memory>
#include <optional>
#include <string>

namespace tonvista {

class LiveMeterData;
class MeterEngine;
class UpdateController;

// The spectrum view's inputs for one channel, from its live data and display settings.
SpectrumViewInputs liveSpectrumInputs(MeterEngine& engine, const QUuid& id, const LiveMeterData& live);
// The banner's inputs: the held alert, live while an alert is current.
RingOutBannerInputs liveRingOutInputs(const LiveMeterData& live);

class FirstMainWindow final : public QMainWindow {
    Q_OBJECT

public:
    explicit FirstMainWindow(MeterEngine& engine, QWidget* parent = nullptr);
    ~FirstMainWindow() override;

    SpectrumView& spectrumView() { return *spectrum_; }
    // The menu bar's about, update and help commands.
    void addHelpMenus(UpdateController& updates);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void liveDataChanged();
    void engineChanged();
    void toggleMeasuring();
    void setDemand(bool on);

    MeterEngine& engine_;
    std::shared_ptr<const LiveMeterData> live_;
    SpectrumView* spectrum_;
    RingOutBannerView* banner_;
    bool demandRegistered_ = false;
    std::optional<std::string> shownError_;
};

} // namespace tonvista
