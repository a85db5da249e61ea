#include "shell/FirstMainWindow.h"

#include "engine/MeterEngine.h"
#include "panels/rta/RTAPanel.h"
#include "engine/profiles/ProfileStore.h"
#include "panels/spl/SPLMeterPanel.h"
#include "preferences/PreferencesWindow.h"
#include "profiles/ProfilesMenu.h"

#include <QMenuBar>
#include <QMessageBox>
#include <QShortcut>
#include <QVBoxLayout>

namespace tonvista {

FirstMainWindow::FirstMainWindow(MeterEngine& engine, QWidget* parent)
    : QMainWindow(parent)
    , engine_(engine)
    , rta_(new RTAPanelView(engine, std::nullopt, std::nullopt, this))
{
    setWindowTitle(QStringLiteral("Tonvista"));
    auto* column = new QWidget(this);
    auto* modules = new QVBoxLayout(column);
    modules->setContentsMargins(0, 0, 0, 0);
    modules->setSpacing(0);
    modules->addWidget(new SPLMeterPanelView(engine, std::nullopt, column));
    modules->addWidget(rta_, 1);
    setCentralWidget(column);
    resize(1100, 800);

    // Until the application's menus exist: the Profiles menu.
    addProfilesCommands(*menuBar(), engine_, ProfileStore::shared(engine_), [this] { showPreferencesWindow(engine_); });

    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    connect(space, &QShortcut::activated, this, &FirstMainWindow::toggleMeasuring);
    connect(&engine_, &MeterEngine::changed, this, &FirstMainWindow::engineChanged);
}

FirstMainWindow::~FirstMainWindow() = default;

void FirstMainWindow::engineChanged()
{
    const std::optional<std::string>& error = engine_.errorMessage();
    if (error == shownError_)
        return;
    shownError_ = error;
    if (!error)
        return;
    auto* box = new QMessageBox(
        QMessageBox::Warning, QStringLiteral("Tonvista"), QString::fromStdString(*error), QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void FirstMainWindow::toggleMeasuring()
{
    Measurement& measurement = engine_.measurement();
    if (measurement.isRunning() || measurement.isStarting())
        measurement.stop();
    else
        measurement.start();
}

} // namespace tonvista
