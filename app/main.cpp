// Starts Tonvista: the application object with the dark theme, the one engine, and the
// main window.

#include "engine/MeterEngine.h"
#include "shell/AppScenes.h"
#include "shell/AppWindows.h"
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

    tonvista::AppTermination::install(app);

    tonvista::MeterEngine engine;
    tonvista::sceneOpener(engine)(QStringLiteral("main"), std::nullopt);
    const int status = QApplication::exec();
    // Windows still open hold the engine: they go before it.
    for (QWidget* window : tonvista::AppWindows::list())
        delete window;
    return status;
}
