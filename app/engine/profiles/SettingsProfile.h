#pragma once
// A settings profile: a named, dated settings snapshot, one per file in the profile folder.
//
// File form: a UTF-8 JSON object with exactly the members "format" (an integer, written as
// 1, any integer accepted), "name" (text), "savedAt" (ISO 8601 in UTC to the second, e.g.
// "2026-12-15T09:30:00Z") and "settings" (the snapshot), written indented with the members of
// every object sorted by key. The coders live in ProfileStore.cpp.

#include "engine/settings/SettingsSnapshot.h"

#include <QString>

#include <chrono>

namespace tonvista {

struct SettingsProfile {
    int format = 1;
    QString name; // also its identity in the list
    std::chrono::system_clock::time_point savedAt;
    SettingsSnapshot settings;

    bool operator==(const SettingsProfile&) const = default;
};

} // namespace tonvista
