// Decodes arbitrary JSON as the stored colour, traffic-light and target-curve records:
// a decode either fails with DecodeError or gives a value that encodes and decodes back
// to an equal value.

#include "sonacore/JsonCoding.h"
#include "sonacore/Metrics/TrafficLightConfig.h"
#include "sonacore/TargetCurves/TargetCurve.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sonacore;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Only DecodeError counts as a legitimate refusal; another exception type escapes and ends the run
// as a failure. The value is dumped to text and parsed again, so number formatting is tested along
// with the field mapping.
template <class T>
void roundTrip(const Json& json)
{
    try {
        const T value = T::fromJson(json);
        check(T::fromJson(Json::parse(value.toJson().dump())) == value);
    } catch (const DecodeError&) {
    }
}

void curveRoundTrip(const Json& json)
{
    try {
        const TargetCurve curve = TargetCurve::fromJson(json);
        const TargetCurve back = TargetCurve::fromJson(Json::parse(curve.toJson().dump()));
        // Sizes must match before the loop, which indexes both point lists by the first one's
        // count.
        check(back.name == curve.name && back.points.size() == curve.points.size());
        for (std::size_t i = 0; i < curve.points.size(); ++i) {
            // Exact comparison is intended: frequencies and levels must survive the trip through
            // text without rounding.
            check(back.points[i].frequencyHz() == curve.points[i].frequencyHz());
            check(back.points[i].levelDB() == curve.points[i].levelDB());
        }
        (void)curve.level(1000.0);
        (void)TargetCurve(curve.name, curve.points).level(0.0);
    } catch (const DecodeError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // With exceptions turned off, malformed text gives a discarded value, which is skipped below.
    const Json json = Json::parse(data, data + size, nullptr, false);
    if (json.is_discarded())
        return 0;
    roundTrip<RGBAColor>(json);
    roundTrip<TrafficLightBand>(json);
    roundTrip<TrafficLightConfig>(json);
    curveRoundTrip(json);
    // Also tries each member one level down, so a single input object can hold several records.
    if (json.is_object()) {
        for (const auto& [key, value] : json.items()) {
            roundTrip<TrafficLightConfig>(value);
            curveRoundTrip(value);
        }
    }
    return 0;
}
