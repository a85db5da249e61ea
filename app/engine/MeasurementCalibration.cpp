// The calibrations and Leq settings of the running meters.

#include "engine/Measurement.h"
#include "engine/MeasurementStartJob.h"

#include "engine/ChannelHolders.h"
#include "engine/ChannelRegistry.h"
#include "engine/ChannelView.h"
#include "engine/EngineStatus.h"
#include "engine/Identifiers.h"
#include "engine/live/MeterChannel.h"
#include "engine/settings/EngineSettings.h"

#include <algorithm>
#include <cmath>

namespace tonvista {

bool capturestart::measuresDifferently(const sonacore::CalibrationProfile& a, const sonacore::CalibrationProfile& b)
{
    // Without the name and the device's run-time gain: a renamed profile, or a gain change
    // compensated in the offset, is no new calibration.
    // Nor is the device a calibration records: a record that learns its device measures
    // as before.
    auto measuringPart = [](sonacore::CalibrationProfile profile) {
        profile.name.clear();
        profile.inputGain.reset();
        profile.micCalFileDeviceUID.reset();
        profile.micCalFileDeviceName.reset();
        if (profile.reference) {
            profile.reference->referenceDeviceUID.reset();
            profile.reference->referenceDeviceName.reset();
        }
        return profile;
    };
    return measuringPart(a) != measuringPart(b);
}

void Measurement::followCompensatedGain(
    MeterChannel& channel, const sonacore::CalibrationProfile& before, const sonacore::CalibrationProfile& after)
{
    // The input meter holds raw peaks, shown on the calibrated scale with the offset of the
    // calibration in force: a compensated gain change moves the offset at once, while the
    // peaks of the new gain come only after the hold of the change. The held peaks move the
    // other way, so the bar stands where it stood.
    const double shift = after.broadbandOffsetDB() - before.broadbandOffsetDB();
    if (shift == 0.0 || !std::isfinite(shift)
        || ChannelView(*settings_, *channels_, *displays_, *holders_, channel.id()).rtaScale() != RTAScale::spl)
        return;
    LiveMeterData::Update live = channel.live().update();
    const double floorDB = LiveMeterData::inputMeterFloorDBFS;
    live.setInputPeakDBFS(std::max(live->inputPeakDBFS() - shift, floorDB));
    live.setInputPeakHoldDBFS(std::max(live->inputPeakHoldDBFS() - shift, floorDB));
    channel.setInputMeterMoved(true);
}

void Measurement::calibrationChanged()
{
    // Each processor's next analysis pass rebuilds its correction gains.
    ++calibrationGeneration_;
    channels_->followRunningChannels();
    // Running channels (and those stopped with their processor kept): their SPL metric
    // engines take the channel's calibration at once; digital channels measure uncalibrated.
    // The engines move what they hold to the new scale, so no reading restarts: the level
    // history keeps the session (its readings stay on the session's first scale) and marks
    // where the calibration changed, and minimum and maximum move with the readings.
    for (const ChannelInfo& info : channels_->channelInfos()) {
        const auto it = holders_->meterChannels().find(info.id);
        if (it == holders_->meterChannels().end() || !it->second->processor())
            continue;
        MeterChannel& channel = *it->second;
        const auto engines = channel.processor()->metricEngines();
        if (engines.empty())
            continue;
        const sonacore::CalibrationProfile before = engines.front()->calibration();
        if (!capturestart::measuresDifferently(before, info.calibration))
            followCompensatedGain(channel, before, info.calibration);
        // A calibration that only compensates a new input gain waits for that gain's samples.
        channel.processor()->applyCalibration(info.calibration);
        const double shift = info.calibration.scaleChangeDB(before);
        const bool loudnessShown
            = ChannelView(*settings_, *channels_, *displays_, *holders_, info.id).displayedMetric().kind
            == sonacore::SPLMetric::Kind::loudness;
        if (shift != 0.0 && !loudnessShown) {
            LiveMeterData::Update live = channel.live().update();
            live.setMinSPLValueDB(live->minSPLValueDB() + shift);
            live.setMaxSPLValueDB(live->maxSPLValueDB() + shift);
        }
        if (isRunning_ && channel.levelHistoryStartTime()
            && capturestart::measuresDifferently(before, info.calibration)) {
            const double elapsed
                = std::max(0.0, std::chrono::duration<double>(steadyNow() - *channel.levelHistoryStartTime()).count());
            channel.addLevelHistoryCalibration(elapsed, info.calibration, engines.front()->scaleShiftDB());
            LiveMeterData::Update live = channel.live().update();
            live.setLevelHistoryRevision(live->levelHistoryRevision() + 1);
        }
    }
    tellCalibrationsSetAside();
}

std::vector<ChannelInfo> Measurement::takeCalibrationsOfOpenedDevices(
    const std::vector<StartedEntry>& started, const std::vector<ChannelInfo>& infos)
{
    // The descriptions follow the devices noted as opened; the new processors take the
    // calibration in effect before any reading is recorded, so that a history starts on it
    // (and a continued one marks the change once, where the new capture begins).
    for (const StartedEntry& entry : started) {
        for (std::size_t i = 0; i < entry.processors.size() && i < entry.members.size(); ++i) {
            if (const ChannelInfo* info = channels_->findChannelInfo(entry.members[i].id))
                entry.processors[i]->applyCalibration(info->calibration);
        }
    }
    std::vector<ChannelInfo> described = infos;
    for (ChannelInfo& info : described) {
        if (const ChannelInfo* now = channels_->findChannelInfo(info.id)) {
            info.calibration = now->calibration;
            info.calibrationSetAside = now->calibrationSetAside;
        }
    }
    return described;
}

void Measurement::tellCalibrationsSetAside()
{
    // One line per channel, in the order of the channels.
    std::optional<std::string> notice;
    for (const ChannelInfo& info : channels_->activeChannelInfos()) {
        if (!info.calibrationSetAside)
            continue;
        const bool calibrated = info.calibration.calibrationSource() != sonacore::CalibrationSource::none;
        const std::string line
            = info.name + ": " + info.calibrationSetAside->words() + (calibrated ? "." : ", read in dBFS.");
        notice = notice ? *notice + "\n" + line : line;
    }
    status_.setCalibrationDeviceNotice(std::move(notice));
}

void Measurement::adoptCalibrationsWithoutDevice(const std::vector<ChannelInfo>& started)
{
    for (const ChannelInfo& info : started) {
        const CalibrationDevices devices = channels_->calibrationDevices(info.id);
        // Only the device the settings name (or the default input's device) adopts one: a
        // device standing in for a missing one is no device the calibration was made on.
        if (!devices.measuredUID || (devices.chosenUID && devices.chosenUID != devices.measuredUID))
            continue;
        const auto device = channels_->deviceToCalibrate(info.id);
        const auto adopt = [&device](sonacore::CalibrationProfile& profile) {
            bool adopted = false;
            if (profile.reference && !profile.reference->referenceDeviceUID) {
                profile.reference->referenceDeviceUID = device->first;
                profile.reference->referenceDeviceName = device->second;
                adopted = true;
            }
            if (profile.micCalFile && !profile.micCalFileDeviceUID) {
                profile.micCalFileDeviceUID = device->first;
                profile.micCalFileDeviceName = device->second;
                adopted = true;
            }
            return adopted;
        };
        if (!device)
            continue;
        if (info.id == UUID::main) {
            auto profile = settings_->calibration();
            if (adopt(profile))
                settings_->calibration.set(std::move(profile));
            continue;
        }
        const auto& extra = settings_->extraChannels();
        const auto config
            = std::find_if(extra.begin(), extra.end(), [&info](const ChannelConfig& c) { return c.id == info.id; });
        if (config == extra.end() || !config->calibration)
            continue;
        auto profile = *config->calibration;
        if (adopt(profile))
            channels_->updateExtraChannel(info.id, [&profile](ChannelConfig& c) { c.calibration = profile; });
    }
}

void Measurement::configureLeq(sonacore::Weighting weighting, double integrationSeconds)
{
    // Channels without a processor take the settings at their next start.
    for (const auto& [id, channel] : holders_->meterChannels()) {
        if (!channel || !channel->processor())
            continue;
        // Copied under the processor's lock; each engine guards itself, so the capture
        // thread may keep feeding it while its Leq restarts.
        for (const auto& engine : channel->processor()->metricEngines())
            engine->configureLeq(userLeqID, weighting, integrationSeconds);
    }
}

} // namespace tonvista
