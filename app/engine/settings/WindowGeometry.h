#pragma once
// Where each window of the application was left: its place on the desktop (the top-left
// corner of its frame) and its size (inside the frame), by the window's name ("main", a
// module window's scene identifier, "channel:" and the channel's identifier, "settings").
// Kept in the settings store under "windowGeometries" as one JSON object keyed by the
// names, beside the settings table: it is no setting of the engine and no settings profile
// carries it.
//
// A stored place that makes no sense (a size below 1 or beyond any screen, a corner far off
// every desktop) is dropped as it is read, and that window opens at its default place; an
// entry that cannot be read at all counts as damage of the settings file (kept aside with
// the file, as any other). Main thread only.

#include "engine/settings/JsonCoder.h"

#include "sonacore/JsonFwd.h"

#include <map>
#include <optional>
#include <string>

namespace tonvista {

class Persistence;

struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // The size of the frame around it (title bar and borders included), when it had one.
    std::optional<int> frameWidth;
    std::optional<int> frameHeight;

    bool operator==(const WindowGeometry&) const = default;

    // Within the bounds of any desktop: a size of 1 to 100000 points, a corner within
    // +-100000 points of the origin, a frame no smaller than the window and at most 1000
    // points larger.
    bool isUsable() const;
};

// Every window's geometry, by name.
struct WindowGeometries {
    std::map<std::string, WindowGeometry> byWindow;

    bool operator==(const WindowGeometries&) const = default;

    // {"main": {"x": 10, "y": 20, "width": 1200, "height": 700, "frameWidth": 1202,
    // "frameHeight": 725}, ...}; the frame's keys only when known.
    sonacore::Json toJson() const;
    // The four keys of the place and size of each entry are required, the frame's optional,
    // all integral; throws sonacore::DecodeError otherwise. Entries that are not usable are
    // left out.
    static WindowGeometries fromJson(const sonacore::Json& json);
};

class WindowGeometryStore final {
public:
    // Reads the stored geometries (none when absent or unreadable).
    explicit WindowGeometryStore(Persistence& store);

    std::optional<WindowGeometry> geometry(const std::string& window) const;
    // Stores a window's geometry (nothing is written when it is unchanged or not usable).
    void setGeometry(const std::string& window, const WindowGeometry& geometry);
    // Forgets the windows whose names `keep` refuses (the windows of channels that are gone).
    template <class Keep>
    void keepOnly(Keep keep)
    {
        bool dropped = false;
        for (auto it = geometries_.byWindow.begin(); it != geometries_.byWindow.end();) {
            if (keep(it->first)) {
                ++it;
            } else {
                it = geometries_.byWindow.erase(it);
                dropped = true;
            }
        }
        if (dropped)
            save();
    }
    const WindowGeometries& all() const noexcept { return geometries_; }

    // Whether the store's entry is there but cannot be read (damage of the settings file).
    static bool isUnreadable(const Persistence& store);

private:
    void save();

    Persistence& store_;
    WindowGeometries geometries_;
};

} // namespace tonvista
