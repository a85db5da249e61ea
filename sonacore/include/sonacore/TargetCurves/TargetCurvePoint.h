#pragma once
// One point of a target curve: a level in dB (relative to the curve's 0 dB) at a
// frequency in Hz. Read-only once made.
// Stored form: {"frequencyHz": number, "levelDB": number}, every key required.

#include "sonacore/JsonFwd.h"

namespace sonacore {

class TargetCurvePoint {
public:
    TargetCurvePoint(double frequencyHz, double levelDB) : frequencyHz_(frequencyHz), levelDB_(levelDB) { }

    double frequencyHz() const { return frequencyHz_; }
    double levelDB() const { return levelDB_; }

    Json toJson() const;                                // throws EncodeError on non-finite numbers
    static TargetCurvePoint fromJson(const Json& json); // throws DecodeError

private:
    double frequencyHz_;
    double levelDB_;
};

} // namespace sonacore
