// Feeds arbitrary bytes to the settings-snapshot reader as the text of a profile's settings. A
// reading fails only with DecodeError and never crashes; whatever decodes holds only finite
// numbers, so it encodes, and its text reads back to a snapshot that writes the same text again
// (dates settle to whole seconds on the first write, hence text rather than value equality).

#include "engine/settings/SettingsSnapshot.h"

#include "sonacore/JsonCoding.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace tonvista;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const sonacore::Json json = sonacore::Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded())
        return 0;
    SettingsSnapshot snapshot;
    try {
        snapshot = SettingsSnapshot::fromJson(json);
    } catch (const sonacore::DecodeError&) {
        return 0;
    }
    try {
        const std::string written = snapshot.toJson().dump();
        const SettingsSnapshot again = SettingsSnapshot::fromJson(sonacore::Json::parse(written));
        if (again.toJson().dump() != written)
            std::abort();
        // Fields without dates come back equal as they are.
        if (!snapshot.calibration && !snapshot.channels && !(again == snapshot))
            std::abort();
    } catch (const std::exception&) {
        std::abort();
    }
    return 0;
}
