#pragma once
// One stop of the spectrogram colour ramp: a position (0 at the floor level, 1 at the
// ceiling; values outside are kept as they are) and a colour. Only red, green and blue are
// painted; alpha is stored and compared.

#include "sonacore/JsonFwd.h"
#include "sonacore/Metrics/RGBAColor.h"

#include <QUuid>

namespace tonvista {

struct SpectrogramColorStop {
    QUuid id; // identity in lists and editors; no meaning for the colours
    double position = 0.0;
    sonacore::RGBAColor color;

    bool operator==(const SpectrogramColorStop&) const = default;

    // Keys "id" (upper-case text), "position" and "color"; throws sonacore::EncodeError for a
    // number that is not finite.
    sonacore::Json toJson() const;
    // "position" and "color" are required; a missing or null "id" gives a new random one.
    static SpectrogramColorStop fromJson(const sonacore::Json& json);
};

} // namespace tonvista
