#pragma once
// The settings file's problems as the views tell them (the main window's notices), reached
// through the engine's settings so that no view needs the store itself.

#include <QMetaObject>
#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace tonvista {

class EngineSettings;

// "Settings can't be saved: …" while writes fail; none otherwise.
std::optional<QString> settingsSaveNotice(const EngineSettings& settings);
// Where a damaged settings file went at start (or why it stayed); none when there was none.
std::optional<QString> settingsDamagedNotice(const EngineSettings& settings);
// Runs `react` (with `context`'s lifetime) each time the two notices may have changed.
QMetaObject::Connection onSettingsFileProblemsChanged(
    const EngineSettings& settings, const QObject* context, std::function<void()> react);

} // namespace tonvista
