// Starts Tonvista: the application object with the dark theme; one instance per settings
// file (a second launch brings the running instance's main window back and ends); the one
// engine, the update service, the application (its windows and their opener), its menus and
// commands, and the main window.

#include "engine/MeterEngine.h"
#include "engine/profiles/ProfileStore.h"
#include "engine/settings/Persistence.h"
#include "help/UpdateController.h"
#include "kit/AppVersion.h"
#include "kit/FocusRingStyle.h"
#include "kit/PageWheel.h"
#include "kit/Theme.h"
#include "windows/AppCommands.h"
#include "windows/AppContext.h"
#include "windows/AppIdentity.h"
#include "windows/AppInstance.h"
#include "windows/AppWindows.h"

#include <QApplication>
#include <QMenuBar>

#include <clocale>
#include <csignal>
#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tonvista"));
    QApplication::setApplicationVersion(tonvista::applicationVersion());
    // The launcher's entry and icon: on Wayland the entry's name ties the windows to it.
    tonvista::applyApplicationIdentity();
    // Numbers are read and written in the C locale whatever the desktop's language.
    std::setlocale(LC_NUMERIC, "C");
    // Scrolling a page past a setting's control never changes the setting.
    tonvista::passWheelToPages();
    // A write past a file-size limit fails with EFBIG and is told like a full disk, instead of
    // ending the process.
    std::signal(SIGXFSZ, SIG_IGN);

    // Before the instance can be found: a termination request that arrives while starting
    // waits in the signal pipe and ends the event loop as soon as it runs, with the usual
    // clean-up, instead of killing the process half-started.
    tonvista::AppTermination::install(app);

    // Decided before the engine exists: a second engine never opens the same settings.
    tonvista::AppInstance instance(tonvista::Persistence::defaultFilePath());
    switch (instance.claim()) {
    case tonvista::AppInstance::Claim::claimed:
        break;
    case tonvista::AppInstance::Claim::heldByAnother:
        if (instance.askRunningInstanceToReopen())
            return 0;
        std::fprintf(stderr,
            "Tonvista %s: another Tonvista is already running with these settings (%s) but does not answer.\n",
            qPrintable(tonvista::applicationVersion()), qPrintable(tonvista::Persistence::defaultFilePath()));
        return 1;
    case tonvista::AppInstance::Claim::unavailable:
        // Starting is worth more than the guard: only a second engine on the same settings
        // could now go unnoticed.
        std::fprintf(stderr, "Tonvista: can't make sure only one Tonvista runs with these settings (%s).\n",
            qPrintable(instance.claimFailure()));
        break;
    }

    tonvista::applyApplicationStyle();

    tonvista::MeterEngine engine;
    // The one update service, for the life of the process.
    tonvista::UpdateController updates;
    updates.startAutomaticChecks();

    tonvista::AppContext context(engine);
    tonvista::AppCommands commands(context, updates);
    context.setMenuBarFiller([&commands](QMenuBar& bar) { commands.fillMenuBar(bar); });
    instance.setReopenHandler([&context] { context.reopen(); });

    context.openScene(QStringLiteral("main"), std::nullopt);
    const int status = QApplication::exec();
    // Windows still open hold the engine: they go before it (the settings window with the
    // context).
    for (QWidget* window : context.windows().list())
        delete window;
    return status;
}
