#include "windows/MainWindow.h"

#include "engine/MeterEngine.h"
#include "engine/settings/SettingsFileNotices.h"
#include "kit/Divider.h"
#include "kit/FrontWindow.h"
#include "kit/NoticeStrip.h"
#include "kit/Theme.h"
#include "kit/WindowPlacement.h"
#include "windows/AppContext.h"
#include "windows/MainToolbar.h"
#include "windows/ModuleLayoutView.h"

#include <QAbstractButton>
#include <QEvent>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace tonvista {

namespace {

const QSize defaultSize(1200, 820);

} // namespace

// The notices under the toolbar, always whole: the modules give way to them. Only notices
// taller than the cap (a share of the screen) scroll. Shown while the strip holds a notice.
class MainWindowNoticeArea final : public QScrollArea {
public:
    MainWindowNoticeArea(NoticeStrip* strip, QWidget* parent) : QScrollArea(parent), strip_(strip)
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Tab goes through the notices' buttons, not through the area around them.
        setFocusPolicy(Qt::NoFocus);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, Theme::background());
        setPalette(pal);
        viewport()->setPalette(pal);
        setWidget(strip);
        strip->installEventFilter(this);
        setVisible(!strip->isHidden());
    }

    // The notices' whole height at the area's width.
    int wholeHeight() const
    {
        const int w = viewport()->width() > 0 ? viewport()->width() : strip_->sizeHint().width();
        return strip_->hasHeightForWidth() ? strip_->heightForWidth(w) : strip_->sizeHint().height();
    }
    QSize sizeHint() const override { return {strip_->sizeHint().width(), wholeHeight()}; }
    QSize minimumSizeHint() const override { return {0, std::min(wholeHeight(), cap_)}; }
    // The most the notices take before they scroll.
    void setCap(int cap)
    {
        if (cap == cap_)
            return;
        cap_ = cap;
        updateGeometry();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == strip_) {
            switch (event->type()) {
            case QEvent::ShowToParent:
            case QEvent::HideToParent:
                setVisible(!strip_->isHidden());
                updateGeometry();
                break;
            case QEvent::LayoutRequest:
                updateGeometry();
                break;
            default:
                break;
            }
        }
        return QScrollArea::eventFilter(watched, event);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QScrollArea::resizeEvent(event);
        // Another width wraps the notices anew.
        if (event->oldSize().width() != event->size().width())
            updateGeometry();
    }

private:
    NoticeStrip* strip_;
    int cap_ = QWIDGETSIZE_MAX;
};

int mainWindowMinHeight(bool showsGraphArea, ModulePlacement levelHistoryPlacement)
{
    return (showsGraphArea ? 530 : 260) + (levelHistoryPlacement == ModulePlacement::mainWindow ? 150 : 0);
}

MainWindow::MainWindow(AppContext& app, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , app_(app)
    , engine_(app.engine())
    , toolbar_(new MainToolbar(engine_, this))
    , layout_(new ModuleLayoutView(engine_, std::nullopt,
          {[this] { return engine_.settings().panelLayout(); },
              [this](const PanelLayout& v) { engine_.settings().panelLayout.set(v); }},
          {[this] { return engine_.settings().panelSplitFraction(); },
              [this](const double& v) { engine_.settings().panelSplitFraction.set(v); }},
          this))
    , notices_(new NoticeStrip(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Tonvista"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::background());
    setPalette(pal);
    app_.windows().add(this);
    // Alerts and windows that name no window of their own are kept in front of this one.
    markAsFrontFallback(*this);

    toolbar_->setOpenWindowAction(app_.sceneOpener());
    toolbar_->setOpenSettingsAction([&app] { app.openSettings(); });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (const auto& filler = app_.menuBarFiller()) {
        auto* bar = new QMenuBar(this);
        filler(*bar);
        column->setMenuBar(bar);
        // F10 opens the first menu, as on the desktop; the arrow keys go on from there.
        auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
        connect(f10, &QShortcut::activated, bar, [bar] {
            if (!bar->actions().isEmpty())
                bar->setActiveAction(bar->actions().constFirst());
        });
    }
    column->addWidget(toolbar_);
    column->addWidget(new Divider(this));
    noticeArea_ = new MainWindowNoticeArea(notices_, this);
    column->addWidget(noticeArea_);
    column->addWidget(layout_, 1);
    // The window itself holds the focus until the user clicks or tabs into a control, so no
    // control shows a focus ring on opening.
    layout_->setFocusPolicy(Qt::ClickFocus);
    layout_->setFocus();
    layout_->setNarrowestWidth(mainWindowMinWidth);

    // Space and P work wherever the focus is in this window, except that Space presses a
    // focused button (reached with Tab; a click gives the toolbar's buttons no focus).
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    connect(space, &QShortcut::activated, toolbar_, &MainToolbar::startOrStop);
    auto* pause = new QShortcut(QKeySequence(Qt::Key_P), this);
    connect(pause, &QShortcut::activated, toolbar_, &MainToolbar::pauseOrResume);

    connect(&engine_.settings(), &EngineSettings::changed, this, &MainWindow::settingChanged);
    connect(&engine_.status(), &EngineStatus::changed, this, &MainWindow::updateErrorAlert);
    connect(&engine_.status(), &EngineStatus::changed, this, &MainWindow::updateStatusNotices);
    onSettingsFileProblemsChanged(engine_.settings(), this, [this] { updateSettingsNotices(); });
    connect(notices_, &NoticeStrip::dismissed, this, [this](const QString& key) {
        if (const auto text = currentNotice(key))
            app_.dismissedNotices()[key] = *text;
    });
    updateSettingsNotices();
    connect(&engine_.measurement(), &Measurement::changed, this, &MainWindow::updateNoAudioNotice);
    updateNoAudioNotice();
    updateStatusNotices();
    updateModuleLayout();
    updateMinimumSize();
    resize(defaultSize);
    keepWholeOnceFramed(*this);
}

MainWindow::~MainWindow() = default;

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return; // restored from minimised: not shown anew
    // The minimum follows the screen the window is on and what that screen leaves free.
    if (QWindow* handle = windowHandle()) {
        connect(handle, &QWindow::screenChanged, this, &MainWindow::followScreen, Qt::UniqueConnection);
        followScreen(handle->screen());
    }
    engine_.gains().refreshDevices();
    for (StandaloneModule m : allStandaloneModules)
        syncStandaloneWindow(m, placementSetting(engine_.settings(), m)());
    updateErrorAlert();
    // An alert shown before this window (or while it was hidden) stays in front of its own.
    if (alert_ && alert_->isVisible())
        bringToFront(*alert_, alert_->parentWidget());
}

void MainWindow::settingChanged(SettingKey key)
{
    if (const auto module = moduleOfPlacementKey(key); module && isVisible())
        syncStandaloneWindow(*module, placementSetting(engine_.settings(), *module)());
    if (moduleOfPlacementKey(key)) {
        updateModuleLayout();
        updateMinimumSize();
        return;
    }
    switch (key) {
    case SettingKey::graphOrientation:
    case SettingKey::graphOrder:
    case SettingKey::levelHistoryPosition:
    case SettingKey::panelLayout:
    case SettingKey::panelSplitFraction:
        updateModuleLayout();
        updateMinimumSize();
        break;
    default:
        break;
    }
}

void MainWindow::updateModuleLayout()
{
    const EngineSettings& s = engine_.settings();
    ModuleLayoutInputs in;
    for (StandaloneModule m : allStandaloneModules)
        in.shows(m) = placementSetting(s, m)() == ModulePlacement::mainWindow;
    in.graphOrientation = s.graphOrientation();
    in.graphOrder = s.graphOrder();
    in.levelHistoryPosition = s.levelHistoryPosition();
    if (in == layout_->inputs())
        layout_->bindingsChanged();
    else
        layout_->setInputs(in);
}

void MainWindow::updateMinimumSize()
{
    const int placements = mainWindowMinHeight(
        engine_.mainWindowShowsGraphArea(), placementSetting(engine_.settings(), StandaloneModule::levelHistory)());
    // A notice never takes more than half the screen: the rest of a wall of them scrolls.
    const QSize room = roomOnScreen(this);
    const int cap = room.isEmpty() ? QWIDGETSIZE_MAX : room.height() / 2;
    noticeArea_->setCap(cap);
    // The placements' minimum, raised where the modules need more to show everything; the
    // notices count whole.
    QSize modules = layout() ? layout()->totalMinimumSize() : QSize(); // the menu bar included
    // A notice wraps onto more lines the narrower the window: counted as tall as it is at
    // this width.
    if (!notices_->isHidden() && notices_->hasHeightForWidth()) {
        const int at = testAttribute(Qt::WA_Resized) ? width() : defaultSize.width();
        const int wrapped = std::min(notices_->heightForWidth(std::max(at, mainWindowMinWidth)), cap);
        modules.rheight() += std::max(0, wrapped - noticeArea_->minimumSizeHint().height());
    }
    int height = modules.height();
    if (engine_.mainWindowShowsGraphArea()) {
        // With a graph in the window, a notice, a taller SPL meter (a stereo or loudness row,
        // what Start shows) take their room from the graphs: the window's minimum follows the
        // placements alone and never changes the window's size.
        const QWidget* menuBar = layout() ? layout()->menuBar() : nullptr;
        height = (menuBar ? menuBar->sizeHint().height() : 0) + placements;
    }
    QSize minimum(std::max(mainWindowMinWidth, modules.width()), std::max(placements, height));
    // Never taller than its screen holds with the frame around it: on a small screen (or one
    // with a tall panel) the modules give way, never the notices, and the window opens and
    // stays whole on the screen.
    if (!room.isEmpty() && minimum.height() > room.height())
        minimum.setHeight(room.height());
    if (minimum != minimumSize())
        setMinimumSize(minimum);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Another width wraps the notices anew.
    if (!notices_->isHidden())
        updateMinimumSize();
}

bool MainWindow::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // A move also tells the frame the window manager gave the window once it is shown.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Move)
        updateMinimumSize();
    return handled;
}

void MainWindow::followScreen(QScreen* screen)
{
    disconnect(screenConnection_);
    if (screen)
        screenConnection_ = connect(screen, &QScreen::availableGeometryChanged, this, &MainWindow::updateMinimumSize);
    updateMinimumSize();
}

void MainWindow::syncStandaloneWindow(StandaloneModule module, ModulePlacement placement)
{
    const QString title = tonvista::windowTitle(module);
    const QList<QWidget*> windows = app_.windows().list();
    if (placement == ModulePlacement::separateWindow) {
        for (QWidget* w : windows)
            if (AppWindows::isShown(w) && w->windowTitle() == title)
                return;
        app_.openScene(sceneIdentifier(module), std::nullopt);
        return;
    }
    for (QWidget* w : windows) {
        if (w->windowTitle() == title) {
            w->close();
            return;
        }
    }
}

void MainWindow::updateErrorAlert()
{
    const std::optional<std::string>& message = engine_.status().errorMessage();
    const auto closeAlert = [this] {
        QPointer<QMessageBox> box = alert_;
        alert_ = nullptr;
        soundSettingsButton_ = nullptr;
        if (box && box->isVisible())
            box->close();
    };
    if (!message) {
        if (alert_)
            closeAlert();
        return;
    }
    // Only the main window in front shows the alert when there are several.
    if (app_.mainWindow() != this)
        return;
    // The alert belongs to the window whose control raised it (the window the user acts
    // in): another message from another window comes up over that one.
    QWidget* owner = actingWindow(alert_);
    if (!owner)
        owner = this;
    if (alert_ && alert_->text() != QString::fromStdString(*message) && alert_->parentWidget() != owner)
        closeAlert();
    const bool shown = alert_ != nullptr;
    if (!alert_) {
        alert_
            = new QMessageBox(QMessageBox::Warning, QStringLiteral("Error"), QString(), QMessageBox::NoButton, owner);
        if (owner != this) {
            // Gone with its window while the error stands: shown again over another.
            connect(alert_, &QObject::destroyed, this,
                [this] { QTimer::singleShot(0, this, &MainWindow::updateErrorAlert); });
        }
        alert_->setAttribute(Qt::WA_DeleteOnClose);
        alert_->setTextFormat(Qt::PlainText);
        alert_->setWindowModality(Qt::WindowModal);
        QPushButton* ok = alert_->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        alert_->setDefaultButton(ok);
        // Escape and the window's close box count as OK: the alert ends only through a button.
        alert_->setEscapeButton(ok);
        connect(ok, &QPushButton::clicked, this, &MainWindow::clearError);
    }
    const bool denied = engine_.status().microphonePermissionDenied();
    if (denied && !soundSettingsButton_) {
        soundSettingsButton_ = alert_->addButton(QStringLiteral("Open Sound Settings"), QMessageBox::ActionRole);
        connect(soundSettingsButton_, &QPushButton::clicked, this, [this] {
            launcher_.open();
            clearError();
        });
    } else if (!denied && soundSettingsButton_) {
        alert_->removeButton(soundSettingsButton_);
        soundSettingsButton_->deleteLater();
        soundSettingsButton_ = nullptr;
    }
    alert_->setText(QString::fromStdString(*message));
    // Shown with its text and buttons, so that it is centred on its window at its own size.
    if (!shown)
        bringToFront(*alert_, owner);
}

std::optional<QString> MainWindow::currentNotice(const QString& key) const
{
    if (key == settingsSaveNoticeKey)
        return settingsSaveNotice(engine_.settings());
    if (key == settingsDamagedNoticeKey)
        return settingsDamagedNotice(engine_.settings());
    if (key == noAudioNoticeKey) {
        if (const std::optional<std::string>& notice = engine_.measurement().noAudioNotice())
            return QString::fromStdString(*notice);
    }
    if (key == restartNoticeKey && engine_.status().channelSourcesChangedWhileRunning())
        return QString::fromUtf8(EngineStatus::restartNoticeText);
    if (key == defaultInputNoticeKey) {
        if (const std::optional<std::string>& notice = engine_.status().defaultInputNotice())
            return QString::fromStdString(*notice);
    }
    if (key == fallBackNoticeKey) {
        if (const std::optional<std::string>& notice = engine_.status().fallBackNotice())
            return QString::fromStdString(*notice);
    }
    if (key == calibrationDeviceNoticeKey) {
        if (const std::optional<std::string>& notice = engine_.status().calibrationDeviceNotice())
            return QString::fromStdString(*notice);
    }
    if (key == sessionContinuedNoticeKey) {
        if (const std::optional<std::string>& notice = engine_.status().sessionContinuedNotice())
            return QString::fromStdString(*notice);
    }
    if (key == lostInputsNoticeKey) {
        if (const std::optional<LostInputsNotice>& notice = engine_.status().lostInputsNotice())
            return QString::fromStdString(notice->text);
    }
    return std::nullopt;
}

void MainWindow::showNotice(const QString& key)
{
    const std::optional<QString> text = currentNotice(key);
    auto& dismissed = app_.dismissedNotices();
    if (const auto it = dismissed.find(key); it != dismissed.end()) {
        if (text && *text == it->second)
            return; // closed by the user, and nothing new to tell
        dismissed.erase(it);
    }
    std::optional<NoticeStrip::Action> action;
    if (key == restartNoticeKey || key == defaultInputNoticeKey)
        action = NoticeStrip::Action{QStringLiteral("Restart Now"), [this] { engine_.measurement().restart(); }};
    notices_->setNotice(key, text, std::move(action));
    orderNoticeButtonsAfterToolbar();
    if (key == lostInputsNoticeKey) {
        if (const std::optional<LostInputsNotice>& notice = engine_.status().lostInputsNotice())
            notices_->setDetail(key, QString::fromStdString(notice->detail));
    }
}

void MainWindow::orderNoticeButtonsAfterToolbar()
{
    // Made as they come, the notices' buttons would come last in the Tab order: they follow
    // the toolbar's controls, in reading order, before the modules.
    QWidget* previous = nullptr;
    for (QWidget* w = toolbar_->nextInFocusChain(); w && w != toolbar_ && toolbar_->isAncestorOf(w);
         w = w->nextInFocusChain())
        previous = w;
    if (!previous)
        return;
    for (QAbstractButton* button : notices_->findChildren<QAbstractButton*>()) {
        if (button->focusPolicy() == Qt::NoFocus)
            continue;
        setTabOrder(previous, button);
        previous = button;
    }
}

void MainWindow::updateSettingsNotices()
{
    for (const QString& key : {settingsDamagedNoticeKey, settingsSaveNoticeKey})
        showNotice(key);
}

void MainWindow::updateStatusNotices()
{
    // A lost input is told here, not in a modal alert, for as long as it is waited for: Pause
    // and Stop stay at hand meanwhile.
    for (const QString& key : {lostInputsNoticeKey, restartNoticeKey, defaultInputNoticeKey, fallBackNoticeKey,
             calibrationDeviceNoticeKey, sessionContinuedNoticeKey})
        showNotice(key);
}

void MainWindow::updateNoAudioNotice()
{
    // An input that stopped delivering is told here, not in a modal alert: it may come back by
    // itself, and the notice then goes.
    showNotice(noAudioNoticeKey);
}

void MainWindow::clearError()
{
    engine_.status().setErrorMessage(std::nullopt);
    engine_.status().setMicrophonePermissionDenied(false);
}

} // namespace tonvista
