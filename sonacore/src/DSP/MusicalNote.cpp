/*
 * Converts a note to a JSON object and back, using the same four keys both ways.
 */
#include "sonacore/DSP/MusicalNote.h"

#include "sonacore/JsonCoding.h"

namespace sonacore {

Json MusicalNote::toJson() const
{
    // JSON has no NaN or infinity, so both doubles go through json::finite first.
    return Json{{"name", name_}, {"midiNumber", midiNumber_},
        {"centsOffset", json::finite(centsOffset_, "centsOffset")},
        {"referenceFrequencyHz", json::finite(referenceFrequencyHz_, "referenceFrequencyHz")}};
}

MusicalNote MusicalNote::fromJson(const Json& value)
{
    // Rejects a non-object before any key is looked up.
    if (!value.is_object())
        throw DecodeError("MusicalNote: expected an object");
    return MusicalNote(json::requireString(value, "name"), json::requireInt32(value, "midiNumber"),
        json::requireDouble(value, "centsOffset"), json::requireDouble(value, "referenceFrequencyHz"));
}

} // namespace sonacore
