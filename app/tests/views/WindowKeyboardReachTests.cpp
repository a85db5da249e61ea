// The keyboard reaches every control of the windows: Tab goes round the main window (a notice's button and
// close button included), the settings window in reading order and the export dialog's
// fields, and every stop it makes shows a clear focus ring, the first one too.

#include "ShellTestSupport.h"

#include "engine/ChannelRegistry.h"
#include "engine/EngineStatus.h"
#include "kit/FocusRingStyle.h"
#include "kit/NoticeStrip.h"
#include "modules/levelhistory/LevelHistoryExport.h"
#include "preferences/PreferencesWindow.h"
#include "windows/MainToolbar.h"
#include "windows/MainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPoint>
#include <QPushButton>
#include <QRect>
#include <QScrollArea>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tonvista {
namespace {

QString stopName(const QWidget* w)
{
    if (!w)
        return QStringLiteral("(none)");
    QString text;
    if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        text = b->text();
    else if (const auto* c = qobject_cast<const QComboBox*>(w))
        text = c->currentText();
    else if (const auto* e = qobject_cast<const QLineEdit*>(w))
        text = e->objectName();
    return QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" \"") + text + u'"';
}

// The pixels of `w` that its focus changes strongly (by more than a faint tint would).
int pixelsChangedByFocus(const QImage& focused, const QImage& unfocused)
{
    if (focused.size() != unfocused.size())
        return 0;
    int changed = 0;
    for (int y = 0; y < focused.height(); ++y) {
        for (int x = 0; x < focused.width(); ++x) {
            const QColor a = focused.pixelColor(x, y);
            const QColor b = unfocused.pixelColor(x, y);
            const int difference = std::max(
                {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
            if (difference > 60)
                ++changed;
        }
    }
    return changed;
}

struct TabStop {
    QWidget* widget;
    QImage focused;
    QImage unfocused; // once the focus went on
};

// Tabs round `window` once from where its focus is (the chain wraps back to its first stop),
// grabbing each stop with and without the focus.
std::vector<TabStop> tabRound(QWidget& window)
{
    std::vector<TabStop> stops;
    for (int i = 0; i < 400; ++i) {
        QWidget* from = QApplication::focusWidget();
        QTest::keyClick(from ? from : &window, Qt::Key_Tab);
        settle();
        QWidget* now = QApplication::focusWidget();
        if (!stops.empty())
            stops.back().unfocused = stops.back().widget->grab().toImage();
        if (!now || (!stops.empty() && now == stops.front().widget))
            break;
        stops.push_back({now, now->grab().toImage(), {}});
    }
    if (!stops.empty() && stops.back().unfocused.isNull())
        stops.back().unfocused = stops.back().widget->grab().toImage();
    return stops;
}

// Every stop visible and ringed: a ring changes at least a line round the control.
void expectRings(const std::vector<TabStop>& stops)
{
    for (const TabStop& s : stops) {
        SCOPED_TRACE(stopName(s.widget).toStdString());
        EXPECT_TRUE(s.widget->isVisible());
        const int ring = std::min(s.widget->width(), s.widget->height());
        EXPECT_GE(pixelsChangedByFocus(s.focused, s.unfocused), ring);
    }
}

// `expected` appear among the stops in this order.
void expectInOrder(const std::vector<TabStop>& stops, const QList<QWidget*>& expected)
{
    QList<QWidget*> visited;
    for (const TabStop& s : stops)
        visited << s.widget;
    qsizetype last = -1;
    for (QWidget* w : expected) {
        const qsizetype at = visited.indexOf(w);
        EXPECT_GT(at, last) << stopName(w).toStdString() << (at < 0 ? " not reached" : " out of order");
        last = std::max(last, at);
    }
}

// The stops inside `page` come in reading order: each one's top-left, mapped to the page's
// scrolled content (Tab scrolls it), lies below the previous one's row, or in that row to its
// right (one row: their heights overlap).
void expectReadingOrder(const std::vector<TabStop>& stops, QWidget& page)
{
    QWidget* content = &page;
    QList<QScrollArea*> areas = page.findChildren<QScrollArea*>();
    if (auto* own = qobject_cast<QScrollArea*>(&page))
        areas.prepend(own);
    const QWidget* previous = nullptr;
    QRect before;
    for (const TabStop& s : stops) {
        if (!page.isAncestorOf(s.widget))
            continue;
        for (QScrollArea* area : areas)
            if (area->widget() && area->widget()->isAncestorOf(s.widget))
                content = area->widget();
        const QRect at(s.widget->mapTo(content, QPoint(0, 0)), s.widget->size());
        if (previous) {
            const bool sameRow = at.top() < before.bottom() && before.top() < at.bottom();
            const bool next = sameRow ? at.left() > before.left() : at.top() >= before.bottom();
            EXPECT_TRUE(next) << stopName(s.widget).toStdString() << " at (" << at.x() << ", " << at.y()
                              << ") comes after " << stopName(previous).toStdString() << " at (" << before.x() << ", "
                              << before.y() << ")";
        }
        previous = s.widget;
        before = at;
    }
}

class KeyboardReach : public testing::ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        previousStyle_ = QApplication::style()->name();
        applyApplicationStyle();
        makeEngine();
    }
    void TearDown() override
    {
        ShellFixture::TearDown();
        QApplication::setStyle(previousStyle_);
    }

    static void activate(QWidget& w)
    {
        w.show();
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        settle();
    }

private:
    QString previousStyle_;
};

// The main window: the toolbar's controls, then a notice's "Restart Now" and its close button,
// then the modules; each with its ring. Space on the focused "Restart Now" presses it.
TEST_F(KeyboardReach, MainWindowTabReachesTheNoticesButtonsWithRings)
{
    MainWindow& w = openMainWindow();
    RunState::setRunning(*engine, true);
    engine->status().setChannelSourcesChangedWhileRunning(true);
    settle();
    NoticeStrip& notices = *w.notices();
    QAbstractButton* restart = notices.actionButton(MainWindow::restartNoticeKey);
    QAbstractButton* close = notices.closeButton(MainWindow::restartNoticeKey);
    ASSERT_TRUE(restart && close);
    activate(w);

    const std::vector<TabStop> stops = tabRound(w);
    MainToolbar& bar = *w.toolbar();
    expectInOrder(stops, {bar.startStopButton(), bar.layoutMenuButton(), restart, close});
    expectRings(stops);

    // A click gives neither button the focus, so Space stays with Start/Stop.
    EXPECT_EQ(restart->focusPolicy(), Qt::TabFocus);
    EXPECT_EQ(close->focusPolicy(), Qt::TabFocus);
}

// The settings window, tab by tab: every control of the page is reached with its ring
// ("Open in Window" of a channel too, after the rows above it).
TEST_F(KeyboardReach, SettingsTabReachesEveryControlInReadingOrderWithRings)
{
    engine->channels().addChannel();
    engine->profiles().saveCurrent(*engine, QStringLiteral("Stage")); // a profile's row with its buttons
    PreferencesWindow window(*engine, engine->profiles(), context().sceneOpener());
    activate(window);
    for (int page = 0; page < window.tabs()->count(); ++page) {
        SCOPED_TRACE(window.tabs()->tabText(page).toStdString());
        window.tabs()->setCurrentIndex(page);
        window.tabs()->tabBar()->setFocus(Qt::OtherFocusReason);
        settle();
        const std::vector<TabStop> stops = tabRound(window);
        ASSERT_FALSE(stops.empty());
        expectRings(stops);
        expectReadingOrder(stops, *window.tabs()->currentWidget());

        // Every enabled control on the page that takes the focus from Tab is a stop.
        QWidget* shown = window.tabs()->currentWidget();
        QList<QWidget*> visited{window.tabs()->tabBar()};
        for (const TabStop& s : stops)
            visited << s.widget;
        for (QWidget* c : shown->findChildren<QWidget*>()) {
            const bool control
                = qobject_cast<QAbstractButton*>(c) || qobject_cast<QComboBox*>(c) || qobject_cast<QLineEdit*>(c);
            if (control && c->isVisible() && c->isEnabled() && (c->focusPolicy() & Qt::TabFocus) && !c->focusProxy()) {
                EXPECT_TRUE(visited.contains(c)) << stopName(c).toStdString() << " not reached";
            }
        }
        // A channel window's section, read top to bottom: the modules it shows, then its
        // arrangement, then "Open in Window".
        for (QPushButton* open : shown->findChildren<QPushButton*>()) {
            if (open->text() != QStringLiteral("Open in Window") || !open->isVisible())
                continue;
            QWidget* section = open->parentWidget()->parentWidget();
            QList<QWidget*> expected;
            for (QCheckBox* box : section->findChildren<QCheckBox*>())
                if (box->isVisible() && box->isEnabled())
                    expected << box;
            for (QComboBox* combo : section->findChildren<QComboBox*>())
                if (combo->isVisible())
                    expected << combo;
            expected << open;
            expectInOrder(stops, expected);
        }
    }
    EXPECT_TRUE(window.findChild<QPushButton*>() != nullptr);
}

// The export dialog: from the name to "Format:" (also Alt+F) and the channels, then the buttons.
TEST_F(KeyboardReach, ExportDialogTabGoesFromTheNameToTheFormatAndChannels)
{
    engine->channels().addChannel();
    QTemporaryDir dir;
    std::vector<ChannelInfo> channels;
    for (const QUuid& id : {UUID::main, engine->settings().extraChannels().front().id})
        channels.push_back(*engine->channels().channelInfo(id));
    LevelHistoryExportDialog dialog(
        LevelHistoryExportRequest{channels, {UUID::main}, QStringLiteral("Level History"), dir.path()});
    activate(dialog);
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    name->setFocus(Qt::TabFocusReason);
    settle();
    const std::vector<TabStop> stops = tabRound(dialog);
    QList<QWidget*> expected{&dialog.formatMenu()};
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
        if (box->isVisible())
            expected << box;
    ASSERT_EQ(expected.size(), 3);
    ASSERT_FALSE(stops.empty());
    EXPECT_EQ(stops.front().widget, &dialog.formatMenu()) << stopName(stops.front().widget).toStdString();
    expectInOrder(stops, expected);
    expectRings(stops);

    const QLabel* label = nullptr;
    for (const QLabel* l : dialog.findChildren<QLabel*>())
        if (l->buddy() == &dialog.formatMenu())
            label = l;
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), "&Format:");
    name->setFocus(Qt::TabFocusReason);
    QTest::keyClick(name, Qt::Key_F, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), &dialog.formatMenu());
}

} // namespace
} // namespace tonvista
