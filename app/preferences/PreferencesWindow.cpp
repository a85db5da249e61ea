/*
 * Fills one fixed-size tab widget with six settings pages and steers the Tab key through their
 * controls. The constructor makes the pages on the engine or parts of it and lets the window take
 * its size from the tab widget. On Tab or Backtab, focusNextPrevChild() gets the shown page's
 * controls from readingOrderStops(), finds the focused one and steps to its neighbour, passing the
 * tab bar at either end. Without a usable starting point it leaves the move to Qt's own focus
 * chain.
 */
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

#include <QApplication>
#include <QPoint>
#include <QRect>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace tonvista {
namespace {

// The controls of `page` that Tab stops at, in the order a reader meets them: sorted by their
// tops, a control whose top lies above the middle of a row's first control joins that row, and
// each row goes left to right.
QList<QWidget*> readingOrderStops(QWidget& page)
{
    struct Stop {
        QWidget* widget;
        QRect place;
    };
    std::vector<Stop> stops;
    // The focus chain is a ring through the whole window, so the walk ends on coming back to
    // `page`, and isAncestorOf() drops the tab bar and the other pages' controls.
    for (QWidget* w = page.nextInFocusChain(); w && w != &page; w = w->nextInFocusChain()) {
        // The whole TabFocus mask is compared because it shares a bit with the other focus
        // policies. A widget with a focus proxy hands its focus on, so it is not a stop of its
        // own.
        if (page.isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy()
            && w->isVisible() && w->isEnabled())
            stops.push_back({w, QRect(w->mapTo(&page, QPoint(0, 0)), w->size())});
    }
    std::stable_sort(
        stops.begin(), stops.end(), [](const Stop& a, const Stop& b) { return a.place.top() < b.place.top(); });
    QList<QWidget*> ordered;
    for (auto rowStart = stops.begin(); rowStart != stops.end();) {
        // With a first control at top 100 and 20 high, the middle is 109: a control with its top
        // at 109 still joins the row, one at 110 starts the next. This lets controls of unequal
        // height share a row. The search for the row's end relies on the sort by top above.
        const int middle = rowStart->place.center().y();
        auto rowEnd = std::find_if(rowStart, stops.end(), [&](const Stop& s) { return s.place.top() > middle; });
        std::stable_sort(
            rowStart, rowEnd, [](const Stop& a, const Stop& b) { return a.place.left() < b.place.left(); });
        for (auto s = rowStart; s != rowEnd; ++s)
            ordered << s->widget;
        rowStart = rowEnd;
    }
    return ordered;
}

} // namespace

// The views get tabs_ as their parent, so tabs_ must stay declared before them in the class.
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
    // The Audio page has no member pointer and is reachable only through tabs_. `openWindow` is
    // moved from here and must not be used further down.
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
    // Comes last because the hint is worked out from the layout: without margins and with the tab
    // widget fixed, it is 520 × 480.
    setFixedSize(sizeHint());
}

bool PreferencesWindow::focusNextPrevChild(bool next)
{
    QWidget* page = tabs_->currentWidget();
    QWidget* focus = QApplication::focusWidget();
    if (!page || !focus)
        return QWidget::focusNextPrevChild(next);
    // Collected anew on each key press, so controls hidden, disabled or moved since the last one
    // are treated as they are now.
    const QList<QWidget*> stops = readingOrderStops(*page);
    if (stops.isEmpty())
        return QWidget::focusNextPrevChild(next);
    QWidget* bar = tabs_->tabBar();
    const bool barTakesTab = (bar->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && bar->isVisible();
    QWidget* target = nullptr;
    qsizetype at = -1;
    // The focus may sit on a child inside a stop, so an ancestor counts as a match too. If several
    // stops match, the last in reading order wins.
    for (qsizetype i = 0; i < stops.size(); ++i)
        if (stops[i] == focus || stops[i]->isAncestorOf(focus))
            at = i;
    // With three stops and the focus on the last, Tab gives `to` = 3, outside the list, and goes
    // to the tab bar, or round to stop 0 if the bar takes no Tab. Backtab from stop 0 gives -1 and
    // likewise goes to the bar or to stop 2.
    if (at >= 0) {
        const qsizetype to = at + (next ? 1 : -1);
        if (to >= 0 && to < stops.size())
            target = stops[to];
        else
            target = barTakesTab ? bar : stops[next ? 0 : stops.size() - 1];
    } else if (focus == bar) {
        // From the bar the ring closes: Tab enters the page at its first control, Backtab at its
        // last.
        target = next ? stops.front() : stops.back();
    } else {
        return QWidget::focusNextPrevChild(next);
    }
    // The reason tells the control which way the focus came; a line edit, for one, selects its
    // text on Tab.
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Setting the focus does not by itself scroll here, so each scroll area between the target and
    // the window, innermost first, is moved to show it. The ancestor test skips an area whose
    // scrolled content does not hold the target.
    for (QWidget* p = target->parentWidget(); p && p != this; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p); area && area->widget() && area->widget()->isAncestorOf(target))
            area->ensureWidgetVisible(target);
    return true;
}

} // namespace tonvista
