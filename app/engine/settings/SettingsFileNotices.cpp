/*
 * Forwards from the engine's settings to their store, so callers depend on EngineSettings alone;
 * each notice is worked out from the store's current problems at the call.
 */
#include "engine/settings/SettingsFileNotices.h"

#include "engine/settings/EngineSettings.h"
#include "engine/settings/Persistence.h"

namespace tonvista {

std::optional<QString> settingsSaveNotice(const EngineSettings& settings)
{
    return settingsSaveNotice(settings.store().problems());
}

std::optional<QString> settingsDamagedNotice(const EngineSettings& settings)
{
    return settingsDamagedNotice(settings.store().problems());
}

QMetaObject::Connection onSettingsFileProblemsChanged(
    const EngineSettings& settings, const QObject* context, std::function<void()> react)
{
    // Destroying `context` ends the connection, so `react` may capture it.
    return QObject::connect(&settings.store(), &Persistence::problemsChanged, context, std::move(react));
}

} // namespace tonvista
