/*
 * Lays out the main window's row of controls and keeps it in step with the engine. Clicks on
 * start, pause and reset call Measurement and set nothing on the widgets themselves; the engine's
 * change signals then run refresh(), which works out looks, texts and visibility afresh. The
 * active profile's name follows the profile store by a path of its own, and the channel menu is
 * filled just before it opens. Settings and channel windows are opened through callbacks tested at
 * the click, so an unset one does nothing.
 */
#include "windows/MainToolbar.h"

#include "bindings/ProfilesMenu.h"
#include "engine/ChannelHolders.h"
#include "engine/Identifiers.h"
#include "engine/Measurement.h"
#include "engine/MeterEngine.h"
#include "engine/profiles/ProfileStore.h"
#include "kit/BorderlessMenuButton.h"
#include "kit/FirstFitContainer.h"
#include "kit/FocusKeys.h"
#include "kit/MenuText.h"
#include "kit/Theme.h"
#include "kit/UiFont.h"
#include "windows/MainWindowLayoutMenu.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

namespace tonvista {

namespace {

constexpr int symbolSide = 22;

void setLabelColor(QWidget* w, const QColor& c)
{
    // QLabel draws its text with WindowText and buttons use ButtonText, so both are set and one
    // helper serves either kind.
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::ButtonText, c);
    w->setPalette(p);
}

// The compact Reset Peak Hold menu's 22-point frame, its button centred in it.
class FixedWidthFrame final : public QWidget {
public:
    FixedWidthFrame(QWidget* content, int width) : content_(content), width_(width)
    {
        content->setParent(this);
        setFixedWidth(width);
    }
    QSize sizeHint() const override { return {width_, content_->sizeHint().height()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        const QSize s = content_->sizeHint();
        // Content wider than the frame gets a negative offset: 30 wide in 22 starts at -4 and is
        // cut off evenly on both sides.
        content_->setGeometry((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
    }

private:
    QWidget* content_;
    int width_;
};

// The device's name with the input channel, counted from 1 (" — Right" of System Output).
QString withChannel(const QString& base, bool systemOutput, int channelIndex)
{
    // Index 0 adds nothing, so the first input shows the bare device name; index 1 gives Right for
    // System Output and Input 2 for other devices.
    if (channelIndex <= 0)
        return base;
    if (systemOutput)
        return base + QStringLiteral(" \u2014 Right");
    return base + QStringLiteral(" \u2014 Input ") + QString::number(channelIndex + 1);
}

} // namespace

// An identifier without a listed name reads as Default Input, the same as no identifier at all. A
// listed device at index 2 reads as its name followed by Input 3.
QString deviceLabel(
    const std::optional<std::string>& deviceUID, int channelIndex, const std::optional<std::string>& listedName)
{
    const bool systemOutput = deviceUID && *deviceUID == systemOutputUID;
    QString base;
    if (!deviceUID)
        base = QStringLiteral("Default Input");
    else if (systemOutput)
        base = QStringLiteral("System Output");
    else if (listedName)
        base = QString::fromStdString(*listedName);
    else
        base = QStringLiteral("Default Input");
    return withChannel(base, systemOutput, channelIndex);
}

QString currentDeviceName(const MeterEngine& engine)
{
    // What the main input reads: while measuring, the device measured (the default input
    // by the device it opened, also where it stands in for a missing one) until a restart.
    const ChannelInfo& main = engine.channels().mainChannelInfo();
    const std::optional<std::string>& uid = main.deviceUID;
    const std::string measured = engine.holders().measuredInputName(UUID::main);
    // An empty measured name falls through to the configured device. Comparing an unset uid with
    // systemOutputUID gives false, so a default input above index 0 gets the numbered suffix.
    if (engine.measurement().isRunning() && !measured.empty())
        return withChannel(QString::fromStdString(measured), uid == systemOutputUID, main.channelIndex);
    std::optional<std::string> listed;
    if (uid) {
        for (const auto& device : engine.gains().availableDevices()) {
            if (device.uid == *uid) {
                listed = device.name;
                break;
            }
        }
    }
    return deviceLabel(uid, main.channelIndex, listed);
}

void MainToolbar::openSettings() const
{
    if (openSettings_)
        openSettings_();
}

QString extraChannelsLabel(int count)
{
    return QStringLiteral("+%1 channel%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

ToolbarSymbolButton::ToolbarSymbolButton(QWidget* parent)
    : QAbstractButton(parent), color_(Theme::accent()), spinner_(new QTimer(this))
{
    // Tab reaches it; a click leaves the focus where it was, so Space stays Start/Stop.
    setFocusPolicy(Qt::TabFocus);
    claimSpaceWhileFocused(*this);
    setCursor(Qt::PointingHandCursor);
    // Twelve steps of 80 ms make one turn in just under a second.
    spinner_->setInterval(80);
    connect(spinner_, &QTimer::timeout, this, [this] {
        spinnerStep_ = (spinnerStep_ + 1) % 12;
        update();
    });
}

void ToolbarSymbolButton::setLook(Symbol symbol, const QColor& color)
{
    // refresh() also calls this after changes that leave the button's look alone; returning early
    // saves a repaint.
    if (symbol == symbol_ && color == color_)
        return;
    symbol_ = symbol;
    color_ = color;
    setAccessibleName(symbolName(symbol));
    update();
}

void ToolbarSymbolButton::setBusy(bool busy)
{
    // Starting a running QTimer restarts its interval, so without this test frequent refreshes
    // during a start could hold the spinner still.
    if (busy == busy_)
        return;
    busy_ = busy;
    if (busy)
        spinner_->start();
    else
        spinner_->stop();
    update();
}

QSize ToolbarSymbolButton::sizeHint() const
{
    // 22 plus 2 on each side gives 26; paintEvent places the symbol at (2, 2) and the focus ring
    // runs through the margin.
    return {symbolSide + 4, symbolSide + 4};
}

void ToolbarSymbolButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRectF box(2, 2, symbolSide, symbolSide);
    if (busy_) {
        // A small indeterminate progress indicator: twelve spokes, the newest brightest.
        p.setRenderHint(QPainter::Antialiasing, true);
        const QPointF c = box.center();
        for (int i = 0; i < 12; ++i) {
            QColor spoke = Theme::primaryText();
            // The spoke just behind spinnerStep_ is brightest. At step 3, spoke 2 gives 11 and
            // full opacity, spoke 3 gives 0 and 0.2, and spoke 4 gives 1 and about 0.27. Adding 12
            // keeps the left side of % from going negative.
            spoke.setAlphaF(static_cast<float>(0.2 + 0.8 * ((i + 12 - spinnerStep_) % 12) / 11.0));
            QPen pen(spoke, 1.8, Qt::SolidLine, Qt::RoundCap);
            p.setPen(pen);
            p.save();
            p.translate(c);
            p.rotate(30.0 * i);
            p.drawLine(QPointF(0, -4), QPointF(0, -7.5));
            p.restore();
        }
        paintFocusRing(p);
        return;
    }
    QColor c = color_;
    if (isDown())
        c = c.darker(130);
    paintSymbol(p, box, symbol_, c);
    paintFocusRing(p);
}

void ToolbarSymbolButton::paintFocusRing(QPainter& p) const
{
    if (!hasFocus())
        return;
    // In the text colour: an accent ring would melt into Start's accent disc.
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(Theme::primaryText(), 1.5));
    p.setBrush(Qt::NoBrush);
    // Inset by half the 1.5 pen width, so the stroke stays inside the widget and isn't clipped.
    p.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
}

MainToolbar::MainToolbar(MeterEngine& engine, QWidget* parent)
    : QWidget(parent)
    , engine_(engine)
    , startStop_(new ToolbarSymbolButton(this))
    , pause_(new ToolbarSymbolButton(this))
    , paused_(new QLabel(QStringLiteral("PAUSED"), this))
    , device_(new QLabel(this))
    , channels_(new BorderlessMenuButton(this))
    , channelsMenu_(new QMenu(channels_))
    , profiles_(new BorderlessMenuButton(this))
    , profilesMenu_(new QMenu(profiles_))
    , layout_(makeMainWindowLayoutMenu(engine, this))
    , resetPeakHold_(new FirstFitContainer(this))
{
    // A child widget paints its palette's Window colour only with auto-fill on; without it the
    // parent would show through.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::background());
    setPalette(pal);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(14);

    connect(startStop_, &QAbstractButton::clicked, this, &MainToolbar::startOrStop);
    connect(pause_, &QAbstractButton::clicked, this, &MainToolbar::pauseOrResume);

    paused_->setFont(uiFont(11, QFont::DemiBold));
    setLabelColor(paused_, Theme::systemOrange());

    device_->setFont(uiFont(12));
    // Without this, QLabel guesses the format, and a device name that looks like markup would be
    // rendered as rich text.
    device_->setTextFormat(Qt::PlainText);
    device_->setWordWrap(false);
    setLabelColor(device_, Theme::axisText());

    for (BorderlessMenuButton* b : {channels_, profiles_})
        b->setFont(uiFont(12));
    channels_->setSymbol(Symbol::squareStack3dUp);
    channels_->setToolTip(QStringLiteral("Extra channels \u2014 open one in its own window"));
    channels_->setMenu(channelsMenu_);
    connect(channelsMenu_, &QMenu::aboutToShow, this, &MainToolbar::fillChannelsMenu);

    profiles_->setSymbol(Symbol::personCropCircle);
    profiles_->setToolTip(QStringLiteral("Settings profile \u2014 click to switch"));
    profiles_->setMenu(profilesMenu_);
    ProfileStore& store = engine_.profiles();
    // The callback goes through openSettings(), which looks at openSettings_ at each click, so one
    // set after construction still takes effect.
    new ProfilesMenu(*profilesMenu_, engine_, store, ProfilesMenu::Kind::toolbar, [this] { openSettings(); });
    connect(&store, &ProfileStore::changed, this, &MainToolbar::showActiveProfile);
    // Must follow the setFont call above, because the name is shortened with the button's own font
    // metrics. The store's signal reports later changes, so the first text is set here.
    showActiveProfile();

    // Reset Peak Hold: the full button, or the compact menu when the row runs short.
    auto* full = new QToolButton;
    full->setText(QStringLiteral("Reset Peak Hold"));
    full->setAutoRaise(true);
    full->setFont(uiFont(12));
    full->setFocusPolicy(Qt::TabFocus);
    claimSpaceWhileFocused(*full);
    full->setToolButtonStyle(Qt::ToolButtonTextOnly);
    setLabelColor(full, Theme::axisText());
    connect(full, &QToolButton::clicked, this, [this] { engine_.measurement().resetPeakHold(); });
    auto* compact = new BorderlessMenuButton;
    compact->setFont(uiFont(12));
    compact->setSymbol(Symbol::ellipsisCircle);
    compact->setIconSize(QSize(symbolPixelSize(14), symbolPixelSize(14)));
    compact->setShowsIndicator(false);
    auto* compactMenu = new QMenu(compact);
    compactMenu->addAction(QStringLiteral("&Reset Peak Hold"), this, [this] { engine_.measurement().resetPeakHold(); });
    compact->setMenu(compactMenu);
    resetPeakHold_->addAlternative(full);
    resetPeakHold_->addAlternative(new FixedWidthFrame(compact, 22));

    row->addWidget(startStop_);
    row->addWidget(pause_);
    row->addWidget(paused_);
    row->addWidget(device_);
    row->addWidget(channels_);
    row->addWidget(profiles_);
    row->addWidget(layout_);
    row->addStretch(1);
    row->addWidget(resetPeakHold_);

    connect(&engine_.status(), &EngineStatus::changed, this, &MainToolbar::refresh);
    connect(&engine_.measurement(), &Measurement::changed, this, &MainToolbar::refresh);
    connect(&engine_.gains(), &InputGainTracker::changed, this, &MainToolbar::refresh);
    connect(&engine_.settings(), &EngineSettings::changed, this, &MainToolbar::refresh);
    refresh();
}

void MainToolbar::refresh()
{
    const Measurement& m = engine_.measurement();
    const bool running = m.isRunning();
    const bool starting = m.isStarting();
    const bool isPaused = m.isPaused();

    // The spinner replaces the symbol only in painting; the look set next is kept and appears as
    // soon as the start ends.
    startStop_->setBusy(starting);
    startStop_->setLook(
        running ? Symbol::stopCircleFill : Symbol::playCircleFill, running ? Theme::systemRed() : Theme::accent());
    startStop_->setToolTip(QString());

    pause_->setVisible(running);
    pause_->setLook(
        isPaused ? Symbol::playCircle : Symbol::pauseCircle, isPaused ? Theme::accent() : Theme::primaryText());
    pause_->setToolTip(
        isPaused ? QStringLiteral("Resume metering (P)") : QStringLiteral("Pause metering without clearing (P)"));
    paused_->setVisible(running && isPaused);

    device_->setText(currentDeviceName(engine_));

    int extras = 0;
    // Adds 1 for each channel other than the main one: main plus two others gives 2 and the text
    // "+2 channels". At 0 the button is hidden, so its text doesn't matter.
    for (const ChannelInfo& info : engine_.channels().activeChannelInfos())
        extras += info.id != UUID::main;
    channels_->setVisible(extras > 0);
    channels_->setText(extraChannelsLabel(extras));

    const ChannelRegistry& channels = engine_.channels();
    // Follows the channel that the registry resolves from the rtaChannelID setting, which need not
    // be the main channel.
    const bool peakHold
        = engine_.displays().display(channels.shownChannelID(engine_.settings().rtaChannelID())).showsPeakHold;
    resetPeakHold_->setVisible(peakHold);
}

void MainToolbar::startOrStop()
{
    Measurement& m = engine_.measurement();
    // A start still under way counts as running, so a second click calls stop() instead of
    // starting again.
    if (m.isRunning() || m.isStarting())
        m.stop();
    else
        m.start();
}

void MainToolbar::pauseOrResume()
{
    Measurement& m = engine_.measurement();
    // The button is hidden while nothing runs; this test covers calls that arrive another way or
    // after the measurement has stopped.
    if (!m.isRunning())
        return;
    if (m.isPaused())
        m.resume();
    else
        m.pause();
}

void MainToolbar::fillChannelsMenu()
{
    // Rebuilt whole at each opening, so renamed, added or removed channels need no signal of their
    // own here.
    channelsMenu_->clear();
    channelsMenu_->addSection(QStringLiteral("Open in Window"));
    for (const ChannelInfo& info : engine_.channels().activeChannelInfos()) {
        // Copied out because the action outlives the loop's reference to info.
        const QUuid id = info.id;
        channelsMenu_->addAction(plainMenuText(QString::fromStdString(info.name)), this, [this, id] {
            if (openWindow_)
                openWindow_(QStringLiteral("channel"), id);
        });
    }
    channelsMenu_->addSeparator();
    channelsMenu_->addAction(QStringLiteral("&Channel Settings\u2026"), this, [this] { openSettings(); });
}

void MainToolbar::showActiveProfile()
{
    const std::optional<QString>& name = engine_.profiles().activeProfileName();
    // A name of any length keeps the toolbar (and the window) its width: shortened in the
    // middle (the Profiles menu lists it whole).
    constexpr int widestName = 240;
    // The name is shortened before profileMenuText runs, so the 240-pixel limit is measured on the
    // name itself.
    profiles_->setText(name ? profileMenuText(profiles_->fontMetrics().elidedText(*name, Qt::ElideMiddle, widestName))
                            : QStringLiteral("No Profile"));
}

} // namespace tonvista
