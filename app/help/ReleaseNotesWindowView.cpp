/*
 * Lays out release notes as a scrolling column, one entry per version, with thin dividers between
 * them. The window's constructor walks the notes in order and makes a ReleaseNoteEntryView for
 * each, which in turn sets a header line above its highlights. The two label classes here paint a
 * shape of their own and then leave the text to QLabel. Order matters, as the first note is the
 * one that gets the "LATEST" capsule.
 */
#include "help/ReleaseNotesWindowView.h"

#include "help/HelpBlockView.h"
#include "help/HelpLabels.h"
#include "kit/Theme.h"
#include "kit/UiFont.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tonvista {

namespace {

// The "LATEST" capsule: accent text on the accent at 15 % opacity.
class LatestBadge final : public QLabel {
public:
    explicit LatestBadge(QWidget* parent) : QLabel(parent)
    {
        setObjectName(QStringLiteral("latestBadge"));
        setTextFormat(Qt::PlainText);
        setText(QStringLiteral("LATEST"));
        setFont(uiFont(9, QFont::DemiBold));
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, Theme::accent());
        setPalette(palette);
        setContentsMargins(6, 2, 6, 2);
        // Holds the badge at its size hint, so the header row cannot stretch the capsule.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    // The shape goes down first, so that the text drawn by QLabel lies on top. The inner block
    // ends the painter before QLabel::paintEvent opens its own, as a widget can have only one
    // active painter at a time.
    void paintEvent(QPaintEvent* event) override
    {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing, true);
            QColor fill = Theme::accent();
            fill.setAlphaF(0.15f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            // Half the height turns both ends into half circles: a badge 18 high gets a radius of
            // 9.
            const qreal radius = height() / 2.0;
            painter.drawRoundedRect(QRectF(rect()), radius, radius);
        }
        QLabel::paintEvent(event);
    }
};

// A highlight: wrapped 12-point text after a 4-point dot that stands level with its first
// line (one label, so that its height always follows the width it is given).
class HighlightLabel final : public QLabel {
public:
    HighlightLabel(const QString& text, QWidget* parent) : QLabel(parent)
    {
        setObjectName(QStringLiteral("highlightLabel"));
        setTextFormat(Qt::PlainText);
        setText(text);
        setFont(uiFont(12));
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, Theme::axisText());
        setPalette(palette);
        setWordWrap(true);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Moves the text 4 + 8 = 12 to the right, wrapped lines included, which leaves the strip
        // where paintEvent draws the dot.
        setContentsMargins(dotSide + gap, 0, 0, 0);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::axisText());
            // Measured from the top of the label, from 6 to 10, so the dot stays by the first line
            // however many lines the text wraps to. The top alignment set above is part of this.
            painter.drawEllipse(QRectF(0, 6, dotSide, dotSide));
        }
        QLabel::paintEvent(event);
    }

private:
    static constexpr int dotSide = 4;
    static constexpr int gap = 8;
};

} // namespace

ReleaseNoteEntryView::ReleaseNoteEntryView(const ReleaseNote& note, bool latest, QWidget* parent)
    : QWidget(parent), latest_(latest)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    QLabel* version
        = textLabel(QStringLiteral("Version ") + note.version, uiFont(14, QFont::DemiBold), Theme::primaryText(), this);
    version->setObjectName(QStringLiteral("versionLabel"));
    header->addWidget(version, 0, Qt::AlignVCenter);
    if (latest)
        header->addWidget(new LatestBadge(this), 0, Qt::AlignVCenter);
    // Takes up the spare width, which keeps the version and badge at the left and the date at the
    // right.
    header->addStretch(1);
    QLabel* date = textLabel(note.date, uiFont(11), Theme::axisText(), this);
    date->setObjectName(QStringLiteral("dateLabel"));
    header->addWidget(date, 0, Qt::AlignVCenter);
    column->addLayout(header);

    auto* highlights = new QVBoxLayout;
    highlights->setSpacing(6);
    for (const QString& highlight : note.highlights)
        highlights->addWidget(new HighlightLabel(highlight, this));
    column->addLayout(highlights);
}

ReleaseNotesWindowView::ReleaseNotesWindowView(std::vector<ReleaseNote> notes, QWidget* parent) : QScrollArea(parent)
{
    setWindowTitle(QStringLiteral("What's New in Tonvista"));
    setMinimumSize(420, 360);
    resize(560, 640);
    // The palette set up for the scroll area is used again for the content widget, so the two
    // share their colours.
    const QPalette palette = setUpReadingPage(*this);

    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    content->setPalette(palette);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);
    // Entry and divider share one wrapper widget, so the column's spacing of 24 falls between
    // wrappers and not between a note and its divider. An empty list skips the loop and leaves an
    // empty page.
    for (std::size_t i = 0; i < notes.size(); ++i) {
        auto* entry = new QWidget(content);
        auto* entryColumn = new QVBoxLayout(entry);
        entryColumn->setContentsMargins(0, 0, 0, 0);
        entryColumn->setSpacing(8);
        auto* note = new ReleaseNoteEntryView(notes[i], i == 0, entry);
        // The lists keep plain pointers for later access; the widgets belong to their parents.
        entries_.push_back(note);
        entryColumn->addWidget(note);
        // The last entry gets no divider: with three notes, those at 0 and 1 have one and the note
        // at 2 does not.
        if (i + 1 < notes.size()) {
            entryColumn->addSpacing(8);
            auto* divider = new QFrame(entry);
            divider->setFixedHeight(1);
            divider->setAutoFillBackground(true);
            QPalette dividerPalette = divider->palette();
            dividerPalette.setColor(QPalette::Window, Theme::gridLine());
            divider->setPalette(dividerPalette);
            dividers_.push_back(divider);
            entryColumn->addWidget(divider);
        }
        column->addWidget(entry);
    }
    // Keeps a short list at the top instead of spreading its entries over the window's height.
    column->addStretch(1);
    setReadingPageContent(*this, content);
}

} // namespace tonvista
