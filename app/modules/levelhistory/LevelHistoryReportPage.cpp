#include "modules/levelhistory/LevelHistoryReportPage.h"

#include "kit/Theme.h"
#include "kit/UiFont.h"
#include "modules/levelhistory/LevelHistoryLive.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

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

struct PageFonts {
    QFont title = uiFont(22, QFont::DemiBold);
    QFont subtitle = uiFont(12);
    QFont sectionTitle = sectionFont();
    QFont label = uiFont(12);
    QFont value = monospaced(12);
    QFont footnote = uiFont(10);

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

} // namespace

LevelHistoryReportPageLayout layoutLevelHistoryReportPage(const LevelHistoryReport& report)
{
    const PageFonts& f = fonts();
    const double contentWidth = levelHistoryReportPageWidth - 2.0 * levelHistoryReportMargin;
    const double left = levelHistoryReportMargin;
    LevelHistoryReportPageLayout layout;

    double y = levelHistoryReportMargin;
    layout.title = QRectF(QPointF(left, y), lineSize(f.title, report.title));
    y = layout.title.bottom() + headingSpacing;
    layout.subtitle = QRectF(QPointF(left, y), lineSize(f.subtitle, report.subtitle));
    y = layout.subtitle.bottom() + partSpacing;

    // Sections side by side, each as wide as its title or its widest label and value.
    const double rowHeight
        = std::max(lineSize(f.label, QStringLiteral("Ag")).height(), lineSize(f.value, QStringLiteral("Ag")).height());
    double x = left;
    double sectionsBottom = y;
    for (const LevelHistoryReport::Section& section : report.sections) {
        LevelHistoryReportPageLayout::SectionBoxes boxes;
        boxes.title = QRectF(QPointF(x, y), lineSize(f.sectionTitle, section.title.toUpper()));
        double labelWidth = 0.0;
        double valueWidth = 0.0;
        for (const LevelHistoryReport::Row& row : section.rows) {
            labelWidth = std::max(labelWidth, lineSize(f.label, row.label).width());
            valueWidth = std::max(valueWidth, lineSize(f.value, row.value).width());
        }
        double rowY = boxes.title.bottom() + sectionTitleSpacing;
        for (std::size_t r = 0; r < section.rows.size(); ++r) {
            boxes.rows.push_back({QRectF(x, rowY, labelWidth, rowHeight),
                QRectF(x + labelWidth + columnSpacing, rowY, valueWidth, rowHeight)});
            rowY += rowHeight + rowSpacing;
        }
        const double gridWidth = section.rows.empty() ? 0.0 : labelWidth + columnSpacing + valueWidth;
        const double bottom = section.rows.empty() ? boxes.title.bottom() : rowY - rowSpacing;
        boxes.frame = QRectF(x, y, std::max(boxes.title.width(), gridWidth), bottom - y);
        x = boxes.frame.right() + sectionSpacing;
        sectionsBottom = std::max(sectionsBottom, bottom);
        layout.sections.push_back(std::move(boxes));
    }
    y = sectionsBottom + partSpacing;

    layout.graph = QRectF(left, y, contentWidth, levelHistoryReportGraphHeight);
    y = layout.graph.bottom() + partSpacing;

    const QRectF footnoteBounds = QFontMetricsF(f.footnote)
                                      .boundingRect(QRectF(left, y, contentWidth, 10000.0),
                                          Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, report.footnote);
    layout.footnote = QRectF(left, y, contentWidth, std::ceil(footnoteBounds.height()));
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

void paintLevelHistoryReportPage(QPainter& painter, const LevelHistoryReport& report,
    const LevelHistoryReportPageLayout& layout, const LevelHistoryGraphInputs& graph)
{
    const PageFonts& f = fonts();
    painter.save();
    painter.fillRect(QRectF(QPointF(0, 0), layout.size), Theme::background());
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    constexpr int line = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip;

    painter.setFont(f.title);
    painter.setPen(Theme::primaryText());
    painter.drawText(layout.title, line, report.title);
    painter.setFont(f.subtitle);
    painter.setPen(Theme::axisText());
    painter.drawText(layout.subtitle, line, report.subtitle);

    const std::size_t count = std::min(report.sections.size(), layout.sections.size());
    for (std::size_t s = 0; s < count; ++s) {
        const LevelHistoryReport::Section& section = report.sections[s];
        const LevelHistoryReportPageLayout::SectionBoxes& boxes = layout.sections[s];
        painter.setFont(f.sectionTitle);
        painter.setPen(Theme::axisText());
        painter.drawText(boxes.title, line, section.title.toUpper());
        const std::size_t rows = std::min(section.rows.size(), boxes.rows.size());
        for (std::size_t r = 0; r < rows; ++r) {
            painter.setFont(f.label);
            painter.setPen(Theme::axisText());
            painter.drawText(boxes.rows[r].label, line, section.rows[r].label);
            painter.setFont(f.value);
            painter.setPen(Theme::primaryText());
            painter.drawText(boxes.rows[r].value, line, section.rows[r].value);
        }
    }

    painter.save();
    painter.translate(layout.graph.topLeft());
    paintLevelHistory(painter, layout.graph.size().toSize(), graph);
    painter.restore();

    painter.setFont(f.footnote);
    painter.setPen(Theme::axisText());
    painter.drawText(
        layout.footnote, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextDontClip, report.footnote);
    painter.restore();
}

} // namespace tonvista
