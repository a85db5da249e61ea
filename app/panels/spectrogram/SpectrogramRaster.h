#pragma once
// The spectrogram's pixels, without any Qt type: the colour ramp as colours and as the
// 256-entry colour table, the rows a view shows, and the raster cache that keeps the
// picture of the last draw and, while the view is live and nothing but new rows changed,
// moves it up by the rows added and paints only those; and the picture on screen, that
// raster brought to the view's device pixels, kept and completed the same way.
//
// Pixels are four bytes each, red, green, blue and an unused byte that is always 255 (the
// layout of QImage::Format_RGBX8888), lines top to bottom without padding; line r holds row r
// of the rows shown, oldest first, so the newest row is the bottom line. Pure functions and
// one plain object; main thread only, no Qt.

#include "engine/settings/SpectrogramColorStop.h"

#include <QUuid>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace tonvista::spectrogram {

// A colour as bytes.
struct RGB {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const RGB&) const = default;
};

inline constexpr int lutSize = 256;
using ColorLUT = std::array<RGB, lutSize>;

// ---- Colour ramp

// The ramp's colour at position t (0 the floor, 1 the ceiling; clamped): white for an empty
// ramp, the one stop's colour for one stop, else linear in the stored components between
// the stops around t, sorted by position (stably; at a shared position t takes the earlier
// stop). Components are rounded half away from zero and kept within 0 … 255.
RGB colorForT(double t, std::span<const SpectrogramColorStop> stops);
// Entry i is colorForT(i / 255).
ColorLUT colorLUT(std::span<const SpectrogramColorStop> stops);

// ---- Rows shown

// Rows on screen: timeSpan × rowsPerSecond / max(multiplier, 0.01), rounded half away from
// zero, at least 1; a figure that is not finite gives 1, one above maxVisibleRows that.
inline constexpr int maxVisibleRows = 1 << 24;
int visibleRowCount(double timeSpanSeconds, double rowsPerSecond, double sliceHeightMultiplier);

// Which of `rowCount` stored rows (oldest first) a view of `visibleRows` shows when
// scrolled `rowOffset` rows back: the offset limited to the oldest row, rows [start, end).
struct RowWindow {
    long long offset = 0;
    long long start = 0;
    long long end = 0;
    long long count() const { return end - start; }
    bool isLive() const { return offset == 0; }
    bool operator==(const RowWindow&) const = default;
};
RowWindow rowWindow(long long rowCount, int visibleRows, long long rowOffset);

// The furthest a view of `visibleRows` can scroll back into `rowCount` rows.
long long maxRowOffset(long long rowCount, int visibleRows);
// The offset after a drag of `translationY` points (downwards positive) in a view `height`
// points high that began at `baseOffset`: a full height is one screen of rows; limited to
// 0 … maxRowOffset.
long long draggedRowOffset(
    long long baseOffset, double translationY, double height, long long rowCount, int visibleRows);

// ---- Painting

// The colour-table index of one level: (level − floor) × scale in single precision,
// clamped to 0 … 255 and truncated; not a number gives 0.
struct LevelScale {
    float floorDB = 0.0f;
    float scale = 0.0f; // 255 / max(ceiling − floor, 1e-6), narrowed to single precision
};
LevelScale levelScale(double floorDB, double ceilingDB);
int pixelIndex(float levelDB, const LevelScale& scale);

// Paints `row` (one value per frequency column, `columns` of them; missing values count as
// the bottom colour) into one line of `width` pixels. At `width` ≥ `columns` pixel x shows
// column x (pixels past the columns take the bottom colour); a narrower line shows in each
// pixel the highest level of the columns that fall into it, so that a narrow tone keeps
// its colour however the picture is reduced.
void paintLine(std::span<const float> row, int columns, std::span<std::uint8_t> line, int width,
    const LevelScale& scale, const ColorLUT& lut);
// The same line as colour-table indices, one byte per pixel: paintLine's pixel x is
// lut[indices[x]].
void indexLine(
    std::span<const float> row, int columns, std::span<std::uint8_t> indices, int width, const LevelScale& scale);

// ---- Raster cache

// The rows to paint: row i of the rows shown, oldest first.
using RowAt = std::function<std::span<const float>(std::size_t)>;

class SpectrogramRasterCache {
public:
    // The parameters of the picture held.
    struct Key {
        QUuid channel;
        int columns = 0; // frequencies per row
        int width = 0;   // pixels per line
        int height = 0;  // lines (rows shown)
        double floorDB = 0.0;
        double ceilingDB = 0.0;
        std::vector<SpectrogramColorStop> stops;
        bool operator==(const Key&) const = default;
    };

    // What a call asks for.
    struct Request {
        const RowAt* rows = nullptr; // `height` rows, oldest first
        int height = 0;
        long long rowsAdded = 0; // rows ever appended to the channel's history
        bool isLive = false;     // the rows end at the newest row
        QUuid channel;
        int columns = 0;
        int width = 0;
        double floorDB = 0.0;
        double ceilingDB = 0.0;
        std::span<const SpectrogramColorStop> stops;
    };

    // The picture for `request`: the pixels of the last call moved up and completed with
    // the new rows when that call was live and showed the same channel, size, range and
    // ramp, else painted afresh. Null when there are no rows or no pixels; nothing changes
    // then.
    const std::vector<std::uint8_t>* image(const Request& request);

    const std::optional<Key>& key() const { return key_; }
    const ColorLUT& lut() const { return lut_; }
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }
    // The colour-table index of every pixel, one byte each, lines as in pixels().
    const std::vector<std::uint8_t>& indices() const { return indices_; }
    long long renderedRowsAdded() const { return renderedRowsAdded_; }
    bool wasLive() const { return wasLive_; }
    // Raised whenever the pixels change; the view re-wraps its image then.
    std::uint64_t revision() const { return revision_; }
    // How the last call went (for tests and the benchmark).
    enum class Path { none, unchanged, incremental, full };
    Path lastPath() const { return lastPath_; }

private:
    std::optional<Key> key_;
    ColorLUT lut_{};
    std::vector<std::uint8_t> pixels_;
    std::vector<std::uint8_t> indices_;
    long long renderedRowsAdded_ = 0;
    bool wasLive_ = false;
    std::uint64_t revision_ = 0;
    Path lastPath_ = Path::none;
};

// ---- Picture on screen

// The raster at the view's size in device pixels, ready to be copied to the screen without
// scaling: pixels of 0xffRRGGBB (the layout of QImage::Format_RGB32), lines top to bottom
// without padding. Pixel x shows raster pixel (2x + 1) × rasterWidth / (2 × width), so a
// picture as wide as the raster shows it pixel for pixel. Where the picture has at least as
// many lines as the raster, line y shows raster line (2y + 1) × rasterHeight / (2 × height);
// where it has fewer, line y shows, per pixel, the highest level of the raster lines
// [y × rasterHeight / height, max(that + 1, (y + 1) × rasterHeight / height)), the rule the
// raster applies to columns, so that a short burst keeps its colour however the picture is
// reduced.
//
// While the raster only moved up and added rows, a picture with at least as many lines as
// the raster moves each of its lines to where its row now is and scales only the new rows;
// anything else (another size, another raster, a picture that reduces rows) is drawn afresh
// from the raster. Either way the pixels are those of a fresh picture of the same raster.
// A picture whose height is a whole multiple of the raster's (one line per row, say) moves
// nothing: its lines are a ring, line y stored at storage line (firstLine + y) mod height,
// and only the start of the ring moves.
class SpectrogramPicture {
public:
    // Brings the picture up to date with `raster` (after its image() call of this frame) at
    // `width` × `height` device pixels. False, and nothing changes, when the raster holds no
    // picture or the size is empty.
    bool update(const SpectrogramRasterCache& raster, int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    // The lines as stored, and the storage line of picture line 0.
    const std::vector<std::uint32_t>& storage() const { return pixels_; }
    int firstLine() const { return top_; }
    // The picture's lines in order, top to bottom (a copy).
    std::vector<std::uint32_t> pixels() const;
    // How the last update went (for tests and the benchmark).
    using Path = SpectrogramRasterCache::Path;
    Path lastPath() const { return lastPath_; }

private:
    void drawLine(const SpectrogramRasterCache& raster, int y);
    int sourceLine(int y) const;
    std::uint32_t* line(int y);

    int width_ = 0;
    int height_ = 0;
    int rasterWidth_ = 0;
    int rasterHeight_ = 0;
    int top_ = 0;
    std::uint64_t rasterRevision_ = 0;
    long long rowsAdded_ = 0;
    std::vector<std::uint32_t> pixels_;
    std::vector<int> sourceX_;          // the raster pixel of each picture pixel
    std::vector<int> firstLine_;        // the first picture line of each raster line (rows enlarged)
    std::vector<std::uint8_t> reduced_; // one line's highest indices (rows reduced)
    Path lastPath_ = Path::none;
};

} // namespace tonvista::spectrogram
