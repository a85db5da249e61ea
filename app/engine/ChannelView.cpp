// Per-channel answers that depend on how a channel's readings are shown. The readout, level
// bar, RTA and spectrogram panels, the level history and the publish step ask these.

#include "engine/ChannelView.h"

#include "engine/ChannelDisplays.h"
#include "engine/ChannelHolders.h"
#include "engine/ChannelRegistry.h"
#include "engine/Identifiers.h"
#include "engine/live/MeterChannel.h"
#include "engine/settings/EngineSettings.h"
#include "sonacore/Metrics/MeasuringRange.h"

#include <algorithm>
#include <cmath>

namespace tonvista {

namespace {

// A channel with a reference calibration, or a microphone file with a sensitivity factor,
// reads dB SPL; every other channel reads dBFS.
bool readsSPL(const sonacore::CalibrationProfile& calibration)
{
    return calibration.calibrationSource() != sonacore::CalibrationSource::none;
}

bool measuresLoudness(const ChannelInfo* info)
{
    return info && info->measuresLoudness;
}

} // namespace

const EngineSettings& ChannelView::settings() const
{
    return *settings_;
}

const ChannelRegistry& ChannelView::channels() const
{
    return *channels_;
}

const ChannelDisplays& ChannelView::displays() const
{
    return *displays_;
}

const ChannelHolders& ChannelView::holders() const
{
    return *holders_;
}

bool ChannelView::isCalibrated() const
{
    const ChannelInfo* info = channels().findChannelInfo(id_);
    return info && readsSPL(info->calibration);
}

double ChannelView::splReadoutDisplayOffsetDB() const
{
    const ChannelInfo* info = channels().findChannelInfo(id_);
    return info ? displayOffsetDB(info->calibration) : 0.0;
}

double ChannelView::measuringFloorDB() const
{
    const ChannelInfo* info = channels().findChannelInfo(id_);
    if (!info)
        return sonacore::measuringRange::floorDBFS;
    if (info->measuresLoudness)
        return sonacore::measuringRange::floorLUFS;
    // As the channel's SPL metric engines place it (never below -200 dB on their scale).
    return std::max(sonacore::measuringRange::floorDBFS + info->calibration.broadbandOffsetDB(), -200.0)
        - displayOffsetDB(info->calibration);
}

double ChannelView::displayOffsetDB(const sonacore::CalibrationProfile& calibration) const
{
    if (!displays().display(id_).showsDBFS)
        return 0.0;
    const ChannelInfo* info = channels().findChannelInfo(id_);
    if (!info || info->measuresLoudness)
        return 0.0;
    // Readouts subtract it: a calibrated channel shown in dBFS reads its dB SPL values minus
    // the calibration offset.
    return calibration.broadbandOffsetDB();
}

std::string ChannelView::levelUnitLabel() const
{
    const ChannelInfo* info = channels().findChannelInfo(id_);
    return info ? unitLabel(info->calibration) : "dBFS";
}

std::string ChannelView::unitLabel(const sonacore::CalibrationProfile& calibration) const
{
    const ChannelInfo* info = channels().findChannelInfo(id_);
    if (measuresLoudness(info))
        return "LUFS";
    return showsSPL(calibration) ? "dB" : "dBFS";
}

double ChannelView::levelHistoryScaleShiftDB() const
{
    const ChannelInfo* info = channels().findChannelInfo(id_);
    if (!info || info->measuresLoudness)
        return 0.0;
    const auto holder = holders().meterChannels().find(id_);
    if (holder == holders().meterChannels().end() || !holder->second)
        return 0.0;
    return LevelHistorySource(*holder->second).scaleShiftDB(info->calibration);
}

std::string ChannelView::levelHistoryUnitLabel() const
{
    return levelUnitLabel();
}

bool ChannelView::levelHistoryReadsSPL() const
{
    const ChannelInfo* info = channels().findChannelInfo(id_);
    return info && showsSPL(info->calibration);
}

bool ChannelView::showsSPL(const sonacore::CalibrationProfile& calibration) const
{
    return readsSPL(calibration) && !displays().display(id_).showsDBFS
        && !measuresLoudness(channels().findChannelInfo(id_));
}

double ChannelView::levelHistoryDisplayOffsetDB() const
{
    return splReadoutDisplayOffsetDB() - levelHistoryScaleShiftDB();
}

ChannelView::ActiveTrafficLight ChannelView::levelHistoryTrafficLight() const
{
    ActiveTrafficLight light = activeTrafficLight();
    light.offsetDB -= levelHistoryScaleShiftDB();
    return light;
}

sonacore::SPLMetric ChannelView::historyMetric() const
{
    if (measuresLoudness(channels().findChannelInfo(id_)))
        return sonacore::SPLMetric::loudness(sonacore::LoudnessMetric::shortTerm);
    return displays().display(channels().resolvedChannelID(id_)).levelMetric();
}

ChannelView::ActiveTrafficLight ChannelView::activeTrafficLight() const
{
    const ChannelInfo* info = channels().findChannelInfo(id_);
    if (!info)
        return {settings().trafficLightConfigDBFS(), 0.0};
    return trafficLight(info->calibration);
}

ChannelView::ActiveTrafficLight ChannelView::trafficLight(const sonacore::CalibrationProfile& calibration) const
{
    if (measuresLoudness(channels().findChannelInfo(id_))) {
        // At or above target + tolerance: above target; from target - tolerance up to
        // (not including) target + tolerance: on target; below that: below target.
        const LoudnessTarget& target = settings().loudnessTarget();
        return {sonacore::TrafficLightConfig(target.name,
                    {sonacore::TrafficLightBand{
                         target.targetLUFS + target.toleranceLU, settings().loudnessColors().aboveTarget},
                        sonacore::TrafficLightBand{
                            target.targetLUFS - target.toleranceLU, settings().loudnessColors().onTarget}},
                    settings().loudnessColors().belowTarget),
            0.0};
    }
    if (showsSPL(calibration))
        return {settings().trafficLightConfig(), 0.0}; // calibrated readings are graded in dB SPL
    // Brought back to dBFS before grading.
    return {settings().trafficLightConfigDBFS(), calibration.broadbandOffsetDB()};
}

SpectrogramRanges ChannelView::spectrogramRanges() const
{
    if (id_ != UUID::main) {
        const auto it = std::find_if(settings().extraChannels().begin(), settings().extraChannels().end(),
            [this](const ChannelConfig& c) { return c.id == id_; });
        if (it != settings().extraChannels().end())
            return it->spectrogramRanges; // enabled or not
    }
    return settings().spectrogramRanges();
}

RTAScale ChannelView::rtaScale() const
{
    const ChannelInfo* info = channels().findChannelInfo(id_);
    if (info && showsSPL(info->calibration))
        return RTAScale::spl;
    return RTAScale::dbfs;
}

const sonacore::CalibrationProfile* ChannelView::spectrumCalibration() const
{
    const ChannelInfo* info = channels().findChannelInfo(id_);
    if (!info)
        return nullptr;
    const auto holder = holders().meterChannels().find(id_);
    if (holder != holders().meterChannels().end() && holder->second && holder->second->live().spectrumCalibration())
        return holder->second->live().spectrumCalibration().get();
    return &info->calibration;
}

double ChannelView::spectrumOffsetDB(RTAScale scale) const
{
    // The spectra carry their calibration; on the dBFS scale it comes off again.
    const sonacore::CalibrationProfile* calibration = spectrumCalibration();
    return calibration && readsSPL(*calibration) && scale == RTAScale::dbfs ? calibration->broadbandOffsetDB() : 0.0;
}

bool ChannelView::spectrumFitsScale(RTAScale scale) const
{
    const sonacore::CalibrationProfile* calibration = spectrumCalibration();
    return scale == RTAScale::dbfs || (calibration && readsSPL(*calibration));
}

double ChannelView::inputMeterOffsetDB() const
{
    const ChannelInfo* info = channels().findChannelInfo(id_);
    return info && rtaScale() == RTAScale::spl ? info->calibration.broadbandOffsetDB() : 0.0;
}

SpectrogramRange ChannelView::spectrogramColorMapRange() const
{
    const SpectrogramRanges ranges = spectrogramRanges();
    return rtaScale() == RTAScale::spl ? ranges.spl : ranges.dbfs;
}

ChannelView::SpectrogramRowScale ChannelView::spectrogramRowScale() const
{
    // Read from the settings alone, not from the last frame: a change of calibration holds
    // for the rows on screen as soon as it is made, and each new row carries its own.
    const ChannelInfo* info = channels().findChannelInfo(id_);
    SpectrogramRowScale scale;
    if (info && rtaScale() == RTAScale::spl)
        scale.calibration = info->calibration;
    return scale;
}

double ChannelView::SpectrogramRowScale::shiftDB(const sonacore::CalibrationProfile* analysedWith) const
{
    // A row without a calibration is dBFS already (an uncalibrated profile's offset is 0).
    double shift = 0.0;
    if (calibration)
        shift = analysedWith ? calibration->scaleChangeDB(*analysedWith) : calibration->broadbandOffsetDB();
    else if (analysedWith)
        shift = -analysedWith->broadbandOffsetDB();
    return std::isfinite(shift) ? shift : 0.0;
}

ChannelView::LevelBounds ChannelView::spectrogramSliderBounds() const
{
    if (rtaScale() == RTAScale::spl)
        return {-60.0, 140.0};
    return {-140.0, 20.0};
}

sonacore::SPLMetric ChannelView::displayedMetric() const
{
    if (const ChannelInfo* info = channels().findChannelInfo(id_); info && info->measuresLoudness)
        return sonacore::SPLMetric::loudness(settings().loudnessReadout());
    return displays().display(channels().resolvedChannelID(id_)).levelMetric();
}

sonacore::RGBAColor ChannelView::trafficLightColor(double levelDB) const
{
    const ActiveTrafficLight light = activeTrafficLight();
    return light.config.color(levelDB - light.offsetDB);
}

} // namespace tonvista
