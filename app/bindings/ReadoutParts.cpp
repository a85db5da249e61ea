/*
 * Turns levels, metrics and clip states into the text, fonts and painted shapes that the readouts
 * show. Text is measured by textSize, shrunkToFit picks a font from that width, and both
 * centredTextRect and drawCentredText start from that font, so the rectangle reported matches the
 * text drawn when both get the same arguments. The badge's size and painting both take their text
 * from clipBadgeLook and their font from clipBadgeFont, which keeps them in step.
 */
#include "bindings/ReadoutParts.h"

#include "kit/LaidOutText.h"
#include "kit/Theme.h"
#include "kit/UiFont.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace tonvista {

using sonacore::SPLMetric;

QString formatLevel(double valueDB, double floorDB)
{
    // The test looks at valueDB alone; floorDB only supplies the text. The nested call formats the
    // floor through this same test, so the floor passed in must not itself count as under range.
    if (sonacore::measuringRange::isUnderRange(valueDB))
        return QStringLiteral("< ") + formatLevel(floorDB, floorDB);
    if (!std::isfinite(valueDB))
        return QStringLiteral("\u2014");
    // Qt's "%.1f" rounds the exact binary value, a tie away from zero; std::to_chars rounds
    // the same but a tie to even, at a fraction of the cost (the readouts format several
    // values every frame). A tie (a value of odd quarters: .25, .75) goes the printf way.
    const double quarters = valueDB * 4.0;
    // 72.25 * 4 = 289 is whole and odd, so it goes to asprintf and reads 72.3, where to_chars
    // would give 72.2. 72.5 * 4 = 290 is even: one decimal holds it exactly, so it needs no
    // detour.
    if (quarters == std::floor(quarters) && std::fmod(quarters, 2.0) != 0.0)
        return QString::asprintf("%.1f", valueDB);
    // The largest double has 309 digits before the point; with sign, point and one decimal that
    // makes 312 characters.
    char text[320]; // room for the longest double in fixed notation
    const auto [end, error] = std::to_chars(text, text + sizeof text, valueDB, std::chars_format::fixed, 1);
    if (error != std::errc())
        return QString::asprintf("%.1f", valueDB);
    // to_chars writes no terminating zero, so the length has to come from the end pointer.
    const std::string_view digits(text, static_cast<std::size_t>(end - text));
    // A value such as -0.04 rounds to this text, and the sign is dropped. The asprintf path for
    // odd quarters cannot give it, because the smallest magnitude there, 0.25, does not round to
    // zero.
    if (digits == "-0.0")
        return QStringLiteral("0.0");
    return QString::fromLatin1(digits.data(), static_cast<qsizetype>(digits.size()));
}

QString displayLabel(const SPLMetric& metric)
{
    const auto weighting = [&] { return QString::fromLatin1(sonacore::rawValue(metric.weighting)); };
    switch (metric.kind) {
    case SPLMetric::Kind::spl:
        return QStringLiteral("SPL ") + weighting() + QLatin1Char(' ')
            + QString::fromLatin1(sonacore::rawValue(metric.timeWeighting));
    case SPLMetric::Kind::peak:
        return QStringLiteral("Peak ") + weighting();
    case SPLMetric::Kind::leq:
        return QStringLiteral("Leq");
    case SPLMetric::Kind::loudness:
        switch (metric.loudnessMetric) {
        case sonacore::LoudnessMetric::momentary:
            return QStringLiteral("Momentary");
        case sonacore::LoudnessMetric::shortTerm:
            return QStringLiteral("Short-Term");
        case sonacore::LoudnessMetric::integrated:
            return QStringLiteral("Integrated");
        case sonacore::LoudnessMetric::range:
            return QStringLiteral("Loudness Range");
        case sonacore::LoudnessMetric::truePeakMax:
            return QStringLiteral("True Peak Max");
        case sonacore::LoudnessMetric::momentaryMax:
            return QStringLiteral("Momentary Max");
        case sonacore::LoudnessMetric::shortTermMax:
            return QStringLiteral("Short-Term Max");
        }
    }
    // Also reached from the inner switch, when loudnessMetric holds a value that none of its cases
    // lists.
    return {};
}

QString sideValuesLine(const std::vector<double>& sideValuesDB, double floorDB)
{
    if (sideValuesDB.size() != 2)
        return {};
    return QStringLiteral("L ") + formatLevel(sideValuesDB[0], floorDB) + QStringLiteral("   R ")
        + formatLevel(sideValuesDB[1], floorDB);
}

ClipBadgeLook clipBadgeLook(InputClipState state)
{
    switch (state) {
    case InputClipState::none:
        // The text is filled in although nothing is painted: clipBadgeSize then gives the same
        // size as for an active clip, and the layout does not move when clipping starts.
        return {QStringLiteral("CLIP"), 0.0, {}};
    case InputClipState::active:
        return {QStringLiteral("CLIP"), 1.0,
            QStringLiteral("Input is clipping (at digital full scale). Levels read lower than the real SPL. Lower "
                           "the input gain and recalibrate.")};
    case InputClipState::latched:
        return {QStringLiteral("CLIPPED"), 0.4,
            QStringLiteral(
                "Input clipped since the last Min/Max reset, so the Max may read low. Reset Min/Max to clear.")};
    }
    return {};
}

InputClipState shownClipState(InputClipState state, bool measuring)
{
    // Only an active clip is changed; none and latched pass through whether or not measuring runs.
    return state == InputClipState::active && !measuring ? InputClipState::latched : state;
}

QFont clipBadgeFont()
{
    return readoutTextFont(10, QFont::Bold, false, 0.5);
}

QSizeF clipBadgeSize(InputClipState state)
{
    const QSizeF text = textSize(clipBadgeFont(), clipBadgeLook(state).text);
    return {text.width() + 12.0, text.height() + 4.0};
}

void paintClipBadge(QPainter& painter, const QRectF& box, InputClipState state)
{
    const ClipBadgeLook look = clipBadgeLook(state);
    if (look.opacity <= 0.0)
        return;
    painter.save();
    // setOpacity replaces the painter's value, so the two are multiplied: a latched badge (0.4) on
    // a painter already at 0.5 is drawn at 0.2.
    painter.setOpacity(painter.opacity() * look.opacity);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::ringAlert());
    painter.drawRoundedRect(box, 3.0, 3.0);
    drawCentredText(painter, box, look.text, clipBadgeFont(), Qt::white);
    painter.restore();
}

QFont readoutTextFont(qreal points, QFont::Weight weight, bool monospaced, qreal letterSpacing)
{
    QFont font = uiFont(points, weight);
    if (monospaced) {
        // The style hint and fixed pitch guide Qt's choice of a substitute when this family is not
        // installed.
        font.setFamily(QStringLiteral("DejaVu Sans Mono"));
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
    }
    if (letterSpacing != 0.0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

QSizeF textSize(const QFont& font, const QString& text)
{
    const LaidOutText& laidOut = laidOutText(font, text);
    return {laidOut.width, laidOut.height};
}

QFont shrunkToFit(const QFont& font, const QString& text, qreal width, qreal minimumScale)
{
    const qreal natural = textSize(font, text).width();
    // A zero width (empty text) must leave here, before the division below. With a minimumScale of
    // 1, the default of the drawing helpers, text that is too wide keeps its font and overhangs
    // the box.
    if (natural <= width || natural <= 0.0 || minimumScale >= 1.0)
        return font;
    const qreal scale = std::max(minimumScale, width / natural);
    QFont shrunk = font;
    // Needs a font sized in pixels, as Qt reports a pixelSize of -1 for one sized in points. At 40
    // pixels, text 200 wide in a width of 150 gets scale 0.75 and 30 pixels; in a width of 60 with
    // a minimum of 0.5 it stops at 20 pixels and is still too wide. Rounding down avoids a font
    // larger than the scale asks for.
    shrunk.setPixelSize(std::max(1, static_cast<int>(std::floor(font.pixelSize() * scale))));
    return shrunk;
}

QRectF centredTextRect(const QRectF& box, const QString& text, const QFont& font, qreal minimumScale)
{
    // Must use the same shrinking and centring as drawCentredText. Text wider than the box gets a
    // negative offset: 140 in a box of 100 starts 20 to the left of it.
    const QSizeF size = textSize(shrunkToFit(font, text, box.width(), minimumScale), text);
    return {QPointF(box.left() + (box.width() - size.width()) / 2.0, box.top() + (box.height() - size.height()) / 2.0),
        size};
}

void drawCentredText(QPainter& painter, const QRectF& box, const QString& text, const QFont& font, const QColor& color,
    qreal minimumScale)
{
    // Laid out once per text and font, placed as a single centred line is.
    const QFont shown = shrunkToFit(font, text, box.width(), minimumScale);
    const LaidOutText& laidOut = laidOutText(shown, text);
    const QPointF topLeft(
        box.left() + (box.width() - laidOut.width) / 2.0, box.top() + (box.height() - laidOut.height) / 2.0);
    painter.save();
    painter.setPen(color);
    drawLaidOutText(painter, topLeft, shown, text);
    painter.restore();
}

} // namespace tonvista

#include <QPushButton>

namespace tonvista {

QPushButton* makePlainTextButton(const QString& text, QWidget* parent)
{
    // The parent owns the button; with a null parent the caller does.
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setFont(uiFont(11));
    button->setCursor(Qt::PointingHandCursor);
    // The colours are written into the style sheet by name here, so a later change of the theme's
    // colours does not reach a button already made.
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; padding: 1px 4px; color: %1; }"
                       "QPushButton:pressed { color: %2; }")
            .arg(Theme::axisText().name(), Theme::primaryText().name()));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

} // namespace tonvista
