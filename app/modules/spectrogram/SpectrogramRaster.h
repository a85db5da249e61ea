#pragma once
// The spectrogram's pixels, without any Qt type: the colour ramp as colours and as the
// 256-entry colour table, the rows a view shows, and the raster cache that keeps the
// picture of the last draw and, while the view is live and nothing but new rows changed,
// writes the new rows over the oldest in place; and the picture on screen, that raster
// brought to the view's device pixels, kept and completed the same way.
//
// The raster holds each pixel as its colour-table index, one byte, and its pixels (four bytes
// each, red, green, blue and an unused byte that is always 255, the layout of
// QImage::Format_RGBX8888) are that table's colours; the picture on screen turns the indices
// into its pixels directly, so a row is coloured once. Both pictures are rings: line
// r of the rows shown (oldest first, so the newest row is the bottom line) is stored at
// storage line (first + r) mod lines, and a new frame moves only the start of the ring, so
// no frame moves the pixels it keeps. The screen draws the two runs of the ring, one under
// the other. Pure functions and one plain object; main thread only, no Qt.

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
inline int pixelIndex(float levelDB, const LevelScale& scale)
{
    // Without branches, so that a row's loop stays straight: not a number fails `v > 0` and
    // gives 0, as does anything at or below the floor; 255 and above give the top entry.
    const float v = (levelDB - scale.floorDB) * scale.scale;
    const float clamped = v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f;
    return static_cast<int>(clamped);
}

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
// dB added to the levels of row i of the rows shown to bring them onto the floor and
// ceiling's scale (rows analysed with another calibration than the one shown).
using RowShift = std::function<double(std::size_t)>;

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
        long long shiftRevision = 0;
        bool operator==(const Key&) const = default;
    };

    // What a call asks for.
    struct Request {
        const RowAt* rows = nullptr; // `height` rows, oldest first
        int height = 0;
        long long rowsAdded = 0; // rows ever appended to the channel's history
        long long rowOffset = 0; // rows between the last row shown and the newest
        bool isLive = false;     // the rows end at the newest row
        QUuid channel;
        int columns = 0;
        int width = 0;
        double floorDB = 0.0;
        double ceilingDB = 0.0;
        std::span<const SpectrogramColorStop> stops;
        // None: no row is moved. The shifts of rows already painted stay as they were
        // painted until `shiftRevision` changes.
        const RowShift* rowShifts = nullptr;
        long long shiftRevision = 0;
    };

    // Brings the picture up to date with `request`: the new rows written over the oldest
    // ones in place when the last call was live and showed the same channel, size, range,
    // ramp and shift revision, else painted afresh. False when there are no rows or no pixels; nothing
    // changes then.
    bool image(const Request& request);

    const std::optional<Key>& key() const { return key_; }
    const ColorLUT& lut() const { return lut_; }
    // The same table as opaque screen pixels, 0xffRRGGBB (the layout of QImage::Format_RGB32).
    const std::array<std::uint32_t, lutSize>& screenLUT() const { return screenLUT_; }
    // The colour-table index of each pixel of row r of the rows shown (0 the oldest),
    // key()->width of them, one byte each.
    const std::uint8_t* rowIndices(int row) const { return indices_.data() + storageOffset(row); }
    // The rows' pixels in order, oldest first, four bytes each as above (a copy; for tests).
    std::vector<std::uint8_t> pixels() const;
    // Whether the pixels of the last call are held.
    bool holdsPicture() const;
    long long renderedRowsAdded() const { return renderedRowsAdded_; }
    // The number of the first row shown, counted over every row ever appended: rows added
    // less the rows behind the last one shown, less the rows shown.
    long long firstRow() const { return firstRow_; }
    bool wasLive() const { return wasLive_; }
    // Raised whenever the pixels change; the view re-wraps its image then.
    std::uint64_t revision() const { return revision_; }
    // How the last call went (for tests and the benchmark).
    enum class Path { none, unchanged, incremental, full };
    Path lastPath() const { return lastPath_; }

private:
    std::size_t storageOffset(int row) const
    {
        const int lines = key_ ? key_->height : 1;
        const int stored = first_ + row < lines ? first_ + row : first_ + row - lines;
        return static_cast<std::size_t>(stored) * static_cast<std::size_t>(key_ ? key_->width : 0);
    }

    std::optional<Key> key_;
    std::vector<int> columnBounds_; // the first column of each pixel, and the columns' end
    ColorLUT lut_{};
    std::array<std::uint32_t, lutSize> screenLUT_{};
    std::vector<std::uint8_t> indices_; // ring of index lines, row 0 at storage line first_
    int first_ = 0;
    long long renderedRowsAdded_ = 0;
    long long firstRow_ = 0;
    bool wasLive_ = false;
    std::uint64_t revision_ = 0;
    Path lastPath_ = Path::none;
};

// ---- Picture on screen

// The raster at the view's size in device pixels, ready to be copied to the screen without
// scaling: pixels of 0xffRRGGBB (the layout of QImage::Format_RGB32), lines without padding,
// stored as a ring (storage() from firstLine() on, then from its start). Pixel x shows
// raster pixel (2x + 1) × rasterWidth / (2 × width), so a picture as wide as the raster
// shows it pixel for pixel.
//
// Where the picture has at least as many lines as the raster has rows, its lines sample the
// rows on a grid fixed to the rows, not to the picture: counting lines and rows over every
// row ever appended, line L shows row (2L + 1) × rasterHeight / (2 × height) (rounded down),
// and the picture shows the lines of the rows in the raster, each row whole. So each row
// keeps its lines as it moves up (whole multiples: as many lines per row; otherwise the
// rounding's one more or less, the same for the row all the way up), a new frame moves the
// start of the ring by the lines of the rows added and draws only theirs, and the picture
// looks as a picture drawn afresh from the same raster looks.
//
// Where it has fewer lines than the raster has rows, the rows are shared out among the lines
// on a grid fixed to the rows too: row a lies in line a × height / rasterHeight (rounded
// down), the picture ends with the line of the newest row, and a line shows, per pixel, the
// highest level of its rows that the raster holds (the rule the raster applies to columns),
// so that a short burst keeps its colour however the picture is reduced. A new frame draws
// the lines of the new rows, the line before them (it may have gained rows) and the top
// line (it may have lost some).
// The frequency grid, drawn into the picture as its lines are drawn: `ink` (a premultiplied
// pixel, 0xAARRGGBB) blended over pixel x of every line for each x of `columns`.
struct PictureGrid {
    std::vector<int> columns;
    std::uint32_t ink = 0;
    bool operator==(const PictureGrid&) const = default;
};

class SpectrogramPicture {
public:
    using Grid = PictureGrid;

    // Brings the picture up to date with `raster` (after its image() call of this frame) at
    // `width` × `height` device pixels, with `grid` over it. False, and nothing changes,
    // when the raster holds no picture or the size is empty.
    bool update(const SpectrogramRasterCache& raster, int width, int height, const Grid& grid = {});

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
    // What an incremental update changed: the lines moved up by `shift`, and the lines from
    // `redrawnFrom` to the end were drawn again, with line 0 too where `firstRedrawn`.
    struct Change {
        int shift = 0;
        int redrawnFrom = 0;
        bool firstRedrawn = false;
    };
    const Change& lastChange() const { return lastChange_; }

private:
    // Picture line y, the grid over it.
    void drawLine(const SpectrogramRasterCache& raster, int y);
    // The colour-table indices of line y of a picture with fewer lines than the raster has
    // rows, one per raster pixel (in reduced_, or a row of the raster's own).
    const std::uint8_t* reducedIndices(const SpectrogramRasterCache& raster, int y);
    // The first line of row `row` (counted over every row ever appended).
    long long firstLineOfRow(long long row) const;
    // The row (counted over every row ever appended) that line `lineNumber` shows.
    long long rowOfLine(long long lineNumber) const;
    // The line (counted as above) of picture line 0.
    long long topLine() const;
    std::uint32_t* line(int y);

    int width_ = 0;
    int height_ = 0;
    int rasterWidth_ = 0;
    int rasterHeight_ = 0;
    int top_ = 0;
    std::uint64_t rasterRevision_ = 0;
    long long firstRow_ = 0; // the raster's first row at the last update
    std::vector<std::uint32_t> pixels_;
    std::vector<int> sourceX_;          // the raster pixel of each picture pixel
    std::vector<std::uint8_t> reduced_; // one line's highest indices (rows reduced)
    Grid grid_;
    Path lastPath_ = Path::none;
    Change lastChange_;
};

} // namespace tonvista::spectrogram
