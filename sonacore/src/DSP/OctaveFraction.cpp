/*
 * Formats an octave fraction as text and decodes one from a JSON integer, throwing DecodeError for
 * values fromRaw rejects.
 */
#include "sonacore/DSP/OctaveFraction.h"

#include "sonacore/JsonCoding.h"

namespace sonacore {

std::string label(OctaveFraction fraction)
{
    // The raw value is the denominator: 3 gives "1/3 Octave".
    return "1/" + std::to_string(rawValue(fraction)) + " Octave";
}

namespace json {

OctaveFraction toOctaveFraction(const Json& value, std::string_view what)
{
    const std::int64_t raw = toInt(value, what);
    const auto fraction = fromRaw<OctaveFraction>(raw);
    if (!fraction)
        throw DecodeError(std::string(what) + ": unknown value " + std::to_string(raw));
    return *fraction;
}

} // namespace json

} // namespace sonacore
