#include "windows/ModuleWindow.h"

#include "engine/MeterEngine.h"
#include "kit/Theme.h"
#include "modules/ModulePanel.h"
#include "windows/AppWindows.h"
#include "windows/ModuleLayoutView.h"

#include <QCloseEvent>
#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace tonvista {

ModuleWindow::ModuleWindow(MeterEngine& engine, AppWindows& windows, StandaloneModule module, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , engine_(engine)
    , windows_(windows)
    , module_(module)
    , panel_(moduleKind(module).makePanel(engine, std::nullopt, std::nullopt, this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tonvista::windowTitle(module));
    setMinimumSize(moduleKind(module).minimumWindowSize.expandedTo(ModuleLayoutView::panelMinimumSize(panel_)));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::background());
    setPalette(pal);
    resize(moduleKind(module).windowSize);
    windows_.add(this);

    connect(&engine_.settings(), &EngineSettings::changed, this, [this](SettingKey key) {
        if (key == moduleKind(module_).placementKey)
            enforce();
    });
}

bool ModuleWindow::event(QEvent* event)
{
    // The panel takes the whole window, so the window is at least the panel's minimum.
    if (event->type() == QEvent::LayoutRequest && panel_)
        setMinimumSize(moduleKind(module_).minimumWindowSize.expandedTo(ModuleLayoutView::panelMinimumSize(panel_)));
    return QWidget::event(event);
}

void ModuleWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Every panel, the SPL meter's included, takes the whole window.
    if (panel_)
        panel_->setGeometry(rect());
}

void ModuleWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!attached_) {
        attached_ = true;
        // Checked once the window is on screen, after whatever opened it has finished.
        QTimer::singleShot(0, this, &ModuleWindow::enforce);
    }
}

void ModuleWindow::enforce()
{
    if (!attached_ || closingAsDuplicate_)
        return;
    if (placementSetting(engine_.settings(), module_)() != ModulePlacement::separateWindow) {
        close();
        return;
    }
    const QString title = tonvista::windowTitle(module_);
    for (QWidget* other : windows_.list()) {
        if (other == this || !AppWindows::isShown(other))
            continue;
        if (other->windowTitle() == title) {
            closingAsDuplicate_ = true;
            close();
            return;
        }
    }
}

void ModuleWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (!event->isAccepted() || closingAsDuplicate_)
        return;
    // The module goes back to the main window on the next turn of the event loop, unless the
    // application is quitting by then.
    QPointer<MeterEngine> engine(&engine_);
    const StandaloneModule module = module_;
    QTimer::singleShot(0, &engine_, [engine, module] {
        if (!engine || AppTermination::isTerminating())
            return;
        Setting<ModulePlacement>& placement = placementSetting(engine->settings(), module);
        if (placement() == ModulePlacement::separateWindow)
            placement.set(ModulePlacement::mainWindow);
    });
}

} // namespace tonvista
