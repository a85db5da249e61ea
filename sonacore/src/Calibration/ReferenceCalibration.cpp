/*
 * Builds a calibration from one measurement of a known sound level and converts it to and from
 * JSON, keeping the device and input gain with the offset so that CalibrationProfile can detect a
 * changed device and compensate for a changed gain.
 */
#include "sonacore/Calibration/ReferenceCalibration.h"

#include "UTF8.h"

namespace sonacore {

ReferenceCalibration ReferenceCalibration::fromReference(double measuredDBFS, double knownSPL,
    std::optional<std::string> deviceUID, std::optional<std::string> deviceName, std::optional<double> inputGainDB)
{
    // A 94 dB SPL tone measured at -26 dBFS gives 94 - (-26) = 120 dB, the amount to add to a dBFS
    // level to get SPL.
    return ReferenceCalibration(knownSPL - measuredDBFS, std::move(deviceUID), std::move(deviceName),
        std::chrono::system_clock::now(), inputGainDB);
}

Json ReferenceCalibration::toJSON(DateCoding dates) const
{
    Json result = Json::object();
    result["offsetDB"] = json::finite(offsetDB, "offsetDB");
    if (referenceDeviceUID)
        result["referenceDeviceUID"] = detail::utf8String(*referenceDeviceUID, "referenceDeviceUID");
    if (referenceDeviceName)
        result["referenceDeviceName"] = detail::utf8String(*referenceDeviceName, "referenceDeviceName");
    result["calibratedAt"] = json::encodeDate(calibratedAt, dates);
    if (inputGainDB)
        result["inputGainDB"] = json::finite(*inputGainDB, "inputGainDB");
    return result;
}

ReferenceCalibration ReferenceCalibration::fromJSON(const Json& json, DateCoding dates)
{
    // The date coding has to be the one toJSON was given.
    return ReferenceCalibration(json::requireDouble(json, "offsetDB"), json::optionalString(json, "referenceDeviceUID"),
        json::optionalString(json, "referenceDeviceName"),
        json::decodeDate(json::require(json, "calibratedAt"), dates, "calibratedAt"),
        json::optionalDouble(json, "inputGainDB"));
}

} // namespace sonacore
