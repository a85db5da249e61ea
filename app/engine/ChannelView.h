#pragma once
// What the panels ask about one channel, answered from the engine's settings and channel
// descriptions: how its readings are shown (in dB SPL for a calibrated channel, in dBFS for
// an uncalibrated one or a calibrated one whose readout is switched to dBFS, in LUFS for a
// loudness channel), with which unit, offset, scale, colour-map range and grading. A view
// of the engine, cheap to make and to copy; an identifier that names no channel is answered
// as the main input's settings and an uncalibrated channel would be. Main thread only.

#include "engine/settings/EngineEnums.h"
#include "engine/settings/SpectrogramRange.h"
#include "engine/settings/SpectrogramRanges.h"

#include "sonacore/Calibration/CalibrationProfile.h"
#include "sonacore/Metrics/RGBAColor.h"
#include "sonacore/Metrics/SPLMetric.h"
#include "sonacore/Metrics/TrafficLightConfig.h"

#include <QUuid>

#include <string>

namespace tonvista {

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
    // A closed range of levels, dB.
    struct LevelBounds {
        double lowerDB = 0.0;
        double upperDB = 0.0;
        bool operator==(const LevelBounds&) const = default;
    };

    ChannelView(const EngineSettings& settings, const ChannelRegistry& channels, QUuid id)
        : settings_(&settings), channels_(&channels), id_(id)
    {
    }

    const QUuid& id() const noexcept { return id_; }

    // "LUFS", "dBFS" or "dB".
    std::string levelUnitLabel() const;
    // dB to subtract from the channel's readings before showing them: the calibration offset
    // of a calibrated channel shown in dBFS, else 0.
    double splReadoutDisplayOffsetDB() const;
    RTAScale rtaScale() const;
    // The metric whose value the SPL readout shows: the headline loudness metric for a
    // loudness channel, else the channel's metric mode with its weightings.
    sonacore::SPLMetric displayedMetric() const;
    // The metric the level-history graph and report show.
    sonacore::SPLMetric historyMetric() const;
    // The unit, readout offset and grading of the channel's level history: as above, but
    // from the calibration the history was recorded with (the current one before any).
    std::string levelHistoryUnitLabel() const;
    double levelHistoryDisplayOffsetDB() const;
    ActiveTrafficLight levelHistoryTrafficLight() const;
    ActiveTrafficLight activeTrafficLight() const;
    // The grading colour of a level.
    sonacore::RGBAColor trafficLightColor(double levelDB) const;
    // The channel's spectrogram ranges (the main input's for an identifier that names none).
    SpectrogramRanges spectrogramRanges() const;
    // The colour-map range in the units of the channel's spectrogram rows (dB SPL for a
    // calibrated channel, whose stored dBFS range is moved up by its offset).
    SpectrogramRange spectrogramColorMapRange() const;
    // Bounds of the floor and ceiling sliders.
    LevelBounds spectrogramSliderBounds() const;

private:
    const EngineSettings& settings() const;
    // The unit, offset and grading of readings taken with `calibration`.
    std::string unitLabel(const sonacore::CalibrationProfile& calibration) const;
    double displayOffsetDB(const sonacore::CalibrationProfile& calibration) const;
    ActiveTrafficLight trafficLight(const sonacore::CalibrationProfile& calibration) const;
    // The calibration the channel's level history was recorded with; none for an
    // identifier that names no channel.
    const sonacore::CalibrationProfile* historyCalibration() const;
    const ChannelRegistry& channels() const;

    const EngineSettings* settings_;
    const ChannelRegistry* channels_;
    QUuid id_;
};

} // namespace tonvista
