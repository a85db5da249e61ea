#include "preferences/PreferencesWindow.h"

#include "engine/MeterEngine.h"
#include "kit/SymbolIcon.h"
#include "kit/Theme.h"
#include "kit/UiFont.h"
#include "preferences/audio/AudioSettingsView.h"
#include "preferences/display/DisplaySettingsView.h"
#include "preferences/form/SharedSettingsState.h"
#include "preferences/leq/LeqSettingsView.h"
#include "preferences/loudness/LoudnessSettingsView.h"
#include "preferences/profiles/ProfilesSettingsView.h"
#include "preferences/trafficlight/TrafficLightSettingsView.h"

#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tonvista {

PreferencesWindow::PreferencesWindow(
    MeterEngine& engine, ProfileStore& profiles, OpenWindowAction openWindow, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , tabs_(new QTabWidget(this))
    , displayView_(new DisplaySettingsView(engine, TextFieldStore::shared(), tabs_))
    , leqView_(new LeqSettingsView(engine, leqIntegrationPresets(), tabs_))
    , loudnessView_(new LoudnessSettingsView(engine.settings(), engine.channels(), tabs_))
    , trafficLightView_(new TrafficLightSettingsView(engine.settings(), tabs_))
    , profilesView_(new ProfilesSettingsView(engine, profiles, tabs_))
{
    setWindowTitle(QStringLiteral("Tonvista Settings"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Theme::background());
    setPalette(p);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_, 0, Qt::AlignCenter);
    tabs_->setFixedSize(preferencesWidth, preferencesHeight);
    tabs_->setDocumentMode(true);
    // Six tabs share the 520-point width: a compact label font and padding keep every tab
    // in view, without scroll buttons.
    tabs_->setIconSize(QSize(14, 14));
    tabs_->tabBar()->setFont(uiFont(12));
    tabs_->tabBar()->setUsesScrollButtons(false);
    tabs_->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 5px 5px; }"));
    // The tabs in their order.
    const QColor symbolColor = Theme::primaryText();
    tabs_->addTab(new AudioSettingsView(engine, std::move(openWindow), tabs_), waveformCircleIcon(symbolColor),
        QStringLiteral("Audio"));
    tabs_->addTab(displayView_, symbolIcon(Symbol::chartXyaxisLine, symbolColor), QStringLiteral("Display"));
    tabs_->addTab(leqView_, symbolIcon(Symbol::waveform, symbolColor), QStringLiteral("Leq"));
    tabs_->addTab(loudnessView_, symbolIcon(Symbol::speakerWave3, symbolColor), QStringLiteral("Loudness"));
    tabs_->addTab(
        trafficLightView_, symbolIcon(Symbol::circleLefthalfFilled, symbolColor), QStringLiteral("Traffic Light"));
    tabs_->addTab(
        profilesView_, symbolIcon(Symbol::personCropCircle, Theme::primaryText()), QStringLiteral("Profiles"));
    tabs_->setCurrentIndex(0);
    setFixedSize(sizeHint());
}

} // namespace tonvista
