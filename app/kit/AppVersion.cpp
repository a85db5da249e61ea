/*
 * Wraps the text macros compiled into the build as strings, with a fixed fallback for each when
 * its macro is empty.
 */
#include "kit/AppVersion.h"

#include "BuildInfo.h"

namespace tonvista {

QString applicationVersion()
{
    const QString version = QStringLiteral(TONVISTA_VERSION_TEXT);
    return version.isEmpty() ? QStringLiteral("0.1.0") : version;
}

QString applicationBuild()
{
    const QString build = QStringLiteral(TONVISTA_BUILD_TEXT);
    return build.isEmpty() ? QStringLiteral("1") : build;
}

} // namespace tonvista
