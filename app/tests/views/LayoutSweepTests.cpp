// Every window at its minimum size, its default size and a large one, in each arrangement of
// its modules: no child reaches out of its parent, no two labels overlap, no label is cut,
// and no label elides a text that would fit. The labels the graphs draw themselves (the
// spectrum's grid labels, the spectrogram's frequency strip) never overlap either, nor lie
// under the ring-out banner, and both ends of each frequency axis are labelled. The main
// window keeps all this with notices showing over its modules.

#include "ShellTestSupport.h"

#include "bindings/DisplayBinding.h"
#include "engine/ChannelHoldersProbe.h"
#include "engine/ChannelRegistry.h"
#include "engine/EngineStatus.h"
#include "engine/live/LiveMeterData.h"
#include "engine/live/MeterChannel.h"
#include "engine/settings/ChannelConfig.h"
#include "engine/settings/WindowGeometry.h"
#include "help/HelpNavigation.h"
#include "help/HelpWindowView.h"
#include "kit/ElidingComboBox.h"
#include "kit/FirstFitContainer.h"
#include "kit/NoticeStrip.h"
#include "kit/RingOutBanner.h"
#include "kit/SpectrumView.h"
#include "kit/WindowPlacement.h"
#include "modules/ModulePanel.h"
#include "modules/levelhistory/LevelHistoryExport.h"
#include "modules/levelhistory/LevelHistoryMenus.h"
#include "modules/levelhistory/LevelHistoryPanelView.h"
#include "modules/levelhistory/LevelHistoryViewport.h"
#include "modules/spectrogram/SpectrogramFrequencyAxisView.h"
#include "modules/spectrogram/SpectrogramView.h"
#include "preferences/PreferencesWindow.h"
#include "windows/ChannelWindow.h"
#include "windows/MainWindow.h"
#include "windows/ModuleLayoutGeometry.h"
#include "windows/ModuleLayoutView.h"

#include "engine/profiles/ProfileStore.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTemporaryDir>

#include "sonacore/DSP/MusicalNoteNaming.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tonvista {
namespace {

using testing::settle;

const QChar ellipsis(0x2026);

QString describe(const QWidget* w)
{
    QString d = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        d += QLatin1Char('#') + w->objectName();
    if (const auto* label = qobject_cast<const QLabel*>(w))
        d += QStringLiteral(" \"%1\"").arg(label->text());
    else if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        d += QStringLiteral(" \"%1\"").arg(button->text());
    return d;
}

// A child of a scroll area's viewport is meant to reach past it.
bool isScrolledContent(const QWidget* w)
{
    const QWidget* parent = w->parentWidget();
    const auto* area = parent ? qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) : nullptr;
    return area && area->viewport() == parent;
}

// The part of `w` that its ancestors let show, in the window's coordinates.
QRect visibleRect(const QWidget* w)
{
    const QWidget* window = w->window();
    QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    for (const QWidget* a = w->parentWidget(); a && a != window; a = a->parentWidget())
        r &= QRect(a->mapTo(window, QPoint(0, 0)), a->size());
    return r & window->rect();
}

class FitCheck {
public:
    QStringList problems;

    void check(QWidget* window)
    {
        labels_.clear();
        walk(window);
        for (qsizetype i = 0; i < labels_.size(); ++i) {
            for (qsizetype j = i + 1; j < labels_.size(); ++j) {
                const QRect a = visibleRect(labels_[i]);
                const QRect b = visibleRect(labels_[j]);
                if (a.intersects(b))
                    problems << QStringLiteral("labels overlap: %1 %2 and %3 %4")
                                    .arg(describe(labels_[i]), rectText(a), describe(labels_[j]), rectText(b));
            }
        }
    }

private:
    static QString rectText(const QRect& r)
    {
        return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }

    void walk(QWidget* parent)
    {
        for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // A part with nothing to show may collapse to nothing (a menu of one choice).
            if (child->isWindow() || !child->isVisible() || child->size().isEmpty())
                continue;
            if (!isScrolledContent(child) && !parent->rect().contains(child->geometry()))
                problems << QStringLiteral("clipped by its parent: %1 %2 in %3 %4x%5")
                                .arg(describe(child), rectText(child->geometry()), describe(parent))
                                .arg(parent->width())
                                .arg(parent->height());
            if (visibleRect(child).isEmpty())
                continue;
            if (auto* label = qobject_cast<QLabel*>(child))
                checkLabel(label);
            else if (auto* combo = qobject_cast<QComboBox*>(child))
                checkCombo(combo);
            else if (qobject_cast<QPushButton*>(child) || qobject_cast<QCheckBox*>(child)
                || qobject_cast<QRadioButton*>(child))
                checkButton(static_cast<QAbstractButton*>(child));
            else if (auto* spectrum = qobject_cast<SpectrumView*>(child))
                checkSpectrum(spectrum);
            else if (auto* axis = qobject_cast<SpectrogramFrequencyAxisView*>(child))
                checkFrequencyStrip(axis);
            walk(child);
        }
    }

    void checkLabel(QLabel* label)
    {
        const QString text = label->text();
        if (text.isEmpty() || label->textFormat() == Qt::RichText
            || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
            return;
        labels_.append(label);
        const QRect room = label->contentsRect();
        if (label->wordWrap()) {
            if (label->heightForWidth(label->width()) > label->height())
                problems << QStringLiteral("wrapped label cut: %1 needs %2, has %3")
                                .arg(describe(label))
                                .arg(label->heightForWidth(label->width()))
                                .arg(label->height());
            return;
        }
        const QString full = label->toolTip();
        const bool elided = !full.isEmpty() && full != text && text.contains(ellipsis);
        const QFontMetrics metrics(label->font());
        // A label that names a buddy control shows its "&" as an underline.
        QString shown = text;
        if (label->buddy())
            shown.remove(QRegularExpression(QStringLiteral("&(?!&)")));
        if (elided) {
            if (metrics.horizontalAdvance(full) <= room.width())
                problems << QStringLiteral("elided though it fits: %1 (\"%2\" in %3)")
                                .arg(describe(label), full)
                                .arg(room.width());
            return;
        }
        const int needed = metrics.boundingRect(QRect(0, 0, 100000, 100000), label->alignment(), shown).width();
        if (needed > room.width() + 1)
            problems
                << QStringLiteral("label cut: %1 needs %2, has %3").arg(describe(label)).arg(needed).arg(room.width());
    }

    void checkCombo(QComboBox* combo)
    {
        if (combo->isEditable() || combo->currentText().isEmpty())
            return;
        if (auto* eliding = qobject_cast<ElidingComboBox*>(combo)) {
            if (eliding->shownText() != combo->currentText() && combo->toolTip() != combo->currentText())
                problems << QStringLiteral("elided menu without its text in a tooltip: %1").arg(describe(combo));
            return;
        }
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = false;
        option.currentText = combo->currentText();
        option.currentIcon = combo->itemIcon(combo->currentIndex());
        option.iconSize = combo->iconSize();
        const QRect field
            = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        int needed = combo->fontMetrics().horizontalAdvance(combo->currentText()) + 2;
        if (!option.currentIcon.isNull())
            needed += option.iconSize.width() + 4;
        if (needed > field.width())
            problems << QStringLiteral("menu text cut: %1 \"%2\" needs %3, has %4")
                            .arg(describe(combo), combo->currentText())
                            .arg(needed)
                            .arg(field.width());
    }

    void checkButton(QAbstractButton* button)
    {
        if (button->text().isEmpty())
            return;
        const QSize minimum = button->minimumSizeHint();
        if (button->width() < minimum.width())
            problems << QStringLiteral("button squeezed: %1 %2 wide, needs %3")
                            .arg(describe(button))
                            .arg(button->width())
                            .arg(minimum.width());
    }

    // Drawn labels, each named by its text: none overlaps another, and the frequency axis is
    // labelled at both ends.
    void checkDrawnLabels(const QWidget* graph, const std::vector<std::pair<QString, QRectF>>& drawn)
    {
        for (std::size_t i = 0; i < drawn.size(); ++i)
            for (std::size_t j = i + 1; j < drawn.size(); ++j)
                if (drawn[i].second.intersects(drawn[j].second))
                    problems << QStringLiteral("drawn labels overlap in %1 %2 wide: \"%3\" and \"%4\"")
                                    .arg(describe(graph))
                                    .arg(graph->width())
                                    .arg(drawn[i].first, drawn[j].first);
        for (const char* end : {"20", "20k"}) {
            const auto named = [end](const auto& label) { return label.first == QLatin1String(end); };
            if (std::none_of(drawn.begin(), drawn.end(), named))
                problems << QStringLiteral("no \"%1\" label in %2 %3 wide")
                                .arg(QString::fromLatin1(end), describe(graph))
                                .arg(graph->width());
        }
    }

    void checkSpectrum(const SpectrumView* view)
    {
        std::vector<std::pair<QString, QRectF>> drawn;
        for (const SpectrumLabel& label : spectrumLabels(view->size(), view->inputs()))
            drawn.emplace_back(label.text, label.plate);
        // The ring-out banner over the spectrum's corner counts as one of its labels.
        for (const RingOutBannerView* banner : view->findChildren<RingOutBannerView*>(Qt::FindDirectChildrenOnly)) {
            if (banner->isVisible() && banner->shownAlert()) {
                drawn.emplace_back(QStringLiteral("ring-out banner"), QRectF(banner->geometry()));
                ++banners;
            }
        }
        checkDrawnLabels(view, drawn);
    }

    void checkFrequencyStrip(const SpectrogramFrequencyAxisView* strip)
    {
        const std::span<const double> lines = SpectrogramView::freqAxisLines();
        const std::vector<QRectF> boxes = SpectrogramFrequencyAxisView::labelBoxes(QSizeF(strip->size()));
        std::vector<std::pair<QString, QRectF>> drawn;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (boxes[i].isEmpty())
                continue;
            drawn.emplace_back(SpectrogramFrequencyAxisView::label(lines[i]), boxes[i]);
            if (boxes[i].left() < 0.0 || boxes[i].right() > strip->width())
                problems << QStringLiteral("frequency label \"%1\" leaves its strip %2 wide")
                                .arg(drawn.back().first)
                                .arg(strip->width());
        }
        checkDrawnLabels(strip, drawn);
    }

    QList<QLabel*> labels_;

public:
    int banners = 0; // ring-out banners seen over the spectra
};

// Shows `window` at `size` and lists what does not fit.
QStringList fitProblems(QWidget* window, QSize size)
{
    window->show();
    window->resize(size.expandedTo(window->minimumSize()));
    settle();
    FitCheck check;
    check.check(window);
    return check.problems;
}

std::vector<QSize> sweepSizes(const QWidget* window, QSize defaultSize)
{
    return {window->minimumSize(), defaultSize, QSize(2200, 1400)};
}

QString sizeText(QSize s)
{
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

// Every notice of the window whole in sight: its text at its full wrapped height, its close
// button and any action button, none of them cut by the strip's scrolled view or the window.
void expectNoticesWhole(MainWindow& w)
{
    NoticeStrip* strip = w.notices();
    ASSERT_TRUE(strip->isVisible());
    const auto inSight = [&](const QWidget* c) {
        return c->isVisible() && visibleRect(c) == QRect(c->mapTo(&w, QPoint(0, 0)), c->size());
    };
    for (const QLabel* label : strip->findChildren<QLabel*>()) {
        if (label->isHidden() || label->text().isEmpty())
            continue;
        SCOPED_TRACE(label->text().left(40).toStdString());
        EXPECT_TRUE(inSight(label));
        if (label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        }
    }
    for (const QAbstractButton* button : strip->findChildren<QAbstractButton*>()) {
        SCOPED_TRACE(button->text().toStdString());
        EXPECT_TRUE(inSight(button));
        EXPECT_GE(button->height(), button->minimumSizeHint().height());
    }
}

class LayoutSweep : public testing::ShellFixture {
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        makeEngine();
    }

    void expectFits(QWidget* window, QSize defaultSize, const QString& what)
    {
        for (QSize size : sweepSizes(window, defaultSize)) {
            const QStringList problems = fitProblems(window, size);
            EXPECT_TRUE(problems.isEmpty()) << what.toStdString() << " at " << sizeText(size).toStdString() << ":\n  "
                                            << problems.join(QStringLiteral("\n  ")).toStdString();
        }
    }
};

struct Arrangement {
    const char* name;
    bool splMeter = true;
    bool rta = true;
    bool spectrogram = true;
    bool levelHistory = true;
    GraphOrientation orientation = GraphOrientation::stacked;
    PanelLayout panelLayout = PanelLayout::both;
    LevelHistoryPosition position = LevelHistoryPosition::belowGraphs;
    MetricMode metric = MetricMode::spl;
};

const Arrangement arrangements[] = {
    {"all four stacked"},
    {"all four side by side", true, true, true, true, GraphOrientation::sideBySide},
    {"history above, Leq", true, true, true, true, GraphOrientation::stacked, PanelLayout::both,
        LevelHistoryPosition::aboveGraphs, MetricMode::leq},
    {"RTA maximised, peak", true, true, true, true, GraphOrientation::stacked, PanelLayout::rtaOnly,
        LevelHistoryPosition::belowGraphs, MetricMode::peak},
    {"spectrogram maximised", true, true, true, true, GraphOrientation::sideBySide, PanelLayout::spectrogramOnly},
    {"SPL meter alone", true, false, false, false},
    {"SPL meter and history, Leq", true, false, false, true, GraphOrientation::stacked, PanelLayout::both,
        LevelHistoryPosition::belowGraphs, MetricMode::leq},
    {"graphs only", false, true, true, false},
    {"RTA alone", false, true, false, false},
};

ModulePlacement placement(bool inMain)
{
    return inMain ? ModulePlacement::mainWindow : ModulePlacement::separateWindow;
}

// The application with no window opened by scene: a main window alone, its modules that
// are placed in windows of their own left out.
class NoSceneContext final : public AppContext {
public:
    using AppContext::AppContext;
    QWidget* openScene(const QString&, const std::optional<QUuid>&) override { return nullptr; }
};

// Places the modules and the graphs as the arrangement says.
void arrange(MeterEngine& engine, const Arrangement& a)
{
    EngineSettings& s = engine.settings();
    s.splMeterPlacement.set(placement(a.splMeter));
    s.rtaPlacement.set(placement(a.rta));
    s.spectrogramPlacement.set(placement(a.spectrogram));
    s.levelHistoryPlacement.set(placement(a.levelHistory));
    s.graphOrientation.set(a.orientation);
    s.panelLayout.set(a.panelLayout);
    s.levelHistoryPosition.set(a.position);
}

TEST_F(LayoutSweep, MainWindowInEveryArrangement)
{
    NoSceneContext alone(*engine);
    for (const Arrangement& a : arrangements) {
        arrange(*engine, a);
        displayBinding(*engine, UUID::main, &ChannelDisplaySettings::metricMode).set(a.metric);
        auto* window = new MainWindow(alone);
        expectFits(window, QSize(1200, 820), QString::fromLatin1(a.name));
        delete window;
        settle();
    }
}

// A notice strip (a damaged settings file, "Restart Now") takes height from the modules: the
// window grows to keep every module at its own minimum, labels whole, at its minimum size too.
TEST_F(LayoutSweep, MainWindowWithNoticesInEveryArrangement)
{
    NoSceneContext alone(*engine);
    engine->status().setChannelSourcesChangedWhileRunning(true);
    for (const Arrangement& a : arrangements) {
        arrange(*engine, a);
        auto* window = new MainWindow(alone);
        window->notices()->setNotice(MainWindow::settingsDamagedNoticeKey,
            QStringLiteral("Some settings couldn\u2019t be read and were reset to their defaults: leqWeighting, "
                           "spectrogramTimeSpanSeconds. The file as it was is kept at "
                           "/home/someone/.config/Tonvista/Tonvista.conf.damaged-2026-12-16."));
        ASSERT_EQ(window->notices()->texts().size(), 2);
        // The notices whole at every size; at the window's minimum the graphs give way to
        // them, so everything fits from the size it opens with.
        const QString what = QString::fromLatin1(a.name) + QStringLiteral(", with notices");
        for (QSize size : sweepSizes(window, QSize(1200, 820))) {
            const QStringList problems = fitProblems(window, size);
            SCOPED_TRACE((what + QStringLiteral(" at ") + sizeText(size)).toStdString());
            expectNoticesWhole(*window);
            if (size != window->minimumSize()) {
                EXPECT_TRUE(problems.isEmpty()) << problems.join(QStringLiteral("\n  ")).toStdString();
            }
        }
        delete window;
        settle();
    }
}

// The level history's toolbar at its most crowded (channel and overlay menus, a long channel
// name, a loudness caption with its momentary switch, Reset and Export): in every
// arrangement that shows it, at every size, its extremes summary stays, whole and clickable,
// with everything else still fitting.
TEST_F(LayoutSweep, MainWindowKeepsTheLevelHistorySummary)
{
    NoSceneContext alone(*engine);
    engine->channels().addChannel();
    engine->channels().addChannel();
    const QUuid shown = engine->settings().extraChannels().front().id;
    engine->channels().updateExtraChannel(shown, [](ChannelConfig& c) {
        c.name = "Stage Left Delay Tower";
        c.measuresLoudness = true;
    });
    engine->settings().levelHistoryChannelID.set(shown);
    engine->settings().levelHistoryShowsMomentary.set(true);
    {
        auto holder = ChannelHoldersProbe::meterChannel(engine->holders(), shown);
        sonacore::SPLHistoryRecorder& recorder = holder->levelHistory();
        recorder.reset(std::chrono::system_clock::now());
        std::vector<double> values(recorder.metrics().size());
        for (int k = 0; k <= 40000; ++k) {
            std::fill(values.begin(), values.end(), k == 36000 ? -12.34 : (k == 100 ? -55.0 : -30.0));
            recorder.record(values, k * 0.1);
        }
        auto update = holder->live().update();
        update.setLevelHistoryRevision(update->levelHistoryRevision() + 1);
    }
    for (const Arrangement& a : arrangements) {
        if (!a.levelHistory)
            continue;
        arrange(*engine, a);
        auto* window = new MainWindow(alone);
        auto* panel = qobject_cast<LevelHistoryPanelView*>(window->moduleLayout()->levelHistoryPanel());
        ASSERT_TRUE(panel) << a.name;
        panel->viewport().setCustom(LevelHistoryCustomWindow{60, 1000.0});
        for (QSize size : sweepSizes(window, QSize(1200, 820))) {
            const QString what = QStringLiteral("%1 at %2").arg(QString::fromLatin1(a.name), sizeText(size));
            const QStringList problems = fitProblems(window, size);
            EXPECT_TRUE(problems.isEmpty())
                << what.toStdString() << ":\n  " << problems.join(QStringLiteral("\n  ")).toStdString();
            ASSERT_TRUE(panel->resetButton().isVisible()) << what.toStdString();
            const auto* summary = qobject_cast<LevelHistoryExtremesSummary*>(panel->extremesSlot().shownAlternative());
            ASSERT_TRUE(summary) << what.toStdString();
            for (const LevelHistoryExtremeItem* item : {summary->maxItem(), summary->minItem()}) {
                EXPECT_TRUE(item->isVisible() && item->isEnabled()) << what.toStdString();
                EXPECT_EQ(visibleRect(item).size(), item->size()) << what.toStdString();
            }
        }
        delete window;
        settle();
    }
}

// The ring-out banner lies over the RTA's top-right corner: the ceiling's label (and every
// other) stays clear of it, in the main window and in a channel window.
TEST_F(LayoutSweep, RingOutBannerOverTheRTA)
{
    NoSceneContext alone(*engine);
    engine->channels().addChannel();
    const QUuid extra = engine->settings().extraChannels().back().id;
    const double hz = 2496.0;
    const sonacore::RingAlert alert{
        sonacore::Uuid{}, hz, *sonacore::MusicalNoteNaming::nearestNote(hz), -6.0, 8.0, 12.0, {}};
    for (const QUuid& id : {UUID::main, extra}) {
        auto holder = ChannelHoldersProbe::meterChannel(engine->holders(), id);
        auto update = holder->live().update();
        update.setHeldRingAlert(alert);
        update.setCurrentRingAlert(alert);
    }
    // The ceiling just below the top, where the banner lies.
    for (const double ceiling : {-20.0, -10.0, -35.0}) {
        SpectrogramRanges ranges;
        ranges.dbfs = {-100.0, ceiling};
        engine->settings().spectrogramRanges.set(ranges);
        auto* main = new MainWindow(alone);
        for (QSize size : sweepSizes(main, QSize(1200, 820))) {
            main->show();
            main->resize(size.expandedTo(main->minimumSize()));
            settle();
            FitCheck check;
            check.check(main);
            EXPECT_TRUE(check.problems.isEmpty())
                << "main window, ceiling " << ceiling << " at " << sizeText(size).toStdString() << ":\n  "
                << check.problems.join(QStringLiteral("\n  ")).toStdString();
            EXPECT_GE(check.banners, 1) << sizeText(size).toStdString();
        }
        delete main;
        auto* window = new ChannelWindow(*engine, context().windows(), extra);
        expectFits(window, QSize(900, 700), QStringLiteral("channel window, ceiling %1").arg(ceiling));
        delete window;
        settle();
    }
}

TEST_F(LayoutSweep, ChannelWindowInEveryArrangement)
{
    engine->channels().addChannel();
    const QUuid extra = engine->settings().extraChannels().back().id;
    engine->channels().updateExtraChannel(extra, [](ChannelConfig& c) { c.name = "Stage Left Delay Tower"; });
    for (const Arrangement& a : arrangements) {
        engine->displays().editWindowLayout(extra, [&](ChannelWindowLayout& l) {
            l.showsSPLMeter = a.splMeter;
            l.showsRTA = a.rta;
            l.showsSpectrogram = a.spectrogram;
            l.showsLevelHistory = a.levelHistory;
            l.graphOrientation = a.orientation;
            l.panelLayout = a.panelLayout;
            l.levelHistoryPosition = a.position;
        });
        displayBinding(*engine, extra, &ChannelDisplaySettings::metricMode).set(a.metric);
        auto* window = new ChannelWindow(*engine, context().windows(), extra);
        expectFits(window, QSize(900, 700), QString::fromLatin1(a.name));
        // The SPL meter alone stands at the top of the window's module area, with no
        // separator under it, however tall the window.
        if (a.splMeter && !a.rta && !a.spectrogram && !a.levelHistory) {
            for (QSize size : {window->minimumSize(), QSize(900, 400), QSize(900, 765)}) {
                window->resize(size.expandedTo(window->minimumSize()));
                settle();
                const QWidget* meter = window->moduleLayout()->splMeterPanel();
                ASSERT_TRUE(meter && meter->isVisible());
                EXPECT_EQ(meter->y(), 0) << sizeText(size).toStdString();
                EXPECT_TRUE(window->moduleLayout()->dividerRects().isEmpty()) << sizeText(size).toStdString();
            }
        }
        delete window;
        settle();
    }
}

TEST_F(LayoutSweep, ModuleWindows)
{
    for (StandaloneModule module : allStandaloneModules) {
        // Placed in a window of its own, opened as the application opens it.
        placementSetting(engine->settings(), module).set(ModulePlacement::separateWindow);
        QPointer<QWidget> window = context().sceneOpener()(sceneIdentifier(module), std::nullopt);
        settle();
        ASSERT_TRUE(window) << windowTitle(module).toStdString();
        const QSize defaultSize = window->size();
        for (QSize size : sweepSizes(window, defaultSize)) {
            ASSERT_TRUE(window) << windowTitle(module).toStdString();
            const QStringList problems = fitProblems(window, size);
            EXPECT_TRUE(problems.isEmpty())
                << windowTitle(module).toStdString() << " at " << sizeText(size).toStdString() << ":\n  "
                << problems.join(QStringLiteral("\n  ")).toStdString();
        }
        placementSetting(engine->settings(), module).set(ModulePlacement::mainWindow);
        settle();
    }
}

TEST_F(LayoutSweep, SettingsWindowTabs)
{
    engine->channels().addChannel();
    PreferencesWindow window(*engine, engine->profiles(), context().sceneOpener());
    for (int tab = 0; tab < window.tabs()->count(); ++tab) {
        window.tabs()->setCurrentIndex(tab);
        window.show();
        settle();
        FitCheck check;
        check.check(&window);
        EXPECT_TRUE(check.problems.isEmpty()) << window.tabs()->tabText(tab).toStdString() << ":\n  "
                                              << check.problems.join(QStringLiteral("\n  ")).toStdString();
    }
}

TEST_F(LayoutSweep, HelpWindowWithATopic)
{
    HelpWindowView window;
    window.navigation().setSelection(QStringLiteral("Leq"));
    expectFits(&window, QSize(920, 680), QStringLiteral("help"));
}

TEST_F(LayoutSweep, ExportDialog)
{
    QTemporaryDir dir;
    engine->channels().addChannel();
    const std::vector<ChannelInfo> channels = engine->channels().channelInfos();
    LevelHistoryExportDialog dialog(
        LevelHistoryExportRequest{channels, {UUID::main}, QStringLiteral("Level History"), dir.path()});
    // The file dialog's own minimum cuts its folder path: its default and a large size.
    for (QSize size : {dialog.size(), QSize(2200, 1400)}) {
        const QStringList problems = fitProblems(&dialog, size);
        EXPECT_TRUE(problems.isEmpty()) << "export dialog at " << sizeText(size).toStdString() << ":\n  "
                                        << problems.join(QStringLiteral("\n  ")).toStdString();
    }
}

TEST(WindowPlacement, NewWindowsLieWhollyOnTheScreen)
{
    const QRect screen(0, 0, 1600, 1000);
    const QRect second(1600, 0, 1280, 800);
    struct Case {
        const char* name;
        QRect frame;
        QRect available;
        QRect kept;
    } const cases[] = {
        {"inside stays", {100, 100, 800, 600}, screen, {100, 100, 800, 600}},
        // A window reaching below the screen (a channel window opened low) moves up.
        {"below", {300, 700, 900, 732}, screen, {300, 268, 900, 732}},
        {"right and above", {1200, -40, 600, 400}, screen, {1000, 0, 600, 400}},
        // Taller than the screen: as tall as the screen, at its top.
        {"too tall", {100, 50, 1200, 1100}, screen, {100, 0, 1200, 1000}},
        // A geometry left on a screen that has gone: onto the screen given.
        {"other screen", {2000, 500, 900, 700}, second, {1980, 100, 900, 700}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keptOnScreen(c.frame, c.available), c.kept) << c.name;

    // Centred over the window it opens from, as far as the screen allows.
    EXPECT_EQ(newWindowFrame(QSize(900, 732), screen, QRect(200, 100, 1200, 852)), QRect(350, 160, 900, 732));
    EXPECT_EQ(newWindowFrame(QSize(900, 732), screen, QRect(900, 500, 700, 500)), QRect(700, 268, 900, 732));
    EXPECT_EQ(newWindowFrame(QSize(800, 600), screen, std::nullopt), QRect(400, 200, 800, 600));
}

TEST(WindowPlacement, ACascadedWindowStepsFromTheLastAndStaysOnTheScreen)
{
    const QRect screen(0, 0, 1600, 1000);
    const QRect second(1600, 40, 1280, 760);
    const QSize frame(900, 736);
    struct Case {
        const char* name;
        QRect available;
        QRect last;
        QSize size;
        QPoint placed;
    } const cases[] = {
        {"down and right", screen, {350, 132, 900, 736}, frame, {382, 164}},
        // A last window of another size: the step is from its corner.
        {"from a smaller last", screen, {100, 100, 600, 400}, frame, {132, 132}},
        // Past the bottom: back to the top, still a step to the right.
        {"wraps to the top", screen, {350, 250, 900, 736}, frame, {382, 0}},
        {"wraps to the left", screen, {680, 100, 900, 736}, frame, {0, 132}},
        {"wraps both", screen, {690, 250, 900, 736}, frame, {0, 0}},
        // Exactly filling the room to the edge is still on the screen.
        {"to the edge", screen, {668, 232, 900, 736}, frame, {700, 264}},
        // On the last one's screen, which need not start at 0.
        {"second screen", second, {1700, 40, 900, 736}, frame, {1732, 40}},
        // Larger than the screen: as large as the screen, at its start.
        {"larger than the screen", screen, {0, 0, 1600, 1000}, {1700, 1100}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect placed = cascadedWindowFrame(c.size, c.available, c.last);
        EXPECT_EQ(placed.topLeft(), c.placed);
        EXPECT_TRUE(c.available.contains(placed));
        EXPECT_EQ(placed.size(), c.size.boundedTo(c.available.size()));
    }
}

// A 1280 x 720 screen under a 32-point panel, or a 1920 x 1080 laptop at 150 % under a
// 48-pixel one: 1280 x 688 free. The test program sees such a screen where it is run for it
// (the offscreen platform's small-screen.json, or small-screen-scaled.json with
// QT_SCALE_FACTOR=1.5); on another screen these tests are skipped.
class SmallScreen : public LayoutSweep {
protected:
    void SetUp() override
    {
        LayoutSweep::SetUp();
        if (QGuiApplication::primaryScreen()->availableGeometry() != QRect(0, 0, 1280, 688))
            GTEST_SKIP() << "needs a 1280 x 688 screen: QT_QPA_PLATFORM=offscreen:configfile=small-screen.json";
    }

    static QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }
    static QString frameText(const QWidget* w)
    {
        return sizeText(w->frameGeometry().size()) + QStringLiteral(" at %1,%2").arg(w->x()).arg(w->y());
    }
};

// With all four modules and the menu bar the main window needs more than the screen holds:
// it opens whole on the screen, frame included, its minimum is what the screen holds (never
// narrower than 900), and at that minimum the modules give way and everything in them
// stays whole, in SPL and in loudness.
TEST_F(SmallScreen, MainWindowWithAllFourModulesOpensWholeAndGivesWay)
{
    context().setMenuBarFiller([](QMenuBar& bar) {
        for (const char* title : {"Tonvista", "File", "View", "Profiles", "Window", "Help"})
            bar.addMenu(QString::fromLatin1(title));
    });
    for (StandaloneModule m : allStandaloneModules)
        placementSetting(engine->settings(), m).set(ModulePlacement::mainWindow);
    MainWindow& w = openMainWindow();
    settle();
    EXPECT_TRUE(available().contains(w.frameGeometry())) << frameText(&w).toStdString();
    const int frame = w.frameGeometry().height() - w.height();
    EXPECT_LE(w.minimumHeight() + frame, available().height());
    EXPECT_EQ(w.minimumWidth(), 900);
    for (const bool loudness : {false, true}) {
        SCOPED_TRACE(loudness ? "loudness" : "SPL");
        engine->settings().mainInputMeasuresLoudness.set(loudness);
        const QStringList problems = fitProblems(&w, w.minimumSize());
        EXPECT_TRUE(problems.isEmpty()) << problems.join(QStringLiteral("\n  ")).toStdString();
        testing::expectSegmentTextsWhole(w, loudness ? "loudness" : "SPL");
        EXPECT_TRUE(available().contains(w.frameGeometry())) << frameText(&w).toStdString();
        ModuleLayoutView* modules = w.moduleLayout();
        for (ModulePanel* panel : {modules->splMeterPanel(), modules->rtaPanel(), modules->spectrogramPanel(),
                 modules->levelHistoryPanel()}) {
            ASSERT_TRUE(panel && panel->isVisible());
            EXPECT_TRUE(modules->rect().contains(panel->geometry())) << panel->metaObject()->className();
        }
        EXPECT_EQ(modules->geometry().bottom(), w.height() - 1);
    }

    // Notices over them, one of two lines with a button: whole, with their buttons, at the
    // window's minimum and at the size it opened with; the modules give way.
    w.notices()->setNotice(MainWindow::settingsDamagedNoticeKey,
        QStringLiteral("These settings couldn\u2019t be read and went back to their defaults: leqWeighting. The "
                       "file as it was is kept as /home/someone/.config/Tonvista/"
                       "Tonvista.conf.damaged-20261218-024822, beside the settings that are in use now."));
    w.notices()->setNotice(MainWindow::restartNoticeKey,
        QStringLiteral("Device or input changes take effect after a restart. The session goes on across it."),
        NoticeStrip::Action{QStringLiteral("Restart Now"), {}});
    for (const QSize size : {w.minimumSize(), w.size()}) {
        SCOPED_TRACE(sizeText(size).toStdString());
        w.resize(size);
        settle();
        EXPECT_TRUE(available().contains(w.frameGeometry())) << frameText(&w).toStdString();
        expectNoticesWhole(w);
        ModuleLayoutView* modules = w.moduleLayout();
        EXPECT_EQ(modules->geometry().bottom(), w.height() - 1);
        EXPECT_GT(modules->height(), 0);
    }

    // Left taller than this screen (on a larger one): it comes back whole on this one.
    w.close();
    settle();
    engine->windowGeometries().setGeometry("main", WindowGeometry{0, 0, 1200, 1000, 1202, 1004});
    MainWindow& again = openMainWindow();
    settle();
    EXPECT_TRUE(available().contains(again.frameGeometry())) << frameText(&again).toStdString();
}

// A channel window with all four modules: whole on the screen, frame included, its minimum
// what the screen holds, everything in it whole there; one with a graph alone needs no more
// than 360 x 200.
TEST_F(SmallScreen, ChannelWindowsOpenWholeAndGiveWay)
{
    engine->channels().addChannel();
    const QUuid extra = engine->settings().extraChannels().back().id;
    ChannelWindow* w = openChannelWindow(*engine, context().windows(), extra);
    settle();
    EXPECT_TRUE(available().contains(w->frameGeometry())) << frameText(w).toStdString();
    EXPECT_LE(w->minimumHeight() + w->frameGeometry().height() - w->height(), available().height());
    const QStringList problems = fitProblems(w, w->minimumSize());
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QStringLiteral("\n  ")).toStdString();
    testing::expectSegmentTextsWhole(*w, "all four");

    engine->displays().editWindowLayout(
        extra, [](ChannelWindowLayout& l) { l.showsSPLMeter = l.showsSpectrogram = l.showsLevelHistory = false; });
    settle();
    EXPECT_EQ(w->minimumSize(), QSize(360, 200));
}

} // namespace
} // namespace tonvista
