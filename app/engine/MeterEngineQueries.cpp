// Per-channel answers that depend on how a channel's readings are shown: in dB SPL (a
// calibrated channel), in dBFS (an uncalibrated one, or a calibrated one whose readout is
// switched to dBFS) or in LUFS (a loudness channel). The readout, level bar, RTA and
// spectrogram panels, the level history and the publish step ask these; main thread only.

#include "engine/MeterEngine.h"

#include "engine/live/MeterChannel.h"

#include <algorithm>
#include <cmath>

namespace tonvista {

namespace {

// The smallest distance between a spectrogram range's floor and ceiling, dB.
constexpr double minimumRangeSpanDB = 3.0;

// A channel with a reference calibration, or a microphone file with a sensitivity factor,
// reads dB SPL; every other channel reads dBFS.
bool isCalibrated(const std::optional<ChannelInfo>& info)
{
    return info && info->calibration.calibrationSource() != sonacore::CalibrationSource::none;
}

bool measuresLoudness(const std::optional<ChannelInfo>& info)
{
    return info && info->measuresLoudness;
}

} // namespace

double MeterEngine::splReadoutDisplayOffsetDB(const QUuid& id) const
{
    if (!channels_->display(id).showsDBFS)
        return 0.0;
    const auto info = channels_->channelInfo(id);
    if (!info || info->measuresLoudness)
        return 0.0;
    // Readouts subtract it: a calibrated channel shown in dBFS reads its dB SPL values minus
    // the calibration offset.
    return info->calibration.broadbandOffsetDB();
}

std::string MeterEngine::levelUnitLabel(const QUuid& id) const
{
    const auto info = channels_->channelInfo(id);
    if (measuresLoudness(info))
        return "LUFS";
    if (!isCalibrated(info) || channels_->display(id).showsDBFS)
        return "dBFS";
    return "dB";
}

sonacore::SPLMetric MeterEngine::historyMetric(const QUuid& id) const
{
    if (measuresLoudness(channels_->channelInfo(id)))
        return sonacore::SPLMetric::loudness(sonacore::LoudnessMetric::shortTerm);
    return channels_->display(channels_->resolvedChannelID(id)).levelMetric();
}

MeterEngine::ActiveTrafficLight MeterEngine::activeTrafficLight(const QUuid& id) const
{
    const auto info = channels_->channelInfo(id);
    if (!info)
        return {settings_->trafficLightConfigDBFS(), 0.0};
    if (info->measuresLoudness) {
        // At or above target + tolerance: above target; from target - tolerance up to
        // (not including) target + tolerance: on target; below that: below target.
        const LoudnessTarget& target = settings_->loudnessTarget();
        return {sonacore::TrafficLightConfig(
                    target.name,
                    {sonacore::TrafficLightBand{target.targetLUFS + target.toleranceLU, settings_->loudnessColors().aboveTarget},
                     sonacore::TrafficLightBand{target.targetLUFS - target.toleranceLU, settings_->loudnessColors().onTarget}},
                    settings_->loudnessColors().belowTarget),
                0.0};
    }
    if (isCalibrated(info) && !channels_->display(id).showsDBFS)
        return {settings_->trafficLightConfig(), 0.0}; // calibrated readings are graded in dB SPL
    // Brought back to dBFS before grading.
    return {settings_->trafficLightConfigDBFS(), info->calibration.broadbandOffsetDB()};
}

std::shared_ptr<MeterChannel> MeterEngine::levelHistoryChannel()
{
    const QUuid id = settings_->levelHistoryChannelID() ? *settings_->levelHistoryChannelID() : settings_->splMeterChannelID();
    return channels_->meterChannel(channels_->resolvedChannelID(id));
}

SpectrogramRanges MeterEngine::spectrogramRanges(const QUuid& id) const
{
    if (id != UUID::main) {
        const auto it = std::find_if(settings_->extraChannels().begin(), settings_->extraChannels().end(),
                                     [&id](const ChannelConfig& c) { return c.id == id; });
        if (it != settings_->extraChannels().end())
            return it->spectrogramRanges; // enabled or not
    }
    return settings_->spectrogramRanges();
}

RTAScale MeterEngine::rtaScale(const QUuid& id) const
{
    const auto info = channels_->channelInfo(id);
    if (isCalibrated(info) && !channels_->display(id).showsDBFS && !info->measuresLoudness)
        return RTAScale::spl;
    return RTAScale::dbfs;
}

SpectrogramRange MeterEngine::spectrogramColorMapRange(const QUuid& id) const
{
    const SpectrogramRanges ranges = spectrogramRanges(id);
    const RTAScale scale = rtaScale(id);
    const SpectrogramRange range = scale == RTAScale::spl ? ranges.spl : ranges.dbfs;
    // A calibrated channel's spectrogram rows carry its calibration, also when it is shown
    // in dBFS: its stored dBFS range is moved up into those units.
    const auto info = channels_->channelInfo(id);
    const double shift = isCalibrated(info) && scale == RTAScale::dbfs ? info->calibration.broadbandOffsetDB() : 0.0;
    return {range.floorDB + shift, range.ceilingDB + shift};
}

MeterEngine::LevelBounds MeterEngine::spectrogramSliderBounds(const QUuid& id) const
{
    if (rtaScale(id) == RTAScale::spl)
        return {-60.0, 140.0};
    return {-140.0, 20.0};
}

void MeterEngine::setSpectrogramFloorDB(double floorDB, const QUuid& id)
{
    editSpectrogramRange(id, [floorDB](SpectrogramRange& range) {
        const double highest = range.ceilingDB - minimumRangeSpanDB;
        // A value that is no finite number (NaN from a cleared field, an infinity) puts the
        // floor 3 dB below the ceiling, so the range stays usable and storable.
        range.floorDB = std::isfinite(floorDB) ? std::min(floorDB, highest) : highest;
    });
}

void MeterEngine::setSpectrogramCeilingDB(double ceilingDB, const QUuid& id)
{
    editSpectrogramRange(id, [ceilingDB](SpectrogramRange& range) {
        const double lowest = range.floorDB + minimumRangeSpanDB;
        // Likewise a value that is no finite number puts the ceiling 3 dB above the floor.
        range.ceilingDB = std::isfinite(ceilingDB) ? std::max(ceilingDB, lowest) : lowest;
    });
}

void MeterEngine::editSpectrogramRange(const QUuid& id, const std::function<void(SpectrogramRange&)>& edit)
{
    const bool spl = rtaScale(id) == RTAScale::spl;
    if (id == UUID::main) {
        SpectrogramRanges ranges = settings_->spectrogramRanges();
        edit(spl ? ranges.spl : ranges.dbfs);
        settings_->spectrogramRanges.set(ranges); // assigned, then stored under "spectrogramRanges"
        return;
    }
    auto channels = settings_->extraChannels();
    const auto it =
        std::find_if(channels.begin(), channels.end(), [&id](const ChannelConfig& c) { return c.id == id; });
    if (it == channels.end())
        return; // names no channel: nothing changes
    edit(spl ? it->spectrogramRanges.spl : it->spectrogramRanges.dbfs);
    settings_->extraChannels.set(std::move(channels)); // stores the list and reacts to the change
}

} // namespace tonvista
