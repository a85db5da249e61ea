// The spectrum canvas's kept picture: the cached layers (backdrop, labels, the backdrop under
// the fill's gradient), what a frame redraws (the rows, or the tiles of columns, that this
// frame's layers and the last one's reach) and the order it draws them in. Where the traces
// and bars fall is worked out in SpectrumCanvasGeometry.cpp, their ink in
// SpectrumCanvasStrokes.cpp.

#include "kit/SpectrumCanvas.h"

#include "kit/SpectrumCanvasPixels.h"
#include "kit/SpectrumGeometry.h"
#include "kit/Theme.h"
#include "kit/raster/Rows.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace tonvista {

using spectrumcanvas::blendRowsBelow;
using spectrumcanvas::floorOf;
using spectrumcanvas::noRow;
using spectrumcanvas::snappedBandWidth;

const std::vector<std::uint32_t>& SpectrumCanvas::gradientColumn(const QColor& trace)
{
    const int height = image_.height();
    for (const Gradient& cached : gradients_) {
        if (cached.trace == trace.rgba() && cached.height == height)
            return cached.rows;
    }
    if (gradients_.size() >= 4)
        gradients_.erase(gradients_.begin());
    QImage column(1, height, QImage::Format_ARGB32_Premultiplied);
    column.fill(Qt::transparent);
    {
        QPainter painter(&column);
        QLinearGradient gradient(0.0, 0.0, 0.0, height);
        gradient.setStops(Theme::spectrumFillGradient(trace));
        painter.fillRect(QRectF(0, 0, 1, height), gradient);
    }
    Gradient made{trace.rgba(), height, std::vector<std::uint32_t>(static_cast<std::size_t>(height))};
    for (int y = 0; y < height; ++y)
        made.rows[static_cast<std::size_t>(y)] = reinterpret_cast<const std::uint32_t*>(column.constScanLine(y))[0];
    gradients_.push_back(std::move(made));
    return gradients_.back().rows;
}

void SpectrumCanvas::updateBack(const SpectrumViewInputs& in, QSize size)
{
    BackKey key{size, in.scale, in.spectrogramFloorDB, in.spectrogramCeilingDB};
    if (backKey_ == key)
        return;
    back_ = QImage(size, QImage::Format_RGB32);
    back_.setDevicePixelRatio(1.0);
    {
        QPainter painter(&back_);
        paintSpectrumBackLayer(painter, size, in);
    }
    backKey_ = key;
    ++backBuilds_;
}

void SpectrumCanvas::updateFront(const SpectrumViewInputs& in, QSize size)
{
    FrontKey key{{size, in.scale, in.spectrogramFloorDB, in.spectrogramCeilingDB}, in.targetCurve, 0.0, std::nullopt,
        QFont(), in.cornerCard};
    if (in.targetCurve)
        key.curveLevelDB = in.targetCurveReferenceDB;
    if (in.activeRingAlert)
        key.ringHz = in.activeRingAlert->frequencyHz();
    if (frontKey_ == key)
        return;
    front_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
    front_.setDevicePixelRatio(1.0);
    front_.fill(Qt::transparent);
    {
        QPainter painter(&front_);
        paintSpectrumFrontLayer(painter, size, in);
    }
    // The layer is mostly clear: keep the runs of each row that hold something.
    constexpr int joinGap = 8;
    frontRuns_.clear();
    for (int y = 0; y < size.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(front_.constScanLine(y));
        int x = 0;
        while (x < size.width()) {
            while (x < size.width() && row[x] == 0)
                ++x;
            if (x == size.width())
                break;
            const int start = x;
            int end = x;
            while (x < size.width() && x - end <= joinGap) {
                if (row[x] != 0)
                    end = x + 1;
                ++x;
            }
            frontRuns_.push_back({y, start, end});
            x = end;
        }
    }
    frontKey_ = key;
    ++frontBuilds_;
}

void SpectrumCanvas::compositeFront(int from, int to, bool inTiles)
{
    auto* bits = reinterpret_cast<std::uint32_t*>(image_.bits());
    const qsizetype stride = image_.bytesPerLine() / 4;
    for (const Run& run : frontRuns_) {
        if (run.y >= to)
            break;
        if (run.y < from)
            continue;
        const auto* src = reinterpret_cast<const std::uint32_t*>(front_.constScanLine(run.y));
        std::uint32_t* dst = bits + run.y * stride;
        if (!inTiles) {
            raster::blendRow(dst + run.x0, src + run.x0, static_cast<std::size_t>(run.x1 - run.x0));
            continue;
        }
        // Only where the run's tiles redraw its row.
        for (int t = run.x0 / tileColumns; t * tileColumns < run.x1; ++t) {
            const TileRows rows = redrawnTiles_[static_cast<std::size_t>(t)];
            if (run.y < rows.from || run.y >= rows.to)
                continue;
            const int x0 = std::max(run.x0, t * tileColumns);
            const int x1 = std::min(run.x1, (t + 1) * tileColumns);
            raster::blendRow(dst + x0, src + x0, static_cast<std::size_t>(x1 - x0));
        }
    }
}

void SpectrumCanvas::updateFills(const QColor& trace, bool twice)
{
    gradient_ = &gradientColumn(trace);
    const FillKey key{*backKey_, trace.rgba(), twice};
    if (fillKey_ && fillKey_->back == key.back && fillKey_->trace == key.trace && (fillKey_->twice || !twice))
        return;
    fillsRebuilt_ = true;
    const int width = back_.width();
    const int height = back_.height();
    const std::vector<int> everywhere(static_cast<std::size_t>(width), 0);
    filled_ = back_.copy();
    blendRowsBelow(reinterpret_cast<std::uint32_t*>(filled_.bits()), filled_.bytesPerLine() / 4, 0, width, 0, height,
        everywhere.data(), gradient_->data());
    filledTwice_ = QImage();
    if (twice) {
        filledTwice_ = filled_.copy();
        blendRowsBelow(reinterpret_cast<std::uint32_t*>(filledTwice_.bits()), filledTwice_.bytesPerLine() / 4, 0, width,
            0, height, everywhere.data(), gradient_->data());
    }
    fillKey_ = key;
}

// Every pixel from the backdrop, or from the backdrop under the gradient once or twice
// where the line's fill, a bar or both cover it.
void SpectrumCanvas::composeFills(int from, int to, bool inTiles)
{
    const int width = image_.width();
    const int* lineTops = lineTops_.data();
    const int* barTops = barTops_.data();
    int topmost = noRow;
    for (int c = 0; c < width; ++c)
        topmost = std::min({topmost, lineTops[c], barTops[c]});
    auto* bits = reinterpret_cast<std::uint32_t*>(image_.bits());
    const qsizetype stride = image_.bytesPerLine() / 4;
    const auto* back = reinterpret_cast<const std::uint32_t*>(back_.constBits());
    const qsizetype backStride = back_.bytesPerLine() / 4;
    // Without a fill shown the filled layers may be of another size: every pixel is then
    // the backdrop's.
    const bool fills = fillKey_ && filled_.size() == back_.size();
    const auto* once = fills ? reinterpret_cast<const std::uint32_t*>(filled_.constBits()) : back;
    const qsizetype onceStride = fills ? filled_.bytesPerLine() / 4 : backStride;
    const bool twiceShown = fills && !filledTwice_.isNull();
    const auto* twice = twiceShown ? reinterpret_cast<const std::uint32_t*>(filledTwice_.constBits()) : once;
    const qsizetype twiceStride = twiceShown ? filledTwice_.bytesPerLine() / 4 : onceStride;
    // Columns [x, end) of row y; above every fill the backdrop's row as it is.
    const auto compose = [&](int y, int x, int end) {
        const auto n = static_cast<std::size_t>(end - x);
        if (y < topmost)
            std::memcpy(bits + y * stride + x, back + y * backStride + x, n * 4);
        else
            raster::pickRow(bits + y * stride + x, n, y, lineTops + x, barTops + x, back + y * backStride + x,
                once + y * onceStride + x, twice + y * twiceStride + x);
    };
    const TileRows* tiles = redrawnTiles_.data();
    const auto tileCount = static_cast<int>(redrawnTiles_.size());
    for (int y = from; y < to; ++y) {
        if (!inTiles) {
            compose(y, 0, width);
            continue;
        }
        // Each run of neighbouring tiles that redraw the row, in one pass.
        int t = 0;
        while (t < tileCount) {
            while (t < tileCount && (y < tiles[t].from || y >= tiles[t].to))
                ++t;
            const int first = t;
            while (t < tileCount && y >= tiles[t].from && y < tiles[t].to)
                ++t;
            if (first == t)
                break;
            compose(y, first * tileColumns, std::min(t * tileColumns, width));
        }
    }
}

void SpectrumCanvas::collectRedrawnRects(bool tiled)
{
    redrawnRects_.clear();
    if (redrawnRows_ <= redrawnFrom_)
        return;
    const int width = image_.width();
    const QRect band(0, redrawnFrom_, width, redrawnRows_ - redrawnFrom_);
    if (!tiled) {
        redrawnRects_.push_back(band);
        return;
    }
    // Neighbouring tiles join while the joined rectangle stays within half as much again as
    // their own rows; past a few rectangles, the rows between the highest and the lowest.
    constexpr std::size_t mostRects = 16;
    const auto area = [](const QRect& r) { return static_cast<long long>(r.width()) * r.height(); };
    QRect current;
    long long own = 0;
    for (std::size_t t = 0; t < redrawnTiles_.size(); ++t) {
        const TileRows rows = redrawnTiles_[t];
        if (rows.from >= rows.to)
            continue;
        const int x = static_cast<int>(t) * tileColumns;
        const QRect tile(x, rows.from, std::min(tileColumns, width - x), rows.to - rows.from);
        if (!current.isNull()) {
            const QRect joined = current.united(tile);
            if (2 * area(joined) <= 3 * (own + area(tile))) {
                current = joined;
                own += area(tile);
                continue;
            }
            redrawnRects_.push_back(current);
            if (redrawnRects_.size() == mostRects) {
                redrawnRects_.assign(1, band);
                return;
            }
        }
        current = tile;
        own = area(tile);
    }
    if (!current.isNull())
        redrawnRects_.push_back(current);
}

const QImage& SpectrumCanvas::render(QSize size, const SpectrumViewInputs& in)
{
    if (size.isEmpty()) {
        image_ = QImage();
        redrawnRows_ = 0;
        redrawnFrom_ = 0;
        redrawnRects_.clear();
        return image_;
    }
    if (image_.size() != size) {
        image_ = QImage(size, QImage::Format_RGB32);
        image_.setDevicePixelRatio(1.0);
    }
    const int builds = backBuilds_ + frontBuilds_;
    fillsRebuilt_ = false;
    updateBack(in, size);
    updateFront(in, size);
    // Every trace's columns first: how far down this frame draws decides what is redrawn.
    const FrameTraces traces = traceFrame(in);
    reachLayers(in, traces);
    const auto width = static_cast<std::size_t>(size.width());
    std::vector<std::uint8_t>& pattern = fillPattern_;
    pattern.resize(width);
    for (std::size_t c = 0; c < width; ++c)
        pattern[c] = static_cast<std::uint8_t>((lineTops_[c] != noRow ? 1 : 0) + (barTops_[c] != noRow ? 2 : 0));
    if (traces.lineShown || traces.barsShown)
        updateFills(in.traceColor, traces.lineShown && traces.snapped);
    const bool same = builds == backBuilds_ + frontBuilds_ && !fillsRebuilt_ && keptHeight_ == size.height()
        && pattern == keptPattern_ && in.hoverX == keptHoverX_ && !(traces.barsShown && !traces.snapped);
    const Redraw redraw = chooseRedraw(in, same);
    std::swap(keptTileReach_, tileReach_);
    keptPattern_ = pattern;
    keptHoverX_ = in.hoverX;
    keptHeight_ = size.height();
    drawFrame(in, traces, redraw);
    return image_;
}

SpectrumCanvas::FrameTraces SpectrumCanvas::traceFrame(const SpectrumViewInputs& in)
{
    const auto width = static_cast<std::size_t>(image_.width());
    columns_.resize(width);
    lineTops_.assign(width, noRow);
    barTops_.assign(width, noRow);
    tops_.resize(width);
    weights_.resize(width);
    spanTops_.resize(width);
    spanBottoms_.resize(width);
    gradient_ = nullptr;

    FrameTraces t;
    t.line = in.viewMode != SpectrumViewMode::banded;
    const bool banded = in.viewMode != SpectrumViewMode::line;
    if (t.line) {
        traceColumns(in.lineSpectrumDB, in.sampleRate, in.fftSize, in.levelOffsetDB, in.scale);
        t.lineShown = tracePoints_ > 0;
        for (std::size_t c = 0; t.lineShown && c < width; ++c) {
            if (columns_[c].hasFill)
                lineTops_[c] = std::max(0, columns_[c].fillTop);
        }
    }
    t.barsShown = banded && !in.bandLevelsDB.empty();
    if (t.barsShown) {
        double narrowest = std::numeric_limits<double>::infinity();
        const std::vector<BandEdges>& edges = bandEdges(in.bands);
        for (std::size_t i = 0; i < in.bands.size(); ++i) {
            if (in.bands[i].lowerEdgeHz >= spectrum::minHz)
                narrowest = std::min(narrowest, edges[i].x1 - edges[i].x0);
        }
        t.snapped = narrowest >= snappedBandWidth;
        if (t.snapped)
            barTops(in.bands, in.bandLevelsDB, in.levelOffsetDB, in.scale);
    }
    // Each trace's columns are kept in traces_ (swapped out of columns_, for their storage).
    const auto keepTrace = [&] {
        if (traces_.size() <= t.count)
            traces_.emplace_back();
        std::swap(traces_[t.count], columns_);
        columns_.resize(width);
        return t.count++;
    };
    // Where a trace lies below the plot, its line goes down to the bottom and stops there
    // (spectrum::runsOffTheBottom), instead of running along it (its fill is kept).
    const auto offTheBottom = [&] {
        const auto bottom = static_cast<float>(image_.height());
        for (Column& column : columns_) {
            if (!column.empty() && column.top >= bottom)
                column = Column{};
        }
    };
    if (t.lineShown) {
        offTheBottom();
        t.lineTrace = keepTrace();
        if (in.showPeakHold && in.linePeakHoldDB.size() == in.lineSpectrumDB.size()) {
            traceColumns(in.linePeakHoldDB, in.sampleRate, in.fftSize, in.levelOffsetDB, in.scale);
            offTheBottom();
            t.peakTrace = keepTrace();
        }
    }
    overlayTraces_.assign(in.overlays.size(), std::nullopt);
    for (std::size_t k = 0; t.line && k < in.overlays.size(); ++k) {
        const SpectrumOverlay& o = in.overlays[k];
        traceColumns(o.lineSpectrumDB, o.sampleRate, in.fftSize, o.levelOffsetDB, in.scale);
        offTheBottom();
        overlayTraces_[k] = keepTrace();
    }
    return t;
}

void SpectrumCanvas::reachLayers(const SpectrumViewInputs& in, const FrameTraces& traces)
{
    const auto width = static_cast<std::size_t>(image_.width());
    const int height = image_.height();
    // Below the lowest row any layer of this frame or the last one reaches, and above the
    // highest, the picture is the same from frame to frame (the fills' columns, the cached
    // layers): it is kept.
    // The same per column, and from that per tile of columns, for a frame that redraws only
    // around its layers.
    columnFrom_.assign(width, height);
    columnTo_.assign(width, 0);
    const auto reachColumn = [&](std::size_t c, int fromRow, int toRow) {
        columnFrom_[c] = std::min(columnFrom_[c], fromRow);
        columnTo_[c] = std::max(columnTo_[c], toRow);
    };
    for (std::size_t c = 0; c < width; ++c) {
        for (const int top : {lineTops_[c], barTops_[c]}) {
            if (top != noRow)
                reachColumn(c, top, top + 1);
        }
    }
    for (std::size_t k = 0; k < traces.count; ++k) {
        const Column* columns = traces_[k].data();
        for (std::size_t c = 0; c < width; ++c) {
            if (!columns[c].empty())
                reachColumn(c, floorOf(columns[c].top) - 2, static_cast<int>(columns[c].bottom) + 3);
        }
    }
    // A band's line, and with `toBottom` the bar under it down to the bottom (bars drawn
    // with their fractional edges).
    const auto linesReach = [&](const std::vector<sonacore::OctaveBand>& bands, const std::vector<double>& levels,
                                double offsetDB, double penWidth, bool toBottom = false) {
        const std::vector<BandEdges>& edges = bandEdges(bands);
        for (std::size_t i = 0; i < bands.size(); ++i) {
            const double y = spectrum::yForLevel(levels[i] - offsetDB, in.scale, height);
            const int bottom = static_cast<int>(std::ceil(y + penWidth / 2.0)) + 1;
            const int top = static_cast<int>(std::floor(y - penWidth / 2.0)) - 1;
            const double left = std::max(std::floor(std::min(edges[i].x0, edges[i].x1)), 0.0);
            const double right = std::min(std::ceil(std::max(edges[i].x0, edges[i].x1)), double(width) - 1.0);
            for (auto c = static_cast<std::size_t>(left); static_cast<double>(c) <= right; ++c)
                reachColumn(c, top, toBottom ? height : bottom);
        }
    };
    if (traces.barsShown) {
        linesReach(in.bands, in.bandLevelsDB, in.levelOffsetDB, 1.5, !traces.snapped);
        if (in.showPeakHold && !in.bandPeakHoldDB.empty())
            linesReach(in.bands, in.bandPeakHoldDB, in.levelOffsetDB, 2.0);
    }
    for (const SpectrumOverlay& o : in.overlays) {
        if (!traces.line)
            linesReach(o.bands, o.bandLevelsDB, o.levelOffsetDB, 2.0);
    }
    // A pen reaches two columns beyond its own.
    tileReach_.resize((width + tileColumns - 1) / tileColumns);
    for (std::size_t t = 0; t < tileReach_.size(); ++t) {
        const std::size_t from = t * tileColumns < 2 ? 0 : t * tileColumns - 2;
        const std::size_t to = std::min(width, (t + 1) * tileColumns + 2);
        TileRows rows{height, 0};
        for (std::size_t c = from; c < to; ++c) {
            rows.from = std::min(rows.from, columnFrom_[c]);
            rows.to = std::max(rows.to, columnTo_[c]);
        }
        tileReach_[t] = rows;
    }
}

SpectrumCanvas::Redraw SpectrumCanvas::chooseRedraw(const SpectrumViewInputs& in, bool same)
{
    const QSize size = image_.size();
    // The rows between the highest and the lowest that this frame's layers and the kept
    // picture's reach.
    const auto rowsReached = [&](const std::vector<TileRows>& tiles) {
        TileRows rows{size.height(), 0};
        for (const TileRows& tile : tiles) {
            rows.from = std::min(rows.from, tile.from);
            rows.to = std::max(rows.to, tile.to);
        }
        rows.from = std::max(rows.from, 0);
        return rows;
    };
    const TileRows reached = rowsReached(tileReach_);
    // A picture of another width is drawn whole (its fills' pattern differs).
    const TileRows kept
        = keptTileReach_.size() == tileReach_.size() ? rowsReached(keptTileReach_) : TileRows{0, size.height()};
    int redrawTo = same ? std::min(size.height(), std::max(reached.to, kept.to)) : size.height();
    // A pointer that stays put: its line below the rows redrawn is the one drawn there
    // already; its readout changes with the levels.
    if (same && in.hoverX) {
        const double labelBottom = std::ceil(spectrumHoverLabelRect(size, in).bottom()) + 1.0;
        redrawTo = std::min(size.height(), std::max(redrawTo, static_cast<int>(std::max(labelBottom, 0.0))));
    }
    // The readout of a pointer lies at the top.
    const int redrawFrom = same && !in.hoverX ? std::min({reached.from, kept.from, redrawTo}) : 0;
    // Without a pointer, a frame like the last one redraws each tile only where this frame's
    // layers or the kept picture's reach.
    // Where the tiles would redraw most of the rows between the highest and the lowest they
    // reach, those whole rows are redrawn instead (a row in one pass costs less).
    bool tiled = same && !in.hoverX && keptTileReach_.size() == tileReach_.size();
    if (tiled) {
        redrawnTiles_.resize(tileReach_.size());
        redrawnFrom_ = size.height();
        redrawnRows_ = 0;
        std::size_t tilesRows = 0;
        for (std::size_t t = 0; t < tileReach_.size(); ++t) {
            TileRows& rows = redrawnTiles_[t];
            rows.from = std::max(0, std::min(tileReach_[t].from, keptTileReach_[t].from));
            rows.to = std::min(size.height(), std::max(tileReach_[t].to, keptTileReach_[t].to));
            if (rows.from < rows.to) {
                redrawnFrom_ = std::min(redrawnFrom_, rows.from);
                redrawnRows_ = std::max(redrawnRows_, rows.to);
                tilesRows += static_cast<std::size_t>(rows.to - rows.from);
            }
        }
        redrawnFrom_ = std::min(redrawnFrom_, redrawnRows_);
        if (10 * tilesRows > 6 * tileReach_.size() * static_cast<std::size_t>(redrawnRows_ - redrawnFrom_)) {
            tiled = false;
            redrawnFrom_ = redrawFrom;
            redrawnRows_ = redrawTo;
        }
    } else {
        redrawnFrom_ = redrawFrom;
        redrawnRows_ = redrawTo;
    }
    return {redrawTo, tiled};
}

void SpectrumCanvas::drawFrame(const SpectrumViewInputs& in, const FrameTraces& traces, const Redraw& redraw)
{
    const QSize size = image_.size();
    const bool tiled = redraw.tiled;
    composeFills(redrawnFrom_, redrawnRows_, tiled);
    if (traces.lineTrace) {
        strokeColumns(traces_[*traces.lineTrace], in.traceColor, 1.2, traces.snapped);
        if (traces.peakTrace)
            strokeColumns(traces_[*traces.peakTrace], in.peakColor, 1.0, traces.snapped);
    }
    if (traces.barsShown) {
        if (!traces.snapped)
            blendBars(in.bands, in.bandLevelsDB, in.levelOffsetDB, in.scale);
        bandLines(in.bands, in.bandLevelsDB, in.levelOffsetDB, in.scale, in.traceColor, 1.5);
        if (in.showPeakHold && !in.bandPeakHoldDB.empty())
            bandLines(in.bands, in.bandPeakHoldDB, in.levelOffsetDB, in.scale, in.peakColor, 2.0);
    }
    for (std::size_t k = 0; k < in.overlays.size(); ++k) {
        const SpectrumOverlay& o = in.overlays[k];
        if (overlayTraces_[k])
            strokeColumns(traces_[*overlayTraces_[k]], o.color, 1.4, false);
        else if (!traces.line)
            bandLines(o.bands, o.bandLevelsDB, o.levelOffsetDB, in.scale, o.color, 2.0);
    }
    compositeFront(redrawnFrom_, redrawnRows_, tiled);
    collectRedrawnRects(tiled);
    if (in.hoverX) {
        QPainter painter(&image_);
        painter.setClipRect(QRect(0, 0, size.width(), redraw.to));
        paintSpectrumHover(painter, size, in);
    }
}

} // namespace tonvista
