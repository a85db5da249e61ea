#pragma once
// The printed page of one level-history report: title and subtitle, the report's sections
// side by side (each a titled two-column grid of labels and values), the channel's whole
// history as a graph (drawn by paintLevelHistory), and the footnote, on the window
// background. The page is 1400 points wide and as tall as its content; it is measured
// first (layoutLevelHistoryReportPage) and then painted into any device whose unit is one
// point: a PDF page, an image, a widget.
//
// Every text of the report lies inside the page's margins, however long its names and
// values: sections that do not fit side by side at their own widths have their widest
// values wrapped, or, when even that leaves a section too narrow, go on below the first
// ones; a line longer than the page is wrapped at spaces (or anywhere, in a word longer
// than the line). The layout places every line of text it prints, and the painter draws
// exactly those lines.

#include "modules/levelhistory/LevelHistoryGraph.h"
#include "modules/levelhistory/LevelHistoryReport.h"

#include <QColor>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

class QPainter;

namespace tonvista {

class MeterEngine;

inline constexpr double levelHistoryReportPageWidth = 1400.0;
inline constexpr double levelHistoryReportMargin = 28.0;
inline constexpr double levelHistoryReportGraphHeight = 460.0;

// Where everything of one page goes, in points from the page's top-left corner.
struct LevelHistoryReportPageLayout {
    // What a line of text is, and so its font and colour.
    enum class Text { title, subtitle, sectionTitle, label, value, footnote };
    // One printed line: its box (as wide as its text), its text, and for a section's title,
    // label or value the section's and row's positions (-1 otherwise; -1 as the row of a
    // section's title).
    struct Line {
        Text kind = Text::title;
        QRectF box;
        QString text;
        int section = -1;
        int row = -1;
        // A graded value's colour; none for the kind's own colour.
        std::optional<QColor> color{};
    };
    // A row's label and value columns, each as tall as the row's most lines.
    struct RowBoxes {
        QRectF label;
        QRectF value;
    };
    struct SectionBoxes {
        QRectF frame; // the whole section
        QRectF title;
        std::vector<RowBoxes> rows;
    };
    // 1400 wide; the height is whole points.
    QSizeF size;
    QRectF title;
    QRectF subtitle;
    std::vector<SectionBoxes> sections;
    QRectF graph;
    QRectF footnote;
    // Every line of text of the page, in reading order.
    std::vector<Line> lines;
};

// Measures the page of `report` with the page's fonts.
LevelHistoryReportPageLayout layoutLevelHistoryReportPage(const LevelHistoryReport& report);

// The graph of the report's channel as printed: the whole session, no overlays, no hover;
// the history's own metric (the recorder's first when it does not record it), offsets,
// unit and grading, −60…0 for a loudness channel and its momentary line when switched on.
LevelHistoryGraphInputs levelHistoryReportGraphInputs(const MeterEngine& engine, const LevelHistoryReport& report);

// Paints the page laid out in `layout` (the lines of its report) at the painter's origin.
void paintLevelHistoryReportPage(
    QPainter& painter, const LevelHistoryReportPageLayout& layout, const LevelHistoryGraphInputs& graph);

} // namespace tonvista
