#include "modules/levelhistory/LevelHistoryReportPage.h"

#include "bindings/ChannelColorDot.h"
#include "kit/Theme.h"
#include "kit/UiFont.h"
#include "modules/levelhistory/LevelHistoryLive.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QStringList>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tonvista {

namespace {

constexpr double headingSpacing = 4.0;
constexpr double partSpacing = 20.0;
constexpr double sectionSpacing = 48.0;
constexpr double sectionTitleSpacing = 8.0;
constexpr double columnSpacing = 14.0;
constexpr double rowSpacing = 5.0;

// The page's text is drawn without ligatures, so that a PDF's text layer holds the letters as
// printed ("first", not "ﬁrst") and a search finds them.
QFont plainShaped(QFont font)
{
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
    return font;
}

struct PageFonts {
    QFont title = plainShaped(uiFont(22, QFont::DemiBold));
    QFont subtitle = plainShaped(uiFont(12));
    QFont sectionTitle = plainShaped(sectionFont());
    QFont label = plainShaped(uiFont(12));
    QFont value = plainShaped(monospaced(12));
    QFont footnote = plainShaped(uiFont(10));

    const QFont& of(LevelHistoryReportPageLayout::Text kind) const
    {
        using Text = LevelHistoryReportPageLayout::Text;
        switch (kind) {
        case Text::title:
            return title;
        case Text::subtitle:
            return subtitle;
        case Text::sectionTitle:
            return sectionTitle;
        case Text::label:
            return label;
        case Text::value:
            return value;
        case Text::footnote:
            break;
        }
        return footnote;
    }

    static QFont sectionFont()
    {
        QFont font = Theme::sectionLabelFont();
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        return font;
    }
    static QFont monospaced(int pixels)
    {
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(pixels);
        return font;
    }
};

const PageFonts& fonts()
{
    static const PageFonts f;
    return f;
}

QSizeF lineSize(const QFont& font, const QString& text)
{
    const QFontMetricsF metrics(font);
    return {std::ceil(metrics.horizontalAdvance(text)), std::ceil(metrics.height())};
}

// `text` broken into lines no wider than `width`: at spaces, or anywhere in a word longer
// than a line. Spaces at a break are dropped.
QStringList wrappedLines(const QFont& font, const QString& text, double width)
{
    if (lineSize(font, text).width() <= width || text.isEmpty())
        return {text};
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        QString piece = text.mid(line.textStart(), line.textLength());
        while (!piece.isEmpty() && piece.back().isSpace())
            piece.chop(1);
        // A line the layout could not narrow enough (a single wide character) is split further.
        while (piece.size() > 1 && lineSize(font, piece).width() > width) {
            qsizetype fits = piece.size() - 1;
            while (fits > 1 && lineSize(font, piece.left(fits)).width() > width)
                --fits;
            if (piece.at(fits - 1).isHighSurrogate())
                --fits;
            lines << piece.left(std::max<qsizetype>(fits, 1));
            piece = piece.mid(std::max<qsizetype>(fits, 1));
        }
        if (!piece.isEmpty())
            lines << piece;
    }
    layout.endLayout();
    return lines.isEmpty() ? QStringList{text} : lines;
}

// The widths of one section: its title's, its widest label's and its widest value's.
struct SectionWidths {
    double title = 0.0;
    double label = 0.0;
    double value = 0.0;
    bool hasRows = false;

    double natural() const { return std::max(title, hasRows ? label + columnSpacing + value : 0.0); }
    // The narrowest it goes by wrapping its values: values of at least `minimumValue`.
    double narrowest(double minimumValue) const
    {
        return std::max(title, hasRows ? label + columnSpacing + std::min(value, minimumValue) : 0.0);
    }
};

// The width each section is laid out at, and which sections share a line: all side by side at
// their own widths when they fit; else side by side with the widest narrowed (their values
// wrapped) down to what still reads; else in lines of sections, each at most the content's
// width. Returns the first section of each line.
std::vector<std::size_t> sectionWidths(
    const std::vector<SectionWidths>& sections, double contentWidth, double minimumValue, std::vector<double>& widths)
{
    widths.clear();
    double total = sections.empty() ? 0.0 : sectionSpacing * double(sections.size() - 1);
    for (const SectionWidths& s : sections) {
        widths.push_back(s.natural());
        total += widths.back();
    }
    if (total <= contentWidth)
        return {0};
    // Narrow the widest first, each to no less than it reads at.
    std::vector<std::size_t> order(sections.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return widths[a] > widths[b]; });
    double excess = total - contentWidth;
    std::vector<double> narrowed = widths;
    for (std::size_t i : order) {
        const double cut = std::min(excess, narrowed[i] - sections[i].narrowest(minimumValue));
        if (cut > 0.0) {
            narrowed[i] -= cut;
            excess -= cut;
        }
    }
    if (excess <= 0.0) {
        widths = narrowed;
        return {0};
    }
    std::vector<std::size_t> lineStarts{0};
    double x = 0.0;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        widths[i] = std::min(widths[i], contentWidth);
        if (x > 0.0 && x + widths[i] > contentWidth) {
            lineStarts.push_back(i);
            x = 0.0;
        }
        x += widths[i] + sectionSpacing;
    }
    return lineStarts;
}

// Places `text` in lines of its kind's font from (x, y) within `width`: one Line each, `height` apart.
// Returns the lines' count (1 for an empty text, which places none).
int placeLines(std::vector<LevelHistoryReportPageLayout::Line>& out, LevelHistoryReportPageLayout::Text kind,
    const QString& text, double x, double y, double width, double height, int section = -1, int row = -1)
{
    const QFont& font = fonts().of(kind);
    if (text.isEmpty())
        return 1; // an empty label still takes its row
    const QStringList lines = wrappedLines(font, text, width);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QRectF box(x, y + double(i) * height, std::min(lineSize(font, lines[i]).width(), width), height);
        out.push_back({kind, box, lines[i], section, row});
    }
    return static_cast<int>(lines.size());
}

} // namespace

LevelHistoryReportPageLayout layoutLevelHistoryReportPage(const LevelHistoryReport& report)
{
    using Text = LevelHistoryReportPageLayout::Text;
    const PageFonts& f = fonts();
    const double contentWidth = levelHistoryReportPageWidth - 2.0 * levelHistoryReportMargin;
    const double left = levelHistoryReportMargin;
    LevelHistoryReportPageLayout layout;
    auto& lines = layout.lines;

    double y = levelHistoryReportMargin;
    const double titleHeight = lineSize(f.title, report.title).height();
    const int titleLines = placeLines(lines, Text::title, report.title, left, y, contentWidth, titleHeight);
    layout.title
        = QRectF(left, y, std::min(lineSize(f.title, report.title).width(), contentWidth), titleHeight * titleLines);
    y = layout.title.bottom() + headingSpacing;
    const double subtitleHeight = lineSize(f.subtitle, report.subtitle).height();
    const int subtitleLines = placeLines(lines, Text::subtitle, report.subtitle, left, y, contentWidth, subtitleHeight);
    layout.subtitle = QRectF(
        left, y, std::min(lineSize(f.subtitle, report.subtitle).width(), contentWidth), subtitleHeight * subtitleLines);
    y = layout.subtitle.bottom() + partSpacing;

    // Sections side by side, each as wide as its title or its widest label and value (see
    // sectionWidths for what gives when they do not fit).
    const double rowHeight
        = std::max(lineSize(f.label, QStringLiteral("Ag")).height(), lineSize(f.value, QStringLiteral("Ag")).height());
    const double sectionTitleHeight = lineSize(f.sectionTitle, QStringLiteral("AG")).height();
    std::vector<SectionWidths> measured;
    for (const LevelHistoryReport::Section& section : report.sections) {
        SectionWidths w;
        w.title = std::min(lineSize(f.sectionTitle, section.title.toUpper()).width(), contentWidth);
        for (const LevelHistoryReport::Row& row : section.rows) {
            w.label = std::max(w.label, lineSize(f.label, row.label).width());
            w.value = std::max(w.value, lineSize(f.value, row.value).width());
            w.hasRows = true;
        }
        // A label never takes more than a third of the line.
        w.label = std::min(w.label, std::floor(contentWidth / 3.0));
        w.value = std::min(w.value, contentWidth - w.label - columnSpacing);
        measured.push_back(w);
    }
    // Values are not wrapped narrower than 40 characters.
    const double minimumValue = lineSize(f.value, QString(40, QLatin1Char('0'))).width();
    std::vector<double> widths;
    const std::vector<std::size_t> lineStarts = sectionWidths(measured, contentWidth, minimumValue, widths);

    double x = left;
    double lineTop = y;
    double sectionsBottom = y;
    for (std::size_t s = 0; s < report.sections.size(); ++s) {
        if (s > 0 && std::find(lineStarts.begin(), lineStarts.end(), s) != lineStarts.end()) {
            x = left;
            lineTop = sectionsBottom + partSpacing;
        }
        const LevelHistoryReport::Section& section = report.sections[s];
        const SectionWidths& w = measured[s];
        const double width = widths[s];
        const int index = static_cast<int>(s);
        LevelHistoryReportPageLayout::SectionBoxes boxes;
        const int titleCount = placeLines(
            lines, Text::sectionTitle, section.title.toUpper(), x, lineTop, width, sectionTitleHeight, index);
        boxes.title = QRectF(x, lineTop, w.title, sectionTitleHeight * titleCount);
        const double valueWidth = std::max(width - w.label - columnSpacing, 1.0);
        double rowY = boxes.title.bottom() + sectionTitleSpacing;
        for (std::size_t r = 0; r < section.rows.size(); ++r) {
            const int labels = placeLines(lines, Text::label, section.rows[r].label, x, rowY, std::max(w.label, 1.0),
                rowHeight, index, static_cast<int>(r));
            const std::size_t firstValueLine = lines.size();
            const int values = placeLines(lines, Text::value, section.rows[r].value, x + w.label + columnSpacing, rowY,
                valueWidth, rowHeight, index, static_cast<int>(r));
            if (const auto& color = section.rows[r].valueColor) {
                for (std::size_t i = firstValueLine; i < lines.size(); ++i)
                    lines[i].color = qColor(*color);
            }
            const double height = rowHeight * std::max(labels, values);
            boxes.rows.push_back({QRectF(x, rowY, w.label, height),
                QRectF(x + w.label + columnSpacing, rowY, std::min(w.value, valueWidth), height)});
            rowY += height + rowSpacing;
        }
        const double bottom = section.rows.empty() ? boxes.title.bottom() : rowY - rowSpacing;
        boxes.frame = QRectF(x, lineTop, width, bottom - lineTop);
        x = boxes.frame.right() + sectionSpacing;
        sectionsBottom = std::max(sectionsBottom, bottom);
        layout.sections.push_back(std::move(boxes));
    }
    y = sectionsBottom + partSpacing;

    layout.graph = QRectF(left, y, contentWidth, levelHistoryReportGraphHeight);
    y = layout.graph.bottom() + partSpacing;

    const double footnoteHeight = std::ceil(QFontMetricsF(f.footnote).lineSpacing());
    const int footnoteLines = placeLines(lines, Text::footnote, report.footnote, left, y, contentWidth, footnoteHeight);
    layout.footnote = QRectF(left, y, contentWidth, footnoteHeight * footnoteLines);
    y = layout.footnote.bottom() + levelHistoryReportMargin;

    layout.size = QSizeF(levelHistoryReportPageWidth, std::ceil(y));
    return layout;
}

LevelHistoryGraphInputs levelHistoryReportGraphInputs(const MeterEngine& engine, const LevelHistoryReport& report)
{
    LevelHistoryGraphInputs in = liveLevelHistoryInputs(engine, report.channelID, {});
    in.windowSeconds.reset();
    in.custom.reset();
    in.hoverX.reset();
    return in;
}

void paintLevelHistoryReportPage(
    QPainter& painter, const LevelHistoryReportPageLayout& layout, const LevelHistoryGraphInputs& graph)
{
    const PageFonts& f = fonts();
    painter.save();
    painter.fillRect(QRectF(QPointF(0, 0), layout.size), Theme::background());
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    constexpr int line = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip;

    using Text = LevelHistoryReportPageLayout::Text;
    for (const LevelHistoryReportPageLayout::Line& l : layout.lines) {
        painter.setFont(f.of(l.kind));
        const bool primary = l.kind == Text::title || l.kind == Text::value;
        painter.setPen(l.color ? *l.color : primary ? Theme::primaryText() : Theme::axisText());
        painter.drawText(l.box, line, l.text);
    }

    painter.save();
    painter.translate(layout.graph.topLeft());
    paintLevelHistory(painter, layout.graph.size().toSize(), graph);
    painter.restore();
    painter.restore();
}

} // namespace tonvista
