/*
 * Keeps the sound server's device list and the device each channel measures, and announces changes
 * of either. After follow() has subscribed to the provider, followServer() reads the list again at
 * each notification and compares the default input with the one remembered. noteMeasured() and
 * endMeasuring() record what the captures do without reading the list; both sides move the one
 * revision counter.
 */
#include "engine/InputDevices.h"

#include "engine/devices/DeviceProvider.h"

#include <QPointer>

#include <algorithm>
#include <exception>

namespace tonvista {

InputDevices::InputDevices(DeviceProvider& provider) : provider_(provider) { }

InputDevices::~InputDevices()
{
    observation_.reset(); // no notification may reach a half-destroyed part
}

std::optional<sonacore::AudioInputDevice> InputDevices::listed(const std::string& uid) const
{
    const auto device = std::find_if(
        list_.begin(), list_.end(), [&uid](const sonacore::AudioInputDevice& d) { return d.uid == uid; });
    if (device == list_.end())
        return std::nullopt;
    return *device;
}

std::optional<std::string> InputDevices::read()
{
    // The list is assigned only once the provider has returned, so a throw leaves the old list and
    // the revision as they were.
    try {
        list_ = provider_.availableInputDevices();
        ++revision_;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

std::optional<std::string> InputDevices::defaultUID() const
{
    const auto id = provider_.defaultInputDeviceID();
    if (!id)
        return std::nullopt;
    // The server gives its default by number; the UID is what stays comparable when a restart
    // numbers the devices anew.
    const auto device
        = std::find_if(list_.begin(), list_.end(), [&id](const sonacore::AudioInputDevice& d) { return d.id == *id; });
    return device == list_.end() ? std::nullopt : std::optional<std::string>(device->uid);
}

void InputDevices::follow()
{
    if (observation_)
        return;
    defaultUID_ = defaultUID();
    QPointer<InputDevices> self(this);
    observation_ = provider_.observeDevices([self] {
        if (self)
            self->followServer();
    });
}

void InputDevices::followServer()
{
    const auto defaultBefore = defaultUID_;
    // A server that cannot be read now (gone, not back yet) is told again once it answers:
    // the list stays, and nothing is announced.
    if (read())
        return;
    // Looked up in the list just read. A failed reading leaves the remembered default alone, so a
    // switch made meanwhile shows at the next reading that succeeds.
    defaultUID_ = defaultUID();
    emit changed();
    if (defaultUID_ != defaultBefore)
        emit defaultInputChanged();
}

void InputDevices::noteMeasured(const QUuid& id, const std::optional<sonacore::AudioInputDevice>& device)
{
    const auto before = measured(id);
    if (device)
        measured_.insert_or_assign(id, *device);
    else
        measured_.erase(id);
    // The first capture after a Stop is announced even for the same device, because isMeasuring()
    // itself changed.
    const bool wasMeasuring = std::exchange(measuring_, true);
    if (!wasMeasuring || before != device) {
        ++revision_;
        emit changed();
    }
}

void InputDevices::endMeasuring()
{
    if (std::exchange(measuring_, false)) {
        ++revision_;
        emit changed();
    }
}

std::optional<sonacore::AudioInputDevice> InputDevices::measured(const QUuid& id) const
{
    const auto found = measured_.find(id);
    if (found == measured_.end())
        return std::nullopt;
    return found->second;
}

} // namespace tonvista
