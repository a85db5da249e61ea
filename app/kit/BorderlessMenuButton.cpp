/*
 * Draws a flat tool button as a row of an optional symbol or icon, a text and a drop-down chevron.
 * menuButtonGeometry() lays out the row, and both the size hints and the painting go through it,
 * so the space asked for matches what is drawn. Without setTextWidths() the button is fixed at its
 * whole label; with it the text may give way and is elided to the width the layout grants.
 */
#include "kit/BorderlessMenuButton.h"

#include "kit/FocusKeys.h"

#include "kit/Theme.h"
#include "kit/UiFont.h"

#include <QFontInfo>
#include <QPainter>

#include <algorithm>

namespace tonvista {

namespace {

constexpr int padding = 2;
constexpr int indicatorGap = 4;
constexpr int indicatorSide = 8;
// Measuring and unelided drawing share these flags, so an ampersand that marks a mnemonic is
// neither counted nor drawn.
constexpr int textFlags = Qt::TextSingleLine | Qt::TextHideMnemonic;

} // namespace

// Absent parts take neither width nor gap. An icon of 12 × 12, a text of 40 × 15, spacing 4 and
// the indicator give a height of 15 + 4 = 19; the icon starts at x 2, the text at 18, the
// indicator at 62, and the width is 72.
MenuButtonGeometry menuButtonGeometry(const QSize& iconSize, const QSize& textSize, int spacing, bool indicator)
{
    const bool hasIcon = iconSize.isValid() && !iconSize.isEmpty();
    const bool hasText = !textSize.isEmpty();
    int height = 0;
    if (hasIcon)
        height = std::max(height, iconSize.height());
    if (hasText)
        height = std::max(height, textSize.height());
    if (indicator)
        height = std::max(height, indicatorSide);
    height += 2 * padding;
    const auto centred = [height](int x, const QSize& s) { return QRect(QPoint(x, (height - s.height()) / 2), s); };

    MenuButtonGeometry g;
    int x = padding;
    if (hasIcon) {
        g.icon = centred(x, iconSize);
        x += iconSize.width();
    }
    if (hasText) {
        if (hasIcon)
            x += spacing;
        g.text = centred(x, textSize);
        x += textSize.width();
    }
    if (indicator) {
        if (hasIcon || hasText)
            x += indicatorGap;
        g.indicator = centred(x, QSize(indicatorSide, indicatorSide));
        x += indicatorSide;
    }
    g.size = QSize(x + padding, height);
    return g;
}

BorderlessMenuButton::BorderlessMenuButton(QWidget* parent) : QToolButton(parent), labelColor_(Theme::axisText())
{
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setFocusPolicy(Qt::TabFocus);
    claimSpaceWhileFocused(*this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(uiFont(12));
}

void BorderlessMenuButton::setSymbol(std::optional<Symbol> symbol)
{
    symbol_ = symbol;
    if (symbol) {
        // QFontInfo gives pixels even for a font set in points, where QFont::pixelSize() returns
        // -1.
        const int side = symbolPixelSize(QFontInfo(font()).pixelSize());
        setIconSize(QSize(side, side));
    }
    updateGeometry();
    update();
}

void BorderlessMenuButton::setLabelColor(const QColor& color)
{
    labelColor_ = color;
    update();
}

void BorderlessMenuButton::setSpacing(int spacing)
{
    spacing_ = spacing;
    updateGeometry();
    update();
}

void BorderlessMenuButton::setShowsIndicator(bool shows)
{
    showsIndicator_ = shows;
    updateGeometry();
    update();
}

void BorderlessMenuButton::setTextWidths(int narrowest, int widest)
{
    // std::clamp in sizeHint() needs an upper bound that is not below the lower one.
    textWidths_ = std::pair(narrowest, std::max(narrowest, widest));
    // Maximum lets a layout shrink the button to minimumSizeHint() but not stretch it past
    // sizeHint().
    setSizePolicy(QSizePolicy::Maximum, sizePolicy().verticalPolicy());
    updateGeometry();
    update();
}

MenuButtonGeometry BorderlessMenuButton::geometry(int textWidth) const
{
    const bool hasIcon = symbol_.has_value() || !icon().isNull();
    const QSize textSize
        = text().isEmpty() ? QSize() : QSize(textWidth, fontMetrics().size(textFlags, text()).height());
    return menuButtonGeometry(hasIcon ? iconSize() : QSize(), textSize, spacing_, showsIndicator_);
}

int BorderlessMenuButton::textWidth() const
{
    return text().isEmpty() ? 0 : fontMetrics().size(textFlags, text()).width();
}

// If the whole text is 40 px wide and the geometry 72, the other parts take 32, so a button 60
// wide leaves 28 for the text. The clamp holds a very narrow button at 0 and a wide one at the 40
// the text needs.
int BorderlessMenuButton::shownTextWidth() const
{
    const int whole = textWidth();
    if (!textWidths_)
        return whole;
    // What the label leaves of the button's width, up to the whole text.
    const int room = width() - (geometry(whole).size.width() - whole);
    return std::clamp(room, 0, whole);
}

QString BorderlessMenuButton::shownText() const
{
    QString plain = text();
    plain.replace(QLatin1String("&&"), QLatin1String("&"));
    if (!textWidths_)
        return plain;
    return fontMetrics().elidedText(plain, Qt::ElideRight, shownTextWidth());
}

QSize BorderlessMenuButton::sizeHint() const
{
    const int whole = textWidth();
    return geometry(textWidths_ ? std::clamp(whole, textWidths_->first, textWidths_->second) : whole).size;
}

QSize BorderlessMenuButton::minimumSizeHint() const
{
    return textWidths_ && !text().isEmpty() ? geometry(textWidths_->first).size : sizeHint();
}

void BorderlessMenuButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(0.6);
    else if (!isEnabled())
        painter.setOpacity(0.4);
    const int shownWidth = shownTextWidth();
    MenuButtonGeometry g = geometry(shownWidth);
    // A button held wider or taller than its label keeps the label centred; one whose text
    // gives way keeps it at the left.
    painter.translate(textWidths_ ? 0 : (width() - g.size.width()) / 2, (height() - g.size.height()) / 2);
    if (symbol_)
        paintSymbol(painter, g.icon, *symbol_, labelColor_);
    else if (!icon().isNull())
        icon().paint(&painter, g.icon);
    if (!g.text.isEmpty()) {
        painter.setPen(labelColor_);
        // shownText() has already reduced && to &, so this branch leaves out the mnemonic flag,
        // which would swallow that ampersand.
        if (textWidths_)
            painter.drawText(g.text, Qt::TextSingleLine | Qt::AlignLeft | Qt::AlignVCenter, shownText());
        else
            painter.drawText(g.text, textFlags | Qt::AlignCenter, text());
    }
    if (showsIndicator_)
        paintSymbol(painter, g.indicator, Symbol::chevronDown, labelColor_);
    if (hasFocus()) {
        QColor ring = Theme::accent();
        ring.setAlphaF(0.7f);
        painter.setPen(QPen(ring, 1.0));
        painter.setBrush(Qt::NoBrush);
        // Half a pixel in, the 1 px line falls on whole pixels. After the translate above, it
        // frames the label's geometry and not the whole button.
        painter.drawRoundedRect(QRectF(0.5, 0.5, g.size.width() - 1, g.size.height() - 1), 3, 3);
    }
}

} // namespace tonvista
