#pragma once
// How a view asks for one of the application's windows without knowing the windows: a
// scene ("main", "spl-meter", "rta", "spectrogram", "level-history", "channel" with a channel
// identifier) goes in, the window opened (or nullptr) comes out.

#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class QWidget;

namespace tonvista {

using OpenWindowAction = std::function<QWidget*(const QString& scene, const std::optional<QUuid>& value)>;

} // namespace tonvista
