#include "modules/spectrogram/SpectrogramRaster.h"

#include "kit/raster/Pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tonvista::spectrogram {

namespace {

std::uint8_t componentByte(double c)
{
    // A hand-edited component outside 0 … 1 (or not a number) stays within a byte.
    if (!(c > 0.0))
        return 0;
    const double scaled = std::round(c * 255.0);
    return scaled >= 255.0 ? 255 : static_cast<std::uint8_t>(scaled);
}

RGB bytes(double red, double green, double blue)
{
    return {componentByte(red), componentByte(green), componentByte(blue)};
}

RGB bytes(const sonacore::RGBAColor& c)
{
    return bytes(c.red, c.green, c.blue);
}

std::vector<SpectrogramColorStop> sortedByPosition(std::span<const SpectrogramColorStop> stops)
{
    std::vector<SpectrogramColorStop> sorted(stops.begin(), stops.end());
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const SpectrogramColorStop& a, const SpectrogramColorStop& b) { return a.position < b.position; });
    return sorted;
}

RGB colorInSorted(double t, const std::vector<SpectrogramColorStop>& sorted)
{
    if (sorted.empty())
        return {255, 255, 255};
    t = t <= 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t); // a NaN position stays NaN and takes the first stop below
    if (sorted.size() == 1)
        return bytes(sorted.front().color);
    if (!(t > sorted.front().position))
        return bytes(sorted.front().color);
    if (sorted.back().position <= t)
        return bytes(sorted.back().color);
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        const SpectrogramColorStop& a = sorted[i - 1];
        const SpectrogramColorStop& b = sorted[i];
        if (t <= b.position) {
            const double span = b.position - a.position;
            const double f = (t - a.position) / std::max(span, 0.000000001);
            return bytes(a.color.red + f * (b.color.red - a.color.red),
                a.color.green + f * (b.color.green - a.color.green), a.color.blue + f * (b.color.blue - a.color.blue));
        }
    }
    return bytes(sorted.back().color);
}

} // namespace

RGB colorForT(double t, std::span<const SpectrogramColorStop> stops)
{
    return colorInSorted(t, sortedByPosition(stops));
}

ColorLUT colorLUT(std::span<const SpectrogramColorStop> stops)
{
    const std::vector<SpectrogramColorStop> sorted = sortedByPosition(stops);
    ColorLUT lut;
    for (int i = 0; i < lutSize; ++i)
        lut[static_cast<std::size_t>(i)] = colorInSorted(static_cast<double>(i) / 255.0, sorted);
    return lut;
}

int visibleRowCount(double timeSpanSeconds, double rowsPerSecond, double sliceHeightMultiplier)
{
    const double rows = std::round(timeSpanSeconds * rowsPerSecond / std::max(sliceHeightMultiplier, 0.01));
    if (!std::isfinite(rows))
        return 1;
    if (rows > static_cast<double>(maxVisibleRows))
        return maxVisibleRows;
    return std::max(static_cast<int>(rows), 1);
}

long long maxRowOffset(long long rowCount, int visibleRows)
{
    return std::max(rowCount - visibleRows, 0LL);
}

RowWindow rowWindow(long long rowCount, int visibleRows, long long rowOffset)
{
    RowWindow window;
    window.offset = std::min(maxRowOffset(rowCount, visibleRows), std::max(rowOffset, 0LL));
    window.end = rowCount - window.offset;
    const long long count = std::min(window.end, static_cast<long long>(visibleRows));
    window.start = window.end - std::max(count, 0LL);
    return window;
}

long long draggedRowOffset(
    long long baseOffset, double translationY, double height, long long rowCount, int visibleRows)
{
    const double rows = std::round(translationY * visibleRows / std::max(height, 1.0));
    const long long limit = maxRowOffset(rowCount, visibleRows);
    // Range-checked before the cast: a drag never moves more than the stored rows.
    const double target = std::clamp(
        static_cast<double>(baseOffset) + (std::isfinite(rows) ? rows : 0.0), 0.0, static_cast<double>(limit));
    return static_cast<long long>(target);
}

LevelScale levelScale(double floorDB, double ceilingDB)
{
    return {static_cast<float>(floorDB), static_cast<float>(255.0 / std::max(ceilingDB - floorDB, 0.000001))};
}

namespace {

// The columns a line of `width` pixels showing `columns` values reduces into each pixel, where
// it has fewer pixels than columns: pixel x takes columns bounds[x] … max(bounds[x] + 1,
// bounds[x + 1]) − 1. Empty where each pixel shows its own column.
void reduceColumns(int columns, int width, std::vector<int>& bounds)
{
    bounds.clear();
    if (width >= columns)
        return;
    bounds.resize(static_cast<std::size_t>(width) + 1);
    for (int x = 0; x <= width; ++x)
        bounds[static_cast<std::size_t>(x)] = static_cast<int>(static_cast<long long>(x) * columns / width);
}

// Calls put(x, index) for each of the `width` pixels of a row of `columns` values: one
// value per pixel when there is room, else the highest level of the columns that fall into
// the pixel (the index grows with the level), so a narrow tone keeps its colour. `bounds`
// as reduceColumns() makes them for `columns` and `width`.
template <class Put>
void forEachPixelIndex(
    std::span<const float> row, int columns, int width, const LevelScale& scale, std::span<const int> bounds, Put&& put)
{
    if (width >= columns) {
        const int values = static_cast<int>(std::min<std::size_t>(row.size(), static_cast<std::size_t>(width)));
        const float* level = row.data();
        for (int x = 0; x < values; ++x)
            put(x, pixelIndex(level[x], scale));
        for (int x = values; x < width; ++x)
            put(x, 0);
        return;
    }
    const int present = static_cast<int>(std::min<std::size_t>(row.size(), static_cast<std::size_t>(columns)));
    for (int x = 0; x < width; ++x) {
        const int lo = bounds[static_cast<std::size_t>(x)];
        const int hi = std::min(std::max(lo + 1, bounds[static_cast<std::size_t>(x) + 1]), present);
        int index = 0;
        for (int c = lo; c < hi; ++c)
            index = std::max(index, pixelIndex(row[static_cast<std::size_t>(c)], scale));
        put(x, index);
    }
}

void indexLine(std::span<const float> row, int columns, std::span<std::uint8_t> indices, int width,
    const LevelScale& scale, std::span<const int> bounds)
{
    std::uint8_t* out = indices.data();
    const auto put = [out](int x, int index) { out[x] = static_cast<std::uint8_t>(index); };
    forEachPixelIndex(row, columns, width, scale, bounds, put);
}

} // namespace

void paintLine(std::span<const float> row, int columns, std::span<std::uint8_t> line, int width,
    const LevelScale& scale, const ColorLUT& lut)
{
    std::vector<int> bounds;
    reduceColumns(columns, width, bounds);
    const auto put = [&](int x, int index) {
        const RGB& c = lut[static_cast<std::size_t>(index)];
        std::uint8_t* p = line.data() + 4 * static_cast<std::size_t>(x);
        p[0] = c.red;
        p[1] = c.green;
        p[2] = c.blue;
        p[3] = 255;
    };
    forEachPixelIndex(row, columns, width, scale, bounds, put);
}

void indexLine(
    std::span<const float> row, int columns, std::span<std::uint8_t> indices, int width, const LevelScale& scale)
{
    std::vector<int> bounds;
    reduceColumns(columns, width, bounds);
    indexLine(row, columns, indices, width, scale, bounds);
}

bool SpectrogramRasterCache::image(const Request& request)
{
    const int h = request.height;
    const int w = request.width;
    if (h < 1 || w < 1 || !request.rows || request.columns < 1) {
        lastPath_ = Path::none;
        return false;
    }
    const bool sameStops = key_ && std::ranges::equal(key_->stops, request.stops);
    if (!sameStops) {
        lut_ = colorLUT(request.stops);
        for (int i = 0; i < lutSize; ++i) {
            const RGB& c = lut_[static_cast<std::size_t>(i)];
            screenLUT_[static_cast<std::size_t>(i)] = raster::opaque(c.red, c.green, c.blue);
        }
    }

    const long long delta = request.rowsAdded - renderedRowsAdded_;
    const auto lineBytes = static_cast<std::size_t>(w);
    const LevelScale scale = levelScale(request.floorDB, request.ceilingDB);
    const RowAt& rows = *request.rows;
    if (!key_ || key_->columns != request.columns || key_->width != w)
        reduceColumns(request.columns, w, columnBounds_);
    // Row r of the rows shown into its line of the ring, as colour-table indices (their
    // colours are looked up where the picture on screen is drawn).
    const auto paint = [&](int row) {
        const int line = first_ + row < h ? first_ + row : first_ + row - h;
        // A moved row's levels meet a floor moved the other way (the same scale factor).
        LevelScale rowScale = scale;
        if (request.rowShifts) {
            const double shift = (*request.rowShifts)(static_cast<std::size_t>(row));
            if (shift != 0.0 && std::isfinite(shift))
                rowScale.floorDB = static_cast<float>(request.floorDB - shift);
        }
        indexLine(rows(static_cast<std::size_t>(row)), request.columns,
            std::span<std::uint8_t>(indices_.data() + static_cast<std::size_t>(line) * lineBytes, lineBytes), w,
            rowScale, columnBounds_);
    };

    const bool sameKey = key_ && sameStops && key_->channel == request.channel && key_->columns == request.columns
        && key_->width == w && key_->height == h && key_->floorDB == request.floorDB
        && key_->ceilingDB == request.ceilingDB && key_->shiftRevision == request.shiftRevision;
    const bool reusable
        = request.isLive && wasLive_ && sameKey && indices_.size() == lineBytes * static_cast<std::size_t>(h);
    if (reusable && delta == 0) {
        lastPath_ = Path::unchanged;
    } else if (reusable && delta > 0 && delta < h) {
        // The `delta` oldest rows leave: their lines take the new rows, and the ring starts
        // that many lines later.
        first_ = static_cast<int>((first_ + delta) % h);
        for (int row = h - static_cast<int>(delta); row < h; ++row)
            paint(row);
        ++revision_;
        lastPath_ = Path::incremental;
    } else {
        indices_.assign(lineBytes * static_cast<std::size_t>(h), 0);
        first_ = 0;
        for (int row = 0; row < h; ++row)
            paint(row);
        ++revision_;
        lastPath_ = Path::full;
    }

    if (!sameKey) {
        // Only a changed key is copied (the ramp is a list): an unchanged frame allocates nothing.
        key_ = Key{request.channel, request.columns, w, h, request.floorDB, request.ceilingDB,
            std::vector<SpectrogramColorStop>(request.stops.begin(), request.stops.end()), request.shiftRevision};
    }
    renderedRowsAdded_ = request.rowsAdded;
    firstRow_ = request.rowsAdded - request.rowOffset - h;
    wasLive_ = request.isLive;
    return true;
}

bool SpectrogramRasterCache::holdsPicture() const
{
    if (!key_ || key_->width < 1 || key_->height < 1)
        return false;
    const std::size_t size = static_cast<std::size_t>(key_->width) * static_cast<std::size_t>(key_->height);
    return indices_.size() == size;
}

std::vector<std::uint8_t> SpectrogramRasterCache::pixels() const
{
    std::vector<std::uint8_t> ordered;
    if (!holdsPicture())
        return ordered;
    const auto w = static_cast<std::size_t>(key_->width);
    ordered.reserve(indices_.size() * 4);
    for (int row = 0; row < key_->height; ++row) {
        const std::uint8_t* index = rowIndices(row);
        for (std::size_t x = 0; x < w; ++x) {
            const RGB& c = lut_[index[x]];
            ordered.insert(ordered.end(), {c.red, c.green, c.blue, 255});
        }
    }
    return ordered;
}

// ---- Picture on screen

namespace {

// Quotients rounded towards negative and positive infinity (`b` positive).
long long floorDiv(long long a, long long b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

long long ceilDiv(long long a, long long b)
{
    return -floorDiv(-a, b);
}

} // namespace

long long SpectrogramPicture::firstLineOfRow(long long row) const
{
    // The first line L whose centre, (2L + 1) / 2 lines, lies in the row.
    return ceilDiv(2 * row * height_ - rasterHeight_, 2LL * rasterHeight_);
}

long long SpectrogramPicture::rowOfLine(long long lineNumber) const
{
    return floorDiv((2 * lineNumber + 1) * rasterHeight_, 2LL * height_);
}

long long SpectrogramPicture::topLine() const
{
    if (height_ >= rasterHeight_)
        return firstLineOfRow(firstRow_);
    // Fewer lines than rows: row a lies in line ⌊a × height / rasterHeight⌋, and the picture
    // ends with the line of the newest row.
    return floorDiv((firstRow_ + rasterHeight_ - 1) * height_, rasterHeight_) - height_ + 1;
}

std::uint32_t* SpectrogramPicture::line(int y)
{
    const int stored = top_ + y < height_ ? top_ + y : top_ + y - height_;
    return pixels_.data() + static_cast<std::size_t>(stored) * static_cast<std::size_t>(width_);
}

std::vector<std::uint32_t> SpectrogramPicture::pixels() const
{
    const auto w = static_cast<std::size_t>(width_);
    std::vector<std::uint32_t> ordered;
    ordered.reserve(pixels_.size());
    for (int y = 0; y < height_; ++y) {
        const auto stored = static_cast<std::size_t>((top_ + y) % height_);
        ordered.insert(ordered.end(), pixels_.begin() + static_cast<std::ptrdiff_t>(stored * w),
            pixels_.begin() + static_cast<std::ptrdiff_t>((stored + 1) * w));
    }
    return ordered;
}

void SpectrogramPicture::drawLine(const SpectrogramRasterCache& raster, int y)
{
    std::uint32_t* out = line(y);
    // The colour-table indices this line shows, one per raster pixel: a row's own, or, with
    // fewer lines than rows, the highest of the line's rows.
    const std::uint8_t* indices = nullptr;
    if (height_ >= rasterHeight_) {
        const long long row = rowOfLine(topLine() + y) - firstRow_;
        indices = raster.rowIndices(static_cast<int>(std::clamp(row, 0LL, rasterHeight_ - 1LL)));
    } else {
        indices = reducedIndices(raster, y);
    }
    const std::array<std::uint32_t, lutSize>& colors = raster.screenLUT();
    if (width_ == rasterWidth_) {
        for (int x = 0; x < width_; ++x)
            out[x] = colors[indices[x]];
    } else {
        const int* source = sourceX_.data();
        for (int x = 0; x < width_; ++x)
            out[x] = colors[indices[source[x]]];
    }
    for (const int x : grid_.columns) {
        if (x >= 0 && x < width_)
            raster::blendOver(out[x], grid_.ink);
    }
}

const std::uint8_t* SpectrogramPicture::reducedIndices(const SpectrogramRasterCache& raster, int y)
{
    const auto rw = static_cast<std::size_t>(rasterWidth_);
    // Fewer lines than rows: the highest index of the line's rows that the raster holds,
    // pixel by pixel (the top line may have rows older than the raster's).
    const long long lineNumber = topLine() + y;
    const long long lo = std::max(ceilDiv(lineNumber * rasterHeight_, height_), firstRow_) - firstRow_;
    const long long hi
        = std::min(ceilDiv((lineNumber + 1) * rasterHeight_, height_), firstRow_ + rasterHeight_) - firstRow_;
    if (lo >= hi) {
        std::fill(reduced_.begin(), reduced_.end(), 0);
        return reduced_.data();
    }
    if (hi == lo + 1)
        return raster.rowIndices(static_cast<int>(lo)); // one row: its own indices
    std::copy_n(raster.rowIndices(static_cast<int>(lo)), rw, reduced_.begin());
    for (long long r = lo + 1; r < hi; ++r) {
        const std::uint8_t* line = raster.rowIndices(static_cast<int>(r));
        for (std::size_t x = 0; x < rw; ++x)
            reduced_[x] = std::max(reduced_[x], line[x]);
    }
    return reduced_.data();
}

bool SpectrogramPicture::update(const SpectrogramRasterCache& raster, int width, int height, const Grid& grid)
{
    const std::optional<SpectrogramRasterCache::Key>& key = raster.key();
    if (width < 1 || height < 1 || !raster.holdsPicture()) {
        lastPath_ = Path::none;
        return false;
    }
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const bool sameGeometry = width == width_ && height == height_ && key->width == rasterWidth_
        && key->height == rasterHeight_ && pixels_.size() == size && grid == grid_;
    const long long delta = raster.firstRow() - firstRow_;
    if (sameGeometry && raster.revision() == rasterRevision_) {
        lastPath_ = Path::unchanged;
    } else if (sameGeometry && raster.lastPath() == Path::incremental && raster.revision() == rasterRevision_ + 1
        && delta > 0 && delta < rasterHeight_) {
        // The rows moved up by `delta`: the ring starts the lines of those rows later, and
        // the lines of the new rows, at its end, are drawn. With fewer lines than rows, the
        // last line kept may have gained rows and the top line lost some: both are drawn
        // again too. No other line kept is touched.
        const long long before = topLine();
        firstRow_ = raster.firstRow();
        const int lines = static_cast<int>(std::min<long long>(topLine() - before, height_));
        top_ = (top_ + lines) % height_;
        const bool reduced = height_ < rasterHeight_;
        lastChange_.shift = lines;
        lastChange_.redrawnFrom = std::max(0, height_ - lines - (reduced ? 1 : 0));
        lastChange_.firstRedrawn = reduced && lines + 1 < height_;
        for (int y = lastChange_.redrawnFrom; y < height_; ++y)
            drawLine(raster, y);
        if (lastChange_.firstRedrawn)
            drawLine(raster, 0);
        lastPath_ = Path::incremental;
    } else {
        width_ = width;
        height_ = height;
        rasterWidth_ = key->width;
        rasterHeight_ = key->height;
        grid_ = grid;
        firstRow_ = raster.firstRow();
        const long long first = topLine();
        top_ = static_cast<int>(first - floorDiv(first, height) * height);
        pixels_.assign(size, 0xff000000u);
        sourceX_.resize(static_cast<std::size_t>(width));
        for (int x = 0; x < width; ++x)
            sourceX_[static_cast<std::size_t>(x)] = static_cast<int>((2LL * x + 1) * rasterWidth_ / (2LL * width));
        reduced_.resize(static_cast<std::size_t>(rasterWidth_));
        for (int y = 0; y < height; ++y)
            drawLine(raster, y);
        lastPath_ = Path::full;
    }
    rasterRevision_ = raster.revision();
    return true;
}

} // namespace tonvista::spectrogram
