#pragma once
// The parts a help page is made of: prose labels, the numbered badge of a step, the tip's
// card, the key cap of a shortcut, and the page buttons of the footer.

#include "help/HelpContent.h"
#include "kit/SymbolIcon.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QPalette>

class QScrollArea;

namespace tonvista {

// Running text: 13-point grey prose with its strong spans brighter, wrapped, selectable.
class HelpProseLabel final : public QLabel {
    Q_OBJECT

public:
    explicit HelpProseLabel(const QString& prose, QWidget* parent = nullptr);
};

// The number of a step: white-on-accent digits in an 18-point circle.
class HelpStepBadge final : public QWidget {
    Q_OBJECT

public:
    explicit HelpStepBadge(int number, QWidget* parent = nullptr);
    int number() const noexcept { return number_; }
    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int number_;
};

// A rounded card of the control background behind a tip.
class HelpTipCard final : public QFrame {
    Q_OBJECT

public:
    explicit HelpTipCard(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The keys of a shortcut, as plain monospaced text on a small rounded cap.
class HelpKeyCap final : public QLabel {
    Q_OBJECT

public:
    explicit HelpKeyCap(const QString& keys, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The widget that shows one block.
QWidget* makeHelpBlockView(const HelpBlock& block, QWidget* parent);

// A scrolling page of text on the theme's background: no frame, no horizontal scroll bar,
// the vertical one always there (so the text is wrapped for the width it is shown at: a
// scroll bar that comes and goes would narrow the page after its heights were worked out).
// Returns the page's palette, for the content widget.
QPalette setUpReadingPage(QScrollArea& area);
// Puts `content` into the reading page. The page is as high as its text at the width it is
// shown at: the height its text would take at its narrowest is not its minimum, or the
// page would run on past its end in a blank as high as that difference.
void setReadingPageContent(QScrollArea& area, QWidget* content);

// A footer button to another topic: its caption ("Previous", "Next") over the target's
// title, beside a chevron on the leading or trailing side.
class HelpPageButton final : public QAbstractButton {
    Q_OBJECT

public:
    HelpPageButton(QString caption, QString targetTitle, Symbol symbol, bool leading, QWidget* parent = nullptr);

    const QString& caption() const noexcept { return caption_; }
    const QString& targetTitle() const noexcept { return targetTitle_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
    QString targetTitle_;
    Symbol symbol_;
    bool leading_;
};

} // namespace tonvista
