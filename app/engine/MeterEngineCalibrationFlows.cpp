// The engine's side of calibration: loading a microphone calibration file into a channel,
// calibrating a channel against a calibrator or reference tone, removing either kind, and
// handing every change to the meters of the capturing channels at once. Main thread only.

#include "engine/ChannelRegistry.h"
#include "engine/MeterEngine.h"
#include "engine/live/MeterChannel.h"
#include "engine/pipeline/ChannelProcessor.h"
#include "engine/settings/CalibrationRepair.h"

#include "sonacore/Metrics/SPLMetricEngine.h"

#include "sonacore/Calibration/MicCalFile.h"
#include "sonacore/Calibration/ReferenceCalibration.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

namespace tonvista {

namespace {

// Known SPLs a calibrator can state, dB SPL (both ends accepted).
constexpr double minKnownSPL = 0.0;
constexpr double maxKnownSPL = 200.0;
// Readings at or below this are silence (the detectors' floor is -240 dB).
constexpr double noSignalDBFS = -200.0;
// A reading counts as the tone's only while samples came this recently, seconds: what the
// meters hold from before (a stalled or lost input, a Stop a while ago) is no measurement
// of the calibrator now fitted.
constexpr double freshReadingSeconds = 1.0;
// No real microphone and preamp are this far from full scale: a larger offset means the
// wrong signal was measured.
constexpr double maxOffsetDB = 300.0;

constexpr const char* knownSPLMessage = "Enter a reference SPL between 0 and 200 dB.";
constexpr const char* notMeasuringMessage = "Start audio input and play the reference tone before calibrating.";
constexpr const char* awaitsRestartMessage
    = "This channel is measured after a restart: choose Restart Now, then calibrate while the reference tone plays.";
constexpr const char* noSignalMessage = "No signal detected \u2014 make sure the reference tone/calibrator is running.";
constexpr const char* mismatchMessage = "That reference level doesn't match the measured signal.";

// The text of a calibration file that cannot be read: the file's name and the system's
// description of the failure.
std::string readErrorText(const std::filesystem::path& path, const std::filesystem::filesystem_error& error)
{
    const std::string name = path.filename().string();
    if (error.code() == std::errc::illegal_byte_sequence)
        return "The file \u201c" + name + "\u201d couldn't be read because it isn't UTF-8 text.";
    return "The file \u201c" + name + "\u201d couldn't be read: " + error.code().message() + ".";
}

} // namespace

// ---- A capturing channel's readings on a new calibration

// ---- Editing a channel's profile

void MeterEngine::loadMicCalFile(const std::filesystem::path& path, const QUuid& channel)
{
    sonacore::CalibrationProfile profile("Channel", 94.0);
    if (channel == UUID::main) {
        profile = settings_->calibration();
    } else {
        const auto it = std::find_if(settings_->extraChannels().begin(), settings_->extraChannels().end(),
            [&channel](const ChannelConfig& c) { return c.id == channel; });
        if (it != settings_->extraChannels().end() && it->calibration)
            profile = *it->calibration;
    }

    // The file is read and checked even for an id that names no channel, so its errors
    // are reported.
    try {
        profile.loadMicCalFile(path); // the profile is unchanged when this throws
    } catch (const std::filesystem::filesystem_error& error) {
        status_->setErrorMessage(readErrorText(path, error));
        return;
    } catch (const sonacore::MicCalFile::ParseError& error) {
        status_->setErrorMessage(std::string(error.what()));
        return;
    }

    // The file belongs to the device the channel measures (or would measure) now.
    const auto device = channels_->deviceToCalibrate(channel);
    profile.micCalFileDeviceUID = device ? std::optional(device->first) : std::nullopt;
    profile.micCalFileDeviceName = device ? device->second : std::nullopt;

    if (channel == UUID::main) {
        settings_->calibration.set(std::move(profile));
        return;
    }
    // Looked up again: the channel's own profile, now with the file.
    channels_->updateExtraChannel(
        channel, [&profile](ChannelConfig& config) { config.calibration = std::move(profile); });
}

void MeterEngine::calibrateReference(double knownSPL, const QUuid& channel)
{
    if (!(std::isfinite(knownSPL) && knownSPL >= minKnownSPL && knownSPL <= maxKnownSPL)) {
        status_->setErrorMessage(std::string(knownSPLMessage));
        return;
    }

    // A channel measures only with a processor and its metric engines. After Stop the
    // processor stays and holds the last reading, a measurement of the tone only for a
    // moment; while paused it drops every buffer, so its detectors still hold what came
    // before the pause, not the calibrator.
    const auto holder = holders_->meterChannels().find(channel);
    const std::shared_ptr<ChannelProcessor> processor
        = holder != holders_->meterChannels().end() && holder->second ? holder->second->processor() : nullptr;
    const std::vector<std::shared_ptr<sonacore::SPLMetricEngine>> engines
        = processor ? processor->metricEngines() : std::vector<std::shared_ptr<sonacore::SPLMetricEngine>>{};
    if (engines.empty() || measurement_->isPaused()) {
        // A channel added or turned on while measuring waits for the restart that opens its
        // input.
        const ChannelInfo* info = channels_->findChannelInfo(channel);
        const bool awaitsRestart
            = engines.empty() && measurement_->isRunning() && !measurement_->isPaused() && info && info->isEnabled;
        status_->setErrorMessage(std::string(awaitsRestart ? awaitsRestartMessage : notMeasuringMessage));
        return;
    }

    const MeterChannel& meterChannel = *holder->second;
    const std::optional<ChannelProcessor::Delivery> delivery = processor->lastDelivery();
    const bool fresh = delivery && !meterChannel.sourceLost() && !meterChannel.withoutSignalSince()
        && std::chrono::duration<double>(measurement_->steadyNow() - delivery->arrival).count() <= freshReadingSeconds;
    if (!fresh) {
        status_->setErrorMessage(std::string(noSignalMessage));
        return;
    }

    // The calibration the readings include now.
    const sonacore::CalibrationProfile applied = engines.front()->calibration();
    // The settled RMS level of the tone, whatever the readout shows (a peak reads 3.01 dB
    // above a sine's RMS, a running Leq includes the room before the calibrator was
    // fitted): SPL in the channel's weighting with Fast time weighting. Of a stereo pair the
    // louder side, the one the calibrator is on; a power mean with the silent side would
    // read 3.01 dB low.
    const auto metric = sonacore::SPLMetric::spl(
        displays_->display(channels_->resolvedChannelID(channel)).splWeighting, sonacore::TimeWeighting::fast);
    double level = processor->value(metric);
    if (const auto sides = processor->sideValues(metric); sides && !sides->empty())
        level = *std::max_element(sides->begin(), sides->end());
    const double measured = level - applied.broadbandOffsetDB();

    if (!std::isfinite(measured) || measured <= noSignalDBFS) {
        status_->setErrorMessage(std::string(noSignalMessage));
        return;
    }
    if (std::abs(knownSPL - measured) > maxOffsetDB) {
        status_->setErrorMessage(std::string(mismatchMessage));
        return;
    }

    // The calibration belongs to the device measured (on the default input, the device it
    // opened; a device standing in for a missing one, that one).
    const auto device = channels_->deviceToCalibrate(channel);
    const std::optional<std::string> deviceUID = device ? std::optional(device->first) : std::nullopt;
    const std::optional<std::string> deviceName = device ? device->second : std::nullopt;

    if (channel == UUID::main) {
        const auto gain
            = gains_->currentInputGain() ? std::optional<double>(gains_->currentInputGain()->currentDB) : std::nullopt;
        auto profile = settings_->calibration();
        profile.reference
            = sonacore::ReferenceCalibration::fromReference(measured, knownSPL, deviceUID, deviceName, gain);
        settings_->calibration.set(std::move(profile)); // a digital main input stays digital
        return;
    }

    const auto config = std::find_if(settings_->extraChannels().begin(), settings_->extraChannels().end(),
        [&channel](const ChannelConfig& c) { return c.id == channel; });
    if (config == settings_->extraChannels().end())
        return;
    const auto gainState = gains_->inputGain(*config);
    auto reference = sonacore::ReferenceCalibration::fromReference(measured, knownSPL, deviceUID, deviceName,
        gainState ? std::optional<double>(gainState->currentDB) : std::nullopt);
    channels_->updateExtraChannel(channel, [&reference](ChannelConfig& c) {
        auto profile = c.calibration.value_or(sonacore::CalibrationProfile(c.name, 94.0));
        profile.reference = std::move(reference);
        c.calibration = std::move(profile);
        c.isDigital = false; // a calibrated channel measures dB SPL
    });
}

void MeterEngine::clearMicCalFile(const QUuid& channel)
{
    const auto withoutFile = [](sonacore::CalibrationProfile& profile) {
        profile.micCalFile.reset();
        profile.micCalFileDeviceUID.reset();
        profile.micCalFileDeviceName.reset();
    };
    if (channel == UUID::main) {
        auto profile = settings_->calibration();
        withoutFile(profile);
        settings_->calibration.set(std::move(profile));
        return;
    }
    // Written back also without a profile (and so stored).
    channels_->updateExtraChannel(channel, [&withoutFile](ChannelConfig& c) {
        if (c.calibration)
            withoutFile(*c.calibration);
    });
}

void MeterEngine::clearReferenceCalibration(const QUuid& channel)
{
    if (channel == UUID::main) {
        auto profile = settings_->calibration();
        profile.reference.reset();
        settings_->calibration.set(std::move(profile));
        return;
    }
    channels_->updateExtraChannel(channel, [](ChannelConfig& c) {
        if (c.calibration)
            c.calibration->reference.reset();
    });
}

} // namespace tonvista
