#include "windows/AppIdentity.h"

#include <QApplication>

// Registers the icons built into the library (desktop.qrc); outside any namespace, as the
// macro asks.
static void registerDesktopResources()
{
    Q_INIT_RESOURCE(desktop);
}

namespace tonvista {

QString applicationId()
{
    return QStringLiteral("org.tonvista.Tonvista");
}

QIcon applicationIcon()
{
    static const bool registered = (registerDesktopResources(), true);
    (void)registered;
    QIcon builtIn;
    for (const int side : {16, 22, 24, 32, 48, 64, 128})
        builtIn.addFile(QStringLiteral(":/desktop/icons/%1.png").arg(side), QSize(side, side));
    return QIcon::fromTheme(applicationId(), builtIn);
}

void applyApplicationIdentity()
{
    QGuiApplication::setDesktopFileName(applicationId());
    QApplication::setWindowIcon(applicationIcon());
}

} // namespace tonvista
