/*
 * Decides which parts of a stored calibration profile apply to the device a channel measures. The
 * reference and the microphone file are judged separately: the owner of each is looked up and
 * compared with the measured device by holdsFor. calibrationInEffect removes the parts that fail,
 * and setAsideDeviceUID names the owner of the first that does, so the two must keep using the
 * same test.
 */
#include "engine/CalibrationDevice.h"

namespace tonvista {

namespace {

// Whether a part made on `owner` holds for the device `measured`.
bool holdsFor(const std::optional<std::string>& owner, const std::optional<std::string>& measured)
{
    // Fails only for two known, different identifiers.
    return !owner || !measured || *owner == *measured;
}

} // namespace

std::optional<std::string> referenceDeviceUID(
    const sonacore::CalibrationProfile& profile, const std::optional<std::string>& chosenUID)
{
    if (!profile.reference)
        return std::nullopt;
    return profile.reference->referenceDeviceUID ? profile.reference->referenceDeviceUID : chosenUID;
}

std::optional<std::string> micCalFileDeviceUID(
    const sonacore::CalibrationProfile& profile, const std::optional<std::string>& chosenUID)
{
    if (!profile.micCalFile)
        return std::nullopt;
    return profile.micCalFileDeviceUID ? profile.micCalFileDeviceUID : chosenUID;
}

sonacore::CalibrationProfile calibrationInEffect(
    const sonacore::CalibrationProfile& stored, const CalibrationDevices& devices)
{
    sonacore::CalibrationProfile profile = stored;
    const std::optional<std::string> measured = devices.measured();
    // Owners are read from `stored`, not from the copy being trimmed, so removing one part cannot
    // affect the test of the other.
    if (!holdsFor(referenceDeviceUID(stored, devices.chosenUID), measured))
        profile.reference.reset();
    if (!holdsFor(micCalFileDeviceUID(stored, devices.chosenUID), measured)) {
        profile.micCalFile.reset();
        profile.micCalFileDeviceUID.reset();
        profile.micCalFileDeviceName.reset();
    }
    return profile;
}

std::optional<std::string> setAsideDeviceUID(
    const sonacore::CalibrationProfile& stored, const CalibrationDevices& devices)
{
    const std::optional<std::string> measured = devices.measured();
    for (const auto& owner :
        {referenceDeviceUID(stored, devices.chosenUID), micCalFileDeviceUID(stored, devices.chosenUID)}) {
        // When both parts belong to other devices, the reference's owner is the one reported.
        if (!holdsFor(owner, measured))
            return owner;
    }
    return std::nullopt;
}

std::optional<std::string> recordedDeviceName(
    const sonacore::CalibrationProfile& stored, const std::optional<std::string>& uid)
{
    if (!uid)
        return std::nullopt;
    // Compares with the identifier the part itself records, so a part that belongs to the chosen
    // device only by default yields no name.
    if (stored.reference && stored.reference->referenceDeviceUID == uid && stored.reference->referenceDeviceName)
        return stored.reference->referenceDeviceName;
    if (stored.micCalFile && stored.micCalFileDeviceUID == uid && stored.micCalFileDeviceName)
        return stored.micCalFileDeviceName;
    return std::nullopt;
}

std::string CalibrationSetAside::words(bool sentenceStart) const
{
    return std::string(sentenceStart ? "C" : "c") + "alibrated for \u201c" + calibratedFor + "\u201d; measuring \u201c"
        + measured + "\u201d";
}

} // namespace tonvista
