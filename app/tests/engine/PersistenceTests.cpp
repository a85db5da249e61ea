/*
 * Checks how the settings store turns values into INI entries and back, and which entries it
 * refuses. Most tests save through one store, then open a second one on the path from relaunch, so
 * that a value has to survive as file text and not just in memory. Two kinds of entry run through
 * all of it: bare text for strings, doubles and identifiers, and JSON in a byte array for the
 * other types. Loads report an absent or unreadable entry as none, and contains is the way to tell
 * an empty entry from a missing one.
 */
#include "TestSupport.h"
#include "engine/Identifiers.h"
#include "engine/settings/ChannelWindowLayout.h"
#include "engine/settings/EngineEnums.h"
#include "engine/settings/LoudnessTarget.h"
#include "engine/settings/PersistenceCoding.h"
#include "engine/settings/SpectrogramRanges.h"

#include "sonacore/DSP/TimeWeighting.h"
#include "sonacore/DSP/Weighting.h"
#include "sonacore/Metrics/LoudnessMetric.h"

#include <QFile>
#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace tonvista;
using Key = Persistence::Key;

namespace {

// Gives each test its own folder, since gtest builds a new fixture object for each test. No entry
// can leak from one test into the next.
class PersistenceTest : public ::testing::Test {
protected:
    test::StoreFolder folder;

    // Reads the raw bytes of the settings file, past the store, to check the exact text. It works
    // only if a save has reached the disk by the time it returns, so the tests that use it check
    // that as well. If the file cannot be opened, the failure is recorded and the result is empty.
    QByteArray fileText(const Persistence& store)
    {
        QFile file(store.filePath());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
};

} // namespace

TEST_F(PersistenceTest, FullKeysAreThePrefixAndTheRawValue)
{
    // The count and the positions below are fixed by hand. A new key changes both totals of 63,
    // and one inserted in the middle also shifts the indexes that follow it.
    const auto& keys = sonacore::allCases<Key>();
    EXPECT_EQ(keys.size(), 63u);
    std::set<QString> unique;
    for (Key key : keys) {
        const QString full = Persistence::fullKey(key);
        EXPECT_TRUE(full.startsWith("Tonvista."));
        unique.insert(full);
    }
    // The set drops duplicates, so a size below the key count would mean that two keys share one
    // entry and overwrite each other.
    EXPECT_EQ(unique.size(), 63u);
    EXPECT_EQ(Persistence::fullKey(keys[0]), "Tonvista.deviceUID");
    EXPECT_EQ(Persistence::fullKey(keys[22]), "Tonvista.spectrogramFloorDB");
    EXPECT_EQ(Persistence::fullKey(keys[44]), "Tonvista.activeProfileName");
    EXPECT_EQ(Persistence::fullKey(keys[60]), "Tonvista.loudnessColors");
    EXPECT_EQ(Persistence::fullKey(keys[62]), "Tonvista.windowGeometries");
    EXPECT_EQ(Persistence::fullKey(keys[61]), "Tonvista.mainInputDisplay"); // the record, never stored itself
}

TEST_F(PersistenceTest, DefaultFileIsInTheXdgConfigFolder)
{
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    if (config.isEmpty())
        GTEST_SKIP() << "XDG_CONFIG_HOME is not set (tools/test.sh sets it)";
    EXPECT_EQ(Persistence::defaultFilePath(), QString::fromLocal8Bit(config) + "/Tonvista/Tonvista.conf");
}

TEST_F(PersistenceTest, StringsAndTheirRemoval)
{
    Persistence store(folder.freshPath());
    EXPECT_EQ(store.loadString(Key::deviceUID), std::nullopt);
    // Comma, double quote and backslash have a meaning in INI text, and @ marks encoded values in
    // QSettings. The string mixes several of these with a non-ASCII letter to show that escaping
    // works in both directions.
    store.saveString(Key::deviceUID, std::string("alsa_input.usb-Mic, \"quoted\" @x \u00fc"));
    EXPECT_EQ(store.loadString(Key::deviceUID), "alsa_input.usb-Mic, \"quoted\" @x \u00fc");

    Persistence next(folder.relaunch(store.filePath()));
    EXPECT_EQ(next.loadString(Key::deviceUID), "alsa_input.usb-Mic, \"quoted\" @x \u00fc");

    // Choosing the default input removes the entry; the next launch reads none.
    next.saveString(Key::deviceUID, std::nullopt);
    EXPECT_FALSE(next.contains(Key::deviceUID));
    EXPECT_EQ(Persistence(folder.relaunch(next.filePath())).loadString(Key::deviceUID), std::nullopt);
}

TEST_F(PersistenceTest, StringReadings)
{
    Persistence store(folder.freshPath());
    store.saveDouble(Key::activeProfileName, 2.5); // a number reads as its text
    EXPECT_EQ(store.loadString(Key::activeProfileName), "2.5");
    store.save(Key::activeProfileName, true); // data is not a string
    EXPECT_EQ(store.loadString(Key::activeProfileName), std::nullopt);
}

// Three states must stay apart: never stored, stored as no curve, and stored with a name. If the
// first two were merged, a user who switched the curve off would get the default curve back at the
// next launch.
TEST_F(PersistenceTest, TargetCurveChoiceSurvivesARelaunch)
{
    Persistence first(folder.freshPath());
    EXPECT_EQ(first.loadTargetCurveName(), std::nullopt); // first launch: the caller's default applies

    first.saveTargetCurveName(std::nullopt); // the user chose no curve
    const Persistence second(folder.relaunch(first.filePath()));
    // The outer optional is set, so a choice exists, and the inner one is empty, so that choice is
    // no curve. The ASSERT has to come before the dereference in the next line.
    ASSERT_TRUE(second.loadTargetCurveName().has_value());
    EXPECT_EQ(*second.loadTargetCurveName(), std::nullopt);

    first.saveTargetCurveName(std::string("Flat"));
    const Persistence third(folder.relaunch(first.filePath()));
    EXPECT_EQ(third.loadTargetCurveName(), std::optional<std::string>("Flat"));
}

TEST_F(PersistenceTest, DoublesAcrossARelaunch)
{
    // The sum 0.1 + 0.2 is 0.30000000000000004 and needs 17 significant digits to come back
    // unchanged. With six digits 123456789.125 would become 123457000. The other values cover a
    // negative, a whole and a very small number.
    const double values[] = {85.1, 0.1 + 0.2, -20.0, 1e-300, 60.0, 123456789.125};
    Persistence store(folder.freshPath());
    for (double v : values) {
        ASSERT_TRUE(store.saveDouble(Key::targetCurveReferenceDB, v));
        EXPECT_EQ(store.loadDouble(Key::targetCurveReferenceDB), v);
        // After a relaunch the INI file hands the number back as text.
        EXPECT_EQ(Persistence(folder.relaunch(store.filePath())).loadDouble(Key::targetCurveReferenceDB), v);
    }
}

TEST_F(PersistenceTest, DoublesIgnoreTheDesktopLocale)
{
    // A default-constructed QLocale copies the current default, so it has to be taken before
    // setDefault. It is put back at the end because the default applies to the whole process and
    // would affect later tests.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Persistence store(folder.freshPath());
    store.saveDouble(Key::leqIntegrationSeconds, 0.125);
    // German writes 0.125 as 0,125, and QSettings would then read the comma as a list separator.
    // The number must therefore be written with a point whatever the locale.
    EXPECT_TRUE(fileText(store).contains("Tonvista.leqIntegrationSeconds=0.125"));
    EXPECT_EQ(Persistence(folder.relaunch(store.filePath())).loadDouble(Key::leqIntegrationSeconds), 0.125);
    QLocale::setDefault(previous);
}

TEST_F(PersistenceTest, NonFiniteDoublesAreNeverWritten)
{
    Persistence store(folder.freshPath());
    ASSERT_TRUE(store.saveDouble(Key::panelSplitFraction, 0.4));
    EXPECT_FALSE(store.saveDouble(Key::panelSplitFraction, std::nan("")));
    EXPECT_FALSE(store.saveDouble(Key::panelSplitFraction, std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(store.saveDouble(Key::panelSplitFraction, -std::numeric_limits<double>::infinity()));
    // A refused save returns false and leaves the earlier entry alone: 0.4 is still there after
    // three rejected values.
    EXPECT_EQ(store.loadDouble(Key::panelSplitFraction), 0.4);
    EXPECT_EQ(Persistence(folder.relaunch(store.filePath())).loadDouble(Key::panelSplitFraction), 0.4);

    // A JSON value holding a non-finite number is refused whole; the previous entry stays.
    ChannelWindowLayout layout;
    ASSERT_TRUE(store.save(Key::channelWindowLayouts, std::map<QUuid, ChannelWindowLayout>{{UUID::main, layout}}));
    layout.splitFraction = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(store.save(Key::channelWindowLayouts, std::map<QUuid, ChannelWindowLayout>{{UUID::main, layout}}));
    const auto loaded = store.load<std::map<QUuid, ChannelWindowLayout>>(Key::channelWindowLayouts);
    ASSERT_TRUE(loaded);
    // 0.5 is the split fraction of a default layout, saved just before the infinite one was
    // refused.
    EXPECT_EQ(loaded->at(UUID::main).splitFraction, 0.5);
    // Searches the whole file, key names included, so a key containing "inf" or "nan" would also
    // trip these two checks.
    EXPECT_FALSE(fileText(store).toLower().contains("inf"));
    EXPECT_FALSE(fileText(store).toLower().contains("nan"));
}

TEST_F(PersistenceTest, IdentifiersAsUpperCaseText)
{
    Persistence store(folder.freshPath());
    const QUuid id = QUuid::fromString(QStringLiteral("0f8e6a2c-1b3d-4e5f-a6b7-c8d9e0f1a2b3"));
    store.saveIdentifier(Key::rtaChannelID, id);
    store.saveIdentifier(Key::splMeterChannelID, UUID::main);
    store.saveIdentifier(Key::levelHistoryChannelID, std::nullopt);
    const QByteArray text = fileText(store);
    // The newline is part of the expected text, so the value has to end right there, with no
    // braces or quotes around it.
    EXPECT_TRUE(text.contains("Tonvista.rtaChannelID=0F8E6A2C-1B3D-4E5F-A6B7-C8D9E0F1A2B3\n"));
    EXPECT_TRUE(text.contains("Tonvista.splMeterChannelID=6A1D0000-0000-4000-8000-000000000001\n"));
    EXPECT_TRUE(text.contains("Tonvista.levelHistoryChannelID=\n")); // none is "", not removed

    const Persistence next(folder.relaunch(store.filePath()));
    EXPECT_EQ(next.loadIdentifier(Key::rtaChannelID), id);
    EXPECT_EQ(next.loadIdentifier(Key::splMeterChannelID), UUID::main);
    EXPECT_TRUE(next.contains(Key::levelHistoryChannelID));
    EXPECT_EQ(next.loadIdentifier(Key::levelHistoryChannelID), std::nullopt);
    // This key was never saved and loads as none too, the same result as the empty entry above.
    EXPECT_EQ(next.loadIdentifier(Key::spectrogramChannelID), std::nullopt);
}

TEST_F(PersistenceTest, JsonValuesRoundTripAcrossARelaunch)
{
    Persistence store(folder.freshPath());
    const std::vector<QUuid> overlays{UUID::main, QUuid::createUuid()};
    ChannelWindowLayout layout;
    layout.graphOrder = GraphOrder::spectrogramFirst;
    const std::map<QUuid, ChannelWindowLayout> layouts{{UUID::main, layout}, {overlays[1], ChannelWindowLayout()}};
    const LoudnessTarget target{"Streaming", -14.0, 1.0, -1.0};
    const SpectrogramRanges ranges{{35.0, 105.0}, {-96.0, -12.0}};

    store.save(Key::showPeakHold, false);
    store.save(Key::channelIndex, 7);
    store.save(Key::viewMode, SpectrumViewMode::line);
    store.save(Key::splWeighting, sonacore::Weighting::c);
    store.save(Key::rtaTimeWeighting, sonacore::TimeWeighting::none);
    store.save(Key::loudnessReadout, sonacore::LoudnessMetric::integrated);
    store.save(Key::rtaOverlayChannelIDs, overlays);
    store.save(Key::channelWindowLayouts, layouts);
    store.save(Key::loudnessTarget, target);
    store.save(Key::spectrogramRanges, ranges);

    // Runs the same checks on the live store and on a reopened one. The second store is created
    // after all the saves and deleted at the end of its pass. The checks use EXPECT because a
    // failing ASSERT would return before the delete.
    for (const Persistence* s : {&store, new Persistence(folder.relaunch(store.filePath()))}) {
        EXPECT_EQ(s->load<bool>(Key::showPeakHold), false);
        EXPECT_EQ(s->load<int>(Key::channelIndex), 7);
        EXPECT_EQ(s->load<SpectrumViewMode>(Key::viewMode), SpectrumViewMode::line);
        EXPECT_EQ(s->load<sonacore::Weighting>(Key::splWeighting), sonacore::Weighting::c);
        EXPECT_EQ(s->load<sonacore::TimeWeighting>(Key::rtaTimeWeighting), sonacore::TimeWeighting::none);
        EXPECT_EQ(s->load<sonacore::LoudnessMetric>(Key::loudnessReadout), sonacore::LoudnessMetric::integrated);
        EXPECT_EQ(s->load<std::vector<QUuid>>(Key::rtaOverlayChannelIDs), overlays);
        EXPECT_EQ((s->load<std::map<QUuid, ChannelWindowLayout>>(Key::channelWindowLayouts)), layouts);
        EXPECT_EQ(s->load<LoudnessTarget>(Key::loudnessTarget), target);
        EXPECT_EQ(s->load<SpectrogramRanges>(Key::spectrogramRanges), ranges);
        if (s != &store)
            delete s;
    }

    // None removes a JSON entry.
    store.save(Key::loudnessTarget, std::optional<LoudnessTarget>());
    EXPECT_FALSE(store.contains(Key::loudnessTarget));
}

// Entries as a person or an older version might have left them.
TEST_F(PersistenceTest, UnreadableEntriesLoadAsNone)
{
    // Seeds readable and damaged entries side by side, which shows that one bad entry does not
    // affect its neighbours. In the C++ literals three backslashes and a quote stand for a
    // backslash and a quote in the file, which QSettings then reads as a plain quote.
    const Persistence store(folder.seed(
        "Tonvista.showPeakHold=true\n" // a plain entry, not JSON data
        "Tonvista.splReadoutShowsDBFS=1\n"
        "Tonvista.splReadoutShowsClock=@ByteArray(true)\n"          // JSON data: readable
        "Tonvista.channelIndex=@ByteArray(4.7)\n"                   // not an integer
        "Tonvista.mainInputRightChannelIndex=@ByteArray(4.0)\n"     // an integral number
        "Tonvista.splMeterPlacement=@ByteArray(\\\"Floating\\\")\n" // no case has this text
        "Tonvista.rtaPlacement=@ByteArray(\\\"Hidden\\\")\n"
        "Tonvista.viewMode=@ByteArray({\\\"Both\\\")\n" // damaged JSON
        "Tonvista.metricMode=Leq\n"                     // the raw value without JSON
        "Tonvista.loudnessTarget=\"@ByteArray({\\\"name\\\":\\\"A\\\",\\\"targetLUFS\\\":-23,"
        "\\\"truePeakCeilingDBTP\\\":-1})\"\n"
        "Tonvista.rtaOverlayChannelIDs=\"@ByteArray([\\\"6A1D0000-0000-4000-8000-000000000001\\\",\\\"x\\\"])\"\n"
        "Tonvista.targetCurveReferenceDB=loud\n" // not a number
        "Tonvista.targetCurveReferenceDBFS=nan\n"
        "Tonvista.leqIntegrationSeconds=1e999\n"
        "Tonvista.spectrogramTimeSpanSeconds=4,5\n" // a list to QSettings
        "Tonvista.spectrogramSliceHeightMultiplier=\" 2.5 \"\n"
        "Tonvista.panelSplitFraction=@ByteArray(0.3)\n"
        "Tonvista.rtaChannelID=not-an-identifier\n"
        "Tonvista.spectrogramChannelID={6A1D0000-0000-4000-8000-000000000001}\n"
        "Tonvista.channelWindowLayouts=@ByteArray({\\\"6A1D0000-0000-4000-8000-000000000001\\\":{\\\"splitFraction\\\":"
        "1e999}})\n"
        "Tonvista.splMeterChannelID=6a1d0000-0000-4000-8000-000000000001\n"));

    // The text true is right, but it is not in a byte array, so load<bool> refuses it. The same
    // text as JSON data is accepted two lines down.
    EXPECT_EQ(store.load<bool>(Key::showPeakHold), std::nullopt);
    EXPECT_EQ(store.load<bool>(Key::splReadoutShowsDBFS), std::nullopt);
    EXPECT_EQ(store.load<bool>(Key::splReadoutShowsClock), true);
    EXPECT_EQ(store.load<int>(Key::channelIndex), std::nullopt);
    // The number may be written with a fraction part as long as its value is whole: 4.0 loads as
    // 4, while 4.7 is refused and not rounded.
    EXPECT_EQ(store.load<int>(Key::mainInputRightChannelIndex), 4);
    EXPECT_EQ(store.load<ModulePlacement>(Key::splMeterPlacement), std::nullopt);
    EXPECT_EQ(store.load<ModulePlacement>(Key::rtaPlacement), ModulePlacement::hidden);
    EXPECT_EQ(store.load<SpectrumViewMode>(Key::viewMode), std::nullopt);
    EXPECT_EQ(store.load<MetricMode>(Key::metricMode), std::nullopt);
    EXPECT_EQ(store.load<LoudnessTarget>(Key::loudnessTarget), std::nullopt); // "toleranceLU" missing
    // One bad identifier rejects the whole list, unlike extraChannels, where a damaged channel is
    // dropped and the others stay.
    EXPECT_EQ(store.load<std::vector<QUuid>>(Key::rtaOverlayChannelIDs), std::nullopt);
    // 1e999 is beyond the range of a double, and this one field makes the whole map unreadable.
    EXPECT_EQ((store.load<std::map<QUuid, ChannelWindowLayout>>(Key::channelWindowLayouts)), std::nullopt);
    EXPECT_EQ(store.load<bool>(Key::graphOrder), std::nullopt); // absent

    EXPECT_EQ(store.loadDouble(Key::targetCurveReferenceDB), std::nullopt);
    // Qt can parse nan as a number, so the load has to reject a non-finite result as well as text
    // that is no number.
    EXPECT_EQ(store.loadDouble(Key::targetCurveReferenceDBFS), std::nullopt);
    EXPECT_EQ(store.loadDouble(Key::leqIntegrationSeconds), std::nullopt);
    EXPECT_EQ(store.loadDouble(Key::spectrogramTimeSpanSeconds), std::nullopt);
    // The quotes in the file preserve the spaces around 2.5, and the number is still read.
    EXPECT_EQ(store.loadDouble(Key::spectrogramSliceHeightMultiplier), 2.5);
    // The reverse of the bool case: doubles are stored as bare text, so a number in a byte array
    // counts as unreadable.
    EXPECT_EQ(store.loadDouble(Key::panelSplitFraction), std::nullopt);
    EXPECT_EQ(store.loadDouble(Key::spectrogramFloorDB), std::nullopt);

    EXPECT_EQ(store.loadIdentifier(Key::rtaChannelID), std::nullopt);
    // The braces make it unreadable here, although QUuid itself accepts that form. Lower-case
    // letters are fine, as the next line shows.
    EXPECT_EQ(store.loadIdentifier(Key::spectrogramChannelID), std::nullopt);
    EXPECT_EQ(store.loadIdentifier(Key::splMeterChannelID), UUID::main);

    // A load repairs nothing.
    EXPECT_TRUE(store.contains(Key::splMeterPlacement));
}
