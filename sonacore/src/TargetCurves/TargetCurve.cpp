/*
 * Holds a curve of level over frequency and reads it at an arbitrary frequency by linear
 * interpolation. The constructor sorts the points by frequency, which the end checks and the
 * bisection in level() depend on. Encoding writes the points in their current order and decoding
 * appends them as stored, past the sort, so level() on a decoded curve works with the order the
 * JSON gave.
 */
#include "sonacore/TargetCurves/TargetCurve.h"

#include "sonacore/JsonCoding.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace sonacore {

Json TargetCurvePoint::toJson() const
{
    return Json{
        {"frequencyHz", json::finite(frequencyHz_, "frequencyHz")}, {"levelDB", json::finite(levelDB_, "levelDB")}};
}

TargetCurvePoint TargetCurvePoint::fromJson(const Json& json)
{
    return {json::requireDouble(json, "frequencyHz"), json::requireDouble(json, "levelDB")};
}

TargetCurve::TargetCurve(std::string name, std::vector<TargetCurvePoint> points)
    : name(std::move(name)), points(std::move(points))
{
    // Ascending by frequency. A NaN frequency is ordered last so that the comparison
    // stays a strict weak ordering.
    std::stable_sort(
        this->points.begin(), this->points.end(), [](const TargetCurvePoint& a, const TargetCurvePoint& b) {
            if (std::isnan(a.frequencyHz()))
                return false;
            if (std::isnan(b.frequencyHz()))
                return true;
            return a.frequencyHz() < b.frequencyHz();
        });
}

std::optional<double> TargetCurve::level(double f) const
{
    const std::size_t n = points.size();
    if (n == 0)
        return std::nullopt;
    // Outside the covered range the nearest end point's level is held, not extrapolated.
    if (f <= points.front().frequencyHz())
        return points.front().levelDB();
    if (f >= points.back().frequencyHz())
        return points.back().levelDB();

    // Bisection leaves lo at the last point at or below f (for ascending points).
    std::size_t lo = 0;
    std::size_t hi = n - 1;
    while (hi - lo > 1) {
        const std::size_t mid = (lo + hi) / 2;
        if (points[mid].frequencyHz() <= f)
            lo = mid;
        else
            hi = mid;
    }
    const double x0 = points[lo].frequencyHz();
    const double y0 = points[lo].levelDB();
    const double x1 = points[hi].frequencyHz();
    const double y1 = points[hi].levelDB();
    // Equal, descending or NaN frequencies, which a decoded curve may hold, would spoil the
    // division below, so the lower point's level is used instead.
    if (!(x0 < x1))
        return y0;
    // Linear in Hz, not in octaves: between 2000 Hz at 0 dB and 4000 Hz at -3 dB, 3000 Hz gives 0
    // + 0.5 * -3 = -1.5 dB.
    return y0 + (f - x0) / (x1 - x0) * (y1 - y0);
}

Json TargetCurve::toJson() const
{
    Json encodedPoints = Json::array();
    for (const TargetCurvePoint& point : points)
        encodedPoints.push_back(point.toJson());
    return Json{{"name", name}, {"points", std::move(encodedPoints)}};
}

TargetCurve TargetCurve::fromJson(const Json& json)
{
    std::string name = json::requireString(json, "name");
    const Json& encodedPoints = json::require(json, "points");
    if (!encodedPoints.is_array())
        throw DecodeError("points: expected an array");
    TargetCurve curve(std::move(name), {});
    curve.points.reserve(encodedPoints.size());
    for (const Json& point : encodedPoints)
        curve.points.push_back(TargetCurvePoint::fromJson(point));
    return curve;
}

} // namespace sonacore
