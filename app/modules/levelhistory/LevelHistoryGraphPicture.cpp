// The level-history graph's kept picture: what changed since the last update (the inputs,
// the grid's move, what was recorded), which columns and labels that draws again, the ring
// of the plot's pixels, the level range folded column by column, and the painting of the
// picture and of what lies over it.

#include "modules/levelhistory/LevelHistoryGraph.h"

#include "kit/Theme.h"
#include "modules/levelhistory/LevelHistoryOnTop.h"
#include "modules/levelhistory/LevelHistoryPlot.h"

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace tonvista {

using namespace levelhistory;

namespace {

bool sameDrawing(const LevelHistoryGraphInputs& a, const LevelHistoryGraphInputs& b)
{
    if (a.overlays.size() != b.overlays.size())
        return false;
    for (std::size_t k = 0; k < a.overlays.size(); ++k) {
        const LevelHistoryOverlay& x = a.overlays[k];
        const LevelHistoryOverlay& y = b.overlays[k];
        if (x.id != y.id || x.recorder != y.recorder || x.metricIndex != y.metricIndex || !(x.color == y.color)
            || x.displayOffsetDB != y.displayOffsetDB)
            return false;
    }
    return a.recorder == b.recorder && a.metricIndex == b.metricIndex && a.displayOffsetDB == b.displayOffsetDB
        && a.unitLabel == b.unitLabel && a.readsSPL == b.readsSPL && a.trafficLight == b.trafficLight
        && a.trafficLightOffsetDB == b.trafficLightOffsetDB && a.secondaryMetricIndex == b.secondaryMetricIndex
        && a.fixedDBRange == b.fixedDBRange && a.floorDB == b.floorDB && a.live == b.live;
}

} // namespace

LevelHistoryGraphPicture::RecorderMark LevelHistoryGraphPicture::markOf(const sonacore::SPLHistoryRecorder* recorder)
{
    if (!recorder)
        return {};
    return {
        recorder, recorder->duration(), recorder->bucketSeconds(), recorder->isEmpty(), recorder->sessionStartDate()};
}
bool LevelHistoryGraphPicture::update(const QSize& size, const LevelHistoryGraphInputs& in)
{
    work_ = Work{};
    const QRectF plot = levelHistoryPlotRect(QSizeF(size));
    // The picture needs its margins around a plot of at least a pixel.
    const bool fits = size.width() > static_cast<int>(levelHistoryLeftGutter) + 8
        && size.height() > static_cast<int>(levelHistoryTopInset + levelHistoryBottomGutter);
    if (!fits) {
        valid_ = false;
        return false;
    }
    work_.kept = true;

    Frame f;
    f.plot = plot;
    f.grid = gridOf(plot, in);
    const int n = f.grid.columns;
    std::vector<RecorderMark> marks{markOf(in.recorder)};
    for (const LevelHistoryOverlay& overlay : in.overlays)
        marks.push_back(markOf(overlay.recorder));
    const std::vector<QRgb> theme{
        Theme::background().rgba(), Theme::gridLine().rgba(), Theme::axisText().rgba(), Theme::primaryText().rgba()};

    if (valid_ && image_.size() == size && marks == marks_ && f.grid == grid_ && theme == themeKey_
        && sameDrawing(key_, in)) {
        // Nothing recorded or set since: only the hover can have moved.
        key_.hoverX = in.hoverX;
        markOnTop(size, plot, in);
        return true;
    }
    Change change = changeSince(size, f.grid, marks, theme, in);
    if (change.whole)
        columnsOf(f.grid, in, 0, n, f.primary, f.secondary, f.overlays);
    else
        keepColumns(f, in, change);
    f.levels = foldLevels(columnListsOf(f), n, in, change.changedFrom, change.shift, change.whole);
    if (!change.whole && !(f.levels == levels_))
        change.whole = true;

    const bool labels = change.whole || !(f.grid == grid_);
    if (change.whole) {
        drawWhole(size, f, in);
    } else {
        drawChangedColumns(f, in, change);
        if (labels)
            drawTimeLabels(size, f, in, change.shift);
    }
    work_.labels = labels;
    if (change.whole) {
        changed_ = QRegion(QRect(QPoint(0, 0), size));
        scrolled_ = 0; // repainted whole
    }

    valid_ = true;
    key_ = in;
    themeKey_ = theme;
    marks_ = std::move(marks);
    grid_ = f.grid;
    primary_ = std::move(f.primary);
    secondary_ = std::move(f.secondary);
    overlays_ = std::move(f.overlays);
    levels_ = f.levels;
    markOnTop(size, plot, in);
    return true;
}

LevelHistoryGraphPicture::Change LevelHistoryGraphPicture::changeSince(const QSize& size,
    const LevelHistoryColumnGrid& grid, const std::vector<RecorderMark>& marks, const std::vector<QRgb>& theme,
    const LevelHistoryGraphInputs& in) const
{
    const int n = grid.columns;
    Change change;
    change.whole = !valid_ || image_.size() != size || !sameDrawing(key_, in) || theme != themeKey_
        || marks.size() != marks_.size() || grid.columns != grid_.columns || grid.columnSeconds != grid_.columnSeconds
        || grid.firstColumn.has_value() != grid_.firstColumn.has_value();
    change.changedFrom = n;
    change.firstChange = n;
    bool& whole = change.whole;
    if (!whole) {
        if (grid.firstColumn) {
            const std::int64_t moved = *grid.firstColumn - *grid_.firstColumn;
            whole = moved < 0 || moved >= n;
            change.shift = whole ? 0 : static_cast<int>(moved);
        } else {
            whole = !(grid.range == grid_.range);
        }
    }
    for (std::size_t k = 0; k < marks.size() && !whole; ++k) {
        const RecorderMark& now = marks[k];
        const RecorderMark& then = marks_[k];
        if (!now.recorder)
            continue; // no recorder: no columns, then or now
        // A new session, merged buckets or a history that went back draw the whole.
        if (now.recorder != then.recorder || now.start != then.start || now.bucketSeconds != then.bucketSeconds
            || now.duration < then.duration || (then.empty && !now.empty)) {
            whole = true;
            break;
        }
        if (now.duration == then.duration && now.empty == then.empty)
            continue; // nothing recorded since
        // Recording adds to the bucket that was open and those after it, from the one
        // before it to be safe.
        const double changed = (std::floor(then.duration / then.bucketSeconds) - 1.0) * then.bucketSeconds;
        const double at = grid.firstColumn
            ? std::floor(changed / grid.columnSeconds) - static_cast<double>(*grid.firstColumn)
            : std::floor((changed - grid.range.from) / grid.columnSeconds);
        change.changedFrom
            = std::min(change.changedFrom, static_cast<int>(std::clamp(at - 1.0, 0.0, static_cast<double>(n))));
    }
    return change;
}

void LevelHistoryGraphPicture::keepColumns(Frame& f, const LevelHistoryGraphInputs& in, Change& change)
{
    const int n = f.grid.columns;
    const int shift = change.shift;
    // The kept values moved along, the new and changed ones asked for.
    const int keep = std::min(n - shift, change.changedFrom);
    change.changedFrom = keep;
    f.primary = std::move(primary_);
    f.secondary = std::move(secondary_);
    f.overlays = std::move(overlays_);
    if (shift > 0) {
        change.firstChange = n - shift;
        change.lastChange = n - 1;
    }
    LevelColumns primary;
    LevelColumns secondary;
    std::vector<LevelColumns> overlays;
    if (f.grid.firstColumn) {
        columnsOf(f.grid, in, keep, n - keep, primary, secondary, overlays);
    } else {
        columnsOf(f.grid, in, 0, n, primary, secondary, overlays);
        const auto from = [&](LevelColumns& all) {
            all.erase(all.begin(), all.begin() + std::min(keep, static_cast<int>(all.size())));
        };
        from(primary);
        from(secondary);
        std::for_each(overlays.begin(), overlays.end(), from);
    }
    bool& whole = change.whole;
    const auto update = [&](LevelColumns& kept, LevelColumns& fresh) {
        if (kept.empty() && fresh.empty())
            return;
        if (kept.size() != static_cast<std::size_t>(n) || fresh.size() != static_cast<std::size_t>(n - keep)) {
            whole = true; // a list that appeared or went (no recorder or metric)
            return;
        }
        // The columns whose values changed, of the new grid.
        for (int i = keep; i < n - shift; ++i) {
            if (kept[static_cast<std::size_t>(i + shift)] != fresh[static_cast<std::size_t>(i - keep)]) {
                change.firstChange = std::min(change.firstChange, i);
                change.lastChange = std::max(change.lastChange, i);
            }
        }
        kept.erase(kept.begin(), kept.begin() + shift);
        kept.resize(static_cast<std::size_t>(keep));
        kept.insert(kept.end(), fresh.begin(), fresh.end());
    };
    update(f.primary, primary);
    update(f.secondary, secondary);
    for (std::size_t k = 0; k < overlays.size() && k < f.overlays.size(); ++k)
        update(f.overlays[k], overlays[k]);
    if (f.overlays.size() != overlays.size())
        whole = true;
    if (whole)
        columnsOf(f.grid, in, 0, n, f.primary, f.secondary, f.overlays);
}

void LevelHistoryGraphPicture::drawWhole(const QSize& size, const Frame& f, const LevelHistoryGraphInputs& in)
{
    const int n = f.grid.columns;
    const QRect strip = plotStrip(f.plot);
    // A picture of the same size is drawn over where it is (its memory is kept: a new one
    // would come as fresh pages, each faulted in and cleared by the system).
    if (image_.size() != size || image_.format() != format_)
        image_ = QImage(size, format_);
    image_.setDevicePixelRatio(1.0);
    gridPixels_ = gridPixels(format_);
    QPainter p(&image_);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.fillRect(QRect(QPoint(0, 0), size), Theme::background());
    const std::vector<int> levelRows = drawGridLines(p, f.plot, f.grid, f.levels, true);
    drawColumnsAndLines(&p, f.plot, f.primary, f.levels, in, linesOf(f, in), true, levelRows);
    // The plot's columns go into the ring.
    const QSize ringSize(strip.width(), strip.height() + 1);
    if (ring_.size() != ringSize || ring_.format() != format_)
        ring_ = QImage(ringSize, format_);
    origin_ = 0;
    toRing(0, n);
    work_.whole = true;
    work_.drawnColumns = n;
    // Everything around the plot's pixels: background, time lines on its edges, labels.
    const QRegion margins = QRegion(QRect(QPoint(0, 0), size)).subtracted(strip);
    for (const QRect& r : margins)
        p.fillRect(r, Theme::background());
    drawGridLines(p, f.plot, f.grid, f.levels, true, std::nullopt, true);
    drawGridLabels(p, f.plot, f.grid, f.levels, in.unitLabel);
}

void LevelHistoryGraphPicture::drawChangedColumns(
    const Frame& f, const LevelHistoryGraphInputs& in, const Change& change)
{
    const int n = f.grid.columns;
    const int shift = change.shift;
    const QRect strip = plotStrip(f.plot);
    // The kept columns move left: the ring's first column moves right.
    origin_ = (origin_ + shift) % n;
    // After a move the first columns lose the line segments that came into them
    // from the left; the last kept ones may change their line's end or be reached
    // by a new segment.
    const int head = shift > 0 ? std::min(3, n) : 0;
    // Around the columns whose values changed, as far as their lines reach: the
    // rest keep their pixels (the open bucket's value mostly changes one column,
    // and the whole session's span runs ahead of the live edge).
    const int tail = change.firstChange < n ? std::max(change.firstChange - 3, 0) : n;
    const int end = shift > 0 ? n : std::clamp(change.lastChange + 4, tail, n);
    // Straight into the ring, in at most two runs of its columns.
    const auto draw = [&](int first, int last) {
        for (int c = first; c < last;) {
            const int at = (c + origin_) % n;
            const int count = std::min(last - c, n - at);
            drawPlotColumns(ringColumns(c, at), f, in, c, c + count, gridPixels_);
            c += count;
        }
    };
    if (tail <= head) {
        draw(0, end);
    } else {
        draw(0, head);
        draw(tail, end);
    }
    const auto columnsArea = [&](int first, int last) {
        return QRect(strip.left() + first, strip.top(), std::max(last - first, 0), strip.height());
    };
    if (shift > 0) {
        // The plot's pixels on screen may move along with it (takeScroll()): what was
        // still to be repainted there moves with them, and the markers, readout and
        // message, which stay, are repainted where they are and where their pixels
        // went. Of the plot only the columns drawn are new.
        const QRegion waiting = changed_.intersected(strip);
        changed_ = changed_.subtracted(strip);
        changed_ += waiting.translated(-shift, 0).intersected(strip);
        changed_ += onTop_.area;
        changed_ += onTop_.area.intersected(strip).translated(-shift, 0).intersected(strip);
        scrolled_ += shift;
        scrollArea_ = strip;
    }
    if (tail <= head) {
        changed_ += columnsArea(0, end);
    } else {
        changed_ += columnsArea(0, head); // empty areas add nothing
        changed_ += columnsArea(tail, end);
    }
    work_.shiftedColumns = shift;
    work_.drawnColumns = tail <= head ? end : head + (end - tail);
}

void LevelHistoryGraphPicture::drawTimeLabels(
    const QSize& size, const Frame& f, const LevelHistoryGraphInputs& in, int shift)
{
    const QRect strip = plotStrip(f.plot);
    QPainter p(&image_);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // The time grid moved under the same levels: the margin under the plot (time
    // labels, the unit, the foot of the lowest level labels) and the one right of it
    // (a time line on the plot's right edge) are drawn again.
    const int below = strip.bottom() + 1;
    const QRect under(0, below, size.width(), size.height() - below);
    const QRect right(strip.right() + 1, 0, size.width() - strip.right() - 1, below);
    p.fillRect(right, Theme::background());
    drawGridLines(p, f.plot, f.grid, f.levels, true, std::nullopt, true);
    // Moved by whole columns, the time labels between the plot's ends keep their
    // pixels and move along with it: only the ends, where labels come, go and change
    // their anchor, and the left margin are drawn again.
    const int zone = 2 * timeLabelReach + shift;
    const int plotEnd = strip.right() + 1;
    const bool moves = shift > 0 && grid_.firstColumn && plotEnd - strip.left() > 2 * zone + shift;
    const int from = moves ? strip.left() + zone : size.width();
    const int to = moves ? plotEnd - zone : size.width();
    if (moves) {
        uchar* const bits = image_.bits();
        const qsizetype stride = image_.bytesPerLine();
        for (int y = below; y < size.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(bits + static_cast<qsizetype>(y) * stride);
            std::memmove(line + from, line + from + shift, static_cast<std::size_t>(to - from) * sizeof(QRgb));
        }
    }
    for (const QRect& zoneRect :
        {QRect(0, below, from, under.height()), QRect(to, below, size.width() - to, under.height())}) {
        if (zoneRect.isEmpty())
            continue;
        p.setClipping(false);
        p.fillRect(zoneRect, Theme::background());
        p.setClipRect(zoneRect);
        drawGridLabels(p, f.plot, f.grid, f.levels, in.unitLabel, below,
            PixelColumns{zoneRect.left(), zoneRect.left() + zoneRect.width()});
    }
    p.setClipping(false);
    changed_ += under;
    changed_ += right;
}

raster::PixelArea LevelHistoryGraphPicture::ringColumns(int first, int at)
{
    // From the row under the spare one, so that the rows start inside the image even where
    // plot column 0 would lie left of the ring's first column.
    const qsizetype stride = ring_.bytesPerLine();
    return {ring_.bits() + stride + static_cast<qsizetype>(at - first) * static_cast<qsizetype>(sizeof(QRgb)), stride,
        ring_.width(), ring_.height() - 1};
}

void LevelHistoryGraphPicture::toRing(int first, int end)
{
    const int n = ring_.width();
    if (n == 0 || first >= end)
        return;
    const QRect strip = plotStrip(levelHistoryPlotRect(QSizeF(image_.size())));
    // Rows by their strides: scanLine() checks for a shared image on every row.
    const qsizetype fromStride = image_.bytesPerLine();
    const qsizetype toStride = ring_.bytesPerLine();
    const uchar* const from = image_.constBits() + static_cast<qsizetype>(strip.top()) * fromStride;
    uchar* const to = ring_.bits() + toStride; // below its spare row
    for (int c = first; c < end;) {
        const int at = (c + origin_) % n;
        const int count = std::min(end - c, n - at);
        for (int y = 0; y < strip.height(); ++y) {
            const auto* source = reinterpret_cast<const QRgb*>(from + y * fromStride) + strip.left() + c;
            auto* target = reinterpret_cast<QRgb*>(to + y * toStride) + at;
            std::memcpy(target, source, static_cast<std::size_t>(count) * sizeof(QRgb));
        }
        c += count;
    }
}

LevelRange LevelHistoryGraphPicture::foldLevels(const std::vector<const LevelColumns*>& lists, int columns,
    const LevelHistoryGraphInputs& in, int from, int shift, bool reset)
{
    if (in.fixedDBRange) {
        folds_.clear(); // folded afresh when the range is automatic again
        return *in.fixedDBRange;
    }
    const int n = std::max(columns, 0);
    // Nothing yet: lowest above highest.
    const Fold none{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    const auto join = [](Fold a, const Fold& b) {
        a.lowest = std::min(a.lowest, b.lowest);
        a.highest = std::max(a.highest, b.highest);
        return a;
    };
    if (n == 0)
        return levelHistoryEmptyRange(in.readsSPL);
    if (reset || folds_.size() != static_cast<std::size_t>(n)) {
        folds_.assign(static_cast<std::size_t>(n), none);
        foldOrigin_ = 0;
        split_ = 0;
        from = 0;
        shift = 0;
    }
    from = std::clamp(from, 0, n);
    // A fall to the floor adds only its top (levelHistoryRangeParts()): one that reaches the
    // changed columns is folded again from where it starts.
    const auto goesOn = [&](int i) {
        return std::any_of(lists.begin(), lists.end(),
            [i](const LevelColumns* list) { return levelHistoryFallGoesOn(*list, static_cast<std::size_t>(i)); });
    };
    while (from > 0 && from < n && goesOn(from - 1))
        --from;
    // Kept by plot column as a ring, as the plot's pixels: a move by whole columns moves none.
    foldOrigin_ = (foldOrigin_ + shift) % n;
    const auto at = [&](int i) -> Fold& { return folds_[static_cast<std::size_t>((i + foldOrigin_) % n)]; };
    // Columns [0, split) hold the fold of themselves up to the split, columns [split, n) that
    // from the split up to themselves: the columns leaving on the left and those changing on
    // the right (the live edge) then fold again only themselves, and the whole is the first
    // and the last column's folds together. When the columns that left reach past the split,
    // or a changed one lies before it, the split moves to the first changed column and both
    // sides are folded anew, once in many frames.
    int split = split_ - shift;
    const bool anew = split < 0 || from < split;
    const int first = anew ? 0 : from;
    std::vector<std::vector<LevelSpan>> parts;
    parts.reserve(lists.size());
    for (const LevelColumns* list : lists)
        parts.push_back(levelHistoryRangeParts(*list, static_cast<std::size_t>(first)));
    const auto columnFold = [&](int i) {
        Fold fold = none;
        for (const std::vector<LevelSpan>& part : parts) {
            const auto k = static_cast<std::size_t>(i - first);
            if (k < part.size()) {
                fold.lowest = std::min(fold.lowest, part[k].lowest);
                fold.highest = std::max(fold.highest, part[k].highest);
            }
        }
        return fold;
    };
    if (anew) {
        split = from;
        Fold fold = none;
        for (int i = split - 1; i >= 0; --i)
            at(i) = fold = join(columnFold(i), fold);
    }
    split_ = split;
    Fold fold = from > split ? at(from - 1) : none;
    for (int i = from; i < n; ++i)
        at(i) = fold = join(fold, columnFold(i));
    const Fold all = join(split > 0 ? at(0) : none, split < n ? at(n - 1) : none);
    if (!(all.lowest <= all.highest))
        return levelHistoryEmptyRange(in.readsSPL);
    return levelHistoryRangeAround(all.lowest, all.highest, in.floorDB);
}

LevelHistoryGraphPicture::OnTop LevelHistoryGraphPicture::onTopOf(
    const QSize& size, const QRectF& plot, const LevelHistoryGraphInputs& in) const
{
    OnTop onTop;
    onTop.size = size;
    onTop.empty = !in.recorder || in.recorder->isEmpty();
    onTop.displayOffsetDB = in.displayOffsetDB;
    onTop.floorDB = in.floorDB;
    if (in.recorder) {
        const sonacore::SPLHistoryRecorder::Extremes extremes = in.recorder->extremes(in.metricIndex);
        onTop.max = extremes.max;
        onTop.min = extremes.min;
    }
    onTop.marks = in.marks;
    onTop.hoverX = in.hoverX;
    // The readout's text follows from the range and the column under the pointer.
    if (const auto i = in.hoverX ? levelHistoryHoverColumn(*in.hoverX, plot, primary_.size()) : std::nullopt) {
        onTop.hoverPrimary = primary_[*i];
        if (secondary_.size() == primary_.size())
            onTop.hoverSecondary = secondary_[*i];
    }
    onTop.range = grid_.range;
    onTop.levels = levels_;
    return onTop;
}

void LevelHistoryGraphPicture::markOnTop(const QSize& size, const QRectF& plot, const LevelHistoryGraphInputs& in)
{
    OnTop now = onTopOf(size, plot, in);
    now.area = onTop_.area;
    if (now == onTop_)
        return; // the same drawn in the same place: repainted only where the picture changed
    now.area = onTopArea(size, plot, grid_.range, levels_, in);
    changed_ += onTop_.area;
    changed_ += now.area;
    onTop_ = std::move(now);
}

std::optional<LevelHistoryGraphPicture::Scroll> LevelHistoryGraphPicture::takeScroll()
{
    if (scrolled_ == 0)
        return std::nullopt;
    const int moved = std::exchange(scrolled_, 0);
    if (moved >= scrollArea_.width()) {
        changed_ += scrollArea_; // nothing on screen stays: repainted
        return std::nullopt;
    }
    return Scroll{scrollArea_, -moved};
}

QRegion LevelHistoryGraphPicture::takeChanged()
{
    if (scrolled_ > 0) {
        // Not moved on screen: the plot is repainted.
        changed_ += scrollArea_;
        scrolled_ = 0;
    }
    return std::exchange(changed_, QRegion());
}

void LevelHistoryGraphPicture::paint(
    QPainter& painter, const QSize& size, const LevelHistoryGraphInputs& in, const QRegion& exposed)
{
    const QRectF plot = levelHistoryPlotRect(QSizeF(size));
    if (!drawsOnPixels(painter, plot) || !update(size, in)) {
        valid_ = false;
        work_.kept = false;
        paintLevelHistory(painter, size, in);
        return;
    }
    if (scrolled_ > 0) {
        // Moved here, where the screen cannot follow: what this paint leaves out is repainted.
        changed_ += scrollArea_;
        scrolled_ = 0;
    }
    // Kept in the pixel format of the painter's image (the window's), so that showing it is
    // a copy of its rows, not a conversion.
    const QPaintDevice* target = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    const QImage::Format format = target && target->devType() == QInternal::Image
            && static_cast<const QImage*>(target)->format() == QImage::Format_ARGB32_Premultiplied
        ? QImage::Format_ARGB32_Premultiplied
        : QImage::Format_RGB32;
    if (format != format_) {
        format_ = format;
        image_.convertTo(format); // opaque: the same pixels
        ring_.convertTo(format);
        gridPixels_ = gridPixels(format);
    }
    painter.save();
    // The picture is opaque: copied as it stands, row by row, rather than blended over
    // what the window held.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // The plot's pixels from the ring, the rest from the picture.
    const QRect strip = plotStrip(plot);
    QRegion area = exposed.isEmpty() ? QRegion(QRect(QPoint(0, 0), size)) : exposed;
    // Under a clip of many rectangles the painter copies an image span by span; each
    // rectangle is copied under a clip of its own instead, row by row (within the clip
    // the painter had).
    const bool pieces = area.rectCount() > 1;
    if (pieces && painter.hasClipping())
        area = area.intersected(painter.clipRegion());
    const auto drawImage = [&](const QPoint& to, const QImage& from, const QRect& part) {
        if (pieces)
            painter.setClipRect(QRect(to, part.size()));
        painter.drawImage(to, from, part);
    };
    for (const QRect& r : area.subtracted(strip))
        drawImage(r.topLeft(), image_, r);
    for (const QRect& r : area.intersected(strip)) {
        // Columns [first, end) of the plot: from ring column (first + origin) mod n, in at
        // most two pieces.
        const int n = ring_.width();
        const int first = r.left() - strip.left();
        const int end = first + r.width();
        for (int c = first; c < end;) {
            const int at = (c + origin_) % n;
            const int count = std::min(end - c, n - at);
            drawImage(
                QPoint(strip.left() + c, r.top()), ring_, QRect(at, r.top() - strip.top() + 1, count, r.height()));
            c += count;
        }
    }
    painter.restore();
    painter.save();
    // The markers, readout and message only where they reach what is painted.
    if (exposed.isEmpty() || exposed.intersects(onTop_.area))
        drawOnTop(painter, size, plot, grid_.range, levels_, primary_, secondary_, in, true, pieces ? &area : nullptr);
    painter.restore();
}

} // namespace tonvista
