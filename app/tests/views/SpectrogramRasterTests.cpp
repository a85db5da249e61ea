// The spectrogram's pixels: ramp colours and the colour table, the rows a view shows, the
// level-to-colour index, the reduction to narrow pictures, and the raster cache, whose
// incremental picture must equal a full repaint byte for byte.

#include "engine/SpectrumMath.h"
#include "engine/live/SpectrogramHistory.h"
#include "engine/settings/SpectrogramColors.h"
#include "modules/spectrogram/SpectrogramRaster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <random>

namespace tonvista::spectrogram {

void PrintTo(const RGB& c, std::ostream* out)
{
    *out << '(' << int(c.red) << ", " << int(c.green) << ", " << int(c.blue) << ')';
}

namespace {

using sonacore::RGBAColor;
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

SpectrogramColorStop stop(double position, double r, double g, double b)
{
    return {QUuid::createUuid(), position, RGBAColor{r, g, b, 1.0}};
}

// ---- Colour ramp

TEST(SpectrogramColorRamp, ColoursAtPositions)
{
    const std::vector<SpectrogramColorStop> none;
    const std::vector<SpectrogramColorStop> one{stop(0.7, 0.2, 0.4, 0.6)};
    const std::vector<SpectrogramColorStop> blackWhite{stop(0, 0, 0, 0), stop(1, 1, 1, 1)};
    const auto& standard = defaultColorStops();
    std::vector<SpectrogramColorStop> edge{stop(0, 0, 0, 0), stop(0.5, 1, 0, 0), stop(0.5, 0, 0, 1), stop(1, 1, 1, 1)};
    // Components outside 0 … 1 (hand-edited) stay within a byte.
    const std::vector<SpectrogramColorStop> wild{stop(0, -0.5, 2.0, 0.5), stop(1, -0.5, 2.0, 0.5)};
    struct Case {
        const char* name;
        const std::vector<SpectrogramColorStop>* stops;
        double t;
        RGB expected;
    };
    const Case cases[] = {
        {"empty ramp", &none, 0.3, {255, 255, 255}},
        {"one stop below it", &one, 0.1, {51, 102, 153}},
        {"one stop above it", &one, 0.9, {51, 102, 153}},
        {"one stop beyond 1", &one, 5.0, {51, 102, 153}},
        {"default at 0", &standard, 0.0, {5, 5, 12}},
        {"default at 1", &standard, 1.0, {255, 255, 255}},
        {"default on a stop", &standard, 0.378, {70, 15, 65}},
        {"default at 0.5", &standard, 0.5, {25, 24, 100}},
        {"clamped below", &standard, -1.0, {5, 5, 12}},
        {"clamped above", &standard, 2.0, {255, 255, 255}},
        {"half rounds away from zero", &blackWhite, 0.5, {128, 128, 128}},
        {"hard edge takes the earlier stop", &edge, 0.5, {255, 0, 0}},
        {"past the edge from the later stop", &edge, 0.5001, {0, 0, 255}},
        {"components clamped", &wild, 0.5, {0, 255, 128}},
        {"not a number takes the bottom", &standard, std::nan(""), {5, 5, 12}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(colorForT(c.t, *c.stops), c.expected) << c.name;

    // Just past the hard edge the colour starts from blue towards white.
    const RGB past = colorForT(0.6, edge);
    EXPECT_EQ(past, (RGB{51, 51, 255}));
}

TEST(SpectrogramColorRamp, OrderOfStopsDoesNotMatter)
{
    const std::vector<SpectrogramColorStop> ascending = defaultColorStops();
    const std::vector<SpectrogramColorStop> descending(ascending.rbegin(), ascending.rend());
    std::vector<SpectrogramColorStop> shuffled = ascending;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    EXPECT_EQ(colorLUT(descending), colorLUT(ascending));
    EXPECT_EQ(colorLUT(shuffled), colorLUT(ascending));
    for (double t : {0.0, 0.2, 0.4, 0.6, 0.77, 0.95, 1.0})
        EXPECT_EQ(colorForT(t, descending), colorForT(t, ascending)) << t;
}

TEST(SpectrogramColorRamp, ColourTable)
{
    const ColorLUT white = colorLUT({});
    for (const RGB& c : white)
        EXPECT_EQ(c, (RGB{255, 255, 255}));

    const std::vector<SpectrogramColorStop> blackWhite{stop(0, 0, 0, 0), stop(1, 1, 1, 1)};
    const ColorLUT grey = colorLUT(blackWhite);
    for (int i = 0; i < lutSize; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        EXPECT_EQ(grey[static_cast<std::size_t>(i)], (RGB{v, v, v})) << i;
    }

    const ColorLUT standard = colorLUT(defaultColorStops());
    EXPECT_EQ(standard.front(), (RGB{5, 5, 12}));
    EXPECT_EQ(standard.back(), (RGB{255, 255, 255}));
    for (int i = 0; i < lutSize; ++i)
        EXPECT_EQ(standard[static_cast<std::size_t>(i)], colorForT(i / 255.0, defaultColorStops())) << i;
}

// ---- Rows shown

TEST(SpectrogramRows, VisibleRowCount)
{
    struct Case {
        double span, multiplier;
        int rows;
    };
    const double nanValue = std::nan("");
    const double infinite = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {2.0, 1.0, 120}, {2.0, 4.0, 30}, {6.0, 0.5, 720}, {0.5, 4.0, 8}, // 7.5 rounds away from zero
        {2.0, 2.0, 60}, {2.0, 0.0, 12000},                               // the multiplier counts as at least 0.01
        {0.001, 1.0, 1},                                                 // at least one row
        {-2.0, 1.0, 1},                                                  // a negative span shows one row
        {nanValue, 1.0, 1},                                              // not finite: one row
        {2.0, nanValue, 1},                                              // not a number: one row
        {infinite, 1.0, 1}, {1e300, 1.0, maxVisibleRows}, // beyond any row count: limited before the cast
    };
    for (const Case& c : cases)
        EXPECT_EQ(visibleRowCount(c.span, 60.0, c.multiplier), c.rows) << c.span << " s × " << c.multiplier;
}

TEST(SpectrogramRows, WindowAndScrollLimits)
{
    struct Case {
        long long rows;
        int visible;
        long long offset;
        RowWindow expected;
    };
    const Case cases[] = {
        {0, 120, 0, {0, 0, 0}},
        {50, 120, 0, {0, 0, 50}},           // fewer rows than the view: all of them
        {50, 120, 30, {0, 0, 50}},          // and the offset has nowhere to go
        {7200, 120, 0, {0, 7080, 7200}},    // live
        {7200, 120, 60, {60, 7020, 7140}},  // a second back
        {7200, 120, 10000, {7080, 0, 120}}, // limited to the oldest row
        {7200, 120, -5, {0, 7080, 7200}},
    };
    for (const Case& c : cases) {
        const RowWindow w = rowWindow(c.rows, c.visible, c.offset);
        EXPECT_EQ(w, c.expected) << c.rows << " rows, " << c.visible << " shown, offset " << c.offset;
        EXPECT_EQ(w.isLive(), c.expected.offset == 0);
    }

    // Dragging a 600-point view of 120 rows with 180 rows stored.
    EXPECT_EQ(draggedRowOffset(0, 300.0, 600.0, 180, 120), 60);
    EXPECT_EQ(draggedRowOffset(0, 0.0, 600.0, 180, 120), 0);
    EXPECT_EQ(draggedRowOffset(0, -200.0, 600.0, 180, 120), 0);  // past the live edge
    EXPECT_EQ(draggedRowOffset(30, 2.5, 600.0, 180, 120), 31);   // 0.5 rounds away from zero
    EXPECT_EQ(draggedRowOffset(0, 1e9, 600.0, 7200, 120), 7080); // at most to the oldest row
    EXPECT_EQ(draggedRowOffset(0, 300.0, 0.0, 7200, 120), 7080); // a view of no height counts as 1
    EXPECT_EQ(draggedRowOffset(10, std::nan(""), 600.0, 7200, 120), 10);
}

// ---- Painting

TEST(SpectrogramPixels, LevelToColourIndex)
{
    const LevelScale usual = levelScale(-100.0, -20.0);
    const LevelScale tight = levelScale(-140.0, -133.0);
    const LevelScale flat = levelScale(-50.0, -50.0);
    const LevelScale upsideDown = levelScale(-20.0, -100.0);
    struct Case {
        const char* name;
        const LevelScale* scale;
        float level;
        int index;
    };
    const Case cases[] = {
        {"floor", &usual, -100.0f, 0},
        {"below the floor", &usual, -130.0f, 0},
        {"half way, 127.5 truncated", &usual, -60.0f, 127},
        {"ceiling", &usual, -20.0f, 255},
        {"above the ceiling", &usual, -10.0f, 255},
        {"negative infinity", &usual, -inf, 0},
        {"positive infinity", &usual, inf, 255},
        {"not a number", &usual, nan, 0},
        {"ceiling falling just short", &tight, -133.0f, 254},
        {"floor at ceiling, above", &flat, -49.99f, 255},
        {"floor at ceiling, at it", &flat, -50.0f, 0},
        {"floor above ceiling, above the floor", &upsideDown, -19.0f, 255},
        {"floor above ceiling, below the floor", &upsideDown, -60.0f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pixelIndex(c.level, *c.scale), c.index) << c.name;
}

TEST(SpectrogramPixels, ShortRowsAndNarrowLines)
{
    std::vector<SpectrogramColorStop> blackWhite{stop(0, 0, 0, 0), stop(1, 1, 1, 1)};
    const ColorLUT lut = colorLUT(blackWhite);
    const LevelScale scale = levelScale(-100.0, -20.0);

    // A row shorter than the line: the missing pixels take the bottom colour; every fourth
    // byte is 255.
    const std::vector<float> shortRow{-20.0f, -60.0f};
    std::vector<std::uint8_t> line(4 * 4, 7);
    paintLine(shortRow, 4, line, 4, scale, lut);
    EXPECT_EQ(line, (std::vector<std::uint8_t>{255, 255, 255, 255, 127, 127, 127, 255, 0, 0, 0, 255, 0, 0, 0, 255}));

    // Narrower than the row: each pixel shows its columns' highest level.
    const std::vector<float> row{-100.0f, -20.0f, -90.0f, -95.0f, nan, -60.0f, -inf, -100.0f};
    std::vector<std::uint8_t> half(4 * 4);
    paintLine(row, 8, half, 4, scale, lut);
    EXPECT_EQ(half, (std::vector<std::uint8_t>{255, 255, 255, 255, 31, 31, 31, 255, 127, 127, 127, 255, 0, 0, 0, 255}));
    std::vector<std::uint8_t> three(3 * 4);
    paintLine(row, 8, three, 3, scale, lut); // columns 0-1, 2-4, 5-7
    EXPECT_EQ(three, (std::vector<std::uint8_t>{255, 255, 255, 255, 31, 31, 31, 255, 127, 127, 127, 255}));
}

// A Hann-windowed tone in the spectrogram's 8192-point line spectrum at 48 kHz, made into
// a row of the 1024 display frequencies as the analysis makes it.
std::vector<float> toneRow(double hz, double levelDB)
{
    constexpr int fftSize = 8192;
    constexpr double rate = 48000.0;
    std::vector<double> levels(fftSize / 2 + 1, -140.0);
    const double bin = hz * fftSize / rate;
    for (std::size_t k = 0; k < levels.size(); ++k) {
        const double d = std::abs(static_cast<double>(k) - bin);
        if (d >= 2.0)
            continue;
        // Hann window's main lobe: sinc(d) / (1 − d²), 0 dB at the centre.
        const double x = std::numbers::pi * d;
        const double amplitude = d < 1e-9 ? 1.0
            : std::abs(1.0 - d) < 1e-9    ? 0.5 // the limit at the first zero of 1 − d²
                                          : std::abs(std::sin(x) / x / (1.0 - d * d));
        levels[k] = std::max(levelDB + 20.0 * std::log10(std::max(amplitude, 1e-9)), -140.0);
    }
    return SpectrumMath::spectrogramRow(levels, SpectrumMath::spectrogramFrequencies(), rate, fftSize);
}

int highestIndex(std::span<const float> row, int width, const ColorLUT& grey, const LevelScale& scale)
{
    std::vector<std::uint8_t> line(static_cast<std::size_t>(width) * 4);
    paintLine(row, static_cast<int>(row.size()), line, width, scale, grey);
    int highest = 0;
    for (int x = 0; x < width; ++x)
        highest = std::max(highest, static_cast<int>(line[static_cast<std::size_t>(4 * x)]));
    return highest;
}

TEST(SpectrogramPixels, NarrowToneKeepsItsColourWhenReduced)
{
    const std::vector<SpectrogramColorStop> blackWhite{stop(0, 0, 0, 0), stop(1, 1, 1, 1)};
    const ColorLUT grey = colorLUT(blackWhite); // the index is the colour
    const LevelScale scale = levelScale(-100.0, -20.0);
    const auto& f = SpectrumMath::spectrogramFrequencies();
    for (int column : {180, 400, 401, 402, 700, 851, 852, 1000}) { // 62 Hz … 17 kHz, on and off pixel edges
        for (double between : {0.0, 0.5}) {
            const double hz = f[static_cast<std::size_t>(column)]
                * std::pow(f[static_cast<std::size_t>(column) + 1] / f[static_cast<std::size_t>(column)], between);
            const std::vector<float> row = toneRow(hz, -30.0);
            const int full = highestIndex(row, 1024, grey, scale);
            ASSERT_GT(full, 150) << hz << " Hz"; // well above the floor, between two columns too
            for (int width : {600, 333})
                EXPECT_LE(std::abs(highestIndex(row, width, grey, scale) - full), 1)
                    << hz << " Hz at " << width << " pixels";
        }
    }
}

// ---- Raster cache

// A history like the engine's, filled with distinguishable rows.
class RasterTest : public ::testing::Test {
protected:
    static constexpr int columns = 1024;

    std::vector<float> makeRow(long long n) const
    {
        std::vector<float> row(columns);
        for (int x = 0; x < columns; ++x)
            row[static_cast<std::size_t>(x)] = static_cast<float>(-110.0 + std::fmod(n * 7.3 + x * 0.37 + salt, 100.0));
        if (n % 5 == 0)
            row[static_cast<std::size_t>(n % columns)] = nan;
        return row;
    }
    void append(SpectrogramHistory& history, long long& added, int count)
    {
        for (int i = 0; i < count; ++i)
            history.append(makeRow(added++));
    }

    // The picture of the newest `height` rows, asked of `cache`, in order.
    std::optional<std::vector<std::uint8_t>> ask(SpectrogramRasterCache& cache, const SpectrogramHistory& history,
        long long added, int height, const QUuid& channel, double floorDB = -100.0, double ceilingDB = -20.0,
        const std::vector<SpectrogramColorStop>& stops = defaultColorStops(), bool live = true, int width = columns)
    {
        const RowWindow window = rowWindow(static_cast<long long>(history.size()), height, 0);
        const auto start = static_cast<std::size_t>(window.start);
        const RowAt rows = [&history, start](std::size_t i) { return history[start + i]; };
        SpectrogramRasterCache::Request r;
        r.rows = &rows;
        r.height = static_cast<int>(window.count());
        r.rowsAdded = added;
        r.isLive = live;
        r.channel = channel;
        r.columns = columns;
        r.width = width;
        r.floorDB = floorDB;
        r.ceilingDB = ceilingDB;
        r.stops = stops;
        if (!cache.image(r))
            return std::nullopt;
        return cache.pixels();
    }
    // The same picture from a cache that has never drawn.
    std::vector<std::uint8_t> fresh(const SpectrogramHistory& history, long long added, int height,
        const QUuid& channel, double floorDB = -100.0, double ceilingDB = -20.0, int width = columns)
    {
        SpectrogramRasterCache cache;
        const auto pixels
            = ask(cache, history, added, height, channel, floorDB, ceilingDB, defaultColorStops(), true, width);
        EXPECT_EQ(cache.lastPath(), SpectrogramRasterCache::Path::full);
        return pixels ? *pixels : std::vector<std::uint8_t>{};
    }

    double salt = 0.0;
    const QUuid channelA = QUuid::createUuid();
    const QUuid channelB = QUuid::createUuid();
};

TEST_F(RasterTest, IncrementalEqualsFullRepaintAfterAppends)
{
    SpectrogramHistory history(7200);
    long long added = 0;
    append(history, added, 200);
    SpectrogramRasterCache cache;
    ASSERT_TRUE(ask(cache, history, added, 120, channelA));
    EXPECT_EQ(cache.lastPath(), SpectrogramRasterCache::Path::full);

    for (int step : {3, 1, 0, 119, 2}) {
        append(history, added, step);
        const auto revision = cache.revision();
        const std::vector<std::uint8_t> pixels = *ask(cache, history, added, 120, channelA);
        EXPECT_EQ(cache.lastPath(),
            step == 0 ? SpectrogramRasterCache::Path::unchanged : SpectrogramRasterCache::Path::incremental)
            << step;
        EXPECT_EQ(cache.revision() == revision, step == 0);
        EXPECT_EQ(pixels, fresh(history, added, 120, channelA)) << "after " << step << " new rows";
    }
    // As many new rows as lines: painted afresh.
    append(history, added, 120);
    ask(cache, history, added, 120, channelA);
    EXPECT_EQ(cache.lastPath(), SpectrogramRasterCache::Path::full);
    // Fewer rows counted than at the last call: afresh.
    ask(cache, history, added - 1, 120, channelA);
    EXPECT_EQ(cache.lastPath(), SpectrogramRasterCache::Path::full);
}

TEST_F(RasterTest, IncrementalEqualsFullRepaintAcrossTheHistoryWrap)
{
    SpectrogramHistory history(7200);
    long long added = 0;
    append(history, added, 7150);
    SpectrogramRasterCache cache;
    ask(cache, history, added, 720, channelA);
    for (int i = 0; i < 40; ++i) { // 7150 … 7350 rows: the ring drops its oldest from 7200 on
        append(history, added, 5);
        const std::vector<std::uint8_t> pixels = *ask(cache, history, added, 720, channelA);
        ASSERT_EQ(cache.lastPath(), SpectrogramRasterCache::Path::incremental);
        if (i % 8 == 7 || added == 7205) {
            ASSERT_EQ(pixels, fresh(history, added, 720, channelA)) << added << " rows added";
        }
    }
    EXPECT_EQ(history.size(), 7200u);
    EXPECT_EQ(*ask(cache, history, added, 720, channelA), fresh(history, added, 720, channelA));
}

TEST_F(RasterTest, RangeRampSizeAndLookingBackRepaintFully)
{
    SpectrogramHistory history(7200);
    long long added = 0;
    append(history, added, 300);
    SpectrogramRasterCache cache;
    ask(cache, history, added, 120, channelA);

    append(history, added, 2);
    EXPECT_EQ(*ask(cache, history, added, 120, channelA, -90.0, -20.0), fresh(history, added, 120, channelA, -90.0));
    EXPECT_EQ(cache.lastPath(), SpectrogramRasterCache::Path::full);
    append(history, added, 2);
    EXPECT_EQ(
        *ask(cache, history, added, 120, channelA, -90.0, -30.0), fresh(history, added, 120, channelA, -90.0, -30.0));
    EXPECT_EQ(cache.lastPath(), SpectrogramRasterCache::Path::full);

    // Another ramp: a new table and a full repaint.
    const std::vector<SpectrogramColorStop> blackWhite{stop(0, 0, 0, 0), stop(1, 1, 1, 1)};
    ask(cache, history, added, 120, channelA, -90.0, -30.0, blackWhite);
    EXPECT_EQ(cache.lastPath(), SpectrogramRasterCache::Path::full);
    EXPECT_EQ(cache.lut(), colorLUT(blackWhite));

    // Another row count, another width.
    ask(cache, history, added, 60, channelA);
    EXPECT_EQ(cache.lastPath(), SpectrogramRasterCache::Path::full);
    ask(cache, history, added, 60, channelA, -100.0, -20.0, defaultColorStops(), true, 600);
    EXPECT_EQ(cache.lastPath(), SpectrogramRasterCache::Path::full);
    append(history, added, 1); // and the narrow picture grows incrementally too
    EXPECT_EQ(*ask(cache, history, added, 60, channelA, -100.0, -20.0, defaultColorStops(), true, 600),
        fresh(history, added, 60, channelA, -100.0, -20.0, 600));
    EXPECT_EQ(cache.lastPath(), SpectrogramRasterCache::Path::incremental);

    // A frame while looking back, then the first live frame after it.
    ask(cache, history, added, 60, channelA, -100.0, -20.0, defaultColorStops(), false);
    EXPECT_EQ(cache.lastPath(), SpectrogramRasterCache::Path::full);
    EXPECT_FALSE(cache.wasLive());
    ask(cache, history, added, 60, channelA);
    EXPECT_EQ(cache.lastPath(), SpectrogramRasterCache::Path::full);

    // No rows: none, and nothing changes.
    SpectrogramHistory empty(7200);
    const auto revision = cache.revision();
    EXPECT_FALSE(ask(cache, empty, added, 60, channelA));
    EXPECT_EQ(cache.revision(), revision);
    EXPECT_EQ(cache.renderedRowsAdded(), added);
}

TEST_F(RasterTest, ChannelSwitchPaintsTheNewChannelsRows)
{
    // Two channels whose counters and ranges agree, as two channels started together do.
    SpectrogramHistory a(7200);
    SpectrogramHistory b(7200);
    long long addedA = 0;
    long long addedB = 0;
    append(a, addedA, 400);
    salt = 33.0;
    append(b, addedB, 400);
    ASSERT_EQ(addedA, addedB);

    SpectrogramRasterCache cache;
    const std::vector<std::uint8_t> pictureA = *ask(cache, a, addedA, 120, channelA);
    // Stopped: no new rows, same counter: the new channel's picture, not the old one.
    const std::vector<std::uint8_t> stopped = *ask(cache, b, addedB, 120, channelB);
    EXPECT_EQ(cache.lastPath(), SpectrogramRasterCache::Path::full);
    EXPECT_NE(stopped, pictureA);
    EXPECT_EQ(stopped, fresh(b, addedB, 120, channelB));

    // Running: three new rows on each; back to A: none of B's pixels are moved up under A's rows.
    salt = 0.0;
    append(a, addedA, 3);
    salt = 33.0;
    append(b, addedB, 3);
    EXPECT_EQ(*ask(cache, a, addedA, 120, channelA), fresh(a, addedA, 120, channelA));
    EXPECT_EQ(cache.lastPath(), SpectrogramRasterCache::Path::full);
    ASSERT_EQ(cache.key()->channel, channelA);
}

// ---- Picture on screen

// The picture of a raster from a picture that has never drawn.
std::vector<std::uint32_t> freshPicture(const SpectrogramRasterCache& raster, int width, int height)
{
    SpectrogramPicture picture;
    EXPECT_TRUE(picture.update(raster, width, height));
    EXPECT_EQ(picture.lastPath(), SpectrogramPicture::Path::full);
    return picture.pixels();
}

std::uint32_t pixelOf(const std::uint8_t* rgbx)
{
    return 0xff000000u | (std::uint32_t{rgbx[0]} << 16) | (std::uint32_t{rgbx[1]} << 8) | rgbx[2];
}

TEST_F(RasterTest, PictureKeptAcrossAppendsEqualsAFreshPicture)
{
    // Rows enlarged (by 10/3, and by whole multiples), shown one to one, reduced (by 12/5,
    // 120/119, 3/2 and 120/37); as wide as the raster, wider, and narrower pictures over a
    // narrow raster. Every one is kept across new rows, past a wrap of its ring.
    struct Case {
        int width;
        int height;
        int rasterWidth;
    };
    for (const Case& c : {Case{1024, 400, 1024}, Case{1200, 360, 1024}, Case{1024, 120, 1024}, Case{1300, 401, 1024},
             Case{600, 300, 600}, Case{1024, 50, 1024}, Case{1024, 119, 1024}, Case{1024, 80, 1024},
             Case{300, 37, 600}}) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        SpectrogramHistory history(7200);
        long long added = 0;
        append(history, added, 200);
        SpectrogramRasterCache cache;
        SpectrogramPicture picture;
        ask(cache, history, added, 120, channelA, -100.0, -20.0, defaultColorStops(), true, c.rasterWidth);
        ASSERT_TRUE(picture.update(cache, c.width, c.height));
        EXPECT_EQ(picture.lastPath(), SpectrogramPicture::Path::full);
        for (int step : {3, 1, 0, 119, 2, 120, 5, 1, 1}) {
            append(history, added, step);
            ask(cache, history, added, 120, channelA, -100.0, -20.0, defaultColorStops(), true, c.rasterWidth);
            ASSERT_TRUE(picture.update(cache, c.width, c.height));
            const auto expected = step == 0 ? SpectrogramPicture::Path::unchanged
                : step < 120                ? SpectrogramPicture::Path::incremental
                                            : SpectrogramPicture::Path::full;
            EXPECT_EQ(picture.lastPath(), expected) << step;
            ASSERT_EQ(picture.pixels(), freshPicture(cache, c.width, c.height)) << "after " << step << " new rows";
        }
    }
}

TEST_F(RasterTest, EnlargedRowsKeepTheirLinesAsTheyMoveUp)
{
    // Row n painted with index 2 × (n mod 120) of a grey ramp (its red byte), 120 rows shown
    // on 240 lines (two each), 400 (10/3) and 300 (5/2), one to five new rows a frame, past
    // a wrap of both rings. Against the picture drawn by sampling the rows shown at line
    // centres, (2y + 1) × 120 / (2 × lines): at whole multiples every line is the same, else
    // each line shows that row or a neighbour. Every row has ⌊lines / 120⌋ or ⌈lines / 120⌉
    // lines, the oldest row and the newest are whole, and a row keeps its lines as it moves.
    const std::vector<SpectrogramColorStop> grey{stop(0, 0, 0, 0), stop(1, 1, 1, 1)};
    constexpr int rows = 120;
    long long added = 0;
    SpectrogramHistory history(7200);
    const auto append = [&](int count) {
        for (int i = 0; i < count; ++i, ++added) {
            const double index = 2.0 * static_cast<double>(added % rows) + 0.5;
            history.append(std::vector<float>(columns, static_cast<float>(-100.0 + index * 80.0 / 255.0)));
        }
    };
    // The row (mod 120) a picture line shows.
    const auto rowOf = [](const std::vector<std::uint32_t>& picture, int width, int y) {
        return static_cast<int>((picture[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)] >> 16) & 0xff)
            / 2;
    };
    for (const int lines : {240, 400, 300}) {
        SCOPED_TRACE(::testing::Message() << lines << " lines");
        const bool whole = lines % rows == 0;
        history.clear();
        added = 0;
        append(rows + 7);
        SpectrogramRasterCache cache;
        SpectrogramPicture picture;
        std::map<long long, int> linesOfRow; // by the row's number, of the frame before
        for (int frame = 0; frame < 80; ++frame) {
            append(1 + frame % 5);
            ask(cache, history, added, rows, channelA, -100.0, -20.0, grey);
            ASSERT_TRUE(picture.update(cache, 16, lines));
            ASSERT_EQ(picture.lastPath(),
                frame == 0 ? SpectrogramPicture::Path::full : SpectrogramPicture::Path::incremental);
            const std::vector<std::uint32_t> shown = picture.pixels();
            const long long first = added - rows;
            std::map<long long, int> counted;
            for (int y = 0; y < lines; ++y) {
                const int centred = (2 * y + 1) * rows / (2 * lines);
                const int row = rowOf(shown, 16, y);
                const int off = ((row - static_cast<int>((first + centred) % rows)) % rows + rows + 1) % rows - 1;
                ASSERT_LE(std::abs(off), whole ? 0 : 1) << "line " << y << " frame " << frame;
                ++counted[first + centred + off];
            }
            ASSERT_EQ(counted.size(), static_cast<std::size_t>(rows)) << "frame " << frame;
            EXPECT_EQ(counted.begin()->first, first);
            for (const auto& [row, count] : counted) {
                ASSERT_TRUE(count == lines / rows || count == (lines + rows - 1) / rows) << row << ": " << count;
                if (const auto before = linesOfRow.find(row); before != linesOfRow.end()) {
                    ASSERT_EQ(count, before->second) << "row " << row << " frame " << frame;
                }
            }
            linesOfRow = std::move(counted);
        }
    }
}

TEST_F(RasterTest, PictureAfterAResizeOrARangeChangeEqualsAFreshPicture)
{
    SpectrogramHistory history(7200);
    long long added = 0;
    append(history, added, 300);
    SpectrogramRasterCache cache;
    SpectrogramPicture picture;
    ask(cache, history, added, 120, channelA);
    picture.update(cache, 1024, 360);
    append(history, added, 7); // the ring has moved on
    ask(cache, history, added, 120, channelA);
    picture.update(cache, 1024, 360);
    ASSERT_EQ(picture.lastPath(), SpectrogramPicture::Path::incremental);

    // Another size of the same raster.
    for (const auto& [w, h] : {std::pair{1024, 400}, std::pair{1400, 400}, std::pair{1024, 90}}) {
        ASSERT_TRUE(picture.update(cache, w, h));
        EXPECT_EQ(picture.lastPath(), SpectrogramPicture::Path::full);
        EXPECT_EQ(picture.pixels(), freshPicture(cache, w, h)) << w << " x " << h;
    }
    // Another range, then new rows again.
    picture.update(cache, 1024, 400);
    append(history, added, 2);
    ask(cache, history, added, 120, channelA, -90.0, -30.0);
    ASSERT_TRUE(picture.update(cache, 1024, 400));
    EXPECT_EQ(picture.lastPath(), SpectrogramPicture::Path::full);
    EXPECT_EQ(picture.pixels(), freshPicture(cache, 1024, 400));
    append(history, added, 1);
    ask(cache, history, added, 120, channelA, -90.0, -30.0);
    picture.update(cache, 1024, 400);
    EXPECT_EQ(picture.lastPath(), SpectrogramPicture::Path::incremental);
    EXPECT_EQ(picture.pixels(), freshPicture(cache, 1024, 400));

    // Nothing to show: no update, and the picture stays.
    const auto kept = picture.pixels();
    EXPECT_FALSE(picture.update(cache, 0, 400));
    EXPECT_FALSE(picture.update(SpectrogramRasterCache{}, 1024, 400));
    EXPECT_EQ(picture.pixels(), kept);
}

TEST_F(RasterTest, PictureScalesTheRasterAndKeepsAShortBurstWhenReducingRows)
{
    SpectrogramHistory history(7200);
    long long added = 0;
    append(history, added, 120);
    SpectrogramRasterCache cache;
    ask(cache, history, added, 120, channelA);
    const std::vector<std::uint8_t>& raster = cache.pixels();

    // Enlarged: pixel (x, y) is raster pixel ((2x + 1) × 1024 / 2600, (2y + 1) × 120 / 800).
    SpectrogramPicture picture;
    picture.update(cache, 1300, 400);
    const auto enlarged = picture.pixels();
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{1, 3}, std::pair{650, 200}, std::pair{1299, 399}}) {
        const int rx = (2 * x + 1) * 1024 / 2600;
        const int ry = (2 * y + 1) * 120 / 800;
        EXPECT_EQ(enlarged[static_cast<std::size_t>(y * 1300 + x)],
            pixelOf(raster.data() + 4 * static_cast<std::size_t>(ry * 1024 + rx)))
            << x << ", " << y;
    }

    // Reduced to 40 lines: a loud cell in one row of three shows in its line.
    history.clear();
    for (int i = 0; i < 120; ++i) {
        std::vector<float> row(columns, -100.0f);
        if (i == 61)
            row[500] = -20.0f;
        history.append(row);
        ++added;
    }
    ask(cache, history, added, 120, channelA);
    picture.update(cache, 1024, 40);
    const auto reduced = picture.pixels();
    const RGB top = cache.lut()[255];
    const RGB bottom = cache.lut()[0];
    const std::uint32_t loud
        = 0xff000000u | (std::uint32_t{top.red} << 16) | (std::uint32_t{top.green} << 8) | top.blue;
    const std::uint32_t quiet
        = 0xff000000u | (std::uint32_t{bottom.red} << 16) | (std::uint32_t{bottom.green} << 8) | bottom.blue;
    EXPECT_EQ(reduced[20 * 1024 + 500], loud); // rows 60 … 62
    EXPECT_EQ(reduced[20 * 1024 + 501], quiet);
    EXPECT_EQ(reduced[19 * 1024 + 500], quiet);
    EXPECT_EQ(reduced[21 * 1024 + 500], quiet);
}

} // namespace
} // namespace tonvista::spectrogram
