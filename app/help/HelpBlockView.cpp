/*
 * Turns blocks of help content into widgets and prepares the scroll areas they are read in.
 * makeHelpBlockView picks the layout by the block's kind and assembles it from the small views
 * defined here; steps, bullets and tips go through markedRow, which sets a marker beside wrapping
 * prose. HelpPageButton paints itself, and its sizeHint and paintEvent repeat the same fonts and
 * gaps, so they have to change together.
 */
#include "help/HelpBlockView.h"

#include "help/HelpProse.h"
#include "kit/Theme.h"
#include "kit/UiFont.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tonvista {

namespace {

// Each shortcut row has a layout of its own, so only a fixed width makes the action texts of all
// rows start at the same place.
constexpr int keyColumnWidth = 130;

// A row whose first item (badge, bullet, symbol) stands level with the prose's first line.
QWidget* markedRow(QWidget* marker, int markerTopOffset, int spacing, const QString& prose, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    auto* markerColumn = new QVBoxLayout;
    markerColumn->setContentsMargins(0, markerTopOffset, 0, 0);
    markerColumn->addWidget(marker);
    // Takes up the height left when the prose wraps over several lines, so that the marker stays
    // at the top.
    markerColumn->addStretch(1);
    // A marker made without a parent, such as a badge or bullet, becomes a child of `row` here, as
    // its column joins the row's layout; from then on the row owns it.
    layout->addLayout(markerColumn);
    layout->addWidget(new HelpProseLabel(prose, row), 1);
    return row;
}

// Returns the widget and, through the reference argument, the layout the caller fills; the widget
// owns the layout.
QWidget* column(int spacing, QWidget* parent, QVBoxLayout*& layout)
{
    auto* widget = new QWidget(parent);
    layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

QLabel* symbolLabel(Symbol symbol, const QColor& color, int side, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(symbolIcon(symbol, color).pixmap(QSize(side, side)));
    // An icon may deliver a pixmap smaller than asked for; the fixed size keeps the marker's width
    // the same regardless.
    label->setFixedSize(side, side);
    return label;
}

} // namespace

HelpProseLabel::HelpProseLabel(const QString& prose, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    setText(proseRichText(prose, Theme::primaryText()));
    setWordWrap(true);
    // Replaces QLabel's default flag, which makes links clickable by mouse: the prose can be
    // selected and copied, but a link in it does not react.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFont(uiFont(13));
    setTextColor(*this, Theme::axisText());
    // Minimum lets the layout give the label more height than its hint but not less, which would
    // cut off lines.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

HelpStepBadge::HelpStepBadge(int number, QWidget* parent) : QWidget(parent), number_(number)
{
    setFixedSize(18, 18);
}

void HelpStepBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // An outline would straddle the circle's edge and be cut off at the border of the 18 × 18
    // widget.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::accent());
    painter.drawEllipse(QRectF(0, 0, 18, 18));
    painter.setPen(Theme::background());
    // Two digits narrow a little, so that 10 and more stay inside the circle.
    QFont font = uiFont(number_ >= 10 ? 10 : 11, QFont::Bold);
    painter.setFont(font);
    painter.drawText(QRectF(0, 0, 18, 18), Qt::AlignCenter, QString::number(number_));
}

HelpTipCard::HelpTipCard(QWidget* parent) : QFrame(parent) { }

// Replaces QFrame's own painting altogether. Child widgets are painted after their parent, so the
// card's row appears on top of this background.
void HelpTipCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::controlBackground());
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

HelpKeyCap::HelpKeyCap(const QString& keys, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(keys);
    QFont font = uiFont(12, QFont::Medium);
    font.setFamily(QStringLiteral("monospace"));
    // Where no family named "monospace" is found, the hint steers font matching to another
    // fixed-width font.
    font.setStyleHint(QFont::Monospace);
    setFont(font);
    setTextColor(*this, Theme::primaryText());
    setContentsMargins(6, 2, 6, 2);
    // Fixed both ways, the cap stays at its hint, the text plus the margins, so the painted box
    // fits closely around the keys.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void HelpKeyCap::paintEvent(QPaintEvent* event)
{
    {
        // The inner scope destroys this painter before QLabel::paintEvent opens its own: a widget
        // can have only one active painter at a time. The box comes first so that the text lands
        // on top of it.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::controlBackground());
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    QLabel::paintEvent(event);
}

// Reads only the fields that belong to the kind: `text` for paragraphs, headings and tips, `items`
// for steps and bullets, `shortcuts` for shortcuts. The widget returned belongs to `parent`.
QWidget* makeHelpBlockView(const HelpBlock& block, QWidget* parent)
{
    switch (block.kind) {
    case HelpBlock::Kind::paragraph:
        return new HelpProseLabel(block.text, parent);
    case HelpBlock::Kind::heading: {
        auto* label = new QLabel(parent);
        label->setTextFormat(Qt::PlainText);
        label->setText(block.text);
        label->setWordWrap(true);
        label->setFont(uiFont(14, QFont::DemiBold));
        setTextColor(*label, Theme::primaryText());
        label->setContentsMargins(0, 8, 0, 0);
        return label;
    }
    case HelpBlock::Kind::steps: {
        QVBoxLayout* layout = nullptr;
        QWidget* widget = column(8, parent, layout);
        // Items count from 0 and badges from 1, so items[9] carries the number 10, the first one
        // drawn in the smaller font.
        for (qsizetype i = 0; i < block.items.size(); ++i)
            layout->addWidget(markedRow(new HelpStepBadge(int(i) + 1), -1, 10, block.items[i], widget));
        return widget;
    }
    case HelpBlock::Kind::bullets: {
        QVBoxLayout* layout = nullptr;
        QWidget* widget = column(7, parent, layout);
        for (const QString& item : block.items) {
            auto* bullet = new QLabel(QStringLiteral("\u2022"));
            bullet->setFont(uiFont(13));
            setTextColor(*bullet, Theme::accent());
            layout->addWidget(markedRow(bullet, 0, 8, item, widget));
        }
        return widget;
    }
    case HelpBlock::Kind::tip: {
        auto* card = new HelpTipCard(parent);
        auto* layout = new QVBoxLayout(card);
        layout->setContentsMargins(12, 12, 12, 12);
        layout->addWidget(markedRow(
            symbolLabel(Symbol::lightbulb, Theme::peakHold(), symbolPixelSize(13), nullptr), 0, 8, block.text, card));
        return card;
    }
    case HelpBlock::Kind::shortcuts: {
        QVBoxLayout* layout = nullptr;
        QWidget* widget = column(6, parent, layout);
        for (const HelpShortcut& shortcut : block.shortcuts) {
            auto* row = new QWidget(widget);
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            rowLayout->setSpacing(12);
            // This holder takes the column's fixed width, so the cap inside can stay as narrow as
            // its keys.
            auto* keys = new QWidget(row);
            keys->setFixedWidth(keyColumnWidth);
            auto* keysLayout = new QHBoxLayout(keys);
            keysLayout->setContentsMargins(0, 0, 0, 0);
            keysLayout->addWidget(new HelpKeyCap(shortcut.keys, keys), 0, Qt::AlignLeft | Qt::AlignTop);
            rowLayout->addWidget(keys, 0, Qt::AlignTop);
            auto* action = new HelpProseLabel(shortcut.action, row);
            action->setContentsMargins(0, 2, 0, 0); // level with the key's text
            rowLayout->addWidget(action, 1);
            layout->addWidget(row);
        }
        return widget;
    }
    }
    // Reached for a kind that no case handles: the caller gets an empty widget, not null.
    return new QWidget(parent);
}

HelpPageButton::HelpPageButton(QString caption, QString targetTitle, Symbol symbol, bool leading, QWidget* parent)
    : QAbstractButton(parent)
    , caption_(std::move(caption))
    , targetTitle_(std::move(targetTitle))
    , symbol_(symbol)
    , leading_(leading)
{
    setCursor(Qt::PointingHandCursor);
    // paintEvent draws the caption and title itself and not this text, which accessibility tools
    // read as the button's name.
    setText(caption_ + QLatin1Char(' ') + targetTitle_);
    // A mouse click does not take the focus, so the dotted frame in paintEvent follows keyboard
    // navigation.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize HelpPageButton::sizeHint() const
{
    const QFontMetrics captionMetrics(uiFont(10));
    const QFontMetrics titleMetrics(uiFont(12, QFont::Medium));
    const int textWidth
        = std::max(captionMetrics.horizontalAdvance(caption_), titleMetrics.horizontalAdvance(targetTitle_));
    const int textHeight = captionMetrics.height() + 1 + titleMetrics.height();
    const int symbol = symbolPixelSize(12);
    // 6 pixels separate symbol and text, and 1 is left free at each edge: a symbol of 15 and a
    // text 80 wide give 15 + 6 + 80 + 2 = 103.
    return {symbol + 6 + textWidth + 2, std::max(symbol, textHeight) + 2};
}

void HelpPageButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFont captionFont = uiFont(10);
    const QFont titleFont = uiFont(12, QFont::Medium);
    const QFontMetrics captionMetrics(captionFont);
    const QFontMetrics titleMetrics(titleFont);
    const int symbol = symbolPixelSize(12);
    const int textHeight = captionMetrics.height() + 1 + titleMetrics.height();
    const int top = (height() - textHeight) / 2;
    QColor accent = Theme::accent();
    // While pressed, the symbol and title darken: a factor of 130 divides the colour's brightness
    // by 1.3.
    if (isDown())
        accent = accent.darker(130);

    // The symbol sits at the left edge when leading, otherwise at the right. With a width of 103
    // and a symbol of 15, the box starts at 1 or at 87.
    const QRectF symbolBox(leading_ ? 1 : width() - 1 - symbol, (height() - symbol) / 2.0, symbol, symbol);
    paintSymbol(painter, symbolBox, symbol_, accent);

    // For the same 103 pixels the text is 103 - 15 - 8 = 80 wide, starting at 22 after a leading
    // symbol and at 1 before a trailing one; both leave the gap of 6.
    const QRect text = leading_ ? QRect(1 + symbol + 6, top, width() - symbol - 8, textHeight)
                                : QRect(1, top, width() - symbol - 8, textHeight);
    const Qt::Alignment align = (leading_ ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignTop;
    painter.setFont(captionFont);
    painter.setPen(Theme::axisText());
    painter.drawText(text, align, caption_);
    painter.setFont(titleFont);
    painter.setPen(accent);
    // The top moves down by the caption's height and the 1 pixel between the lines, the same sum
    // that textHeight counts.
    painter.drawText(text.adjusted(0, captionMetrics.height() + 1, 0, 0), align, targetTitle_);
    if (hasFocus()) {
        painter.setPen(QPen(Theme::accent(), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        // drawRect with a 1-pixel pen covers one pixel more than the rectangle's width and height;
        // without the -1 the right and bottom lines would fall outside the widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

void setReadingPageContent(QScrollArea& area, QWidget* content)
{
    // Ignored keeps the content's height hint out of the scroll area's sizing; for wrapping text
    // that hint need not match the width the page really gets. The horizontal policy is kept.
    content->setSizePolicy(content->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    // The scroll area becomes the owner of the content and deletes the widget it held before.
    area.setWidget(content);
}

QPalette setUpReadingPage(QScrollArea& area)
{
    area.setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so prose wraps to fit; this matters because the
    // horizontal scroll bar is switched off.
    area.setWidgetResizable(true);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is always there keeps the viewport's width constant, so the text does not wrap
    // anew when a page outgrows the visible height.
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette palette = area.palette();
    palette.setColor(QPalette::Window, Theme::background());
    area.setPalette(palette);
    area.setAutoFillBackground(true);
    return palette;
}

} // namespace tonvista
