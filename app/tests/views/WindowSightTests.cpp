// What is not seen paints nothing: a window hidden, minimised or covered whole by other
// windows repaints none of its live views however often its channel publishes, and when it
// is seen again each view paints once. Whether other windows cover a window whole is a
// question of geometry, checked here with a table (the X server's answers feed it).

#include "ShellTestSupport.h"

#include "engine/BandTable.h"
#include "engine/ChannelHoldersProbe.h"
#include "engine/ChannelRegistry.h"
#include "engine/live/MeterChannel.h"
#include "kit/SpectrumView.h"
#include "kit/WindowSight.h"
#include "modules/levelhistory/LevelHistoryGraphView.h"
#include "modules/spectrogram/SpectrogramView.h"
#include "modules/splmeter/SPLMeterPanelView.h"
#include "modules/splmeter/SPLReadoutView.h"
#include "sonacore/Metrics/SPLHistoryRecorder.h"

#include <gtest/gtest.h>

#include <memory>

#include <functional>
#include <map>
#include <vector>

namespace tonvista {
namespace {

using testing::settle;

TEST(WindowSightGeometry, CoveredWholeOnlyWhenTheViewableWindowsAboveLeaveNoPixel)
{
    const QRect window(100, 100, 400, 300);
    struct Case {
        const char* name;
        std::vector<StackedWindow> above;
        bool covered;
    };
    const std::vector<Case> cases{
        {"nothing above", {}, false},
        {"one window exactly over it", {{QRect(100, 100, 400, 300), true}}, true},
        {"one larger window", {{QRect(0, 0, 1000, 800), true}}, true},
        {"partly: one column left", {{QRect(100, 100, 399, 300), true}}, false},
        {"partly: beside it", {{QRect(500, 100, 400, 300), true}}, false},
        {"two halves together", {{QRect(100, 100, 200, 300), true}, {QRect(300, 100, 200, 300), true}}, true},
        {"three pieces with a hole",
            {{QRect(100, 100, 400, 100), true}, {QRect(100, 200, 399, 100), true}, {QRect(100, 300, 400, 100), true}},
            false},
        {"an unmapped window over it", {{QRect(0, 0, 1000, 800), false}}, false},
        {"halves, one of them unmapped", {{QRect(100, 100, 200, 300), true}, {QRect(300, 100, 200, 300), false}},
            false},
        {"an empty window", {{QRect(100, 100, 0, 0), true}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isCoveredWhole(window, c.above), c.covered) << c.name;
    EXPECT_FALSE(isCoveredWhole(QRect(), std::vector<StackedWindow>{{QRect(0, 0, 10, 10), true}}));
}

// Counts the paints of the widgets it watches.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(const std::vector<QWidget*>& widgets)
    {
        for (QWidget* w : widgets) {
            w->installEventFilter(this);
            counts_[w] = 0;
        }
    }
    void reset()
    {
        for (auto& [w, n] : counts_)
            n = 0;
    }
    int count(QWidget* w) const { return counts_.at(w); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++counts_[static_cast<QWidget*>(watched)];
        return false;
    }

private:
    std::map<QWidget*, int> counts_;
};

class WindowSightTest : public testing::ShellFixture {
protected:
    // A new reading for every live view of the main input: level, bands, a spectrogram row
    // and the level history.
    void publish()
    {
        ++step;
        const QUuid id = UUID::main;
        const auto table = sharedBandTable(engine->displays().display(id).octaveFraction);
        std::vector<double> bands(table->size(), -80.0 + step);
        bands.at(static_cast<std::size_t>(step) % bands.size()) = -20.0;
        const std::vector<std::vector<float>> rows(1, std::vector<float>(1024, -50.0f + static_cast<float>(step)));
        const auto holder = ChannelHoldersProbe::meterChannel(engine->holders(), id);
        sonacore::SPLHistoryRecorder& history = holder->levelHistory();
        if (!history.sessionStartDate())
            history.reset(std::chrono::system_clock::now());
        std::vector<double> values(history.metrics().size(), -60.0 + 5.0 * (step % 4));
        for (int k = 0; k < 10; ++k)
            history.record(values, step + k * 0.1);
        LiveMeterData::Update live = holder->live().update();
        live.setCurrentSPLValueDB(60.0 + step);
        live.setBandLevels(table, bands, bands);
        live.appendSpectrogramRows(rows);
        live.setLevelHistoryRevision(100 + step);
    }

    int step = 0;
};

TEST_F(WindowSightTest, AWindowNotSeenPaintsNothingAndCatchesUpInOnePaintPerView)
{
    MainWindow& w = openMainWindow();
    w.resize(1200, 820);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    settle();
    const std::vector<QWidget*> views{w.findChild<SPLReadoutView*>(), w.findChild<SpectrumView*>(),
        w.findChild<SpectrogramView*>(), w.findChild<LevelHistoryGraphView*>()};
    for (QWidget* v : views)
        ASSERT_NE(v, nullptr);
    PaintCounter paints(views);

    // Seen, every view repaints on a publish (the views under test do react).
    publish();
    settle();
    for (QWidget* v : views)
        EXPECT_GE(paints.count(v), 1) << v->metaObject()->className();

    struct Case {
        const char* name;
        std::function<void()> conceal;
        std::function<void()> reveal;
    };
    const std::vector<Case> cases{
        {"hidden", [&] { w.hide(); }, [&] { w.show(); }},
        {"minimised", [&] { w.showMinimized(); }, [&] { w.showNormal(); }},
        {"covered", [&] { setWindowSeen(w, false); }, [&] { setWindowSeen(w, true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.conceal();
        settle();
        EXPECT_FALSE(isSeen(*views.front()));
        paints.reset();
        for (int i = 0; i < 5; ++i) {
            publish();
            settle();
        }
        for (QWidget* v : views)
            EXPECT_EQ(paints.count(v), 0) << v->metaObject()->className();

        c.reveal();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        settle();
        EXPECT_TRUE(isSeen(*views.front()));
        for (QWidget* v : views)
            EXPECT_EQ(paints.count(v), 1) << v->metaObject()->className();
        // What it painted is the newest reading, with no publish since it was seen again.
        const auto* readout = static_cast<const SPLReadoutView*>(views.front());
        EXPECT_EQ(readout->inputs().valueDB,
            liveSPLReadoutInputs(*engine, UUID::main, *engine->holders().liveData(UUID::main)).valueDB);
    }
}

// Each window's mark is its own, and goes with the window: windows closed while marked not
// seen leave nothing behind for the windows opened after them (which may well take the
// same address).
TEST(WindowSightMarks, EachWindowsMarkIsItsOwnAndGoesWithIt)
{
    testing::application();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto covered = std::make_unique<QWidget>();
        QWidget beside;
        for (QWidget* w : {covered.get(), &beside}) {
            w->resize(200, 100);
            w->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        }
        setWindowSeen(*covered, false);
        EXPECT_FALSE(isSeen(*covered));
        EXPECT_TRUE(isSeen(beside));
        covered.reset();

        QWidget next;
        next.resize(200, 100);
        next.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&next));
        EXPECT_TRUE(isSeen(next));
        setWindowSeen(next, false);
        setWindowSeen(next, true);
        EXPECT_TRUE(isSeen(next));
    }
}

} // namespace
} // namespace tonvista
