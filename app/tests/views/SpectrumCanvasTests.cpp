// The widget's kept picture (SpectrumCanvas) against the plain drawing of paintSpectrumView():
// the same picture to the eye for every view mode and scale, the cached layers identical,
// a narrow tone at its full drawn height, the line under the bars dimmed by them, and the
// caches following every input that changes them at once.

#include "kit/SpectrumCanvas.h"
#include "kit/SpectrumGeometry.h"
#include "kit/SpectrumView.h"
#include "kit/Theme.h"

#include "ViewTestSupport.h"

#include "sonacore/DSP/MusicalNoteNaming.h"
#include "sonacore/DSP/OctaveBands.h"
#include "sonacore/TargetCurves/BuiltInCurves.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace tonvista {
namespace {

using testing::near;

constexpr int W = 600;
constexpr int H = 280;

std::vector<sonacore::OctaveBand> bandsOf(sonacore::OctaveFraction fraction)
{
    return sonacore::OctaveBands::standardBands(fraction, 20.0, 20000.0);
}

// A falling spectrum about `level` dB with noise, one value per entry.
std::vector<double> noisy(std::size_t count, double level, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 2.0);
    std::vector<double> levels(count);
    for (std::size_t i = 0; i < count; ++i)
        levels[i] = level - 3.0 * std::log2(1.0 + static_cast<double>(i) / 64.0) + noise(random);
    return levels;
}

SpectrumViewInputs scene(SpectrumViewMode mode, RTAScale scale, sonacore::OctaveFraction fraction)
{
    const double top = scale == RTAScale::dbfs ? 0.0 : 140.0;
    SpectrumViewInputs in;
    in.viewMode = mode;
    in.scale = scale;
    in.traceColor = QColor(51, 140, 255);
    in.peakColor = QColor(255, 153, 51);
    in.bands = bandsOf(fraction);
    in.bandLevelsDB = noisy(in.bands.size(), top - 40.0, 1);
    in.bandPeakHoldDB = noisy(in.bands.size(), top - 34.0, 2);
    in.lineSpectrumDB = noisy(2048, top - 60.0, 3);
    in.linePeakHoldDB = noisy(2048, top - 54.0, 4);
    in.spectrogramFloorDB = top - 110.0;
    in.spectrogramCeilingDB = top - 20.0;
    in.targetCurve = &sonacore::BuiltInCurves::xCurve();
    in.targetCurveReferenceDB = top - 25.0;
    in.activeRingAlert.emplace(sonacore::Uuid{}, 2481.6, *sonacore::MusicalNoteNaming::nearestNote(2481.6), -6.0, 8.0,
        12.0, sonacore::RingAlert::TimePoint());
    in.overlays.push_back({QUuid::createUuid(), QColor(240, 80, 80), noisy(2048, top - 66.0, 5),
        noisy(in.bands.size(), top - 46.0, 6), in.bands, 44100.0, 0.0});
    in.overlays.push_back({QUuid::createUuid(), QColor(90, 220, 120), noisy(2048, top - 60.0, 7),
        noisy(in.bands.size(), top - 50.0, 8), in.bands, 48000.0, 6.0});
    in.hoverX = 250.0;
    return in;
}

QImage plain(const SpectrumViewInputs& in, QSize size = QSize(W, H))
{
    testing::application();
    QImage image = testing::blankImage(size.width(), size.height());
    QPainter painter(&image);
    paintSpectrumView(painter, size, in);
    return image;
}

QImage fast(SpectrumCanvas& canvas, const SpectrumViewInputs& in, QSize size = QSize(W, H))
{
    testing::application();
    return canvas.render(size, in).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

int channelDistance(const QColor& a, const QColor& b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

struct Difference {
    double mean = 0.0;          // per pixel, the largest channel difference, averaged
    double farFraction = 0.0;   // share of pixels more than 64 levels apart
    int rowsIdenticalFrom0 = 0; // leading rows that match within 1 level everywhere
};

Difference compare(const QImage& a, const QImage& b)
{
    Difference d;
    long far = 0;
    double sum = 0.0;
    bool leading = true;
    for (int y = 0; y < a.height(); ++y) {
        bool rowSame = true;
        for (int x = 0; x < a.width(); ++x) {
            const int distance = channelDistance(a.pixelColor(x, y), b.pixelColor(x, y));
            sum += distance;
            far += distance > 64 ? 1 : 0;
            rowSame = rowSame && distance <= 1;
        }
        leading = leading && rowSame;
        d.rowsIdenticalFrom0 += leading ? 1 : 0;
    }
    const double pixels = static_cast<double>(a.width()) * a.height();
    d.mean = sum / pixels;
    d.farFraction = static_cast<double>(far) / pixels;
    return d;
}

// The highest row in columns [x0, x1] that is clearly not the backdrop.
int highestInk(const QImage& image, int x0, int x1)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = x0; x <= x1; ++x) {
            if (channelDistance(image.pixelColor(x, y), Theme::background()) > 60)
                return y;
        }
    }
    return image.height();
}

TEST(SpectrumCanvas, DrawsWhatThePlainDrawingDrawsInEveryModeAndScale)
{
    struct Case {
        SpectrumViewMode mode;
        RTAScale scale;
        sonacore::OctaveFraction fraction;
    };
    for (const Case& c : {Case{SpectrumViewMode::both, RTAScale::dbfs, sonacore::OctaveFraction::thirdOctave},
             Case{SpectrumViewMode::line, RTAScale::spl, sonacore::OctaveFraction::thirdOctave},
             Case{SpectrumViewMode::banded, RTAScale::dbfs, sonacore::OctaveFraction::sixthOctave},
             Case{SpectrumViewMode::both, RTAScale::spl, sonacore::OctaveFraction::twelfthOctave},
             // Bars narrower than their gap is wide: their edges are blended as drawn.
             Case{SpectrumViewMode::banded, RTAScale::dbfs, sonacore::OctaveFraction::fortyEighthOctave}}) {
        SCOPED_TRACE(static_cast<int>(c.mode) * 100 + static_cast<int>(c.scale) * 10 + static_cast<int>(c.fraction));
        const SpectrumViewInputs in = scene(c.mode, c.scale, c.fraction);
        SpectrumCanvas canvas;
        const Difference d = compare(plain(in), fast(canvas, in));
        // Anti-aliased edges and bar edges on whole pixels differ a little (dense bars and
        // traces have many edges); nothing else.
        EXPECT_LT(d.mean, 8.0);
        EXPECT_LT(d.farFraction, 0.03);
        // Above the spectra (the hover label, the ceiling mark, the top labels): the same.
        EXPECT_GE(d.rowsIdenticalFrom0, 40);
    }
}

TEST(SpectrumCanvas, CachedLayersAreTheDrawnLayers)
{
    // Without spectra the picture is the cached layers alone: backdrop, grid, floor and
    // ceiling, target curve, ring marker and labels, each pixel as drawn.
    SpectrumViewInputs in = scene(SpectrumViewMode::both, RTAScale::dbfs, sonacore::OctaveFraction::thirdOctave);
    in.bandLevelsDB.clear();
    in.lineSpectrumDB.clear();
    in.overlays.clear();
    in.hoverX.reset();
    SpectrumCanvas canvas;
    const Difference d = compare(plain(in), fast(canvas, in));
    EXPECT_EQ(d.rowsIdenticalFrom0, H);
}

TEST(SpectrumCanvas, BandsAndHoldsWithoutALevelDrawNothing)
{
    // Silence at the analysis floor reaches the view as no level (-inf): no bar top, no hold
    // mark and no overlay band along the plot's bottom, in either drawing: the picture is the
    // one without them. The line trace stays.
    const double none = -std::numeric_limits<double>::infinity();
    for (const SpectrumViewMode mode : {SpectrumViewMode::banded, SpectrumViewMode::both, SpectrumViewMode::line}) {
        SCOPED_TRACE(static_cast<int>(mode));
        SpectrumViewInputs silent = scene(mode, RTAScale::dbfs, sonacore::OctaveFraction::thirdOctave);
        silent.hoverX.reset();
        SpectrumViewInputs empty = silent;
        silent.bandLevelsDB.assign(silent.bands.size(), none);
        silent.bandPeakHoldDB.assign(silent.bands.size(), none);
        silent.linePeakHoldDB.assign(silent.lineSpectrumDB.size(), none);
        empty.bandLevelsDB.clear();
        empty.bandPeakHoldDB.clear();
        empty.linePeakHoldDB.clear();
        // Overlays are drawn as bands in the banded view only.
        empty.overlays.clear();
        if (mode == SpectrumViewMode::banded) {
            for (SpectrumOverlay& overlay : silent.overlays)
                overlay.bandLevelsDB.assign(overlay.bands.size(), none);
        } else {
            silent.overlays.clear();
        }
        EXPECT_EQ(compare(plain(empty), plain(silent)).rowsIdenticalFrom0, H);
        SpectrumCanvas silentCanvas;
        SpectrumCanvas emptyCanvas;
        EXPECT_EQ(compare(fast(emptyCanvas, empty), fast(silentCanvas, silent)).rowsIdenticalFrom0, H);
    }

    // Holds left only about a tone: the hold line comes down to the bottom on either side
    // and stops there; the bottom rows hold no peak colour away from the tone.
    SpectrumViewInputs tone = scene(SpectrumViewMode::line, RTAScale::dbfs, sonacore::OctaveFraction::thirdOctave);
    tone.overlays.clear();
    tone.hoverX.reset();
    tone.targetCurve = nullptr;
    tone.activeRingAlert.reset();
    tone.spectrogramCeilingDB.reset();
    tone.lineSpectrumDB.assign(2048, none);
    tone.linePeakHoldDB.assign(2048, none);
    std::fill(tone.linePeakHoldDB.begin() + 80, tone.linePeakHoldDB.begin() + 91, -30.0);
    const int toneX = static_cast<int>(spectrum::xForFrequency(48000.0 * 85.0 / 4096.0, W));
    SpectrumCanvas canvas;
    for (const QImage& image : {plain(tone), fast(canvas, tone)}) {
        int peakInkAway = 0;
        for (int y = H - 3; y < H; ++y) {
            for (int x = 0; x < W; ++x)
                peakInkAway += std::abs(x - toneX) > 12 && channelDistance(image.pixelColor(x, y), tone.peakColor) < 40;
        }
        EXPECT_EQ(peakInkAway, 0);
        EXPECT_NEAR(highestInk(image, toneX - 2, toneX + 2), spectrum::yForLevel(-30.0, RTAScale::dbfs, H), 3.0);
    }
}

TEST(SpectrumCanvas, LinesBelowThePlotAreNotDrawnAlongItsBottom)
{
    // A quiet input: the channel's line and an overlay's lie below the plot but for a tone.
    // In the line and the both views, in either drawing, each comes down to the bottom on
    // either side of its tone and stops there: the bottom rows hold neither colour away
    // from the tones, and the tones keep their height.
    const double none = -std::numeric_limits<double>::infinity();
    for (const SpectrumViewMode mode : {SpectrumViewMode::line, SpectrumViewMode::both}) {
        for (const double below : {none, -150.0, -140.0}) {
            SCOPED_TRACE(::testing::Message() << static_cast<int>(mode) << " at " << below);
            SpectrumViewInputs quiet = scene(mode, RTAScale::dbfs, sonacore::OctaveFraction::thirdOctave);
            quiet.overlays.resize(1);
            quiet.hoverX.reset();
            quiet.targetCurve = nullptr;
            quiet.activeRingAlert.reset();
            quiet.spectrogramFloorDB.reset();
            quiet.spectrogramCeilingDB.reset();
            quiet.bandLevelsDB.assign(quiet.bands.size(), none);
            quiet.bandPeakHoldDB.assign(quiet.bands.size(), none);
            quiet.linePeakHoldDB.clear();
            SpectrumOverlay& overlay = quiet.overlays.front();
            for (std::vector<double>* line : {&quiet.lineSpectrumDB, &overlay.lineSpectrumDB}) {
                line->assign(2048, below);
                std::fill(line->begin() + 80, line->begin() + 91, -30.0);
            }
            const int toneX = static_cast<int>(spectrum::xForFrequency(48000.0 * 85.0 / 4096.0, W));
            const int overlayToneX = static_cast<int>(spectrum::xForFrequency(44100.0 * 85.0 / 4096.0, W));
            SpectrumCanvas canvas;
            for (const QImage& image : {plain(quiet), fast(canvas, quiet)}) {
                int traceInkAway = 0;
                int overlayInkAway = 0;
                for (int y = H - 3; y < H; ++y) {
                    for (int x = 0; x < W; ++x) {
                        const bool away = std::abs(x - toneX) > 12 && std::abs(x - overlayToneX) > 12;
                        traceInkAway += away && channelDistance(image.pixelColor(x, y), quiet.traceColor) < 40;
                        overlayInkAway += away && channelDistance(image.pixelColor(x, y), overlay.color) < 40;
                    }
                }
                EXPECT_EQ(traceInkAway, 0);
                EXPECT_EQ(overlayInkAway, 0);
                EXPECT_NEAR(
                    highestInk(image, toneX - 2, toneX + 2), spectrum::yForLevel(-30.0, RTAScale::dbfs, H), 3.0);
            }
        }
    }
}

TEST(SpectrumCanvas, ANarrowToneKeepsItsHeight)
{
    // One bin 80 dB above the rest, where many bins share a pixel column (5 kHz) and where
    // one bin spans many (59 Hz): the top of the trace is where the plain drawing puts it,
    // the turning point of the smoothed curve through it (three quarters of the way from
    // its neighbours' level to its own), not thinned away.
    for (const std::size_t bin : {std::size_t{427}, std::size_t{5}}) {
        SCOPED_TRACE(bin);
        SpectrumViewInputs in = scene(SpectrumViewMode::line, RTAScale::dbfs, sonacore::OctaveFraction::thirdOctave);
        in.lineSpectrumDB.assign(2048, -100.0);
        in.lineSpectrumDB[bin] = -20.0;
        in.linePeakHoldDB.clear();
        in.overlays.clear();
        in.targetCurve = nullptr;
        in.spectrogramCeilingDB.reset();
        in.hoverX.reset();
        const int x = static_cast<int>(spectrum::xForFrequency(48000.0 * static_cast<double>(bin) / 4096.0, W));
        SpectrumCanvas canvas;
        const int plainTop = highestInk(plain(in), x - 3, x + 3);
        const int fastTop = highestInk(fast(canvas, in), x - 3, x + 3);
        EXPECT_NEAR(fastTop, plainTop, 1);
        const double apex = 0.75 * spectrum::yForLevel(-20.0, RTAScale::dbfs, H)
            + 0.25 * spectrum::yForLevel(-100.0, RTAScale::dbfs, H);
        EXPECT_NEAR(fastTop, apex, 2.0);
    }
}

TEST(SpectrumCanvas, TheLineUnderTheBarsIsDimmedByThemAsDrawn)
{
    // "Both": the bars are drawn over the line and its peak hold.
    SpectrumViewInputs in = scene(SpectrumViewMode::both, RTAScale::dbfs, sonacore::OctaveFraction::thirdOctave);
    in.lineSpectrumDB.assign(2048, -100.0);         // y = 80
    in.linePeakHoldDB.assign(2048, -90.0);          // y = 60
    in.bandLevelsDB.assign(in.bands.size(), -40.0); // bars from y = 200 down
    in.bandPeakHoldDB.clear();
    in.overlays.clear();
    in.targetCurve = nullptr;
    in.activeRingAlert.reset();
    in.hoverX.reset();
    SpectrumCanvas canvas;
    const QImage a = plain(in, QSize(W, H));
    const QImage b = fast(canvas, in);
    const int x = static_cast<int>(spectrum::xForFrequency(794.0, W)); // mid-bar, clear of grid lines
    const int lineY = static_cast<int>(spectrum::yForLevel(-100.0, RTAScale::dbfs, H));
    const int peakY = static_cast<int>(spectrum::yForLevel(-90.0, RTAScale::dbfs, H));
    for (int y : {lineY - 1, lineY, peakY - 1, peakY, 150}) {
        SCOPED_TRACE(y);
        EXPECT_LE(channelDistance(a.pixelColor(x, y), b.pixelColor(x, y)), 24);
    }
    // The stroke shows through the bar, dimmed: not the bar's fill, not the bright trace.
    const QColor throughBar = b.pixelColor(x, peakY);
    EXPECT_GT(channelDistance(throughBar, b.pixelColor(x, 150)), 20);
    EXPECT_GT(channelDistance(throughBar, in.peakColor), 40);
}

TEST(SpectrumCanvas, CachesFollowEveryInputThatChangesThem)
{
    SpectrumViewInputs in = scene(SpectrumViewMode::both, RTAScale::dbfs, sonacore::OctaveFraction::thirdOctave);
    SpectrumCanvas canvas;
    fast(canvas, in);
    EXPECT_EQ(canvas.backLayerBuilds(), 1);
    EXPECT_EQ(canvas.frontLayerBuilds(), 1);

    // New spectra every frame, a moving pointer: the layers are kept.
    for (unsigned frame = 0; frame < 3; ++frame) {
        in.lineSpectrumDB = noisy(2048, -60.0, 10 + frame);
        in.bandLevelsDB = noisy(in.bands.size(), -40.0, 20 + frame);
        in.hoverX = 100.0 + frame;
        EXPECT_GE(compare(plain(in), fast(canvas, in)).rowsIdenticalFrom0, 40);
    }
    EXPECT_EQ(canvas.backLayerBuilds(), 1);
    EXPECT_EQ(canvas.frontLayerBuilds(), 1);
    // Without the pointer, the rows below the spectra stay as they are; a new scale (new
    // layers) redraws them all.
    in.hoverX.reset();
    fast(canvas, in);
    in.lineSpectrumDB = noisy(2048, -60.0, 13);
    fast(canvas, in);
    EXPECT_LT(canvas.redrawnRows(), H);
    EXPECT_GT(canvas.redrawnRows(), static_cast<int>(spectrum::yForLevel(-80.0, RTAScale::dbfs, H)));
    // Nor do the rows above them (bars at about -40 dB, their peak holds above them).
    EXPECT_GT(canvas.redrawnFrom(), 0);
    EXPECT_LT(canvas.redrawnFrom(), static_cast<int>(spectrum::yForLevel(-40.0, RTAScale::dbfs, H)));
    {
        SpectrumCanvas fresh;
        EXPECT_EQ(compare(canvas.picture().convertToFormat(QImage::Format_ARGB32_Premultiplied), fast(fresh, in))
                      .rowsIdenticalFrom0,
            H);
    }
    // With the pointer standing still, the same: its readout redrawn with the new levels
    // over the line kept below, exactly as a fresh canvas draws it.
    in.hoverX = 300.0;
    fast(canvas, in);
    EXPECT_EQ(canvas.redrawnRows(), H);
    in.lineSpectrumDB = noisy(2048, -60.0, 14);
    const QImage held = fast(canvas, in);
    EXPECT_LT(canvas.redrawnRows(), H);
    SpectrumCanvas fresh;
    EXPECT_EQ(compare(held, fast(fresh, in)).rowsIdenticalFrom0, H);

    // Each change shows at once, exactly as drawn: without spectra, every pixel agrees.
    in.lineSpectrumDB.clear();
    in.bandLevelsDB.clear();
    in.overlays.clear();
    in.hoverX.reset();
    EXPECT_EQ(compare(plain(in), fast(canvas, in)).rowsIdenticalFrom0, H);
    struct Change {
        const char* what;
        void (*apply)(SpectrumViewInputs&);
    };
    const Change changes[] = {
        {"target reference", [](SpectrumViewInputs& i) { i.targetCurveReferenceDB -= 12.0; }},
        {"target curve", [](SpectrumViewInputs& i) { i.targetCurve = &sonacore::BuiltInCurves::flat(); }},
        {"band count under the target",
            [](SpectrumViewInputs& i) { i.bands = bandsOf(sonacore::OctaveFraction::oneOctave); }},
        {"view mode under the target", [](SpectrumViewInputs& i) { i.viewMode = SpectrumViewMode::line; }},
        {"no target curve", [](SpectrumViewInputs& i) { i.targetCurve = nullptr; }},
        {"ceiling", [](SpectrumViewInputs& i) { i.spectrogramCeilingDB = -10.0; }},
        {"floor", [](SpectrumViewInputs& i) { i.spectrogramFloorDB.reset(); }},
        {"ring alert", [](SpectrumViewInputs& i) { i.activeRingAlert.reset(); }},
        {"scale",
            [](SpectrumViewInputs& i) {
                i.scale = RTAScale::spl;
                i.spectrogramCeilingDB = 120.0;
                i.spectrogramFloorDB = 30.0;
            }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        change.apply(in);
        EXPECT_EQ(compare(plain(in), fast(canvas, in)).rowsIdenticalFrom0, H);
    }
    {
        // The labels take the application font's family (where the machine has another).
        SCOPED_TRACE("application font");
        const QFont font = QGuiApplication::font();
        QFont serif = font;
        serif.setFamilies({QStringLiteral("DejaVu Serif"), QStringLiteral("Liberation Serif")});
        if (QFontInfo(serif).family() != QFontInfo(font).family()) {
            QGuiApplication::setFont(serif);
            EXPECT_EQ(compare(plain(in), fast(canvas, in)).rowsIdenticalFrom0, H);
            QGuiApplication::setFont(font);
        }
    }
    // A new size: the picture follows, its right-hand labels at the new edge.
    const QSize wider(800, 320);
    const QImage resized = canvas.render(wider, in);
    ASSERT_EQ(resized.size(), wider);
    EXPECT_EQ(
        compare(plain(in, wider), resized.convertToFormat(QImage::Format_ARGB32_Premultiplied)).rowsIdenticalFrom0,
        wider.height());

    // The fills follow the trace colour and the scale at once.
    in = scene(SpectrumViewMode::both, RTAScale::dbfs, sonacore::OctaveFraction::thirdOctave);
    in.lineSpectrumDB.assign(2048, -100.0);
    in.bandLevelsDB.assign(in.bands.size(), -70.0);
    const int x = static_cast<int>(spectrum::xForFrequency(794.0, W)); // mid-bar
    const auto fillsAgree = [&] {
        const QImage a = plain(in);
        const QImage b = fast(canvas, in);
        for (int y : {int(spectrum::yForLevel(-85.0, in.scale, H)), int(spectrum::yForLevel(-120.0, in.scale, H))})
            EXPECT_TRUE(near(a.pixelColor(x, y), b.pixelColor(x, y), 2)) << y;
    };
    fillsAgree();
    in.traceColor = QColor(200, 60, 220);
    fillsAgree();
    in.viewMode = SpectrumViewMode::banded;
    fillsAgree();
}

TEST(SpectrumCanvas, AFrameDrawsWhatAFreshCanvasDraws)
{
    // The rows below everything the last frame and this one draw are kept from frame to
    // frame; loud and quiet frames in turn, without the pointer, with it where it was (the
    // readout redrawn over the kept line) and after it left, must give exactly the picture
    // of a canvas drawing them first.
    for (const SpectrumViewMode mode : {SpectrumViewMode::both, SpectrumViewMode::line, SpectrumViewMode::banded}) {
        SCOPED_TRACE(static_cast<int>(mode));
        SpectrumCanvas kept;
        for (unsigned frame = 0; frame < 6; ++frame) {
            SCOPED_TRACE(frame);
            SpectrumViewInputs in = scene(mode, RTAScale::dbfs, sonacore::OctaveFraction::thirdOctave);
            const double level = frame % 2 == 0 ? -20.0 : -95.0;
            in.lineSpectrumDB = noisy(2048, level, 30 + frame);
            in.linePeakHoldDB = noisy(2048, level + 6.0, 40 + frame);
            in.bandLevelsDB = noisy(in.bands.size(), level + 10.0, 50 + frame);
            in.overlays[0].lineSpectrumDB = noisy(2048, level - 20.0, 60 + frame);
            in.overlays[1].bandLevelsDB = noisy(in.bands.size(), level - 30.0, 70 + frame);
            if (frame < 2 || frame == 5)
                in.hoverX.reset();
            const QImage a = fast(kept, in);
            SpectrumCanvas fresh;
            EXPECT_EQ(compare(a, fast(fresh, in)).rowsIdenticalFrom0, H);
        }
    }
}

TEST(SpectrumCanvas, AKeptCanvasDrawsEveryLiveFramePixelForPixelAsAFreshOne)
{
    // A run of live frames with levels moving by small steps and jumps, the pointer coming,
    // resting and leaving, peak holds shown and hidden, the view resized and the bands
    // changed from 1/3 to 1/12 octave: each kept picture is exactly a fresh canvas's, and
    // every pixel the frame changed lies in one of the rectangles it names as redrawn.
    struct Step {
        const char* what;
        void (*apply)(SpectrumViewInputs&, QSize&);
    };
    const Step steps[] = {
        {"levels creep up", [](SpectrumViewInputs& i, QSize&) { i.lineSpectrumDB[900] += 0.3; }},
        // Each column is redrawn over the rows its layers reach: a spike where one bin spans
        // many columns, a cliff whose steep pen reaches into the neighbouring columns, and its
        // fall back; one band's line alone (the channel's, an overlay's); the peak hold falling
        // as it decays.
        {"spike where bins are sparse", [](SpectrumViewInputs& i, QSize&) { i.lineSpectrumDB[5] = -10.0; }},
        {"cliff",
            [](SpectrumViewInputs& i, QSize&) {
                std::fill(i.lineSpectrumDB.begin() + 300, i.lineSpectrumDB.begin() + 340, -15.0);
            }},
        {"spike and cliff fall",
            [](SpectrumViewInputs& i, QSize&) {
                i.lineSpectrumDB[5] = -100.0;
                std::fill(i.lineSpectrumDB.begin() + 300, i.lineSpectrumDB.begin() + 340, -100.0);
            }},
        {"one band's peak hold", [](SpectrumViewInputs& i, QSize&) { i.bandPeakHoldDB[12] += 9.0; }},
        {"one overlay band", [](SpectrumViewInputs& i, QSize&) { i.overlays[1].bandLevelsDB[7] -= 6.0; }},
        {"peak hold decays",
            [](SpectrumViewInputs& i, QSize&) {
                for (double& level : i.linePeakHoldDB)
                    level -= 0.4;
            }},
        {"levels jump", [](SpectrumViewInputs& i, QSize&) { i.bandLevelsDB = noisy(i.bands.size(), -20.0, 91); }},
        {"pointer comes", [](SpectrumViewInputs& i, QSize&) { i.hoverX = 420.0; }},
        {"pointer rests", [](SpectrumViewInputs& i, QSize&) { i.linePeakHoldDB = noisy(2048, -48.0, 92); }},
        {"pointer leaves", [](SpectrumViewInputs& i, QSize&) { i.hoverX.reset(); }},
        {"peak holds hidden", [](SpectrumViewInputs& i, QSize&) { i.showPeakHold = false; }},
        {"levels fall", [](SpectrumViewInputs& i, QSize&) { i.lineSpectrumDB = noisy(2048, -100.0, 93); }},
        {"peak holds shown", [](SpectrumViewInputs& i, QSize&) { i.showPeakHold = true; }},
        {"resized", [](SpectrumViewInputs&, QSize& size) { size = QSize(W + 70, H - 30); }},
        {"1/12 octave",
            [](SpectrumViewInputs& i, QSize&) {
                i.bands = bandsOf(sonacore::OctaveFraction::twelfthOctave);
                i.bandLevelsDB = noisy(i.bands.size(), -40.0, 94);
                i.bandPeakHoldDB = noisy(i.bands.size(), -34.0, 95);
                i.overlays[1].bands = i.bands;
                i.overlays[1].bandLevelsDB = noisy(i.bands.size(), -50.0, 96);
            }},
        {"levels move", [](SpectrumViewInputs& i, QSize&) { i.overlays[0].lineSpectrumDB = noisy(2048, -70.0, 97); }},
        // Bars narrower than 3 pixels reach down to the bottom: bars loud on the left and
        // quiet on the right, then none, leave nothing of them behind.
        {"narrower than whole-pixel bars", [](SpectrumViewInputs&, QSize& size) { size = QSize(300, H); }},
        {"bars far apart",
            [](SpectrumViewInputs& i, QSize&) {
                for (std::size_t k = 0; k < i.bandLevelsDB.size(); ++k)
                    i.bandLevelsDB[k] = i.bandPeakHoldDB[k] = k < i.bandLevelsDB.size() / 2 ? -15.0 : -100.0;
            }},
        {"bars gone",
            [](SpectrumViewInputs& i, QSize&) {
                i.bandLevelsDB.clear();
                i.bandPeakHoldDB.clear();
            }},
    };
    for (const SpectrumViewMode mode : {SpectrumViewMode::both, SpectrumViewMode::line, SpectrumViewMode::banded}) {
        SCOPED_TRACE(static_cast<int>(mode));
        SpectrumViewInputs in = scene(mode, RTAScale::dbfs, sonacore::OctaveFraction::thirdOctave);
        in.hoverX.reset();
        QSize size(W, H);
        SpectrumCanvas kept;
        fast(kept, in, size);
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            const QSize before = size;
            const QImage last = kept.picture().copy();
            step.apply(in, size);
            const QImage a = fast(kept, in, size);
            SpectrumCanvas fresh;
            EXPECT_TRUE(a == fast(fresh, in, size));

            const std::vector<QRect>& rects = kept.redrawnRects();
            for (std::size_t i = 0; i < rects.size(); ++i) {
                for (std::size_t j = i + 1; j < rects.size(); ++j)
                    EXPECT_FALSE(rects[i].intersects(rects[j])) << i << " and " << j;
            }
            if (size != before)
                continue; // a new size draws everything
            int outside = 0;
            for (int y = 0; y < size.height(); ++y) {
                const auto* was = reinterpret_cast<const QRgb*>(last.constScanLine(y));
                const auto* now = reinterpret_cast<const QRgb*>(kept.picture().constScanLine(y));
                for (int x = 0; x < size.width(); ++x) {
                    if (was[x] != now[x]
                        && std::none_of(rects.begin(), rects.end(), [&](const QRect& r) { return r.contains(x, y); }))
                        ++outside;
                }
            }
            EXPECT_EQ(outside, 0) << "changed pixels outside the redrawn rectangles";
        }
    }
}

TEST(SpectrumCanvas, TheWidgetShowsTheKeptPicture)
{
    testing::application();
    SpectrumView view;
    view.resize(W, H);
    view.show();
    SpectrumViewInputs in = scene(SpectrumViewMode::both, RTAScale::dbfs, sonacore::OctaveFraction::thirdOctave);
    in.hoverX.reset();
    // Frames as they come in while the view is shown, then a new size.
    for (unsigned frame = 0; frame < 3; ++frame) {
        in.lineSpectrumDB = noisy(2048, frame == 1 ? -20.0 : -90.0, 80 + frame);
        view.setInputs(in);
        const QImage shown = view.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        SpectrumCanvas canvas;
        const QImage kept = fast(canvas, in);
        ASSERT_EQ(shown.size(), kept.size());
        EXPECT_EQ(compare(shown, kept).rowsIdenticalFrom0, H);
    }
    view.resize(W + 40, H + 20);
    SpectrumCanvas canvas;
    EXPECT_EQ(compare(view.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  fast(canvas, in, QSize(W + 40, H + 20)))
                  .rowsIdenticalFrom0,
        H + 20);
    // An empty view draws nothing and does not fail.
    EXPECT_TRUE(canvas.render(QSize(0, 0), in).isNull());
}

} // namespace
} // namespace tonvista
