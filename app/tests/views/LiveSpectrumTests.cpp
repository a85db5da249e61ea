// The live spectrum binding against the real engine: scale, level offset, target reference
// and spectrogram marks of the shown channel; which overlays are drawn, with what offset
// and normalisation; the ring-out banner and marker while running, paused and stopped.

#include "ViewEngineFixture.h"
#include "engine/BandTable.h"
#include "engine/ChannelHoldersProbe.h"
#include "engine/SpectrumMath.h"
#include "engine/live/LiveMeterData.h"
#include "engine/live/MeterChannel.h"
#include "kit/SpectrumGeometry.h"
#include "kit/SpectrumView.h"
#include "kit/Theme.h"
#include "modules/rta/LiveSpectrumView.h"

#include "sonacore/DSP/MusicalNoteNaming.h"
#include "sonacore/DSP/OctaveBands.h"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <limits>

using namespace tonvista;

namespace {

// The main input's offset from dBFS to dB SPL: a level of 74 dB SPL reads as 74 - 100 = -26 dBFS.
// addChannel() uses 90 for its channels, so a mix-up of the two offsets shows up in the results.
constexpr double calibrationOffsetDB = 100.0;

// The reference is what makes a profile count as calibrated in these tests. A profile built from a
// name and 94.0 alone, as the cases below do with "None", has no reference and stands for an
// uncalibrated input.
sonacore::CalibrationProfile calibrated()
{
    sonacore::CalibrationProfile p("Measurement mic", 94.0);
    p.reference = sonacore::ReferenceCalibration(calibrationOffsetDB, std::nullopt, std::nullopt, {});
    return p;
}

// Builds an alert whose frequency and presence are what the tests look at; the remaining values
// are fillers that no test here compares. The nearest note is dereferenced directly, so hz has to
// be a frequency that has one.
sonacore::RingAlert alertAt(double hz)
{
    return {sonacore::Uuid{}, hz, *sonacore::MusicalNoteNaming::nearestNote(hz), -6.0, 8.0, 12.0, {}};
}

// Sets up an engine with known display values and gives the tests three steps: addChannel() puts a
// channel into the settings, publish() writes a frame into its live data as an analysis would, and
// inputs() runs the binding on what is there. The order matters, since publish() needs an existing
// channel and picks the band table from its current settings.
class LiveSpectrumTest : public tonvista::testing::ViewEngineFixture {
protected:
    // The values for dB SPL and dBFS are far apart on purpose: a range of 30 to 110 against -110
    // to -10, a reference of 90 against -18. A result therefore tells by itself which of the two
    // scales the binding chose. The engine has to be made before its settings can be touched.
    void SetUp() override
    {
        ViewEngineFixture::SetUp();
        makeEngine();
        SpectrogramRanges ranges;
        ranges.spl = {30.0, 110.0};
        ranges.dbfs = {-110.0, -10.0};
        engine->settings().spectrogramRanges.set(ranges);
        engine->displays().updateDisplay(UUID::main, [](ChannelDisplaySettings& d) {
            d.targetCurveReferenceDB = 90.0;
            d.targetCurveReferenceDBFS = -18.0;
        });
    }

    // An extra channel, calibrated or not, with display settings of its own.
    QUuid addChannel(bool calibratedChannel, bool digital, const sonacore::RGBAColor& color,
        sonacore::OctaveFraction fraction = sonacore::OctaveFraction::thirdOctave, bool normalized = true)
    {
        ChannelConfig config;
        config.id = QUuid::createUuid();
        config.isDigital = digital;
        config.color = color;
        if (calibratedChannel) {
            config.calibration = calibrated();
            // Differs from the main input's 100, so a test can tell whose offset was applied to an
            // overlay.
            config.calibration->reference->offsetDB = 90.0;
        }
        // Gives the channel settings of its own. A channel without them follows the main input's,
        // and the octave fraction and normalisation passed in here would have nowhere to go.
        config.display = ChannelDisplaySettings();
        config.display->octaveFraction = fraction;
        config.display->octaveNormalized = normalized;
        // The setting is replaced as a whole, so the list is copied, extended and set again;
        // channels added earlier stay in it.
        std::vector<ChannelConfig> channels = engine->settings().extraChannels();
        channels.push_back(config);
        engine->settings().extraChannels.set(channels);
        return config.id;
    }

    // Writes one frame: the line spectrum, and the band levels both as current levels and as peak
    // hold. The band table follows the channel's octave fraction at the moment of the call, so set
    // the fraction first and pass as many levels as that table has bands. An empty vector means no
    // levels.
    void publish(const QUuid& id, std::vector<double> line, std::vector<double> bands = {})
    {
        auto update = ChannelHoldersProbe::meterChannel(engine->holders(), id)->live().update();
        update.setLineSpectrumDB(line);
        update.setBandLevels(sharedBandTable(engine->displays().display(id).octaveFraction), bands, bands);
    }

    // Runs the binding without a widget and returns a snapshot by value. It does not follow later
    // changes, so a test calls it again after each step it wants to check.
    SpectrumViewInputs inputs(const QUuid& id, const std::vector<QUuid>& overlays = {})
    {
        return liveSpectrumInputs(*engine, id, *engine->holders().liveData(id), overlays);
    }
};

// ---- The shown channel

struct ShownCase {
    const char* what;
    bool calibratedMain;
    bool digital;
    bool showsDBFS;
    bool loudness;
    // From here on the fields are expected results; the ones above are the settings that lead to
    // them.
    RTAScale scale;
    double offsetDB;
    double referenceDB;
    double floorDB;
    double ceilingDB;
};

// dB SPL needs three things at once: a calibrated input, not digital, and a readout that is
// neither dBFS nor loudness. In the other cases the scale is dBFS, and the offset to take off is
// 100 where the spectra carry a calibration and 0 where they do not. A digital input ignores the
// calibration it is given, hence 0 in the last case.
TEST_F(LiveSpectrumTest, ScaleOffsetReferenceAndMarksFollowTheChannelsReadout)
{
    const ShownCase cases[] = {
        {"calibrated, dB SPL", true, false, false, false, RTAScale::spl, 0.0, 90.0, 30.0, 110.0},
        {"calibrated, readout in dBFS", true, false, true, false, RTAScale::dbfs, calibrationOffsetDB, -18.0, -110.0,
            -10.0},
        {"calibrated, loudness", true, false, false, true, RTAScale::dbfs, calibrationOffsetDB, -18.0, -110.0, -10.0},
        {"uncalibrated", false, false, false, false, RTAScale::dbfs, 0.0, -18.0, -110.0, -10.0},
        {"uncalibrated, readout in dBFS", false, false, true, false, RTAScale::dbfs, 0.0, -18.0, -110.0, -10.0},
        {"calibrated but digital", true, true, false, false, RTAScale::dbfs, 0.0, -18.0, -110.0, -10.0},
    };
    for (const ShownCase& c : cases) {
        SCOPED_TRACE(c.what);
        // All four settings are written on each pass, so no case depends on what the one before it
        // left behind.
        engine->settings().calibration.set(
            c.calibratedMain ? calibrated() : sonacore::CalibrationProfile("None", 94.0));
        engine->settings().mainInputIsDigital.set(c.digital);
        engine->settings().mainInputMeasuresLoudness.set(c.loudness);
        engine->displays().updateDisplay(UUID::main, [&](ChannelDisplaySettings& d) { d.showsDBFS = c.showsDBFS; });

        const SpectrumViewInputs in = inputs(UUID::main);
        EXPECT_EQ(in.scale, c.scale);
        EXPECT_DOUBLE_EQ(in.levelOffsetDB, c.offsetDB);
        EXPECT_DOUBLE_EQ(in.targetCurveReferenceDB, c.referenceDB);
        EXPECT_EQ(in.spectrogramFloorDB, c.floorDB);
        EXPECT_EQ(in.spectrogramCeilingDB, c.ceilingDB);
    }
}

// The rows of columns 380 … 389 where the dashed target curve is drawn (columns on a gap
// between dashes are left out).
std::vector<int> targetCurveRows(const SpectrumViewInputs& in)
{
    // The drawing is read back as pixels because the position of the curve is the painter's work
    // and appears nowhere in the inputs.
    QImage image = tonvista::testing::blankImage(600, 280);
    {
        // The painter lives in a block of its own so that it has finished with the image before
        // the pixels are read.
        QPainter painter(&image);
        paintSpectrumView(painter, QSize(600, 280), in);
    }
    std::vector<int> rows;
    for (int x = 380; x < 390; ++x) {
        // Finds the row where the curve's colour is strongest in this column. A pixel must be
        // covered by more than 0.6 to count: coverages of 0.3, 0.8 and 0.5 give the row with 0.8,
        // while a column that reaches no more than 0.5 keeps -1 and is left out. On a tie the
        // upper row stays.
        std::pair<int, double> best{-1, 0.6};
        for (int y = 0; y < image.height(); ++y) {
            const double a
                = tonvista::testing::coverageOf(image.pixelColor(x, y), Theme::background(), Theme::targetCurve());
            if (a > best.second)
                best = {y, a};
        }
        if (best.first >= 0)
            rows.push_back(best.first);
    }
    return rows;
}

TEST_F(LiveSpectrumTest, TargetCurvesZeroDecibelsIsDrawnAtTheReferenceWhateverTheViewAndData)
{
    // A flat curve is drawn at its reference level: not lowered by the band count nor by
    // the line spectrum's bin width, the same before the first analysis (when an extra
    // channel has no band table yet) as after it.
    struct ViewCase {
        SpectrumViewMode mode;
        sonacore::OctaveFraction fraction;
    };
    const ViewCase views[] = {
        {SpectrumViewMode::banded, sonacore::OctaveFraction::oneOctave},
        {SpectrumViewMode::both, sonacore::OctaveFraction::thirdOctave},
        {SpectrumViewMode::banded, sonacore::OctaveFraction::twentyFourthOctave},
        {SpectrumViewMode::line, sonacore::OctaveFraction::thirdOctave},
    };
    // The scale is picked by calibration alone here, since the inputs are not digital and the
    // readout is left alone.
    struct ScaleCase {
        bool calibratedChannel;
        RTAScale scale;
        double referenceDB;
    };
    const ScaleCase scales[] = {{false, RTAScale::dbfs, -27.0}, {true, RTAScale::spl, 85.0}};
    engine->settings().mainInputIsDigital.set(false);
    for (const ScaleCase& sc : scales) {
        engine->settings().calibration.set(
            sc.calibratedChannel ? calibrated() : sonacore::CalibrationProfile("None", 94.0));
        for (const ViewCase& v : views) {
            // A new extra channel is made for each view, so that it has no band table when its
            // "before" pass is drawn.
            engine->settings().extraChannels.set({});
            const QUuid extra = addChannel(sc.calibratedChannel, false, {0.3, 0.7, 1.0, 1.0});
            for (const QUuid& id : {UUID::main, extra}) {
                engine->displays().updateDisplay(id, [&](ChannelDisplaySettings& d) {
                    d.viewMode = v.mode;
                    d.octaveFraction = v.fraction;
                    d.targetCurveName = "Flat";
                    // The reference of the scale not in use gets another value, -20 or 85, so a
                    // curve drawn from the wrong field would miss the expected row.
                    d.targetCurveReferenceDB = sc.scale == RTAScale::spl ? sc.referenceDB : 85.0;
                    d.targetCurveReferenceDBFS = sc.scale == RTAScale::dbfs ? sc.referenceDB : -20.0;
                });
                for (bool analysed : {false, true}) {
                    SCOPED_TRACE(::testing::Message()
                        << (id == UUID::main ? "main" : "extra") << ", view " << int(v.mode) << ", fraction "
                        << int(v.fraction) << ", scale " << int(sc.scale) << (analysed ? ", analysed" : ", before"));
                    if (analysed) {
                        const std::size_t n = engine->displays().bandsForFraction(v.fraction).size();
                        // At -200 dB no bar or trace reaches the curve, so the pixels found belong
                        // to the curve alone. The 2049 bins are those of a 4096-point transform:
                        // 4096 / 2 + 1.
                        publish(id, std::vector<double>(2049, -200.0), std::vector<double>(n, -200.0));
                    }
                    const SpectrumViewInputs in = inputs(id);
                    ASSERT_EQ(in.scale, sc.scale);
                    const std::vector<int> rows = targetCurveRows(in);
                    // Without this check a curve that is not drawn at all would pass, as the loop
                    // below would have no rows to look at. Up to six of the ten columns may fall
                    // on gaps between dashes.
                    ASSERT_GE(rows.size(), 4u);
                    // A row number names the upper edge of a pixel, so half is added to compare
                    // its centre with the exact position; one pixel of difference is allowed for
                    // antialiasing.
                    for (int row : rows)
                        EXPECT_NEAR(row + 0.5, spectrum::yForLevel(sc.referenceDB, sc.scale, 280), 1.0);
                }
            }
        }
    }
}

TEST_F(LiveSpectrumTest, CarriesTheChannelsDataSettingsAndColour)
{
    // Twelfth octave differs from the helper's default, so the band count below shows that the
    // channel's own setting was used.
    const QUuid extra = addChannel(false, true, {1.0, 0.45, 0.75, 1.0}, sonacore::OctaveFraction::twelfthOctave);
    engine->displays().updateDisplay(extra, [](ChannelDisplaySettings& d) {
        d.viewMode = SpectrumViewMode::line;
        d.showsPeakHold = false;
        d.peakHoldColor = {0.3, 0.85, 1.0, 1.0};
        d.targetCurveName = "Flat";
    });
    publish(extra, {-50.0, -40.0, -30.0}, std::vector<double>(engine->displays().bands(extra).size(), -60.0));

    const SpectrumViewInputs in = inputs(extra);
    EXPECT_EQ(in.bands.size(),
        sonacore::OctaveBands::standardBands(sonacore::OctaveFraction::twelfthOctave, 20, 20000).size());
    // All three levels lie above the analysis floor and come through unchanged; a level at the
    // floor would be replaced, as the test on silence shows.
    EXPECT_EQ(in.lineSpectrumDB, std::vector<double>({-50.0, -40.0, -30.0}));
    EXPECT_EQ(in.bandLevelsDB.size(), in.bands.size());
    // The transform size does not follow from the length of the line: three bins were published
    // and 4096 is still expected.
    EXPECT_EQ(in.fftSize, 4096);
    EXPECT_EQ(in.viewMode, SpectrumViewMode::line);
    EXPECT_FALSE(in.showPeakHold);
    EXPECT_EQ(in.traceColor, QColor::fromRgbF(1.0f, 0.45f, 0.75f));
    EXPECT_EQ(in.peakColor, QColor::fromRgbF(0.3f, 0.85f, 1.0f));
    // The curve is handed over as a pointer, so the test has to stop here if there is none before
    // its name is read.
    ASSERT_NE(in.targetCurve, nullptr);
    EXPECT_EQ(in.targetCurve->name, "Flat");

    // A channel the engine does not know: the main input's colour, no offset, no trace.
    engine->settings().rtaColor.set({0.7, 0.55, 1.0, 1.0});
    const SpectrumViewInputs unknown = inputs(QUuid::createUuid());
    EXPECT_EQ(unknown.traceColor, QColor::fromRgbF(0.7f, 0.55f, 1.0f));
    EXPECT_EQ(unknown.levelOffsetDB, 0.0);
    EXPECT_TRUE(unknown.lineSpectrumDB.empty());
}

// ---- Overlays

struct OverlayCase {
    const char* what;
    bool panelShowsDBFS;
    bool overlayCalibrated;
    bool overlayDigital;
    bool drawn;
    // Compared only when the overlay is drawn; in the other rows it is a filler.
    double offsetDB;
};

// A dB SPL panel takes only overlays that have a dB SPL level, which leaves out uncalibrated and
// digital ones. A dBFS panel takes all, less what their own calibration added: an overlay at 74 dB
// SPL with an offset of 90 is drawn at -16 dBFS, not at the -26 that the panel's own 100 would
// give.
TEST_F(LiveSpectrumTest, OverlaysAreDrawnOnThePanelsScale)
{
    // With the main input calibrated and not digital, its readout setting alone decides the
    // panel's scale in the cases below.
    engine->settings().calibration.set(calibrated());
    engine->settings().mainInputIsDigital.set(false);
    const OverlayCase cases[] = {
        {"SPL panel, calibrated overlay: as it arrives", false, true, false, true, 0.0},
        {"SPL panel, uncalibrated overlay: not drawn", false, false, false, false, 0.0},
        {"SPL panel, digital overlay: not drawn", false, true, true, false, 0.0},
        {"dBFS panel, calibrated overlay: its own offset", true, true, false, true, 90.0},
        {"dBFS panel, uncalibrated overlay: no offset", true, false, false, true, 0.0},
        {"dBFS panel, digital overlay: no offset", true, true, true, true, 0.0},
    };
    for (const OverlayCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the overlay of the case before, so that each case has one extra channel.
        engine->settings().extraChannels.set({});
        engine->displays().updateDisplay(
            UUID::main, [&](ChannelDisplaySettings& d) { d.showsDBFS = c.panelShowsDBFS; });
        const QUuid overlay = addChannel(c.overlayCalibrated, c.overlayDigital, {0.3, 0.7, 1.0, 1.0});
        const SpectrumViewInputs in = inputs(UUID::main, {overlay});
        // Stops before the first overlay is read if the list turned out empty.
        ASSERT_EQ(in.overlays.size(), c.drawn ? 1u : 0u);
        if (c.drawn) {
            EXPECT_EQ(in.overlays[0].id, overlay);
            EXPECT_DOUBLE_EQ(in.overlays[0].levelOffsetDB, c.offsetDB);
            EXPECT_EQ(in.overlays[0].color, QColor::fromRgbF(0.3f, 0.7f, 1.0f));
        }
    }
    // The stored list is the menu's: the binding never changes it.
    EXPECT_TRUE(engine->settings().rtaOverlayChannelIDs().empty());
}

TEST_F(LiveSpectrumTest, OverlaysKeepTheirOwnBandsAndRateAndSkipUnknownChannels)
{
    const QUuid third = addChannel(false, true, {0.3, 0.7, 1.0, 1.0}, sonacore::OctaveFraction::thirdOctave);
    // The panel gets another resolution than the overlay; with equal ones, the test could not tell
    // whose band table the overlay was given.
    engine->displays().updateDisplay(
        UUID::main, [](ChannelDisplaySettings& d) { d.octaveFraction = sonacore::OctaveFraction::twelfthOctave; });
    {
        // Written without publish(), because the sample rate has to be set as well. The frame has
        // a band table and no levels, and the block ends the update before the inputs are built.
        auto update = ChannelHoldersProbe::meterChannel(engine->holders(), third)->live().update();
        update.setBandLevels(sharedBandTable(sonacore::OctaveFraction::thirdOctave), {}, {});
        update.setSpectrumSampleRate(44100.0);
    }
    // The unknown channel comes first, so the checks on index 0 also show that it leaves no empty
    // place in the list.
    const SpectrumViewInputs in = inputs(UUID::main, {QUuid::createUuid(), third, third});
    ASSERT_EQ(in.overlays.size(), 2u) << "an unknown channel is skipped, a repeated one drawn twice";
    EXPECT_EQ(
        in.overlays[0].bands.size(), engine->displays().bandsForFraction(sonacore::OctaveFraction::thirdOctave).size());
    EXPECT_NE(in.overlays[0].bands.size(), in.bands.size());
    EXPECT_EQ(in.overlays[0].sampleRate, 44100.0);
}

TEST_F(LiveSpectrumTest, OverlaysTakeTheShownChannelsOctaveNormalisation)
{
    // Bins 0, 1 and 85 (about 996 Hz) and bin 1024 (12 kHz) at 48 kHz.
    std::vector<double> line(1025, -40.0);
    // The tilt of octave normalisation in dB relative to 1 kHz, for the bins of a 4096-point
    // transform. Bin 1 is 11.7 Hz and gives -19.3 dB, bin 85 gives about -0.02 dB and bin 1024
    // gives +10.8 dB. Bin 0 would be the logarithm of zero, so it must not be passed in and is
    // checked separately.
    const auto tilt = [](std::size_t bin) { return 10.0 * std::log10(48000.0 * double(bin) / 4096.0 / 1000.0); };
    struct Case {
        const char* what;
        bool panelNormalized;
        bool overlayNormalized;
        // Multiplies the expected tilt: 1 adds it, -1 takes it off, 0 leaves the line as
        // published.
        double sign;
    };
    const Case cases[] = {
        {"both normalised: unchanged", true, true, 0.0},
        {"neither: unchanged", false, false, 0.0},
        {"panel normalised, overlay not: tilted up", true, false, 1.0},
        {"overlay normalised, panel not: tilt taken off", false, true, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine->settings().extraChannels.set({});
        engine->displays().updateDisplay(
            UUID::main, [&](ChannelDisplaySettings& d) { d.octaveNormalized = c.panelNormalized; });
        const QUuid overlay
            = addChannel(false, true, {0.3, 0.7, 1.0, 1.0}, sonacore::OctaveFraction::thirdOctave, c.overlayNormalized);
        // The line is flat at -40, so a difference in the result can come from the tilt alone. For
        // bin 1024 the expected levels are -29.2 when tilted up and -50.8 when the tilt is taken
        // off.
        publish(overlay, line);
        const SpectrumViewInputs in = inputs(UUID::main, {overlay});
        ASSERT_EQ(in.overlays.size(), 1u);
        const std::vector<double>& drawn = in.overlays[0].lineSpectrumDB;
        ASSERT_EQ(drawn.size(), line.size());
        EXPECT_DOUBLE_EQ(drawn[0], -40.0) << "bin 0 has no tilt";
        for (std::size_t bin : {std::size_t(1), std::size_t(85), std::size_t(1024)})
            EXPECT_NEAR(drawn[bin], -40.0 + c.sign * tilt(bin), 1e-9) << "bin " << bin;
    }
}

// ---- Ring-out

TEST_F(LiveSpectrumTest, TheAlertIsLiveOnlyWhileMeasuringUnpaused)
{
    // Taken once and used to the end: the reference shows later updates and changes of the run
    // state, so it need not be fetched again.
    const LiveMeterData& live = *engine->holders().liveData(UUID::main);
    {
        // Both alerts are set before the run starts, and starting must not clear them. The held
        // one keeps the banner filled, while the current one decides, together with the run state,
        // whether the alert is live and gets a marker.
        auto update = engine->holders().mainChannel()->live().update();
        update.setCurrentRingAlert(alertAt(2481.6));
        update.setHeldRingAlert(alertAt(2481.6));
    }
    struct Case {
        const char* what;
        bool running;
        bool paused;
        bool live;
    };
    // These are steps of one sequence, not independent cases: each starts from the state the one
    // before it left, so they cannot be reordered freely. The stop comes last because it clears
    // the alerts that the other steps need.
    const Case cases[] = {
        {"running", true, false, true},
        {"paused", true, true, false},
        {"resumed", true, false, true},
        {"stopped", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Run state and pause are changed only where they differ from the case, so a pass makes
        // just the transition its name describes.
        if (c.running != engine->measurement().isRunning())
            RunState::setRunning(*engine, c.running);
        if (c.paused != engine->measurement().isPaused())
            RunState::setPaused(*engine, c.paused);
        const RingOutBannerInputs banner = liveRingOutInputs(*engine, live);
        if (!c.running) {
            // Stop clears the alerts: no banner, no marker.
            EXPECT_FALSE(banner.alert.has_value());
            EXPECT_FALSE(inputs(UUID::main).activeRingAlert.has_value());
            // With the alert gone there is nothing left to dereference in the checks below.
            continue;
        }
        ASSERT_TRUE(banner.alert.has_value()) << "the held alert stays on the banner";
        EXPECT_DOUBLE_EQ(banner.alert->frequencyHz(), 2481.6);
        EXPECT_EQ(banner.isLive, c.live);
        EXPECT_EQ(inputs(UUID::main).activeRingAlert.has_value(), c.live) << "the marker is for a live alert only";
    }

    // Only a held alert left, while running: shown, held.
    RunState::setRunning(*engine, true);
    {
        // The stop above cleared both alerts, so the held one is set again. The engine is running
        // and not paused here, which means that a banner that is not live can only be due to the
        // missing current alert.
        auto update = engine->holders().mainChannel()->live().update();
        update.setHeldRingAlert(alertAt(2481.6));
        update.setCurrentRingAlert(std::nullopt);
    }
    EXPECT_FALSE(liveRingOutInputs(*engine, live).isLive);
    EXPECT_TRUE(liveRingOutInputs(*engine, live).alert.has_value());
    EXPECT_FALSE(inputs(UUID::main).activeRingAlert.has_value());
    RunState::setRunning(*engine, false);
}

// Follows one view through a frame, an alert, a pause and a change of channel. The event loop is
// never run in between, so each expectation also requires the view to rebuild its inputs during
// the call that caused the change.
TEST_F(LiveSpectrumTest, TheViewFollowsLiveDataRunStateAndChannel)
{
    const QUuid extra = addChannel(false, true, {0.3, 0.7, 1.0, 1.0});
    LiveSpectrumView view(*engine, UUID::main);
    view.resize(600, 300);
    publish(UUID::main, {-10.0, -20.0});
    EXPECT_EQ(view.spectrumView().inputs().lineSpectrumDB, std::vector<double>({-10.0, -20.0}));

    // The update object is a temporary and ends with this statement, before the run state changes.
    engine->holders().mainChannel()->live().update().setCurrentRingAlert(alertAt(1000.0));
    RunState::setRunning(*engine, true);
    EXPECT_TRUE(view.spectrumView().inputs().activeRingAlert.has_value());
    RunState::setPaused(*engine, true);
    EXPECT_FALSE(view.spectrumView().inputs().activeRingAlert.has_value()) << "pausing rebuilds at once";
    RunState::setRunning(*engine, false);

    // The roles swap: the extra channel is now shown and the main input becomes its overlay.
    view.setChannel(extra, {UUID::main});
    // As an overlay, the main input does not fill the shown line. The extra channel has measured
    // nothing yet, so that line must be empty.
    publish(UUID::main, {-30.0});
    EXPECT_TRUE(view.spectrumView().inputs().lineSpectrumDB.empty()) << "the old channel's data no longer rebuilds it";
    publish(extra, {-5.0});
    EXPECT_EQ(view.spectrumView().inputs().lineSpectrumDB, std::vector<double>({-5.0}));
    ASSERT_EQ(view.spectrumView().inputs().overlays.size(), 1u);
    // The overlay has the main input's latest frame of -30, picked up when the shown channel's own
    // frame rebuilt the view.
    EXPECT_EQ(view.spectrumView().inputs().overlays[0].lineSpectrumDB, std::vector<double>({-30.0}));
}

} // namespace

// ---- The data's own frame of reference

TEST_F(LiveSpectrumTest, BandsAreDrawnInTheTableTheyWereMeasuredIn)
{
    // An extra channel that follows the main input's settings holds a 1/3-octave frame when
    // the main input changes to 1/12 octave: until its next frame it shows that frame, in
    // its own bands, on a panel of the new resolution.
    ChannelConfig config;
    config.id = QUuid::createUuid();
    config.isDigital = true; // no display settings of its own
    engine->settings().extraChannels.set({config});
    const QUuid follower = config.id;
    const auto third = sharedBandTable(sonacore::OctaveFraction::thirdOctave);
    std::vector<double> levels(third->size(), -60.0);
    // Counted from 0 at 20 Hz, the 1/3-octave bands reach 1 kHz at index 17; index 16 is 800 Hz
    // and index 18 is 1.25 kHz.
    levels[17] = -20.0; // 1 kHz
    {
        // The table is named here and not taken from the display settings as publish() does, so
        // the frame is in 1/3 octaves whatever the resolution is set to.
        auto update = ChannelHoldersProbe::meterChannel(engine->holders(), follower)->live().update();
        update.setBandLevels(third, levels, levels);
    }
    engine->displays().updateDisplay(
        UUID::main, [](ChannelDisplaySettings& d) { d.viewMode = SpectrumViewMode::banded; });
    engine->settings().mainDisplay.edit(
        [&](ChannelDisplaySettings& d) { d.octaveFraction = sonacore::OctaveFraction::twelfthOctave; });
    // Confirms that the follower did take over the new resolution. Otherwise the old table in the
    // inputs below would be no surprise and the test would prove nothing.
    ASSERT_EQ(engine->displays().display(follower).octaveFraction, sonacore::OctaveFraction::twelfthOctave);

    // The channel is passed as its own overlay, so one call covers both the shown data and the
    // overlay data.
    const SpectrumViewInputs in = inputs(follower, {follower});
    EXPECT_EQ(in.bands, *third);
    EXPECT_EQ(in.bandLevelsDB, levels);
    EXPECT_EQ(in.bandPeakHoldDB, levels);
    ASSERT_EQ(in.overlays.size(), 1u);
    EXPECT_EQ(in.overlays[0].bands, *third);
    EXPECT_EQ(in.overlays[0].bandLevelsDB, levels);

    // The first paint after the change shows the 1 kHz bar, not an empty view.
    QImage image(600, 300, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1.0);
    QPainter painter(&image);
    paintSpectrumView(painter, image.size(), in);
    // Painting has to be ended before pixels are read from the image.
    painter.end();
    const int x = static_cast<int>(spectrum::xForFrequency(1000.0, image.width()));
    const int quiet = static_cast<int>(spectrum::xForFrequency(125.0, image.width()));
    // A point 30 pixels above the lower edge, low enough for the -20 dB bar to cover it. It is
    // compared with a point near the top over the 125 Hz band, whose -60 dB bar stays well below.
    const int y = image.height() - 30;
    EXPECT_NE(image.pixelColor(x, y), image.pixelColor(quiet, 20)) << "a bar at 1 kHz";

    // The main input, which has measured nothing, takes the new table and no levels.
    const LiveMeterData& main = *engine->holders().liveData(UUID::main);
    // A band table alone is not a measurement: the main input gets the new one at once while its
    // levels stay empty.
    EXPECT_EQ(main.bandTable(), sharedBandTable(sonacore::OctaveFraction::twelfthOctave));
    EXPECT_TRUE(main.bandLevelsDB().empty());
}

// Before anything is measured no channel has a level: no bars, no line, no hover value, the
// main input (whose band table is set at launch) as any other; a change of resolution or a
// peak-hold reset invents none. A channel that has measured goes to the floor in a new table.
TEST_F(LiveSpectrumTest, NoBarsOrHoverValueBeforeAnythingIsMeasured)
{
    const QUuid extra = addChannel(false, true, sonacore::RGBAColor::greenColor());
    // Run once at launch and once after the changes, for both channels and in all three view
    // modes, as a level made up anywhere along the way would show in one of them.
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const QUuid& id : {UUID::main, extra}) {
            const SpectrumViewInputs in = inputs(id);
            EXPECT_TRUE(in.bandLevelsDB.empty());
            EXPECT_TRUE(in.bandPeakHoldDB.empty());
            EXPECT_TRUE(in.lineSpectrumDB.empty());
            for (const auto mode : {SpectrumViewMode::banded, SpectrumViewMode::line, SpectrumViewMode::both}) {
                const spectrum::HoverSource source{mode, in.lineSpectrumDB, in.sampleRate, in.fftSize, in.bands,
                    in.bandLevelsDB, in.levelOffsetDB, in.scale};
                // No level is reported as nullopt and not as a very low number, and the label then
                // holds the frequency alone.
                EXPECT_EQ(spectrum::hoverLevelDB(source, 1000.0), std::nullopt);
                EXPECT_EQ(spectrum::hoverLabel(source, 1000.0), QStringLiteral("1.00 kHz"));
            }
        }
    };
    check("at launch");
    // The two channels are changed by different routes, the main input through its setting and the
    // extra channel through the display store, and neither may fill in levels.
    engine->settings().mainDisplay.edit(
        [](ChannelDisplaySettings& d) { d.octaveFraction = sonacore::OctaveFraction::sixthOctave; });
    engine->displays().updateDisplay(
        extra, [](ChannelDisplaySettings& d) { d.octaveFraction = sonacore::OctaveFraction::twelfthOctave; });
    engine->measurement().resetPeakHold();
    check("after a change of resolution and a peak-hold reset");

    // Measured once: a new table holds the floor in each band until the next frame.
    const auto sixth = sharedBandTable(sonacore::OctaveFraction::sixthOctave);
    // publish() takes the table from the current setting, which has been 1/6 octave since the
    // change above, so the number of levels has to match that table.
    publish(UUID::main, {}, std::vector<double>(sixth->size(), -50.0));
    engine->settings().mainDisplay.edit(
        [](ChannelDisplaySettings& d) { d.octaveFraction = sonacore::OctaveFraction::thirdOctave; });
    const LiveMeterData& main = *engine->holders().liveData(UUID::main);
    // The measured -50 dB levels are not carried over, since they belong to other bands. The
    // vector has the new table's length and holds the floor, in contrast to the empty one of a
    // channel that never measured.
    EXPECT_EQ(main.bandLevelsDB(), std::vector<double>(main.bandTable()->size(), LiveMeterData::peakHoldFloorDB));
}

// Digital silence sits at the analysis floor in every band and bin, and a hold falls through
// it: none of that is a level. Nothing is drawn for it, on the channel or as an overlay, and
// the hover reads it as under the floor; a level just above the floor stays.
TEST_F(LiveSpectrumTest, SilenceAtTheAnalysisFloorIsNothingToDraw)
{
    const QUuid extra = addChannel(false, true, sonacore::RGBAColor::greenColor());
    const double floor = SpectrumMath::levelFloorDB;
    // Silence as the smoothing hands it back, bands on the exact path and the line through
    // the fast logarithm: each a hair off the constant.
    const auto silence = [](bool fromPowers, std::size_t n) {
        // Silence in both forms the smoothing accepts: a power of 0 and its level, minus infinity
        // dB.
        const std::vector<double> zeros(n, -std::numeric_limits<double>::infinity());
        const std::vector<double> powers(n, 0.0);
        // An empty state and a weight of zero stand for an average that has not begun. The second
        // pass goes on from what the first one stored, so the result has been through the
        // averaging itself.
        std::vector<double> state;
        std::vector<double> out(n);
        double weight = 0.0;
        for (int pass = 0; pass < 2; ++pass) { // the first pass starts the average afresh
            if (fromPowers)
                SpectrumMath::smoothedLevelsDB(zeros, powers, state, weight, sonacore::TimeWeighting::fast, 0.05, out);
            else
                SpectrumMath::smoothedLevelsDB(zeros, state, weight, sonacore::TimeWeighting::fast, 0.05, out);
        }
        return out;
    };
    const auto third = sharedBandTable(sonacore::OctaveFraction::thirdOctave);
    std::vector<double> bands = silence(false, third->size());
    // Three neighbours cover the three outcomes: index 16 is silence, index 17 lies 0.1 dB above
    // the floor and must survive, and index 18 lies 6 dB below it.
    bands[17] = floor + 0.1; // 1 kHz
    bands[18] = floor - 6.0; // a hold fallen through the floor
    const std::vector<double> line = silence(true, 2048);
    // Makes sure the input really is silence at the floor, within a thousandth of a dB. Since it
    // may not equal the constant exactly, a plain comparison with the floor would let some of it
    // through as a level.
    EXPECT_NEAR(bands.front(), floor, 1e-3);
    EXPECT_NEAR(line.front(), floor, 1e-3);
    for (const QUuid& id : {UUID::main, extra})
        publish(id, line, bands);

    const SpectrumViewInputs in = inputs(UUID::main, {extra});
    ASSERT_EQ(in.bandLevelsDB.size(), bands.size());
    ASSERT_EQ(in.overlays.size(), 1u);
    // Minus infinity is how the binding marks a band or bin that has nothing to draw. The vectors
    // keep their length, so indexes still match the bands.
    const double none = -std::numeric_limits<double>::infinity();
    // The peak hold is checked with the same numbers because publish() stores the band levels as
    // both.
    for (const auto* levels : {&in.bandLevelsDB, &in.bandPeakHoldDB, &in.overlays[0].bandLevelsDB}) {
        EXPECT_EQ((*levels)[16], none);
        EXPECT_EQ((*levels)[17], floor + 0.1);
        EXPECT_EQ((*levels)[18], none);
    }
    EXPECT_EQ(in.lineSpectrumDB, std::vector<double>(line.size(), none));
    EXPECT_EQ(in.overlays[0].lineSpectrumDB, std::vector<double>(line.size(), none));

    // Passes the floor along with the levels, which lets the label say "under the floor" where a
    // level is missing.
    const auto label = [&](SpectrumViewMode mode, double hz) {
        return spectrum::hoverLabel({mode, in.lineSpectrumDB, in.sampleRate, in.fftSize, in.bands, in.bandLevelsDB,
                                        in.levelOffsetDB, in.scale, in.floorDB},
            hz);
    };
    EXPECT_EQ(label(SpectrumViewMode::banded, 800.0), QStringLiteral("800 Hz  < -120.0 dBFS"));
    EXPECT_EQ(label(SpectrumViewMode::banded, 1000.0), QStringLiteral("1.00 kHz  -119.9 dBFS"));
    // At the same 1 kHz the banded label reads -119.9: the view mode decides which spectrum the
    // hover reads, and the line is silent there.
    EXPECT_EQ(label(SpectrumViewMode::line, 1000.0), QStringLiteral("1.00 kHz  < -120.0 dBFS"));

    // A calibrated channel's spectra are analysed in dB SPL: its floor lies the offset higher,
    // so a filter's leakage at -56 dB SPL (-156 dBFS) is under it, read in either unit.
    engine->settings().mainInputIsDigital.set(false);
    engine->settings().calibration.set(calibrated());
    // With an offset of 100 the floor of -120 dBFS lies at -20 dB SPL, so -56 is under it while 74
    // at 1 kHz is far above.
    std::vector<double> spl(third->size(), -56.0);
    spl[17] = 74.0;
    publish(UUID::main, std::vector<double>(2048, -56.0), spl);
    for (const bool dbfs : {false, true}) {
        engine->displays().updateDisplay(UUID::main, [&](ChannelDisplaySettings& d) { d.showsDBFS = dbfs; });
        const SpectrumViewInputs calibratedIn = inputs(UUID::main);
        EXPECT_EQ(calibratedIn.bandLevelsDB[16], none);
        // The level stays 74 in both readouts: the binding hands it on as analysed, and
        // levelOffsetDB carries the 100 that turns it into -26 dBFS.
        EXPECT_EQ(calibratedIn.bandLevelsDB[17], 74.0);
        EXPECT_EQ(spectrum::hoverLabel({SpectrumViewMode::banded, {}, calibratedIn.sampleRate, calibratedIn.fftSize,
                                           calibratedIn.bands, calibratedIn.bandLevelsDB, calibratedIn.levelOffsetDB,
                                           calibratedIn.scale, calibratedIn.floorDB},
                      800.0),
            dbfs ? QStringLiteral("800 Hz  < -120.0 dBFS") : QStringLiteral("800 Hz  < -20.0 dB"));
    }
}

TEST_F(LiveSpectrumTest, TheCalibrationComesOffAsTheSpectraWereAnalysed)
{
    // A calibrated main input read in dBFS: its spectra carry the calibration they were
    // analysed with, and that is what comes off, also after the setting changed and before
    // the next frame.
    engine->settings().mainInputIsDigital.set(false);
    engine->settings().calibration.set(calibrated());
    engine->displays().updateDisplay(UUID::main, [](ChannelDisplaySettings& d) { d.showsDBFS = true; });
    EXPECT_DOUBLE_EQ(inputs(UUID::main).levelOffsetDB, calibrationOffsetDB) << "before any frame: the setting";

    // The profile is shared and constant, so the live data can hold on to the calibration of a
    // frame while the setting moves on. It is used again below as the calibration of a spectrogram
    // row.
    const auto analysed = std::make_shared<const sonacore::CalibrationProfile>(calibrated());
    engine->holders().mainChannel()->live().update().setSpectrumCalibration(analysed);
    sonacore::CalibrationProfile recalibrated = calibrated();
    // The setting now says 88. An offset of 88 in the next check would mean that the binding read
    // the setting, not the calibration stored with the spectra.
    recalibrated.reference->offsetDB = calibrationOffsetDB - 12.0;
    engine->settings().calibration.set(recalibrated);
    EXPECT_DOUBLE_EQ(inputs(UUID::main).levelOffsetDB, calibrationOffsetDB);
    // The spectrogram's rows carry their own calibration: its range stays the stored dBFS one.
    EXPECT_DOUBLE_EQ(engine->channelView(UUID::main).spectrogramColorMapRange().floorDB, -110.0);
    // For the spectrogram the correction is a shift to add, so its sign is reversed: a row
    // analysed at 74 dB SPL moves by -100 to -26 dBFS.
    EXPECT_DOUBLE_EQ(
        engine->channelView(UUID::main).spectrogramRowScale().shiftDB(analysed.get()), -calibrationOffsetDB);

    // Spectra analysed without a calibration have nothing to take off, and no place on a
    // dB SPL panel.
    const auto plain = std::make_shared<const sonacore::CalibrationProfile>("None", 94.0);
    // The setting still holds a calibration of 88 at this point, yet the expected offset is 0,
    // because the profile stored with the spectra counts and this one has no reference.
    engine->holders().mainChannel()->live().update().setSpectrumCalibration(plain);
    EXPECT_DOUBLE_EQ(inputs(UUID::main).levelOffsetDB, 0.0);
    EXPECT_FALSE(engine->channelView(UUID::main).spectrumFitsScale(RTAScale::spl));
    EXPECT_TRUE(engine->channelView(UUID::main).spectrumFitsScale(RTAScale::dbfs));
}
