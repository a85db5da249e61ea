// The settings table: every stored setting is in it once, and each one restores, stores after
// its setter, announces itself after the write, and travels through snapshots.

#include "FakeDevices.h"
#include "TestSupport.h"

#include "engine/Identifiers.h"
#include "engine/settings/EngineSettings.h"
#include "engine/settings/Persistence.h"
#include "engine/settings/PersistenceCoding.h"
#include "engine/settings/SettingsSnapshot.h"

#include "sonacore/JsonCoding.h"

#include <QFile>
#include <QObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace tonvista {
namespace {

using Apply = SettingBase::Apply;

// One setting with a value away from its default, type aside.
struct Case {
    // sample() leaves this unset; casesByKey fills it from the announcement, so only cases taken
    // from that map have a key to read.
    SettingKey key;
    std::function<void(EngineSettings&)> set;
    std::function<bool(const EngineSettings&)> holds;
};

// Binds a pointer to member, not a table. T is deduced from both arguments and must come out the
// same, which is why samples() spells out std::optional and writes 30.0 rather than 30 for a
// double setting.
template <class T>
Case sample(Setting<T> EngineSettings::*member, T value)
{
    Case c;
    // Both captures are copies because the lambdas outlive this call's parameters.
    c.set = [member, value](EngineSettings& s) { (s.*member).set(value); };
    c.holds = [member, value](const EngineSettings& s) { return (s.*member)() == value; };
    return c;
}

// Every field of the main input's display away from its default.
ChannelDisplaySettings displayAwayFromDefaults()
{
    // Starts from the defaults and moves each field off them. A field left at its default would
    // not count as changed when the table stores the record, so the per-field test would find no
    // entry for it beside the one written straight.
    ChannelDisplaySettings d;
    d.showsDBFS = true;
    d.viewMode = SpectrumViewMode::line;
    d.octaveFraction = sonacore::OctaveFraction::sixthOctave;
    d.octaveNormalized = false;
    d.showsPeakHold = false;
    d.peakHoldColor = sonacore::RGBAColor{0.9, 0.8, 0.7, 0.5};
    d.ringOutSensitivity = sonacore::RingOutDetector::Sensitivity::high;
    d.targetCurveName.reset();
    d.targetCurveReferenceDB = 80.5;
    d.targetCurveReferenceDBFS = -18.25;
    d.metricMode = MetricMode::leq;
    d.splWeighting = sonacore::Weighting::c;
    d.splTimeWeighting = sonacore::TimeWeighting::slow;
    d.peakWeighting = sonacore::Weighting::z;
    return d;
}

// One row for each setting in the table, in no required order, since casesByKey finds the keys
// itself. A new setting needs a row here, or the count check in
// EveryStoredSettingIsInTheTableExactlyOnce fails.
std::vector<Case> samples()
{
    using E = EngineSettings;
    // Fresh random ids on each call. The rows copy them, so a case compares equal only with values
    // that came from its own set.
    const QUuid id1 = QUuid::createUuid();
    const QUuid id2 = QUuid::createUuid();
    ChannelConfig channel;
    channel.id = id1;
    channel.name = "Drums";
    ChannelWindowLayout layout;
    layout.showsRTA = false;
    const std::vector<SpectrogramColorStop> stops{{id1, 0.0, {0, 0, 0, 1}}, {id2, 1.0, {1, 1, 1, 1}}};
    auto colors = LoudnessColors::defaultColors();
    // Swapping two default colours gives a set that differs from the default as long as those two
    // differ.
    std::swap(colors.aboveTarget, colors.belowTarget);
    sonacore::CalibrationProfile calibration("Studio", 94.0);
    calibration.micCalFileReferenceSPL = 90.0;
    const ChannelDisplaySettings awayFromDefaults = displayAwayFromDefaults();

    // Each row is set alone on an otherwise default table. splMeterChannelID is given id1 while
    // extraChannels holds no such channel, so these cases also rely on the table keeping ids as
    // given, without checking them against the channels.
    return {
        sample(&E::selectedDeviceUID, std::optional<std::string>("interface")),
        sample(&E::selectedChannelIndex, 2),
        sample(&E::mainInputIsStereo, true),
        sample(&E::mainInputRightChannelIndex, 3),
        sample(&E::mainInputIsDigital, true),
        sample(&E::mainInputMeasuresLoudness, true),
        sample(&E::calibration, calibration),
        sample(&E::extraChannels, std::vector<ChannelConfig>{channel}),
        sample(&E::splMeterChannelID, id1),
        sample(&E::rtaChannelID, id2),
        sample(&E::spectrogramChannelID, id1),
        sample(&E::rtaOverlayChannelIDs, std::vector<QUuid>{id1, id2}),
        sample(&E::levelHistoryChannelID, std::optional<QUuid>(id2)),
        sample(&E::levelHistoryOverlayChannelIDs, std::vector<QUuid>{UUID::main, id1}),
        sample(&E::channelWindowLayouts, std::map<QUuid, ChannelWindowLayout>{{id1, layout}}),
        sample(&E::mainDisplay, awayFromDefaults),
        sample(&E::rtaColor, sonacore::RGBAColor{0.1, 0.2, 0.3, 0.9}),
        sample(&E::rtaTimeWeighting, sonacore::TimeWeighting::slow),
        sample(&E::leqWeighting, sonacore::Weighting::c),
        sample(&E::leqIntegrationSeconds, 30.0),
        sample(&E::trafficLightConfig, sonacore::TrafficLightConfig("Club", {{95.0, {1, 0, 0, 1}}}, {0, 1, 0, 1})),
        sample(&E::trafficLightConfigDBFS, sonacore::TrafficLightConfig("Desk", {{-6.0, {1, 0, 0, 1}}}, {0, 0, 1, 1})),
        sample(&E::loudnessReadout, sonacore::LoudnessMetric::integrated),
        sample(&E::loudnessTarget, LoudnessTarget{"Streaming", -14.0, 2.0, -2.0}),
        sample(&E::loudnessColors, colors),
        sample(&E::spectrogramRanges, SpectrogramRanges{{40.0, 100.0}, {-90.0, -10.0}}),
        sample(&E::spectrogramTimeSpanSeconds, 5.0),
        sample(&E::spectrogramSliceHeightMultiplier, 2.0),
        sample(&E::spectrogramColorStops, stops),
        sample(&E::spectrogramColorPresets, std::vector<SpectrogramColorPreset>{{"Mono", stops}}),
        sample(&E::panelLayout, PanelLayout::rtaOnly),
        sample(&E::panelSplitFraction, 0.3),
        sample(&E::ringOutEnabled, false),
        sample(&E::splMeterPlacement, ModulePlacement::separateWindow),
        sample(&E::rtaPlacement, ModulePlacement::hidden),
        sample(&E::spectrogramPlacement, ModulePlacement::separateWindow),
        sample(&E::levelHistoryPlacement, ModulePlacement::hidden),
        sample(&E::graphOrientation, GraphOrientation::sideBySide),
        sample(&E::graphOrder, GraphOrder::spectrogramFirst),
        sample(&E::levelHistoryPosition, LevelHistoryPosition::belowGraphs),
        sample(&E::splReadoutShowsClock, true),
        sample(&E::splMeterShowsLevelBar, false),
        sample(&E::levelHistoryZoom, LevelHistoryZoom::last5Min),
        sample(&E::levelHistoryShowsMomentary, true),
    };
}

// Which case belongs to which key: found by setting each case on a fresh table and seeing
// which key it announces.
std::map<SettingKey, Case> casesByKey(test::StoreFolder& folder)
{
    std::map<SettingKey, Case> byKey;
    for (Case& c : samples()) {
        // A new store and table per case, so that no earlier case's value can hide or add an
        // announcement.
        Persistence store(folder.freshPath());
        EngineSettings settings(store);
        std::vector<SettingKey> announced;
        // Without a receiver object the lambda is called directly inside set(), so `announced` is
        // complete as soon as set() returns and no event loop is needed.
        QObject::connect(&settings, &EngineSettings::changed, [&](SettingKey key) { announced.push_back(key); });
        c.set(settings);
        EXPECT_EQ(announced.size(), 1u);
        // EXPECT only records a failure and goes on. With no announcement front() would be
        // undefined, and with two the key would be ambiguous.
        if (announced.size() != 1)
            continue;
        c.key = announced.front();
        EXPECT_FALSE(byKey.contains(c.key)) << sonacore::rawValue(c.key);
        // emplace keeps the first case of a key. Two rows for one setting therefore also leave the
        // map smaller than the table, and the size check fails.
        byKey.emplace(c.key, c);
    }
    return byKey;
}

class EngineSettingsTest : public ::testing::Test {
protected:
    void SetUp() override { test::application(); }
    test::StoreFolder folder;
};

// Counts the table's keys against the enum: 1 for a stored setting, 0 for an excluded name. A key
// added to the enum fails here until it is put in the table or in the exclusions.
TEST_F(EngineSettingsTest, EveryStoredSettingIsInTheTableExactlyOnce)
{
    Persistence store(folder.freshPath());
    EngineSettings settings(store);
    // A multiset keeps duplicates: a setting listed twice counts 2 where 1 is expected, while a
    // set would hide it.
    std::multiset<SettingKey> inTable;
    for (const SettingBase* setting : settings.all())
        inTable.insert(setting->key());

    // Every name of the store but the profile store's two, the windows' places, the legacy
    // spectrogram pair and the fields of the main input's display, which its record stores.
    std::set<SettingKey> notEngineSettings{SettingKey::activeProfileName,
        SettingKey::profilesIncludeAudioAndCalibration, SettingKey::windowGeometries, SettingKey::spectrogramFloorDB,
        SettingKey::spectrogramCeilingDB};
    ChannelDisplaySettings::forEachField([&](const char*, SettingKey key, auto) { notEngineSettings.insert(key); });
    for (SettingKey key : sonacore::EnumTraits<SettingKey>::cases) {
        const std::size_t expected = notEngineSettings.contains(key) ? 0 : 1;
        EXPECT_EQ(inTable.count(key), expected) << sonacore::rawValue(key);
    }
    // And every one of them has a case below.
    EXPECT_EQ(casesByKey(folder).size(), inTable.size());
}

TEST_F(EngineSettingsTest, EachSettingStoresBeforeItsAnnouncementAndRestores)
{
    for (const auto& [key, c] : casesByKey(folder)) {
        SCOPED_TRACE(sonacore::rawValue(key));
        const QString path = folder.freshPath();
        Persistence store(path);
        EngineSettings settings(store);
        // A sample equal to the default would let the restore checks pass with nothing stored.
        EXPECT_FALSE(c.holds(settings)); // the first launch has the default
        // Stays false if no announcement comes, so the check after set() catches a silent setter
        // too.
        bool storedWhenAnnounced = false;
        QObject::connect(&settings, &EngineSettings::changed, [&](SettingKey announced) {
            EXPECT_EQ(announced, key);
            EXPECT_TRUE(c.holds(settings)); // after the write
            // A second store is opened while the first is still open: the value must already be on
            // disk, not just in memory or waiting for a destructor.
            Persistence next(folder.relaunch(path));
            const EngineSettings restored(next);
            storedWhenAnnounced = c.holds(restored);
        });
        c.set(settings);
        EXPECT_TRUE(storedWhenAnnounced);

        // The next launch restores it.
        Persistence relaunched(folder.relaunch(path));
        EXPECT_TRUE(c.holds(EngineSettings(relaunched)));
    }
}

// Carries each case from a source table to two others, one applied with the audio set-up and one
// without, and checks the outcome against the setting's Apply kind.
TEST_F(EngineSettingsTest, EachSettingIsCapturedAndAppliedBySnapshots)
{
    for (const auto& [key, c] : casesByKey(folder)) {
        SCOPED_TRACE(sonacore::rawValue(key));
        Persistence sourceStore(folder.freshPath());
        EngineSettings source(sourceStore);
        c.set(source);
        SettingsSnapshot snapshot;
        source.capture(snapshot);
        // Through the profile's JSON form, as a saved profile would be.
        snapshot = SettingsSnapshot::fromJson(snapshot.toJson());

        Persistence targetStore(folder.freshPath());
        EngineSettings target(targetStore);
        std::vector<SettingKey> ownApplies;
        target.apply(snapshot, true, [&](SettingKey own) { ownApplies.push_back(own); });
        const auto it = std::find_if(
            target.all().begin(), target.all().end(), [&](const SettingBase* s) { return s->key() == key; });
        ASSERT_NE(it, target.all().end());
        if ((*it)->apply() == Apply::byEngine) {
            // Applied by the engine at its place in the order (MeterEngineSnapshotTests).
            EXPECT_NE(std::find(ownApplies.begin(), ownApplies.end(), key), ownApplies.end());
            // The table reports the key but keeps its old value, here still the default.
            EXPECT_FALSE(c.holds(target));
        } else {
            EXPECT_TRUE(c.holds(target));
        }

        // Without the audio set-up, audio settings stay.
        Persistence keptStore(folder.freshPath());
        EngineSettings kept(keptStore);
        kept.apply(snapshot, false, [](SettingKey) {});
        // Only plain settings may change now. One that is neither plain nor byEngine held the
        // sample in `target` above, yet must still have its default here.
        EXPECT_EQ(c.holds(kept), (*it)->apply() == Apply::plain);
    }
}

// The main input's display is one record, stored as separate entries: each field under its own
// name and in its own form, as a write through the store itself makes it, and a write stores only
// the fields it changed. A store written that way reads back into the record.
TEST_F(EngineSettingsTest, TheMainDisplayIsStoredAsOneEntryPerField)
{
    using Key = SettingKey;
    using D = ChannelDisplaySettings;
    const D away = displayAwayFromDefaults();
    struct Field {
        const char* name;
        std::function<void(D&)> edit;
        std::function<void(Persistence&)> entry; // the field's entry, written straight
    };
    // One row per field, except that the curve name has two, for none and for a name. A field
    // moved in displayAwayFromDefaults but without a row stays at its default in `today`, and the
    // later comparison with `away` fails.
    const Field fields[] = {
        {"showsDBFS", [&](D& d) { d.showsDBFS = away.showsDBFS; },
            [&](Persistence& p) { p.save(Key::splReadoutShowsDBFS, away.showsDBFS); }},
        {"viewMode", [&](D& d) { d.viewMode = away.viewMode; },
            [&](Persistence& p) { p.save(Key::viewMode, away.viewMode); }},
        {"octaveFraction", [&](D& d) { d.octaveFraction = away.octaveFraction; },
            [&](Persistence& p) { p.save(Key::octaveFraction, away.octaveFraction); }},
        {"octaveNormalized", [&](D& d) { d.octaveNormalized = away.octaveNormalized; },
            [&](Persistence& p) { p.save(Key::octaveNormalizedSpectrumDisplay, away.octaveNormalized); }},
        {"showsPeakHold", [&](D& d) { d.showsPeakHold = away.showsPeakHold; },
            [&](Persistence& p) { p.save(Key::showPeakHold, away.showsPeakHold); }},
        {"peakHoldColor", [&](D& d) { d.peakHoldColor = away.peakHoldColor; },
            [&](Persistence& p) { p.save(Key::rtaPeakColor, away.peakHoldColor); }},
        {"ringOutSensitivity", [&](D& d) { d.ringOutSensitivity = away.ringOutSensitivity; },
            [&](Persistence& p) { p.save(Key::ringOutSensitivity, away.ringOutSensitivity); }},
        {"targetCurveName (none)", [&](D& d) { d.targetCurveName = away.targetCurveName; },
            [&](Persistence& p) { p.saveTargetCurveName(away.targetCurveName); }},
        {"targetCurveName (Flat)", [&](D& d) { d.targetCurveName = "Flat"; },
            [&](Persistence& p) { p.saveTargetCurveName("Flat"); }},
        {"targetCurveReferenceDB", [&](D& d) { d.targetCurveReferenceDB = away.targetCurveReferenceDB; },
            [&](Persistence& p) { p.saveDouble(Key::targetCurveReferenceDB, away.targetCurveReferenceDB); }},
        {"targetCurveReferenceDBFS", [&](D& d) { d.targetCurveReferenceDBFS = away.targetCurveReferenceDBFS; },
            [&](Persistence& p) { p.saveDouble(Key::targetCurveReferenceDBFS, away.targetCurveReferenceDBFS); }},
        {"metricMode", [&](D& d) { d.metricMode = away.metricMode; },
            [&](Persistence& p) { p.save(Key::metricMode, away.metricMode); }},
        {"splWeighting", [&](D& d) { d.splWeighting = away.splWeighting; },
            [&](Persistence& p) { p.save(Key::splWeighting, away.splWeighting); }},
        {"splTimeWeighting", [&](D& d) { d.splTimeWeighting = away.splTimeWeighting; },
            [&](Persistence& p) { p.save(Key::splTimeWeighting, away.splTimeWeighting); }},
        {"peakWeighting", [&](D& d) { d.peakWeighting = away.peakWeighting; },
            [&](Persistence& p) { p.save(Key::peakWeighting, away.peakWeighting); }},
    };
    // Whole files are compared byte for byte, so a difference in an entry's form or one entry too
    // many shows up, not just a wrong value.
    const auto fileText = [](const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    };

    const QString today = folder.freshPath(); // every field's entry, as written before the record
    for (const Field& field : fields) {
        SCOPED_TRACE(field.name);
        const QString written = folder.freshPath();
        const QString straight = folder.freshPath();
        D edited;
        field.edit(edited);
        {
            // `written` gets the field through the table, `straight` through the store alone, and
            // `today` is reopened each round to gather all the entries. The block ends all three
            // stores before the files are read.
            Persistence store(written);
            EngineSettings settings(store);
            settings.mainDisplay.edit(field.edit);
            Persistence reference(straight);
            field.entry(reference);
            Persistence all(today);
            field.entry(all);
        }
        EXPECT_EQ(fileText(written), fileText(straight));
        Persistence relaunched(folder.relaunch(written));
        // For the viewMode row this expects viewMode `line` and the default in every other field.
        EXPECT_EQ(EngineSettings(relaunched).mainDisplay(), edited);
    }
    {
        // The last name written wins: put the record's own back.
        Persistence all(today);
        all.saveTargetCurveName(away.targetCurveName);
    }
    Persistence stored(folder.relaunch(today));
    EXPECT_EQ(EngineSettings(stored).mainDisplay(), away);

    // Writing the record again with one field changed stores that field's entry alone.
    Persistence store(folder.relaunch(today));
    // The table loads the whole record here, before the entry is removed behind its back, so in
    // memory viewMode is still `line`.
    EngineSettings settings(store);
    // Makes a full rewrite visible: if the edit below stored every field, this entry would be
    // back.
    store.remove(Key::viewMode);
    // `today` holds metricMode leq, so peak is a real change.
    settings.mainDisplay.edit([](D& d) { d.metricMode = MetricMode::peak; });
    EXPECT_FALSE(store.contains(Key::viewMode));
    Persistence relaunched(folder.relaunch(store.filePath()));
    EXPECT_EQ(relaunched.load<MetricMode>(Key::metricMode), MetricMode::peak);
}

} // namespace
} // namespace tonvista
