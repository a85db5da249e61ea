#pragma once
// What the live level-history panel reads of the engine for the channel it shows: the
// graph's inputs, the overlays it draws, its caption and the momentary switch. A history
// is shown whole in the calibration in effect (its unit, dBFS offset and grading), with
// each change of calibration during the session marked. Main thread only.

#include "modules/levelhistory/LevelHistoryGraph.h"

#include "sonacore/Calibration/CalibrationProfile.h"
#include "sonacore/Metrics/SPLMetric.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

namespace tonvista {

class MeterEngine;
struct LevelHistoryEvent;

// The channel a panel shows: its fixed channel, else the engine's level-history channel
// (the chosen one, else the SPL meter's; the main input for one that is gone).
QUuid levelHistoryShownChannel(const MeterEngine& engine, const std::optional<QUuid>& fixedChannelID);
// The overlays a panel offers to draw: none for a fixed channel; else the engine's list in
// its order, without the shown channel and channels that are not active.
std::vector<QUuid> levelHistoryOverlayIDs(
    const MeterEngine& engine, const QUuid& shownID, const std::optional<QUuid>& fixedChannelID);
// The channel measures loudness and the momentary line is switched on.
bool levelHistoryShowsMomentary(const MeterEngine& engine, const QUuid& id);
// The caption: the metric's label, with " + Momentary" while that line is drawn.
QString levelHistoryCaption(const MeterEngine& engine, const QUuid& id);
// The index of the channel's history metric in its recorder; 0 when it is not recorded.
int levelHistoryMetricIndex(const MeterEngine& engine, const QUuid& id);
// The preset's window, seconds; none for "Session".
std::optional<double> levelHistoryPresetWindow(const MeterEngine& engine);

// The live graph's inputs for channel `id` with the overlays `overlayIDs` (an overlay of
// another unit than the shown channel's, or of no channel, is left out).
LevelHistoryGraphInputs liveLevelHistoryInputs(
    const MeterEngine& engine, const QUuid& id, const std::vector<QUuid>& overlayIDs);

// The notes for the overlays liveLevelHistoryInputs() leaves out for their unit, in
// `overlayIDs`' order: "B not drawn: its levels are in dBFS".
QStringList undrawnLevelHistoryOverlayNotes(
    const MeterEngine& engine, const QUuid& id, const std::vector<QUuid>& overlayIDs);

// A change of calibration's mark on the graph: "CAL" and the calibration in effect from
// then, "CAL ref +94.0 dB", "CAL file +8.1 dB" or "CAL none".
QString levelHistoryCalibrationMarkText(const sonacore::CalibrationProfile& calibration);
// A microphone calibration file as its user knows it: its name in quotes, else "SN" and its
// serial number; none when it states neither.
std::optional<QString> levelHistoryMicCalFileName(const sonacore::MicCalFile& file);
// The marks of the changes of calibration in channel `id`'s history (its first
// calibration, from the start, is not marked); one that changed only the microphone file
// names the file: "CAL file “umik.txt”".
std::vector<LevelHistoryMark> levelHistoryCalibrationMarks(const MeterEngine& engine, const QUuid& id);
// A restart on another input's mark: "INPUT" and the input measured from then,
// "INPUT USB Mic, input 1"; a lost input's return adds "back", "INPUT USB Mic, input 1 back".
QString levelHistoryInputMarkText(const std::string& description, bool back = false);
// The mark of another moment of a history: "RESET INTEGRATION" for a loudness reset.
QString levelHistoryEventMarkText(const LevelHistoryEvent& event);
// The marks of channel `id`'s history, in time order: its restarts on another input and the
// returns of a lost input, its other moments (a loudness reset), and its changes of
// calibration unless it measures loudness (which no calibration moves).
std::vector<LevelHistoryMark> levelHistoryMarks(const MeterEngine& engine, const QUuid& id);

// An extreme's text as the summary shows it ("97.3 dB @ 12:04", "< -140.0 dBFS @ 0:11" under
// the measuring range whose floor is `floorDB`), "—" for none; in the summary's short form
// without the time ("97.3 dB").
QString levelHistoryExtremeText(const std::optional<sonacore::LevelHistoryExtreme>& extreme, double displayOffsetDB,
    const QString& unitLabel, bool withTime = true, double floorDB = sonacore::measuringRange::floorDBFS);

} // namespace tonvista
