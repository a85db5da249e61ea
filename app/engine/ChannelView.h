#pragma once
// What the panels ask about one channel, answered from the engine's settings and channel
// descriptions and from the calibration the channel's data carry: how its readings are shown
// (in dB SPL for a calibrated channel, in dBFS for an uncalibrated one or a calibrated one
// whose readout is switched to dBFS, in LUFS for a loudness channel), with which unit,
// offset, scale, colour-map range and grading. The one place where data and display
// settings become units and offsets: panels ask here rather than look at a calibration. A
// view of the engine, cheap to make and to copy; an identifier that names no channel is
// answered as the main input's settings and an uncalibrated channel would be. Main thread
// only.

#include "engine/settings/EngineEnums.h"
#include "engine/settings/SpectrogramRange.h"
#include "engine/settings/SpectrogramRanges.h"

#include "sonacore/Calibration/CalibrationProfile.h"
#include "sonacore/Metrics/RGBAColor.h"
#include "sonacore/Metrics/SPLMetric.h"
#include "sonacore/Metrics/TrafficLightConfig.h"

#include <QUuid>

#include <optional>
#include <string>

namespace tonvista {

class ChannelDisplays;
class ChannelHolders;
class ChannelRegistry;
class EngineSettings;

class ChannelView {
public:
    // What a channel's readings are graded against: a traffic light and the dB to subtract
    // from a reading before grading it.
    struct ActiveTrafficLight {
        sonacore::TrafficLightConfig config;
        double offsetDB = 0.0;
    };
    // How the spectrogram's rows are drawn on the scale the channel is shown on: a row keeps
    // the calibration it was analysed with (its levels are dBFS plus that calibration's
    // offset), and is moved by the change from it to the one shown, so that rows of before
    // and after a change of calibration share one colour map at once.
    struct SpectrogramRowScale {
        // Shown in dB SPL with the channel's calibration now; none: shown in dBFS.
        std::optional<sonacore::CalibrationProfile> calibration;
        // dB to add to a row analysed with `analysedWith` (none: taken as uncalibrated):
        // on the dB SPL scale, the change of scale from it to the calibration now (none for a
        // change that only compensates the input gain); on the dBFS scale, its offset off.
        double shiftDB(const sonacore::CalibrationProfile* analysedWith) const;
        bool operator==(const SpectrogramRowScale&) const = default;
    };
    // A closed range of levels, dB.
    struct LevelBounds {
        double lowerDB = 0.0;
        double upperDB = 0.0;
        bool operator==(const LevelBounds&) const = default;
    };

    ChannelView(const EngineSettings& settings, const ChannelRegistry& channels, const ChannelDisplays& displays,
        const ChannelHolders& holders, QUuid id)
        : settings_(&settings), channels_(&channels), displays_(&displays), holders_(&holders), id_(id)
    {
    }

    const QUuid& id() const noexcept { return id_; }

    // Whether the channel's calibration reads dB SPL (a reference, or a microphone file
    // with a sensitivity factor); whether its readings are shown so is rtaScale().
    bool isCalibrated() const;

    // "LUFS", "dBFS" or "dB".
    std::string levelUnitLabel() const;
    // dB to subtract from the channel's readings before showing them: the calibration offset
    // of a calibrated channel shown in dBFS, else 0.
    double splReadoutDisplayOffsetDB() const;
    // The floor of the measuring range in the unit the readouts and the level history show
    // (sonacore::measuringRange): the dBFS floor plus the calibration offset for dB SPL, the
    // dBFS floor in dBFS, the loudness floor in LUFS. A reading under range shows as below it.
    double measuringFloorDB() const;
    RTAScale rtaScale() const;
    // dB to subtract from the channel's live spectra (levels and holds, lines and bands) to
    // draw them on `scale`: the offset of the calibration they were analysed with when it
    // reads dB SPL and `scale` is dBFS, else 0. Before the first analysed frame, the
    // channel's calibration stands for it.
    double spectrumOffsetDB(RTAScale scale) const;
    // Whether the live spectra have a place on `scale`: spectra in dBFS have none on the dB
    // SPL scale.
    bool spectrumFitsScale(RTAScale scale) const;
    // dB added to the input meter's dBFS peaks to show them on the channel's scale: the
    // calibration offset when the channel reads dB SPL, else 0.
    double inputMeterOffsetDB() const;
    // The metric whose value the SPL readout shows: the headline loudness metric for a
    // loudness channel, else the channel's metric mode with its weightings.
    sonacore::SPLMetric displayedMetric() const;
    // The metric the level-history graph and report show.
    sonacore::SPLMetric historyMetric() const;
    // The unit, readout offset and grading of the channel's level history: the whole
    // session in the calibration in effect, as the readouts show it (a history that crossed
    // a change of calibration keeps its readings on its first scale and is moved to this
    // one, LevelHistorySource::scaleShiftDB()). The offset and the grading's offset are
    // subtracted from the recorded levels.
    std::string levelHistoryUnitLabel() const;
    // Whether the level history reads dB SPL (its unit is "dB").
    bool levelHistoryReadsSPL() const;
    double levelHistoryDisplayOffsetDB() const;
    ActiveTrafficLight levelHistoryTrafficLight() const;
    ActiveTrafficLight activeTrafficLight() const;
    // The grading colour of a level.
    sonacore::RGBAColor trafficLightColor(double levelDB) const;
    // The channel's spectrogram ranges (the main input's for an identifier that names none).
    SpectrogramRanges spectrogramRanges() const;
    // The colour-map range on the channel's scale (dB SPL or dBFS, rtaScale()); the rows are
    // brought onto it by spectrogramRowScale().
    SpectrogramRange spectrogramColorMapRange() const;
    SpectrogramRowScale spectrogramRowScale() const;
    // Bounds of the floor and ceiling sliders.
    LevelBounds spectrogramSliderBounds() const;

private:
    const EngineSettings& settings() const;
    // Readings taken with `calibration` are shown in dB SPL: it reads dB SPL, the readout is
    // not switched to dBFS and the channel does not measure loudness.
    bool showsSPL(const sonacore::CalibrationProfile& calibration) const;
    // The unit, offset and grading of readings taken with `calibration`.
    std::string unitLabel(const sonacore::CalibrationProfile& calibration) const;
    double displayOffsetDB(const sonacore::CalibrationProfile& calibration) const;
    ActiveTrafficLight trafficLight(const sonacore::CalibrationProfile& calibration) const;
    // dB to add to the level history's recorded levels to read them calibrated as the
    // channel is now; 0 for a loudness channel (loudness is never calibrated) and for an
    // identifier that names no channel.
    double levelHistoryScaleShiftDB() const;
    // The calibration the channel's live spectra and rows were analysed with (its current
    // one before the first frame); none for an identifier that names no channel.
    const sonacore::CalibrationProfile* spectrumCalibration() const;
    const ChannelRegistry& channels() const;
    const ChannelDisplays& displays() const;
    const ChannelHolders& holders() const;

    const EngineSettings* settings_;
    const ChannelRegistry* channels_;
    const ChannelDisplays* displays_;
    const ChannelHolders* holders_;
    QUuid id_;
};

} // namespace tonvista
