/*
 * Shows the main input's live spectrum and ring-out banner, and turns the engine's state into what
 * those two views draw. A change in the live data rebuilds both views' inputs in full, while a
 * change in the engine only has its error message compared with the last one seen. Showing and
 * hiding the window add and remove one RTA demand, and a flag keeps the two balanced.
 */
#include "shell/FirstMainWindow.h"

#include "engine/Identifiers.h"
#include "engine/MeterEngine.h"
#include "engine/live/LiveMeterData.h"
#include "engine/live/MeterChannel.h"
#include "help/HelpCommands.h"

#include <QMenuBar>
#include <QMessageBox>
#include <QShortcut>

namespace tonvista {

namespace {

QColor toQColor(const sonacore::RGBAColor& c)
{
    return QColor::fromRgbF(static_cast<float>(c.red), static_cast<float>(c.green), static_cast<float>(c.blue),
        static_cast<float>(c.alpha));
}

} // namespace

SpectrumViewInputs liveSpectrumInputs(MeterEngine& engine, const QUuid& id, const LiveMeterData& live)
{
    ChannelRegistry& channels = engine.channels();
    const ChannelDisplaySettings settings = channels.display(id);
    const ChannelView view = engine.channelView(id);
    const RTAScale scale = view.rtaScale();
    const SpectrogramRanges ranges = view.spectrogramRanges();
    // One scale value picks this range and, below, the level offset and the curve reference, so
    // the three stay in the same unit. With a calibration offset of 100 dB, levelOffsetDB is 100
    // in dBFS and 0 in SPL.
    const SpectrogramRange range = scale == RTAScale::dbfs ? ranges.dbfs : ranges.spl;
    const ChannelInfo* info = channels.findChannelInfo(id);

    SpectrumViewInputs in;
    in.bands = channels.bands(id);
    in.bandLevelsDB = live.bandLevelsDB();
    in.bandPeakHoldDB = live.bandPeakHoldDB();
    in.lineSpectrumDB = live.lineSpectrumDB();
    in.linePeakHoldDB = live.linePeakHoldDB();
    // The channel must have a meter channel here, as the pointer is used directly.
    in.sampleRate = channels.meterChannel(id)->sampleRate();
    in.viewMode = settings.viewMode;
    // Without channel info the trace falls back to the engine-wide RTA colour, and the level
    // offset to 0.
    in.traceColor = toQColor(info ? info->color : engine.settings().rtaColor());
    in.peakColor = toQColor(settings.peakHoldColor);
    in.showPeakHold = settings.showsPeakHold;
    in.spectrogramFloorDB = range.floorDB;
    in.spectrogramCeilingDB = range.ceilingDB;
    in.scale = scale;
    // The spectra carry the calibration; a calibrated channel read in dBFS is drawn without it.
    in.levelOffsetDB = info && scale == RTAScale::dbfs ? info->calibration.broadbandOffsetDB() : 0.0;
    in.targetCurve = settings.targetCurve();
    in.targetCurveReferenceDB
        = scale == RTAScale::spl ? settings.targetCurveReferenceDB : settings.targetCurveReferenceDBFS;
    in.activeRingAlert = live.currentRingAlert();
    return in;
}

RingOutBannerInputs liveRingOutInputs(const LiveMeterData& live)
{
    return {live.heldRingAlert(), live.currentRingAlert().has_value()};
}

// The banner is a child of the spectrum view, so spectrum_ must stay declared before banner_.
FirstMainWindow::FirstMainWindow(MeterEngine& engine, QWidget* parent)
    : QMainWindow(parent)
    , engine_(engine)
    , live_(engine.channels().liveData(UUID::main))
    , spectrum_(new SpectrumView(this))
    , banner_(new RingOutBannerView(spectrum_))
{
    setWindowTitle(QStringLiteral("Tonvista"));
    setCentralWidget(spectrum_);
    resize(1100, 560);

    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    connect(space, &QShortcut::activated, this, &FirstMainWindow::toggleMeasuring);
    connect(live_.get(), &LiveMeterData::changed, this, &FirstMainWindow::liveDataChanged);
    connect(&engine_, &MeterEngine::changed, this, &FirstMainWindow::engineChanged);
    // Fills both views at once, before the first change signal arrives.
    liveDataChanged();
}

FirstMainWindow::~FirstMainWindow()
{
    // A window destroyed while shown gets no hideEvent of this class any more, so the demand is
    // released here; after a normal hide this does nothing.
    setDemand(false);
}

void FirstMainWindow::addHelpMenus(UpdateController& updates) { addHelpCommands(*menuBar(), *this, updates); }

void FirstMainWindow::showEvent(QShowEvent* event)
{
    setDemand(true);
    QMainWindow::showEvent(event);
}

void FirstMainWindow::hideEvent(QHideEvent* event)
{
    setDemand(false);
    QMainWindow::hideEvent(event);
}

void FirstMainWindow::setDemand(bool on)
{
    // Repeated show or hide events, and the destructor after a hide, must not add or remove the
    // demand twice.
    if (on == demandRegistered_)
        return;
    demandRegistered_ = on;
    if (on)
        engine_.channels().addDemand(ChannelDemand::rta, UUID::main);
    else
        engine_.channels().removeDemand(ChannelDemand::rta, UUID::main);
}

void FirstMainWindow::liveDataChanged()
{
    spectrum_->setInputs(liveSpectrumInputs(engine_, UUID::main, *live_));
    banner_->setInputs(liveRingOutInputs(*live_));
}

void FirstMainWindow::engineChanged()
{
    const std::optional<std::string>& error = engine_.errorMessage();
    // The engine's signal also comes for other changes, so an unchanged message opens no second
    // box. A cleared error is remembered too, which lets the same text be shown again if it
    // returns later.
    if (error == shownError_)
        return;
    shownError_ = error;
    if (!error)
        return;
    auto* box = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Tonvista"), QString::fromStdString(*error), QMessageBox::Ok, this);
    // Keeps Qt from reading markup in the message.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Returns at once, so measuring and drawing go on behind the box, which deletes itself when
    // closed.
    box->open();
}

void FirstMainWindow::toggleMeasuring()
{
    Measurement& measurement = engine_.measurement();
    // A start still under way counts as running, so a second press of Space stops it instead of
    // starting again.
    if (measurement.isRunning() || measurement.isStarting())
        measurement.stop();
    else
        measurement.start();
}

} // namespace tonvista
