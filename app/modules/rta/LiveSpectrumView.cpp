#include "modules/rta/LiveSpectrumView.h"

#include "bindings/ChannelColorDot.h"
#include "bindings/ChannelMenus.h"
#include "engine/MeterEngine.h"
#include "engine/SpectrumMath.h"
#include "engine/live/LiveMeterData.h"
#include "kit/SpectrumGeometry.h"

#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tonvista {

namespace {

// The octave normalisation of each bin of a line spectrum at `sampleRate`: 10·log10(f/1000)
// dB, 0 for bin 0. Kept for the last rate asked (every channel here runs at one rate).
const std::vector<double>& normalizationDB(double sampleRate, std::size_t bins)
{
    static double cachedRate = 0.0;
    static std::vector<double> offsets;
    if (cachedRate != sampleRate || offsets.size() < bins) {
        cachedRate = sampleRate;
        offsets.resize(std::max(bins, offsets.size()));
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            const double f = sampleRate * static_cast<double>(i) / spectrum::lineFftSize;
            offsets[i] = f > 0.0 ? 10.0 * std::log10(f / 1000.0) : 0.0;
        }
    }
    return offsets;
}

// Tilts `line` by +3 dB per octave about 1 kHz (sign +1) or takes that tilt off (-1).
void tiltLine(std::vector<double>& line, double sampleRate, double sign)
{
    if (line.empty() || !(sampleRate > 0.0))
        return;
    const std::vector<double>& offsets = normalizationDB(sampleRate, line.size());
    for (std::size_t i = 0; i < line.size(); ++i)
        line[i] += sign * offsets[i];
}

// The analysis floor of a channel's spectra in their own units: -120 dBFS, which on a
// calibrated channel (spectra analysed in dB SPL) lies the calibration offset higher. The
// analysis floors its smoothed levels at SpectrumMath::levelFloorDB in those units, so a
// calibrated channel's silence would otherwise read -120 dB SPL (-220 dBFS) or its filters'
// leakage far below anything measurable.
double analysisFloorDB(const ChannelView& view)
{
    return SpectrumMath::levelFloorDB + std::max(0.0, view.spectrumOffsetDB(RTAScale::dbfs));
}

// Levels at the floor, or held below it, say only "at most this": digital silence and a hold
// that has fallen through. They are nothing to draw (no bar, the line at the bottom, no hold
// mark), and the hover reads them as under the floor.
void dropBelowFloor(std::vector<double>& levels, double floorDB)
{
    for (double& level : levels) {
        if (SpectrumMath::isAtFloor(level, floorDB))
            level = -std::numeric_limits<double>::infinity();
    }
}

bool isMeasuringLive(const MeterEngine& engine)
{
    return engine.measurement().isRunning() && !engine.measurement().isPaused();
}

} // namespace

SpectrumViewInputs liveSpectrumInputs(
    const MeterEngine& engine, const QUuid& id, const LiveMeterData& live, const std::vector<QUuid>& overlayIDs)
{
    const ChannelRegistry& channels = engine.channels();
    const ChannelDisplaySettings settings = engine.displays().display(id);
    const ChannelView view = engine.channelView(id);
    const RTAScale scale = view.rtaScale();
    const SpectrogramRanges ranges = view.spectrogramRanges();
    const SpectrogramRange range = scale == RTAScale::dbfs ? ranges.dbfs : ranges.spl;
    const ChannelInfo* info = channels.findChannelInfo(id);

    // The spectra as analysed: in their own band table, rate and calibration.
    SpectrumViewInputs in;
    in.bands = *live.bandTable();
    in.bandLevelsDB = live.bandLevelsDB();
    in.bandPeakHoldDB = live.bandPeakHoldDB();
    in.lineSpectrumDB = live.lineSpectrumDB();
    in.linePeakHoldDB = live.linePeakHoldDB();
    in.floorDB = analysisFloorDB(view);
    for (auto* levels : {&in.bandLevelsDB, &in.bandPeakHoldDB, &in.lineSpectrumDB, &in.linePeakHoldDB})
        dropBelowFloor(*levels, in.floorDB);
    in.sampleRate = live.spectrumSampleRate();
    in.fftSize = spectrum::lineFftSize;
    in.viewMode = settings.viewMode;
    in.traceColor = qColor(info ? info->color : engine.settings().rtaColor());
    in.peakColor = qColor(settings.peakHoldColor);
    in.showPeakHold = settings.showsPeakHold;
    in.spectrogramFloorDB = range.floorDB;
    in.spectrogramCeilingDB = range.ceilingDB;
    in.scale = scale;
    in.levelOffsetDB = view.spectrumOffsetDB(scale);
    in.targetCurve = settings.targetCurve();
    in.targetCurveReferenceDB
        = scale == RTAScale::spl ? settings.targetCurveReferenceDB : settings.targetCurveReferenceDBFS;
    if (isMeasuringLive(engine))
        in.activeRingAlert = live.currentRingAlert();

    in.overlays.reserve(overlayIDs.size());
    for (const QUuid& overlayID : overlayIDs) {
        const ChannelInfo* overlayInfo = channels.findChannelInfo(overlayID);
        if (!overlayInfo)
            continue;
        const ChannelView overlayView = engine.channelView(overlayID);
        if (!overlayView.spectrumFitsScale(scale))
            continue;
        const LiveMeterData& overlayLive = *engine.holders().liveData(overlayID);
        const ChannelDisplaySettings overlaySettings = engine.displays().display(overlayID);
        SpectrumOverlay overlay;
        overlay.id = overlayID;
        overlay.color = qColor(overlayInfo->color);
        overlay.lineSpectrumDB = overlayLive.lineSpectrumDB();
        overlay.bandLevelsDB = overlayLive.bandLevelsDB();
        overlay.bands = *overlayLive.bandTable();
        overlay.sampleRate = overlayLive.spectrumSampleRate();
        const double overlayFloorDB = analysisFloorDB(overlayView);
        dropBelowFloor(overlay.lineSpectrumDB, overlayFloorDB);
        dropBelowFloor(overlay.bandLevelsDB, overlayFloorDB);
        overlay.levelOffsetDB = overlayView.spectrumOffsetDB(scale);
        if (overlaySettings.octaveNormalized != settings.octaveNormalized)
            tiltLine(overlay.lineSpectrumDB, overlay.sampleRate, settings.octaveNormalized ? 1.0 : -1.0);
        in.overlays.push_back(std::move(overlay));
    }
    return in;
}

QStringList undrawnSpectrumOverlayNotes(
    const MeterEngine& engine, const QUuid& id, const std::vector<QUuid>& overlayIDs)
{
    QStringList notes;
    const RTAScale scale = engine.channelView(id).rtaScale();
    for (const QUuid& overlayID : overlayIDs) {
        const ChannelInfo* info = engine.channels().findChannelInfo(overlayID);
        if (info && overlayID != id && !engine.channelView(overlayID).spectrumFitsScale(scale))
            notes.push_back(undrawnOverlayNote(QString::fromStdString(info->name), QStringLiteral("dBFS")));
    }
    return notes;
}

RingOutBannerInputs liveRingOutInputs(const MeterEngine& engine, const LiveMeterData& live)
{
    const std::optional<sonacore::RingAlert>& held = live.heldRingAlert();
    const std::optional<sonacore::RingAlert>& current = live.currentRingAlert();
    return {held ? held : current, current.has_value() && isMeasuringLive(engine)};
}

LiveSpectrumView::LiveSpectrumView(
    const MeterEngine& engine, const QUuid& channelID, std::vector<QUuid> overlayIDs, QWidget* parent)
    : QWidget(parent)
    , engine_(engine)
    , spectrum_(new SpectrumView(this))
    , banner_(new RingOutBannerView(spectrum_))
    , note_(new GraphNote(*spectrum_))
{
    connect(&engine.settings(), &EngineSettings::changed, this, &LiveSpectrumView::rebuild);
    connect(&engine.measurement(), &Measurement::changed, this, &LiveSpectrumView::rebuild);
    connect(&engine.gains(), &InputGainTracker::changed, this, &LiveSpectrumView::rebuild);
    setChannel(channelID, std::move(overlayIDs));
}

LiveSpectrumView::~LiveSpectrumView() = default;

void LiveSpectrumView::setChannel(const QUuid& channelID, std::vector<QUuid> overlayIDs)
{
    if (!live_ || channelID != channelID_) {
        channelID_ = channelID;
        disconnect(liveConnection_);
        live_ = engine_.holders().liveData(channelID);
        liveConnection_ = connect(live_.get(), &LiveMeterData::changed, this, &LiveSpectrumView::rebuild);
    }
    overlayIDs_ = std::move(overlayIDs);
    rebuild();
}

void LiveSpectrumView::rebuild()
{
    SpectrumViewInputs in = liveSpectrumInputs(engine_, channelID_, *live_, overlayIDs_);
    const RingOutBannerInputs banner = liveRingOutInputs(engine_, *live_);
    // The banner lies over the view's top-right corner: the labels there make way for it.
    if (banner.alert)
        in.cornerCard = ringOutBannerSize(*banner.alert);
    // The note lies over the middle of the top edge: the hover readout goes below it.
    note_->setNotes(undrawnSpectrumOverlayNotes(engine_, channelID_, overlayIDs_));
    if (!note_->notes().isEmpty())
        in.topNote = note_->sizeHint();
    spectrum_->setInputs(std::move(in));
    banner_->setInputs(banner);
}

QSize LiveSpectrumView::minimumSizeHint() const
{
    return spectrum_->minimumSize().expandedTo(spectrum_->minimumSizeHint());
}

void LiveSpectrumView::resizeEvent(QResizeEvent* event)
{
    spectrum_->setGeometry(QRect(QPoint(0, 0), event->size()));
    QWidget::resizeEvent(event);
}

} // namespace tonvista
