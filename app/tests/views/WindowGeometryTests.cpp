// Windows come back as they were left: the geometry of the main, module, channel and settings
// windows is stored when they close and restored when they open again (in the next launch
// too), on a screen that is there and inside its free area; what is stored is checked as it
// is read.

#include "ShellTestSupport.h"

#include "engine/settings/WindowGeometry.h"
#include "help/HelpCommands.h"
#include "kit/WindowGeometryKeeper.h"
#include "kit/WindowPlacement.h"
#include "preferences/PreferencesWindow.h"
#include "windows/ChannelWindow.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <functional>

#include <gtest/gtest.h>

namespace tonvista {
namespace {

using testing::settle;

TEST(WindowPlacement, RestoredFrameLiesOnAScreenThatIsThere)
{
    const QRect left(0, 0, 1366, 740);      // a laptop's free area under its panel
    const QRect right(1366, 0, 1920, 1050); // a monitor beside it
    const QList<QRect> both{left, right};
    const QList<QRect> laptopOnly{left};
    struct Case {
        const char* name;
        QRect frame;
        QList<QRect> areas;
        QRect restored;
    } const cases[] = {
        {"as left", {100, 40, 900, 600}, both, {100, 40, 900, 600}},
        {"on the monitor", {1500, 70, 1600, 975}, both, {1500, 70, 1600, 975}},
        // Mostly on the monitor: kept there, whole.
        {"across both", {1200, 100, 900, 600}, both, {1366, 100, 900, 600}},
        // The monitor has gone: onto the screen that is there, shrunk to its free area.
        {"monitor gone", {1500, 100, 1600, 975}, laptopOnly, {0, 0, 1366, 740}},
        {"monitor gone, small", {2000, 300, 600, 400}, laptopOnly, {766, 300, 600, 400}},
        // Above and left of every screen.
        {"off the desktop", {-3000, -2000, 600, 400}, both, {0, 0, 600, 400}},
        // Taller than the laptop's free area (a size stored on a larger screen).
        {"too tall", {50, 20, 1200, 1000}, laptopOnly, {50, 0, 1200, 740}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(restoredWindowFrame(c.frame, c.areas, left), c.restored) << c.name;
}

QByteArray storedGeometries(std::string_view json)
{
    QByteArray escaped;
    for (char c : json) {
        if (c == '\\' || c == '"')
            escaped += '\\';
        escaped += c;
    }
    return "Tonvista.windowGeometries=\"@ByteArray(" + escaped + ")\"\n";
}

class WindowGeometryTest : public testing::ShellFixture {
protected:
    // An engine over a store seeded with `lines`.
    MeterEngine& makeEngineOver(const QByteArray& lines)
    {
        path = folder.seed(lines);
        engine = std::make_unique<MeterEngine>(std::make_unique<Persistence>(path),
            std::make_unique<test::FakeDevices>(test::EngineFixture::typicalDevices()));
        return *engine;
    }

    // The application quits and starts again over the settings it left.
    void relaunch()
    {
        AppTermination::markTerminating();
        for (QWidget* w : windows())
            w->close();
        if (QWidget* settings = context().settingsWindow())
            settings->close();
        settle();
        app.reset();
        AppTermination::resetForTesting();
        const QString next = folder.relaunch(path);
        engine.reset();
        path = next;
        engine = std::make_unique<MeterEngine>(std::make_unique<Persistence>(path),
            std::make_unique<test::FakeDevices>(test::EngineFixture::typicalDevices()));
    }

    static QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

TEST_F(WindowGeometryTest, StoredGeometriesAreCheckedAsTheyAreRead)
{
    // Sizes below 1 or beyond any screen, a corner far off every desktop: that window's
    // default place; the others keep theirs.
    // A frame smaller than its window: the same.
    makeEngineOver(storedGeometries(R"({"main":{"x":10,"y":20,"width":1200,"height":700},)"
                                    R"("spl-meter":{"x":5,"y":6,"width":400,"height":300,)"
                                    R"("frameWidth":402,"frameHeight":325},)"
                                    R"("rta":{"x":0,"y":0,"width":-5,"height":400},)"
                                    R"("spectrogram":{"x":0,"y":0,"width":600,"height":0},)"
                                    R"("level-history":{"x":0,"y":0,"width":600,"height":400,)"
                                    R"("frameWidth":100,"frameHeight":425},)"
                                    R"("settings":{"x":900000000,"y":0,"width":520,"height":480}})"));
    const WindowGeometries& kept = engine->windowGeometries().all();
    ASSERT_EQ(kept.byWindow.size(), 2u);
    EXPECT_EQ(kept.byWindow.at("main"), (WindowGeometry{10, 20, 1200, 700, std::nullopt, std::nullopt}));
    EXPECT_EQ(kept.byWindow.at("spl-meter"), (WindowGeometry{5, 6, 400, 300, 402, 325}));
    EXPECT_FALSE(engine->settings().store().problems().damagedCopiedTo.has_value());

    // An entry that is no geometry at all: every window at its default place, and the file as
    // it was found kept aside (nothing is lost), as for any setting that cannot be read.
    for (const char* damaged : {R"({"main":{"x":"ten","y":20,"width":1200,"height":700}})",
             R"({"main":{"x":10.5,"y":20,"width":1200,"height":700}})", R"(["main"])", R"({"main":{"x":10}})"}) {
        SCOPED_TRACE(damaged);
        engine.reset();
        makeEngineOver(storedGeometries(damaged));
        EXPECT_TRUE(engine->windowGeometries().all().byWindow.empty());
        const SettingsFileProblems& problems = engine->settings().store().problems();
        EXPECT_TRUE(problems.unreadableSettings.contains(QStringLiteral("windowGeometries")));
        ASSERT_TRUE(problems.damagedCopiedTo.has_value());
        EXPECT_TRUE(QFile::exists(*problems.damagedCopiedTo));
    }
}

TEST_F(WindowGeometryTest, WindowsComeBackAsTheyWereLeft)
{
    makeEngineOver({});
    engine->channels().addChannel();
    const QUuid extra = engine->settings().extraChannels().back().id;
    engine->settings().rtaPlacement.set(ModulePlacement::separateWindow);
    const QRect room = available();
    openMainWindow();
    QWidget* rta = windowsTitled(QStringLiteral("Tonvista \u2014 Real-Time Analyzer")).value(0);
    ASSERT_TRUE(rta);
    ChannelWindow* channel = openChannelWindow(*engine, context().windows(), extra);
    context().openSettings();
    QWidget* settings = context().settingsWindow();
    settle();

    // Each moved (and resized, where the window can be) by the user, inside the screen.
    std::map<QString, QRect> left;
    const auto leave = [&](QWidget* w, QPoint at, QSize size) {
        w->move(room.topLeft() + at);
        w->resize(size.expandedTo(w->minimumSize()).boundedTo(w->maximumSize()));
        settle();
        left[w->windowTitle()] = QRect(w->pos(), w->size());
    };
    leave(rta, {30, 40}, {500, 300});
    leave(channel, {60, 20}, {420, 560});
    leave(settings, {5, 7}, settings->size());
    for (QWidget* w : {rta, static_cast<QWidget*>(channel), settings})
        ASSERT_TRUE(room.contains(QRect(w->pos(), w->size()))) << w->windowTitle().toStdString();

    relaunch();
    openMainWindow();
    // The main window, larger than the test's screen, comes back on it.
    EXPECT_TRUE(room.contains(context().mainWindow()->pos()));
    rta = windowsTitled(QStringLiteral("Tonvista \u2014 Real-Time Analyzer")).value(0);
    ASSERT_TRUE(rta);
    channel = openChannelWindow(*engine, context().windows(), extra);
    context().openSettings();
    settings = context().settingsWindow();
    settle();
    for (QWidget* w : {rta, static_cast<QWidget*>(channel), settings})
        EXPECT_EQ(QRect(w->pos(), w->size()), left[w->windowTitle()]) << w->windowTitle().toStdString();
}

TEST_F(WindowGeometryTest, AGeometryLeftOffTheScreenComesBackOnIt)
{
    // Left on a monitor that has gone (far right and below), and above and left of the
    // screen, larger than it: each opens whole inside the screen's free area.
    const QRect room = available();
    const QString json = QStringLiteral("{\"rta\":{\"x\":%1,\"y\":%2,\"width\":500,\"height\":300},"
                                        "\"spl-meter\":{\"x\":-4000,\"y\":-3000,\"width\":%3,\"height\":%4}}")
                             .arg(room.right() + 2000)
                             .arg(room.bottom() + 500)
                             .arg(room.width() + 800)
                             .arg(room.height() + 600);
    const std::string text = json.toStdString();
    makeEngineOver(storedGeometries(text));
    engine->settings().rtaPlacement.set(ModulePlacement::separateWindow);
    engine->settings().splMeterPlacement.set(ModulePlacement::separateWindow);
    for (const QString& scene : {QStringLiteral("rta"), QStringLiteral("spl-meter")}) {
        SCOPED_TRACE(scene.toStdString());
        QPointer<QWidget> w = context().openScene(scene, std::nullopt);
        ASSERT_TRUE(w);
        settle();
        const QRect placed(w->pos(), w->size());
        EXPECT_TRUE(room.contains(placed))
            << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
        if (scene == QLatin1String("rta")) {
            EXPECT_EQ(placed.size(), QSize(500, 300));
        }
        delete w.data();
        settle();
    }
}

// The reading windows (help, release notes, about, licence) come back where the last one of
// each kind was left, in the same run and after a relaunch, at the size it was left (the
// about window's is fixed); a second help window opens where the first was left as well.
TEST_F(WindowGeometryTest, ReadingWindowsComeBackAsTheyWereLeft)
{
    makeEngineOver({});
    const QRect room = available();
    struct Kind {
        const char* name;
        std::function<QWidget*(WindowGeometryStore*)> open;
        QPoint at;
        QSize size;
    };
    const QString licence = QStringLiteral("Licence text.");
    const std::vector<Kind> kinds = {
        {"help", [](WindowGeometryStore* g) { return openHelpWindow(nullptr, g); }, {40, 30}, {700, 520}},
        {"release notes", [](WindowGeometryStore* g) { return openReleaseNotesWindow(nullptr, g); }, {12, 60},
            {450, 380}},
        {"about", [](WindowGeometryStore* g) { return openAboutWindow(nullptr, g); }, {200, 90}, {}},
        {"licence", [&](WindowGeometryStore* g) { return openLicenseWindow(nullptr, licence, g); }, {90, 10},
            {500, 400}},
    };
    std::map<std::string, QRect> left;
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        QPointer<QWidget> w = k.open(&engine->windowGeometries());
        settle();
        const QRect opened(w->pos(), w->size());
        w->move(room.topLeft() + k.at);
        if (k.size.isValid())
            w->resize(k.size);
        settle();
        left[k.name] = QRect(w->pos(), w->size());
        EXPECT_NE(left[k.name], opened);
        w->close();
        settle();
        ASSERT_FALSE(w);

        // Opened again in this run, twice: each where it was left.
        for (int i = 0; i < 2; ++i) {
            QPointer<QWidget> again = k.open(&engine->windowGeometries());
            settle();
            EXPECT_EQ(QRect(again->pos(), again->size()), left[k.name]);
            again->close();
            settle();
        }
    }

    relaunch();
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        QPointer<QWidget> w = k.open(&engine->windowGeometries());
        settle();
        EXPECT_EQ(QRect(w->pos(), w->size()), left[k.name]);
        delete w.data();
        settle();
    }
    // Without the store a help window opens at its own size, centred, whatever was left.
    QPointer<QWidget> plain = openHelpWindow(nullptr, nullptr);
    settle();
    EXPECT_NE(QRect(plain->pos(), plain->size()), left["help"]);
    delete plain.data();
}

TEST(WindowGeometryNames, ChannelWindowsByIdentifier)
{
    const QUuid id(QStringLiteral("{8D2E3A4F-1B6C-4D7E-9F00-112233445566}"));
    EXPECT_EQ(channelWindowGeometryName(id), "channel:8D2E3A4F-1B6C-4D7E-9F00-112233445566");
}

} // namespace
} // namespace tonvista
