// Starts Tonvista: the application object with the dark theme, the one engine, the update
// service, and the main window.

#include "engine/MeterEngine.h"
#include "help/UpdateController.h"
#include "shell/FirstMainWindow.h"
#include "widgets/Theme.h"

#include <QApplication>
#include <QStyleFactory>

#include <clocale>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tonvista"));
    // Numbers are read and written in the C locale whatever the desktop's language.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(tonvista::Theme::palette());

    tonvista::MeterEngine engine;
    // The one update service, for the life of the process.
    tonvista::UpdateController updates;
    updates.startAutomaticChecks();
    tonvista::FirstMainWindow window(engine);
    window.addHelpMenus(updates);
    window.show();
    return QApplication::exec();
}
