/*
 * Holds the windows' places in memory and mirrors them to the settings store. WindowGeometryStore
 * loads the whole map once, in its constructor, then answers lookups from memory and writes the
 * map back after a change. Both ways into the map, decoding and setGeometry, pass through
 * isUsable. The Persistence object is held by reference and must outlive the store.
 */
#include "engine/settings/WindowGeometry.h"

#include "engine/settings/Persistence.h"
#include "engine/settings/PersistenceCoding.h"
#include "engine/settings/StoredCoding.h"

namespace tonvista {

using sonacore::Json;
namespace json = sonacore::json;

namespace {

// Limits the sizes and, with either sign, the corner's coordinates.
constexpr int farthest = 100000;

} // namespace

bool WindowGeometry::isUsable() const
{
    const auto within = [](int v, int low, int high) { return v >= low && v <= high; };
    // An absent frame size passes. With a width of 1200, a frame width of 1202 passes (2 more) and
    // 1199 fails.
    const auto frame
        = [&](const std::optional<int>& outer, int inner) { return !outer || within(*outer - inner, 0, 1000); };
    return within(width, 1, farthest) && within(height, 1, farthest) && within(x, -farthest, farthest)
        && within(y, -farthest, farthest) && frame(frameWidth, width) && frame(frameHeight, height);
}

Json WindowGeometries::toJson() const
{
    Json object = Json::object();
    for (const auto& [name, g] : byWindow) {
        Json entry{{"x", g.x}, {"y", g.y}, {"width", g.width}, {"height", g.height}};
        // The frame's size is written only as a pair; a width or a height known alone is left out.
        if (g.frameWidth && g.frameHeight) {
            entry["frameWidth"] = *g.frameWidth;
            entry["frameHeight"] = *g.frameHeight;
        }
        object[name] = std::move(entry);
    }
    return object;
}

WindowGeometries WindowGeometries::fromJson(const Json& object)
{
    if (!object.is_object())
        throw sonacore::DecodeError("expected an object keyed by window names");
    WindowGeometries geometries;
    for (const auto& item : object.items()) {
        const std::string& name = item.key();
        const Json& entry = item.value();
        if (!entry.is_object())
            throw sonacore::DecodeError(name + ": expected an object");
        const auto optionalInt = [&entry](std::string_view key) -> std::optional<int> {
            const Json* value = json::find(entry, key);
            return value ? std::optional(json::toInt32(*value, key)) : std::nullopt;
        };
        const WindowGeometry g{json::requireInt32(entry, "x"), json::requireInt32(entry, "y"),
            json::requireInt32(entry, "width"), json::requireInt32(entry, "height"), optionalInt("frameWidth"),
            optionalInt("frameHeight")};
        // An entry of the wrong shape has already thrown by now and failed the whole map; one
        // whose numbers are out of bounds is skipped alone.
        if (g.isUsable())
            geometries.byWindow.insert_or_assign(name, g);
    }
    return geometries;
}

WindowGeometryStore::WindowGeometryStore(Persistence& store) : store_(store)
{
    if (auto stored = store_.load<WindowGeometries>(SettingKey::windowGeometries))
        geometries_ = std::move(*stored);
}

bool WindowGeometryStore::isUnreadable(const Persistence& store)
{
    // load gives nothing for an absent entry as well as for a damaged one; contains tells the two
    // apart.
    return store.contains(SettingKey::windowGeometries) && !store.load<WindowGeometries>(SettingKey::windowGeometries);
}

std::optional<WindowGeometry> WindowGeometryStore::geometry(const std::string& window) const
{
    const auto it = geometries_.byWindow.find(window);
    if (it == geometries_.byWindow.end())
        return std::nullopt;
    return it->second;
}

void WindowGeometryStore::setGeometry(const std::string& window, const WindowGeometry& geometry)
{
    // A refused geometry leaves the window's earlier one in place.
    if (!geometry.isUsable())
        return;
    const auto it = geometries_.byWindow.find(window);
    if (it != geometries_.byWindow.end() && it->second == geometry)
        return;
    geometries_.byWindow.insert_or_assign(window, geometry);
    save();
}

void WindowGeometryStore::save()
{
    // All windows share one key, so the whole map is handed over even when a single window
    // changed.
    store_.save(SettingKey::windowGeometries, geometries_);
}

} // namespace tonvista
