#pragma once
// The live spectrum of one channel: its live data and display settings turned into the
// spectrum view's inputs, other channels laid over it as overlays, and the ring-out banner
// in its top-right corner. liveSpectrumInputs() and liveRingOutInputs() are the whole
// binding as pure functions of the engine; LiveSpectrumView shows them and rebuilds them
// whenever the channel's live data, a setting, the device gains or the run state change.
// Overlaid channels' live data are read again at every rebuild (the engine publishes all
// channels in one pass). Main thread only.

#include "kit/GraphNote.h"
#include "kit/RingOutBanner.h"
#include "kit/SpectrumView.h"

#include <QMetaObject>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <vector>

namespace tonvista {

class LiveMeterData;
class MeterEngine;

// The spectrum view's inputs for `id`, its live data `live` and the overlaid channels
// `overlayIDs` (in drawing order). An overlay is left out when its channel is unknown, and
// on the SPL scale when its channel is uncalibrated (its dBFS spectrum has no place on a dB
// SPL axis). An overlay whose channel differs from `id` in octave normalisation has its
// line tilted to `id`'s, so that the same signal draws on the same line. Without a running,
// unpaused measurement there is no active ring alert.
SpectrumViewInputs liveSpectrumInputs(
    const MeterEngine& engine, const QUuid& id, const LiveMeterData& live, const std::vector<QUuid>& overlayIDs = {});

// The notes for the overlays liveSpectrumInputs() leaves out for their unit, in `overlayIDs`'
// order: "B not drawn: its levels are in dBFS".
QStringList undrawnSpectrumOverlayNotes(
    const MeterEngine& engine, const QUuid& id, const std::vector<QUuid>& overlayIDs);

// The banner's inputs: the held alert (or the current one), live only while an alert is
// current and the measurement runs unpaused.
RingOutBannerInputs liveRingOutInputs(const MeterEngine& engine, const LiveMeterData& live);

class LiveSpectrumView final : public QWidget {
    Q_OBJECT

public:
    LiveSpectrumView(const MeterEngine& engine, const QUuid& channelID, std::vector<QUuid> overlayIDs = {},
        QWidget* parent = nullptr);
    ~LiveSpectrumView() override;

    // Follows another channel (its live data) or overlay list; rebuilds at once.
    void setChannel(const QUuid& channelID, std::vector<QUuid> overlayIDs);
    const QUuid& channelID() const noexcept { return channelID_; }
    const std::vector<QUuid>& overlayIDs() const noexcept { return overlayIDs_; }

    SpectrumView& spectrumView() const noexcept { return *spectrum_; }
    RingOutBannerView& banner() const noexcept { return *banner_; }
    GraphNote& note() const noexcept { return *note_; }

    // Recomputes the inputs of the view and the banner.
    void rebuild();

    // The spectrum view fills this one: its minimum is this one's.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    const MeterEngine& engine_;
    QUuid channelID_;
    std::vector<QUuid> overlayIDs_;
    std::shared_ptr<const LiveMeterData> live_;
    QMetaObject::Connection liveConnection_;
    SpectrumView* spectrum_;
    RingOutBannerView* banner_;
    GraphNote* note_;
};

} // namespace tonvista
