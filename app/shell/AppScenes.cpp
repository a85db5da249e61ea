/*
 * Turns a scene identifier into a new, shown window and returns it, or null when nothing matches.
 */
#include "shell/AppScenes.h"

#include "shell/MainWindow.h"
#include "shell/ModuleWindow.h"
#include "widgets/WindowPlacement.h"

namespace tonvista {

namespace {

std::function<QWidget*(const QUuid&)>& channelWindowOpener()
{
    static std::function<QWidget*(const QUuid&)> opener;
    return opener;
}

} // namespace

void setChannelWindowOpener(std::function<QWidget*(const QUuid& channel)> opener)
{
    channelWindowOpener() = std::move(opener);
}

OpenWindowAction sceneOpener(MeterEngine& engine)
{
    // Holds the engine by reference, so the engine must outlive every copy of this action,
    // including those handed to the windows it opens.
    return [&engine](const QString& scene, const std::optional<QUuid>& value) -> QWidget* {
        if (scene == QLatin1String("main")) {
            auto* window = new MainWindow(engine, sceneOpener(engine));
            placeNewWindow(window);
            window->show();
            return window;
        }
        if (const auto module = standaloneModule(scene)) {
            auto* window = new ModuleWindow(engine, *module, sceneOpener(engine));
            placeNewWindow(window);
            window->show();
            return window;
        }
        // The opener is looked up at each call, so one set later also serves actions made earlier.
        if (scene == QLatin1String("channel") && value && channelWindowOpener())
            return channelWindowOpener()(*value);
        return nullptr;
    };
}

} // namespace tonvista
