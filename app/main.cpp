// Starts Tonvista: the application object with the dark theme, the one engine, the update
// service, and the main window.

#include "engine/MeterEngine.h"
#include "engine/profiles/ProfileStore.h"
#include "help/HelpCommands.h"
#include "help/UpdateController.h"
#include "preferences/PreferencesWindow.h"
#include "profiles/ProfilesMenu.h"
#include "shell/AppScenes.h"
#include "shell/AppWindows.h"
#include "shell/MainToolbar.h"
#include "shell/MainWindow.h"
#include "widgets/Theme.h"

#include <QApplication>
#include <QMenuBar>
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

    tonvista::AppTermination::install(app);

    tonvista::MeterEngine engine;
    // The one update service, for the life of the process.
    tonvista::UpdateController updates;
    updates.startAutomaticChecks();

    tonvista::setSettingsWindowOpener([&engine] { tonvista::showPreferencesWindow(engine); });
    tonvista::MainWindow::setMenuBarFiller([&engine, &updates](QMenuBar& bar, QWidget& window) {
        bar.addMenu(QStringLiteral("Tonvista"));
        tonvista::addProfilesCommands(
            bar, engine, tonvista::ProfileStore::shared(engine), [] { tonvista::openSettingsWindow(); });
        tonvista::addHelpCommands(bar, window, updates);
    });

    tonvista::sceneOpener(engine)(QStringLiteral("main"), std::nullopt);
    const int status = QApplication::exec();
    // Windows still open hold the engine: they go before it.
    for (QWidget* window : tonvista::AppWindows::list())
        delete window;
    return status;
}
