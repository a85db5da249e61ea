/*
 * Draws one channel's stored rows as a scrolling picture and lets the mouse move back through
 * them. New rows come in through setRows(), which updates the picture at once and moves the
 * window's pixels where it can; other changes schedule a paint, which runs through paintAll().
 * Both routes call preparePicture(), which fills the raster from the rows in view and then the
 * picture from the raster. The scroll state holds the row offset for all of this, and its signal
 * switches the badge's text and repaints, whether a drag, a double-click, a click on the badge or
 * an emptied history moved it.
 */
#include "modules/spectrogram/SpectrogramView.h"

#include "engine/live/SpectrogramHistory.h"
#include "engine/settings/SpectrogramColors.h"
#include "kit/SpectrumGeometry.h"
#include "kit/Theme.h"
#include "kit/UiFont.h"
#include "kit/WindowSight.h"
#include "kit/raster/Pixels.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tonvista {

namespace {

constexpr double badgePadding = 6.0;
// The green of "LIVE": clear on the panel background.
const QColor liveGreen(52, 199, 89);

QFont badgeFont()
{
    // The family replaces the one uiFont() chose; the style hint lets Qt pick another fixed-width
    // font where that family is not installed.
    QFont font = uiFont(9, QFont::DemiBold);
    font.setFamily(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    return font;
}

double devicePixelRatioOf(const QPainter& painter)
{
    return painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
}

} // namespace

// ---- Scroll state

void SpectrogramScrollState::setRowOffset(long long offset)
{
    // An unchanged offset emits nothing, so a drag that stays within one row, or is held at a
    // limit, causes no repaint.
    if (offset == rowOffset_)
        return;
    rowOffset_ = offset;
    emit rowOffsetChanged();
}

// The translation is the whole distance since the press, not the step since the last call, so the
// offset is worked out anew from baseOffset_ each time and rounding does not add up over a long
// drag.
void SpectrogramScrollState::dragChanged(double translationY, double height, long long rowCount, int visibleRows)
{
    if (!isDragging_) {
        baseOffset_ = rowOffset_;
        isDragging_ = true;
    }
    setRowOffset(spectrogram::draggedRowOffset(baseOffset_, translationY, height, rowCount, visibleRows));
}

void SpectrogramScrollState::returnToLive()
{
    // Cleared even when the offset is already 0: the next dragChanged() must take a new base, or
    // the view would jump to an offset counted from the old one.
    isDragging_ = false;
    setRowOffset(0);
}

// ---- Badge

SpectrogramStatusBadge::SpectrogramStatusBadge(QWidget* parent) : QAbstractButton(parent)
{
    setFont(badgeFont());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setText(textFor(false));
}

QString SpectrogramStatusBadge::textFor(bool looksBack, bool noSignal)
{
    if (looksBack)
        return QStringLiteral("HISTORY \u00B7 double-click to resume");
    return noSignal ? QStringLiteral("NO SIGNAL") : QStringLiteral("LIVE");
}

void SpectrogramStatusBadge::setLooksBack(bool looksBack)
{
    if (looksBack == looksBack_)
        return;
    looksBack_ = looksBack;
    textChanged();
}

void SpectrogramStatusBadge::setNoSignal(bool noSignal)
{
    if (noSignal == noSignal_)
        return;
    noSignal_ = noSignal;
    textChanged();
}

// The size follows the new text here, but the position does not: the view calls placeBadge() after
// each change so that the right edge stays where it was.
void SpectrogramStatusBadge::textChanged()
{
    setText(textFor(looksBack_, noSignal_));
    updateGeometry();
    adjustSize();
    update();
}

QSize SpectrogramStatusBadge::sizeHint() const
{
    // The text is drawn centred, so the additions leave 6 points at its left and right and 3 above
    // and below.
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 12, metrics.height() + 6};
}

QColor SpectrogramStatusBadge::ink() const
{
    // Looking back wins over a missing signal, in the same order as textFor(), so colour and text
    // agree.
    return looksBack_ ? Theme::axisText() : noSignal_ ? Theme::systemOrange() : liveGreen;
}

void SpectrogramStatusBadge::paintEvent(QPaintEvent*)
{
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    const QColor inkNow = ink();
    // Everything compared here is stored again below; a property that changes the look and is not
    // compared would leave the old face on screen.
    if (face_.size() != pixels || face_.devicePixelRatio() != dpr || faceText_ != text() || faceInk_ != inkNow
        || faceFont_ != font()) {
        face_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        face_.setDevicePixelRatio(dpr);
        // A new QImage holds undefined pixels. Cleared to transparent, the corners outside the
        // rounded plate let the view show through.
        face_.fill(Qt::transparent);
        faceText_ = text();
        faceInk_ = inkNow;
        faceFont_ = font();
        QPainter face(&face_);
        face.setRenderHint(QPainter::Antialiasing);
        QColor plate = Theme::panelBackground();
        plate.setAlphaF(0.85f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 4.0, 4.0);
        face.fillPath(path, plate);
        face.setFont(font());
        face.setPen(inkNow);
        face.drawText(rect(), Qt::AlignCenter, faceText_);
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), face_);
}

// ---- View

SpectrogramView::SpectrogramView(QWidget* parent) : QWidget(parent), badge_(new SpectrogramStatusBadge(this))
{
    // Qt no longer clears the widget before a paint, so paintAll() has to cover the whole
    // rectangle, with the background where there is no picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(120, 48);
    // SpectrogramViewInputs starts with an empty ramp. setInputs() replaces the whole struct, so
    // from then on the caller's stops count, not these.
    inputs_.colorStops = defaultColorStops();
    connect(&scrollState_, &SpectrogramScrollState::rowOffsetChanged, this, &SpectrogramView::scrollChanged);
    connect(badge_, &QAbstractButton::clicked, &scrollState_, &SpectrogramScrollState::returnToLive);
    badge_->adjustSize();
    placeBadge();
}

std::span<const double> SpectrogramView::freqAxisLines()
{
    return spectrum::freqGridLines;
}

const std::vector<SpectrogramColorStop>& SpectrogramView::defaultColorStops()
{
    return tonvista::defaultColorStops();
}

spectrogram::RGB SpectrogramView::colorForT(double t, std::span<const SpectrogramColorStop> stops)
{
    return spectrogram::colorForT(t, stops);
}

spectrogram::ColorLUT SpectrogramView::colorLUT(std::span<const SpectrogramColorStop> stops)
{
    return spectrogram::colorLUT(stops);
}

double SpectrogramView::gridLineX(double frequencyHz, double width)
{
    return spectrum::xForFrequency(frequencyHz, width);
}

// A missing history counts as an empty one. The count is signed like the row offsets it is
// combined with.
long long SpectrogramView::rowCount() const
{
    return inputs_.history ? static_cast<long long>(inputs_.history->size()) : 0;
}

// Both the window of rows drawn and the drag distance use this number, so a drag keeps in step
// with the rows on screen.
int SpectrogramView::visibleRows() const
{
    return spectrogram::visibleRowCount(inputs_.timeSpanSeconds, inputs_.rowsPerSecond, inputs_.sliceHeightMultiplier);
}

void SpectrogramView::setInputs(SpectrogramViewInputs inputs)
{
    // The inputs go in first, because historyChanged() counts the rows of the history they name.
    inputs_ = std::move(inputs);
    historyChanged();
    update();
}

void SpectrogramView::setRows(const SpectrogramHistory* history, long long rowsAdded)
{
    inputs_.history = history;
    inputs_.rowsAdded = rowsAdded;
    historyChanged();
    if (!showNewRowsInPlace())
        update();
}

void SpectrogramView::historyChanged()
{
    if (rowCount() == 0)
        scrollState_.returnToLive(); // an emptied history starts live
}

bool SpectrogramView::showNewRowsInPlace()
{
    // The picture is brought up to date now. Where it moved up by whole lines, its pixels in
    // the window move along (a copy within the window's own pixels, done by the window
    // system where it can) and only the lines drawn again are repainted, with the badge over
    // them. Otherwise the next paint draws the whole picture.
    if (!updatesKeptPictureInPlace(*this) || size().isEmpty())
        return false;
    // At a ratio of 1 a picture line is a widget line, so the line numbers of the change serve
    // below as y coordinates without conversion.
    if (!preparePicture(1.0, QSizeF(size())) || picture_.width() != width() || picture_.height() != height())
        return false;
    using Path = spectrogram::SpectrogramPicture::Path;
    // The window already shows this picture, so reporting success keeps setRows() from scheduling
    // a repaint.
    if (picture_.lastPath() == Path::unchanged)
        return true;
    if (picture_.lastPath() != Path::incremental)
        return false;
    const spectrogram::SpectrogramPicture::Change& change = picture_.lastChange();
    QRegion changed(0, change.redrawnFrom, width(), height() - change.redrawnFrom);
    if (change.firstRedrawn)
        changed += QRect(0, 0, width(), 1);
    if (change.shift > 0) {
        // Given a rectangle, scroll() moves pixels but not child widgets, so the badge stays in
        // its corner. Without one it would travel up with the picture.
        scroll(0, -change.shift, rect());
        // The badge's pixels moved up with the picture's: both places are painted again.
        if (badge_->isVisible())
            changed += badge_->geometry().united(badge_->geometry().translated(0, -change.shift)) & rect();
    }
    update(changed);
    return true;
}

void SpectrogramView::setNoSignal(bool noSignal)
{
    if (noSignal == badge_->noSignal())
        return;
    // The setter repaints the badge itself; the view just has to put it back against the right
    // edge, as its width has changed.
    badge_->setNoSignal(noSignal);
    placeBadge();
}

void SpectrogramView::scrollChanged()
{
    badge_->setLooksBack(scrollState_.rowOffset() != 0);
    placeBadge();
    update();
}

void SpectrogramView::placeBadge()
{
    // The size comes first because x depends on the width: a badge 50 wide in a view of 400 goes
    // to 400 - 50 - 6 = 344. In a view too narrow for it, x stops at 0 and the start of the text
    // stays visible.
    badge_->resize(badge_->sizeHint());
    badge_->move(
        std::max(0, width() - badge_->width() - static_cast<int>(badgePadding)), static_cast<int>(badgePadding));
}

void SpectrogramView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeBadge();
}

// Must return true before drawPicture() is called: on an early false, picture_ still holds
// whatever an earlier drawing left there.
bool SpectrogramView::preparePicture(double dpr, QSizeF size)
{
    const long long n = rowCount();
    const int columns = inputs_.frequencyCount;
    if (n == 0 || columns <= 0 || size.width() <= 0.0 || size.height() <= 0.0)
        return false;
    const spectrogram::RowWindow window = spectrogram::rowWindow(n, visibleRows(), scrollState_.rowOffset());
    if (window.count() <= 0)
        return false;

    // The raster: one pixel per frequency at most; a narrower device gets the columns'
    // maxima. The picture: that raster at the device's pixels, copied to it unscaled.
    const double devicePixels = std::round(size.width() * dpr);
    // With 1024 frequencies, 800 device pixels give a raster 800 wide, while 1600 give one of 1024
    // that the picture widens to 1600. A width that rounds to 0 still gets one pixel.
    const int width = devicePixels >= columns ? columns : std::max(1, static_cast<int>(devicePixels));
    const int deviceWidth = std::max(1, static_cast<int>(devicePixels));
    const int deviceHeight = std::max(1, static_cast<int>(std::round(size.height() * dpr)));

    const SpectrogramHistory& history = *inputs_.history;
    const std::size_t start = static_cast<std::size_t>(window.start);
    // Index 0 is the oldest row in view, not the oldest stored. The request points to this local
    // function, and to the shifts below, so it must not be used after this call returns.
    const spectrogram::RowAt rows = [&history, start](std::size_t i) { return history[start + i]; };
    spectrogram::SpectrogramRasterCache::Request request;
    request.rows = &rows;
    request.height = static_cast<int>(window.count()); // at most the history's 7200 rows
    request.rowsAdded = inputs_.rowsAdded;
    request.rowOffset = window.offset;
    request.isLive = window.isLive();
    request.channel = inputs_.channel;
    request.columns = columns;
    request.width = width;
    request.floorDB = inputs_.floorDB;
    request.ceilingDB = inputs_.ceilingDB;
    request.stops = inputs_.colorStops;
    spectrogram::RowShift shifts;
    if (inputs_.rowShiftDB) {
        // The window's index becomes a stored row's index again: with start at 500, row 2 of the
        // window takes the shift of stored row 502.
        shifts = [this, start](std::size_t i) { return inputs_.rowShiftDB(start + i); };
        request.rowShifts = &shifts;
    }
    request.shiftRevision = inputs_.rowShiftRevision;
    // A QSizeF serves here as a pair of width and pixel ratio. The height is left out because the
    // grid's columns do not depend on it.
    if (gridFor_ != QSizeF(size.width(), dpr)) {
        grid_ = pictureGrid(size.width(), dpr);
        gridFor_ = QSizeF(size.width(), dpr);
    }
    // The picture is made from the raster, so the raster comes first, and if it fails the picture
    // is not touched.
    return raster_.image(request) && picture_.update(raster_, deviceWidth, deviceHeight, grid_);
}

spectrogram::SpectrogramPicture::Grid SpectrogramView::pictureGrid(double width, double dpr)
{
    // The pixel column of each line as drawFrequencyGrid() fills it, and its colour as the
    // raster engine blends a fill at half opacity: the colour's alpha times 128 / 256, then
    // premultiplied.
    spectrogram::SpectrogramPicture::Grid grid;
    // An x of 100.4 at a ratio of 2 is 200.8, so the line takes pixel column 200.
    for (double f : freqAxisLines())
        grid.columns.push_back(static_cast<int>(std::floor(gridLineX(f, width) * dpr)));
    QColor ink = Theme::gridLine();
    // Integer arithmetic rounds down: an alpha of 255 becomes 127, not 128.
    ink.setAlpha(ink.alpha() * 128 / 256);
    grid.ink = raster::premultiplied(ink);
    return grid;
}

void SpectrogramView::drawPicture(QPainter& painter) const
{
    // The images read the picture's lines in place, in the two runs of its ring; they live
    // only for this draw.
    const double dpr = devicePixelRatioOf(painter);
    const int w = picture_.width();
    const int h = picture_.height();
    const int first = picture_.firstLine();
    const auto* bits = reinterpret_cast<const uchar*>(picture_.storage().data());
    const auto bytesPerLine = static_cast<qsizetype>(w) * 4;
    // The y passed in counts device lines, while the painter counts points, hence the division by
    // the ratio.
    const auto part = [&](int storedLine, int lines, int y) {
        if (lines <= 0)
            return;
        QImage image(bits + storedLine * bytesPerLine, w, lines, bytesPerLine, QImage::Format_RGB32);
        image.setDevicePixelRatio(dpr);
        painter.drawImage(QPointF(0, y / dpr), image);
    };
    part(first, h - first, 0);
    part(0, first, h - first);
}

// Without a picture nothing is painted, not even a background.
void SpectrogramView::drawSpectrogram(QPainter& painter, QSizeF size)
{
    if (preparePicture(devicePixelRatioOf(painter), size))
        drawPicture(painter);
}

void SpectrogramView::drawFrequencyGrid(QPainter& painter, QSizeF size)
{
    // Each line one device pixel wide (the pixel its frequency falls in), half opaque, filled
    // in blocks of at most 64 pixel lines: Qt hands a fill of more lines than about a
    // hundred to its thread pool, and a one-pixel-wide line is all hand-over and no work.
    constexpr int block = 64;
    const double dpr = devicePixelRatioOf(painter);
    const int lines = static_cast<int>(std::ceil(size.height() * dpr));
    painter.save();
    // With smoothing on, a line one pixel wide could spread over two columns and no longer match
    // the column pictureGrid() picks.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setOpacity(0.5);
    const QColor color = Theme::gridLine();
    for (double f : freqAxisLines()) {
        const double x = std::floor(gridLineX(f, size.width()) * dpr) / dpr;
        // For 150 lines the blocks are 64, 64 and 22 lines high.
        for (int y = 0; y < lines; y += block) {
            const int count = std::min(block, lines - y);
            painter.fillRect(QRectF(x, y / dpr, 1.0 / dpr, count / dpr), color);
        }
    }
    painter.restore();
}

void SpectrogramView::paintAll(QPainter& painter, QSizeF size)
{
    // The picture holds the grid over it; the background and the grid are painted only
    // where the picture leaves some of the rectangle uncovered.
    const double dpr = devicePixelRatioOf(painter);
    const bool picture = preparePicture(dpr, size);
    // The picture's size is rounded, so at a fractional ratio it can fall short: 333 points at
    // 1.25 are 416.25 pixels, the picture has 416, and the strip left over needs the background.
    if (picture && picture_.width() >= size.width() * dpr && picture_.height() >= size.height() * dpr) {
        drawPicture(painter);
        return;
    }
    painter.fillRect(QRectF(QPointF(0, 0), size), Theme::background());
    if (!picture) {
        drawFrequencyGrid(painter, size);
        return;
    }
    drawPicture(painter);
    painter.save();
    // One point is added at the right and bottom so that a fractional size, rounded down by
    // toSize(), still has its last part inside the clip.
    const QRegion all(QRect(QPoint(0, 0), size.toSize().grownBy(QMargins(0, 0, 1, 1))));
    // The grid is half opaque and already part of the picture; clipping out the picture's whole
    // points keeps it from being blended there twice.
    painter.setClipRegion(
        all - QRegion(0, 0, static_cast<int>(picture_.width() / dpr), static_cast<int>(picture_.height() / dpr)));
    drawFrequencyGrid(painter, size);
    painter.restore();
}

void SpectrogramView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintAll(painter, size());
}

void SpectrogramView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A press alone scrolls nothing; it marks the point from which every later move is measured.
    pressPoint_ = event->position();
    pressed_ = true;
    dragging_ = false;
}

void SpectrogramView::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressed_)
        return;
    const QPointF moved = event->position() - pressPoint_;
    // A move of (1, 1) is 1.41 points and is ignored, so a shaky click does not leave the live
    // edge. Once the drag has begun the limit no longer applies, and the pointer may come back to
    // its start.
    if (!dragging_ && std::hypot(moved.x(), moved.y()) < 2.0)
        return;
    dragging_ = true;
    scrollState_.dragChanged(moved.y(), height(), rowCount(), visibleRows());
}

void SpectrogramView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Ends the drag in the scroll state too, so that the next one starts from the offset reached
    // now.
    if (dragging_)
        scrollState_.dragEnded();
    pressed_ = dragging_ = false;
}

void SpectrogramView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Qt sends the second press of a double-click as this event, not as a press, so holding the
    // button and moving afterwards does not start a drag.
    pressed_ = dragging_ = false;
    scrollState_.returnToLive();
}

} // namespace tonvista
