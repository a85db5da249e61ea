/*
 * Turns the sound server's sources into input devices, reads and writes their volume, and runs a
 * capture from one of them. Device and volume calls work on a short-lived PulseQuery of their own,
 * so they block the caller and keep no result for the next call. Both setters end in
 * writeVolume(), which reads the source's volume, changes it and sends it back. The capture
 * belongs to endpoint_, to which the callback, channel and rate accessors pass straight through.
 * selectDevice() only stores a choice; start() turns it into a request and translates PulseFailure
 * into AudioIOError.
 */
#include "sonacore/AudioIO/PulseInputEngine.h"

#include "CaptureEndpoint.h"
#include "PulseServer.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace sonacore {

using detail::CaptureEndpoint;
using detail::PulseCapture;
using detail::PulseFailure;
using detail::PulseQuery;
using detail::SourceSnapshot;

namespace {

// Both properties act on the same server volume. They differ in that gain exists only on sources
// that report a decibel volume.
enum class VolumeProperty { volume, gain };

// A device's name: the source's description.
std::string deviceName(const std::string& description)
{
    // SourceSnapshot stores a missing description as an empty string, so this covers both cases.
    return description.empty() ? "Unknown Device" : description;
}

// Gain needs PA_SOURCE_DECIBEL_VOLUME as well as the element itself, because without that flag a
// dB figure for the source has no meaning.
bool hasProperty(const SourceSnapshot& source, VolumeProperty property, std::uint32_t element)
{
    if (property == VolumeProperty::gain && !(source.flags & PA_SOURCE_DECIBEL_VOLUME))
        return false;
    return detail::elementVolume(source.volume, element).has_value();
}

// The elements a write for `channels` goes to: the channels' own elements where the
// source has them, else the whole volume.
std::vector<std::uint32_t> settableElements(
    VolumeProperty property, const std::vector<int>& channels, const SourceSnapshot& source)
{
    // On a stereo source, channels {0, 1, 1} give elements {1, 2}. Channels {1, 5} give {2, 6}, of
    // which 6 is dropped, so only channel 1 is written. Channels {5}, or an empty list, leave
    // nothing and fall back to {0}, the whole volume.
    std::vector<std::uint32_t> elements = detail::elementsOf(channels);
    std::erase_if(elements, [&](std::uint32_t e) { return !hasProperty(source, property, e); });
    if (elements.empty() && hasProperty(source, property, 0))
        elements.push_back(0);
    // The result holds either element 0 alone or only channel elements, since elementsOf() yields
    // nothing below 1. writeVolume() therefore never scales the whole volume and sets single
    // channels in one write.
    return elements;
}

// The server takes the volume of all channels at once, so the present one is read first and
// channels that are not addressed keep their values. False covers an unknown source, an invalid
// volume, no settable element and a write the server refuses.
bool writeVolume(VolumeProperty property, pa_volume_t value, std::uint32_t deviceID, const std::vector<int>& channels)
{
    PulseQuery query;
    const auto source = query.source(deviceID);
    if (!source || !pa_cvolume_valid(&source->volume))
        return false;
    const auto elements = settableElements(property, channels, *source);
    if (elements.empty())
        return false;
    pa_cvolume volume = source->volume;
    for (std::uint32_t element : elements) {
        // Scaling brings the loudest channel to `value` and the others along in proportion:
        // (65536, 32768) scaled to 32768 becomes (32768, 16384).
        if (element == 0)
            pa_cvolume_scale(&volume, value); // the whole volume, keeping the balance
        else
            volume.values[element - 1] = value;
    }
    return query.setSourceVolume(source->index, volume);
}

// The tests run from the most specific to the most general, and their order decides the result.
// Monitors and sources without the hardware flag are virtual whatever their bus says.
AudioTransport transportOf(const SourceSnapshot& source)
{
    if (source.monitorOfSink != PA_INVALID_INDEX || !(source.flags & PA_SOURCE_HARDWARE))
        return AudioTransport::virtualDevice;
    const std::string& bus = source.bus;
    if (bus == "usb")
        return AudioTransport::usb;
    if (bus == "bluetooth")
        return AudioTransport::bluetooth;
    if (bus == "firewire" || bus == "ieee1394")
        return AudioTransport::fireWire;
    if (bus == "thunderbolt")
        return AudioTransport::thunderbolt;
    // Must come before the pci test: an internal microphone on a PCI sound card has bus "pci" and
    // form factor "internal", and counts as built in.
    if (source.formFactor == "internal" || bus == "isa" || bus == "platform")
        return AudioTransport::builtIn;
    if (bus == "pci")
        return AudioTransport::pci;
    return AudioTransport::unknown;
}

} // namespace

// ---- Devices, gain and volume

std::vector<AudioInputDevice> PulseInputEngine::availableInputDevices()
{
    PulseQuery query;
    std::vector<SourceSnapshot> sources;
    if (const int error = query.sources(sources); error != PA_OK)
        throw AudioIOError::deviceEnumerationFailed(error);
    // Read with the list, so that the mark follows the default output as it is now.
    const std::optional<std::string> defaultSink = query.defaultSinkName();
    std::vector<AudioInputDevice> devices;
    for (const SourceSnapshot& source : sources) {
        // A source without channels has nothing to capture and is left out of the list.
        if (source.channels < 1)
            continue;
        AudioInputDevice device;
        device.id = source.index;
        // The uid is what selectDevice() looks up and start() asks for, so it is the source's name
        // where there is one. The index stands in for a missing name.
        device.uid = source.name.empty() ? std::to_string(source.index) : source.name;
        device.name = deviceName(source.description);
        device.channelCount = source.channels;
        // An empty monitor name is ruled out explicitly, so that an ordinary input can't match the
        // default output by both names being empty.
        device.monitorsDefaultOutput
            = defaultSink && !source.monitorOfSinkName.empty() && source.monitorOfSinkName == *defaultSink;
        devices.push_back(std::move(device));
    }
    return devices;
}

int PulseInputEngine::inputChannelCount(std::uint32_t deviceID)
{
    PulseQuery query;
    const auto source = query.source(deviceID);
    return source ? source->channels : 0;
}

std::optional<AudioTransport> PulseInputEngine::transportType(std::uint32_t deviceID)
{
    PulseQuery query;
    const auto source = query.source(deviceID);
    if (!source)
        return std::nullopt;
    return transportOf(*source);
}

std::optional<std::uint32_t> PulseInputEngine::defaultInputDeviceID()
{
    PulseQuery query;
    // The server reports its default by name only, so a second question on the same connection
    // turns the name into an index. The source may vanish between the two, which also ends in
    // nullopt.
    const auto name = query.defaultSourceName();
    if (!name)
        return std::nullopt;
    const auto source = query.source(*name);
    if (!source)
        return std::nullopt;
    return source->index;
}

std::optional<float> PulseInputEngine::inputVolumeScalar(std::uint32_t deviceID, int channel)
{
    PulseQuery query;
    const auto source = query.source(deviceID);
    if (!source)
        return std::nullopt;
    // A channel the source doesn't have reads the whole volume instead: channel 1 of a mono source
    // is element 2, which is absent, so element 0 answers.
    auto volume = detail::elementVolume(source->volume, detail::elementOf(channel));
    if (!volume)
        volume = detail::elementVolume(source->volume, 0);
    if (!volume)
        return std::nullopt;
    // Volumes above 100 % read as 1.0: 32768 / 65536 gives 0.5, while 98304 / 65536 = 1.5 is cut
    // to 1.0.
    return static_cast<float>(std::min(1.0, static_cast<double>(*volume) / PA_VOLUME_NORM));
}

std::optional<InputGainState> PulseInputEngine::inputGainDB(std::uint32_t deviceID, int channel)
{
    PulseQuery query;
    const auto source = query.source(deviceID);
    if (!source || !(source->flags & PA_SOURCE_DECIBEL_VOLUME))
        return std::nullopt;
    // Tells the caller that the value is the whole volume rather than the channel's own, because
    // the channel has no element.
    bool shared = false;
    auto volume = detail::elementVolume(source->volume, detail::elementOf(channel));
    if (!volume) {
        volume = detail::elementVolume(source->volume, 0);
        shared = true;
    }
    if (!volume)
        return std::nullopt;
    // 0 % is -inf dB: the gain stops at the bottom of the range.
    const double current = std::max(gainRangeMinDB, pa_sw_volume_to_dB(*volume));
    if (!std::isfinite(current))
        return std::nullopt;
    return InputGainState(current, gainRangeMaxDB, gainRangeMinDB, shared);
}

bool PulseInputEngine::setInputGainDB(double dB, std::uint32_t deviceID, const std::vector<int>& channels)
{
    // Unclamped, the server would apply up to +270 dB of software gain.
    if (std::isnan(dB))
        return false;
    // NaN had to be rejected before this, as it compares false with both bounds and would pass
    // through the clamp. Infinities end at the limits of the range.
    const double clamped = std::clamp(dB, gainRangeMinDB, gainRangeMaxDB);
    return writeVolume(VolumeProperty::gain, pa_sw_volume_from_dB(clamped), deviceID, channels);
}

bool PulseInputEngine::setInputVolumeScalar(float scalar, std::uint32_t deviceID, const std::vector<int>& channels)
{
    if (std::isnan(scalar))
        return false;
    const double clamped = std::clamp(static_cast<double>(scalar), 0.0, 1.0);
    // Scaled to the server's integer range after clamping, so the result stays between 0 and
    // PA_VOLUME_NORM: 0.5 becomes 32768 and 1.0 becomes 65536.
    const auto value = static_cast<pa_volume_t>(std::lround(clamped * PA_VOLUME_NORM));
    return writeVolume(VolumeProperty::volume, value, deviceID, channels);
}

// ---- Microphone access

MicrophoneAuthorization PulseInputEngine::microphoneAuthorizationStatus()
{
    PulseQuery query;
    // The answer comes from trying to connect. Only a refusal with PA_ERR_ACCESS counts as denied;
    // any other connection error, such as a timeout, still reports authorized.
    return query.error() == PA_ERR_ACCESS ? MicrophoneAuthorization::denied : MicrophoneAuthorization::authorized;
}

// Nothing is asynchronous here: `completion` runs on the calling thread before this returns, and
// may be empty.
void PulseInputEngine::requestMicrophoneAccess(const std::function<void(bool granted)>& completion)
{
    const bool granted = microphoneAuthorizationStatus() == MicrophoneAuthorization::authorized;
    if (completion)
        completion(granted);
}

// ---- Capture

PulseInputEngine::PulseInputEngine()
    : endpoint_(std::make_unique<CaptureEndpoint>(
        [](std::int32_t serverError) { return AudioIOError::engineStartFailed(serverError); }))
{
}

PulseInputEngine::~PulseInputEngine() = default;

void PulseInputEngine::selectDevice(const AudioInputDevice& device)
{
    PulseQuery query;
    if (query.error() != PA_OK)
        throw AudioIOError::failedToSetDevice(query.error());
    // A source that doesn't exist leaves error() at PA_OK, so PA_ERR_NOENTITY is supplied for that
    // case. A throw leaves the earlier selection in place.
    if (!query.source(device.uid))
        throw AudioIOError::failedToSetDevice(query.error() != PA_OK ? query.error() : PA_ERR_NOENTITY);
    selectedDevice_ = device;
}

int PulseInputEngine::selectedChannelIndex() const noexcept
{
    return endpoint_->blockChannel();
}

void PulseInputEngine::setSelectedChannelIndex(int index) noexcept
{
    endpoint_->setBlockChannel(index);
}

double PulseInputEngine::sampleRate() const
{
    return endpoint_->sampleRate();
}

const AudioBlockCallback& PulseInputEngine::onAudioBlock() const
{
    return endpoint_->onAudioBlock();
}

void PulseInputEngine::setOnAudioBlock(AudioBlockCallback callback)
{
    endpoint_->setOnAudioBlock(std::move(callback));
}

const AudioBufferCallback& PulseInputEngine::onAudioBuffer() const
{
    return endpoint_->onAudioBuffer();
}

void PulseInputEngine::setOnAudioBuffer(AudioBufferCallback callback)
{
    endpoint_->setOnAudioBuffer(std::move(callback));
}

void PulseInputEngine::setOnUnsettledBuffer(AudioBufferCallback callback)
{
    endpoint_->setOnUnsettledBuffer(std::move(callback));
}

double PulseInputEngine::deliveryDelaySeconds() const
{
    return detail::PulseCapture::holdBackSeconds;
}

const std::function<void(const AudioIOError&)>& PulseInputEngine::onStartFailure() const noexcept
{
    return endpoint_->onStartFailure();
}

void PulseInputEngine::setOnStartFailure(std::function<void(const AudioIOError&)> callback)
{
    endpoint_->setOnStartFailure(std::move(callback));
}

void PulseInputEngine::start()
{
    PulseCapture::Request request;
    // Without a selection the request's sourceName keeps its default, and openedSource() tells
    // afterwards which source was opened.
    if (selectedDevice_)
        request.sourceName = selectedDevice_->uid;
    request.streamName = "Tonvista";
    request.threadName = "tonvista.input";
    request.fragmentFrames = tapBufferFrames;
    try {
        endpoint_->start(request);
        const PulseCapture::OpenedSource& opened = endpoint_->openedSource();
        // Filled from what the endpoint opened, not from selectedDevice_, and only once start()
        // has succeeded.
        openedDevice_
            = AudioInputDevice{opened.index, opened.name, deviceName(opened.description), endpoint_->channelCount()};
    } catch (const PulseFailure& failure) {
        // Refused access and a missing source have errors of their own, without the server's code.
        // The connect and stream stages break out to the general error below, which carries it.
        switch (failure.stage) {
        case PulseFailure::Stage::access:
            throw AudioIOError::microphoneAccessDenied();
        case PulseFailure::Stage::noSource:
            throw AudioIOError::noInputAvailable();
        case PulseFailure::Stage::connect:
        case PulseFailure::Stage::stream:
            break;
        }
        throw AudioIOError::engineStartFailed(failure.code);
    }
}

void PulseInputEngine::stop() noexcept
{
    endpoint_->stop();
}

} // namespace sonacore
