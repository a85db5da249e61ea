/*
 * Builds what the level-history graph shows for a running engine: the channel, its overlays, the
 * caption, the graph inputs, the marks on the time line and the readout texts. These are free
 * functions without state of their own; each call reads the engine's channels, settings and level
 * histories afresh. A caller picks the shown channel first, derives the overlay ids from it, and
 * passes both to the functions that build the inputs and the notes on overlays left out. Marks are
 * gathered from calibration stretches, input changes and events, then merged into one time order.
 */
#include "modules/levelhistory/LevelHistoryLive.h"

#include "engine/Identifiers.h"
#include "engine/MeterEngine.h"

#include "bindings/ChannelMenus.h"
#include "bindings/ReadoutParts.h"
#include "sonacore/Enum.h"

#include <algorithm>

namespace tonvista {

namespace {

// Given to the graph as its fixed range for channels that measure loudness; for other channels
// fixedDBRange is left as it was constructed.
constexpr LevelRange loudnessRange{-60.0, 0.0};

// An id the engine does not know counts as not measuring loudness.
bool measuresLoudness(const MeterEngine& engine, const QUuid& id)
{
    const ChannelInfo* info = engine.channels().findChannelInfo(id);
    return info && info->measuresLoudness;
}

// A metric the recorder does not keep falls back to index 0, so callers get an index in every case
// and cannot tell the fallback from a real match.
int metricIndexIn(const sonacore::SPLHistoryRecorder& recorder, const sonacore::SPLMetric& metric)
{
    return recorder.index(metric).value_or(0);
}

} // namespace

QUuid levelHistoryShownChannel(const MeterEngine& engine, const std::optional<QUuid>& fixedChannelID)
{
    if (fixedChannelID)
        return *fixedChannelID;
    return engine.channels().levelHistoryChannelID();
}

// Keeps the order of the settings. With A, B and C chosen, A shown and only A and C active, the
// result is just C. A fixed channel gets no overlays at all.
std::vector<QUuid> levelHistoryOverlayIDs(
    const MeterEngine& engine, const QUuid& shownID, const std::optional<QUuid>& fixedChannelID)
{
    std::vector<QUuid> ids;
    if (fixedChannelID)
        return ids;
    const auto& active = engine.channels().activeChannelInfos();
    for (const QUuid& id : engine.settings().levelHistoryOverlayChannelIDs()) {
        const bool isActive
            = std::any_of(active.begin(), active.end(), [&id](const ChannelInfo& info) { return info.id == id; });
        if (id != shownID && isActive)
            ids.push_back(id);
    }
    return ids;
}

bool levelHistoryShowsMomentary(const MeterEngine& engine, const QUuid& id)
{
    return measuresLoudness(engine, id) && engine.settings().levelHistoryShowsMomentary();
}

QString levelHistoryCaption(const MeterEngine& engine, const QUuid& id)
{
    QString caption = displayLabel(engine.channelView(id).historyMetric());
    // The same test decides on the second curve in liveLevelHistoryInputs, so caption and graph
    // follow one rule.
    if (levelHistoryShowsMomentary(engine, id))
        caption += QStringLiteral(" + Momentary");
    return caption;
}

int levelHistoryMetricIndex(const MeterEngine& engine, const QUuid& id)
{
    return metricIndexIn(engine.holders().levelHistory(id).recorder(), engine.channelView(id).historyMetric());
}

std::optional<double> levelHistoryPresetWindow(const MeterEngine& engine)
{
    return windowSeconds(engine.settings().levelHistoryZoom());
}

// The custom window and the hover are not set here; LevelHistoryGraphView::paintedInputs fills
// them in before painting.
LevelHistoryGraphInputs liveLevelHistoryInputs(
    const MeterEngine& engine, const QUuid& id, const std::vector<QUuid>& overlayIDs)
{
    const sonacore::SPLHistoryRecorder& recorder = engine.holders().levelHistory(id).recorder();
    const ChannelView view = engine.channelView(id);
    const ChannelView::ActiveTrafficLight light = view.levelHistoryTrafficLight();

    LevelHistoryGraphInputs in;
    in.live = true;
    // Only the address is kept, here and for each overlay below, so the inputs must not be used
    // once a recorder is gone.
    in.recorder = &recorder;
    in.metricIndex = metricIndexIn(recorder, view.historyMetric());
    in.windowSeconds = levelHistoryPresetWindow(engine);
    in.displayOffsetDB = view.levelHistoryDisplayOffsetDB();
    in.unitLabel = QString::fromStdString(view.levelHistoryUnitLabel());
    in.readsSPL = view.levelHistoryReadsSPL();
    in.trafficLight = light.config;
    in.trafficLightOffsetDB = light.offsetDB;
    in.floorDB = view.measuringFloorDB();
    if (levelHistoryShowsMomentary(engine, id)) {
        // No fallback to index 0 here: if the recorder lacks the momentary metric, no second index
        // is set, rather than one pointing at another metric.
        if (const auto momentary = recorder.index(sonacore::SPLMetric::loudness(sonacore::LoudnessMetric::momentary)))
            in.secondaryMetricIndex = *momentary;
    }
    if (measuresLoudness(engine, id))
        in.fixedDBRange = loudnessRange;
    in.marks = levelHistoryMarks(engine, id);

    for (const QUuid& overlayID : overlayIDs) {
        const ChannelInfo* info = engine.channels().findChannelInfo(overlayID);
        if (!info)
            continue;
        const ChannelView overlayView = engine.channelView(overlayID);
        // Levels of another unit would stretch or clamp the axis and read wrong.
        if (QString::fromStdString(overlayView.levelHistoryUnitLabel()) != in.unitLabel)
            continue;
        const sonacore::SPLHistoryRecorder& overlayRecorder = engine.holders().levelHistory(overlayID).recorder();
        // Each overlay brings its own metric index and display offset, because both are looked up
        // per channel and need not match those of the shown one.
        in.overlays.push_back({overlayID, &overlayRecorder, metricIndexIn(overlayRecorder, overlayView.historyMetric()),
            info->color, overlayView.levelHistoryDisplayOffsetDB()});
    }
    return in;
}

// Names the overlays that liveLevelHistoryInputs skips for their unit, so the two unit tests must
// stay in step. Unknown ids are passed over without a note.
QStringList undrawnLevelHistoryOverlayNotes(
    const MeterEngine& engine, const QUuid& id, const std::vector<QUuid>& overlayIDs)
{
    QStringList notes;
    const std::string unit = engine.channelView(id).levelHistoryUnitLabel();
    for (const QUuid& overlayID : overlayIDs) {
        const ChannelInfo* info = engine.channels().findChannelInfo(overlayID);
        if (!info || overlayID == id)
            continue;
        const std::string overlayUnit = engine.channelView(overlayID).levelHistoryUnitLabel();
        if (overlayUnit != unit)
            notes.push_back(undrawnOverlayNote(QString::fromStdString(info->name), levelUnitText(overlayUnit)));
    }
    return notes;
}

QString levelHistoryCalibrationMarkText(const sonacore::CalibrationProfile& calibration)
{
    const QString offset
        = QStringLiteral(" ") + levelHistorySignedLevelText(calibration.broadbandOffsetDB()) + QStringLiteral(" dB");
    switch (calibration.calibrationSource()) {
    case sonacore::CalibrationSource::referenceTone:
        return QStringLiteral("CAL ref") + offset;
    case sonacore::CalibrationSource::micCalFileSensFactor:
        return QStringLiteral("CAL file") + offset;
    // Leaves the switch for the return below, which drops the offset text.
    case sonacore::CalibrationSource::none:
        break;
    }
    return QStringLiteral("CAL none");
}

// The file name wins over the serial number. With neither, the result is empty and the calibration
// mark says "new" instead.
std::optional<QString> levelHistoryMicCalFileName(const sonacore::MicCalFile& file)
{
    if (file.fileName)
        return QStringLiteral("\u201C") + QString::fromStdString(*file.fileName) + QStringLiteral("\u201D");
    if (file.serialNumber)
        return QStringLiteral("SN ") + QString::fromStdString(*file.serialNumber);
    return std::nullopt;
}

std::vector<LevelHistoryMark> levelHistoryCalibrationMarks(const MeterEngine& engine, const QUuid& id)
{
    std::vector<LevelHistoryMark> marks;
    const auto& stretches = engine.holders().levelHistory(id).calibrations();
    // Starts at 1 because a mark stands for a change and the first stretch has nothing before it.
    // Stretches starting at 0, 40 and 90 give marks at 40 and 90; none or one gives no marks.
    for (std::size_t i = 1; i < stretches.size(); ++i) {
        const sonacore::CalibrationProfile& calibration = stretches[i].calibration;
        QString text = levelHistoryCalibrationMarkText(calibration);
        const auto& file = calibration.micCalFile;
        // When only the microphone file changed, the usual text would repeat the previous one and
        // hide the change, so the mark names the file instead. Going from a file to none at the
        // same source and offset text gives "CAL file removed".
        if (text == levelHistoryCalibrationMarkText(stretches[i - 1].calibration)
            && file != stretches[i - 1].calibration.micCalFile) {
            const std::optional<QString> name = file ? levelHistoryMicCalFileName(*file) : std::nullopt;
            text = QStringLiteral("CAL file ")
                + (name        ? *name
                        : file ? QStringLiteral("new")
                               : QStringLiteral("removed"));
        }
        marks.push_back({stretches[i].elapsed, text});
    }
    return marks;
}

QString levelHistoryInputMarkText(const std::string& description, bool back)
{
    return QStringLiteral("INPUT ") + QString::fromStdString(description)
        + (back ? QStringLiteral(" back") : QString());
}

QString levelHistoryEventMarkText(const LevelHistoryEvent& event)
{
    // Any kind added later also reads as a reset until it gets its own case.
    switch (event.kind) {
    case LevelHistoryEvent::Kind::loudnessReset:
        break;
    }
    return QStringLiteral("RESET INTEGRATION");
}

std::vector<LevelHistoryMark> levelHistoryMarks(const MeterEngine& engine, const QUuid& id)
{
    std::vector<LevelHistoryMark> marks;
    if (!measuresLoudness(engine, id))
        marks = levelHistoryCalibrationMarks(engine, id);
    const LevelHistorySource history = engine.holders().levelHistory(id);
    for (const LevelHistoryInput& input : history.inputChanges())
        marks.push_back({input.elapsed, levelHistoryInputMarkText(input.description, input.back)});
    for (const LevelHistoryEvent& event : history.events())
        marks.push_back({event.elapsed, levelHistoryEventMarkText(event)});
    // A restart on a device with its own calibration marks both at one moment: the input first.
    std::stable_sort(marks.begin(), marks.end(), [](const LevelHistoryMark& a, const LevelHistoryMark& b) {
        return a.elapsed < b.elapsed
            || (a.elapsed == b.elapsed && a.label.startsWith(QStringLiteral("INPUT"))
                && !b.label.startsWith(QStringLiteral("INPUT")));
    });
    return marks;
}

QString levelHistoryExtremeText(const std::optional<sonacore::LevelHistoryExtreme>& extreme, double displayOffsetDB,
    const QString& unitLabel, bool withTime, double floorDB)
{
    if (!extreme)
        return QStringLiteral("\u2014");
    // The offset is subtracted: a recorded -20 with an offset of -100 reads as 80. Passing both
    // texts to one arg call keeps a percent sign in the unit from being taken as a placeholder.
    if (!withTime)
        return QStringLiteral("%1 %2").arg(
            levelHistoryReadingText(extreme->levelDB - displayOffsetDB, floorDB), unitLabel);
    return QStringLiteral("%1 %2 @ %3")
        .arg(levelHistoryReadingText(extreme->levelDB - displayOffsetDB, floorDB), unitLabel,
            levelHistoryTimeLabel(extreme->elapsed));
}

} // namespace tonvista
