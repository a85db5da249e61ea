#pragma once
// The toolbar's and panels' menu button: its label alone (a symbol or icon, a text, or
// both, 4 points apart) followed by a small chevron, with no frame or background, at its
// ideal size. Pressing it, or Space with focus (also in a window whose shortcut is Space),
// opens its menu under it; Tab gives it the focus, a click does not. Like every button
// text, a "&" in the text is written doubled. A button given text widths (setTextWidths)
// gives way where it is held narrower: its text is elided, its label kept at the left.

#include "kit/SymbolIcon.h"

#include <QToolButton>

#include <optional>
#include <utility>

namespace tonvista {

// Where the parts of the label lie in a button of the returned size: icon (when
// `iconSize` is valid), text (when `textSize` is not empty) and chevron (when `indicator`),
// left to right and vertically centred.
struct MenuButtonGeometry {
    QSize size;
    QRect icon;
    QRect text;
    QRect indicator;
};
MenuButtonGeometry menuButtonGeometry(const QSize& iconSize, const QSize& textSize, int spacing, bool indicator);

class BorderlessMenuButton final : public QToolButton {
    Q_OBJECT

public:
    explicit BorderlessMenuButton(QWidget* parent = nullptr);

    // A symbol drawn in the label colour before the text; its size follows the font set
    // before (setIconSize() afterwards sets another). std::nullopt shows icon() instead, if any.
    void setSymbol(std::optional<Symbol> symbol);
    std::optional<Symbol> symbol() const { return symbol_; }

    // Text and symbol colour; the theme's axis text unless set.
    void setLabelColor(const QColor& color);
    QColor labelColor() const { return labelColor_; }

    // Space between the icon and the text, 4 unless set.
    void setSpacing(int spacing);
    // The chevron after the label; shown unless switched off.
    void setShowsIndicator(bool shows);
    bool showsIndicator() const { return showsIndicator_; }

    // A text of any length in a button whose size does not follow it: the button asks for
    // room for its whole text, but for at least `narrowest` and at most `widest` pixels of
    // text, and can be held down to `narrowest` (its minimum, whatever the text); a text
    // with less room than it needs is elided. Without them the button stands at its ideal
    // size with its whole text.
    void setTextWidths(int narrowest, int widest);
    // The text as drawn at the button's width: "&&" read as "&", elided where it has no room.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The label with `textWidth` pixels of text.
    MenuButtonGeometry geometry(int textWidth) const;
    // The width of the whole text, and the width it is drawn at in the button's width.
    int textWidth() const;
    int shownTextWidth() const;

    std::optional<Symbol> symbol_;
    QColor labelColor_;
    int spacing_ = 4;
    bool showsIndicator_ = true;
    std::optional<std::pair<int, int>> textWidths_; // narrowest, widest
};

} // namespace tonvista
