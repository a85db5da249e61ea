#pragma once
// The input devices: which the sound server has now, followed through its own events, and
// which device each channel measures. The gain tracker, the measurement and (through the
// tracker) the views read it; nothing here touches capture.
//
// The list follows the server live: a source or output added, removed or renamed, another
// default input or output, a server that restarts: each group of such changes is read once
// and announced with one changed(), also when the list reads the same (a restarted server
// numbers its devices anew, and volume listeners on the old ones are gone). The device a
// channel measures is told by the measurement each time a capture opens for it, and is
// kept after Stop for the records; while measuring it is the device whose volume the
// channel's calibration compensates. Main thread only.

#include "sonacore/AudioIO/AudioInputDevice.h"

#include <QObject>
#include <QUuid>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tonvista {

class DeviceProvider;
class VolumeObservation;

class InputDevices final : public QObject {
    Q_OBJECT

public:
    explicit InputDevices(DeviceProvider& provider);
    ~InputDevices() override;

    // ---- Which devices are there
    // Every source of the server as last read (System Output's monitor marked).
    const std::vector<sonacore::AudioInputDevice>& list() const noexcept { return list_; }
    // The listed device `uid`; none when it is not there.
    std::optional<sonacore::AudioInputDevice> listed(const std::string& uid) const;
    // Reads the list again; the error's text when it cannot be read (the list stays).
    std::optional<std::string> read();
    // From now on, every change of the server's devices is read and announced by itself.
    void follow();

    // ---- The device each channel measures
    // A capture opened `device` for channel `id` (none: System Output); measuring from now.
    void noteMeasured(const QUuid& id, const std::optional<sonacore::AudioInputDevice>& device);
    // Stop: nothing is measured until the next capture opens; what was measured stays.
    void endMeasuring();
    bool isMeasuring() const noexcept { return measuring_; }
    // The device channel `id`'s capture opened last (none for System Output or before any),
    // as it was listed then.
    std::optional<sonacore::AudioInputDevice> measured(const QUuid& id) const;
    // Counts the readings of the list and the changes of what is measured: what is built
    // from them is current while the count stays.
    std::uint64_t revision() const noexcept { return revision_; }

signals:
    // After the list was read for a change of the server's devices, or what a channel
    // measures changed.
    void changed();
    // After changed(), when the server's default input is another device than before.
    void defaultInputChanged();

private:
    // One group of the server's changes.
    void followServer();
    std::optional<std::string> defaultUID() const;

    DeviceProvider& provider_;
    std::vector<sonacore::AudioInputDevice> list_;
    // The default input as the last change of the server's devices left it.
    std::optional<std::string> defaultUID_;
    std::map<QUuid, sonacore::AudioInputDevice> measured_;
    bool measuring_ = false;
    std::uint64_t revision_ = 0;
    std::unique_ptr<VolumeObservation> observation_;
};

} // namespace tonvista
