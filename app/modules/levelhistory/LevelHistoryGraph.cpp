#include "modules/levelhistory/LevelHistoryGraph.h"

#include "kit/Theme.h"
#include "modules/levelhistory/LevelHistoryOnTop.h"
#include "modules/levelhistory/LevelHistoryPlot.h"

#include <QPainter>

#include <vector>

namespace tonvista {

using namespace levelhistory;

void paintLevelHistory(QPainter& painter, const QSize& size, const LevelHistoryGraphInputs& in)
{
    painter.save();
    painter.fillRect(QRect(QPoint(0, 0), size), Theme::background());
    const Frame f = frameOf(size, in);

    // Grid and columns on whole pixels; lines, markers and text smoothed.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const bool onPixels = drawsOnPixels(painter, f.plot);
    const std::vector<int> levelRows = drawGridLines(painter, f.plot, f.grid, f.levels, onPixels);
    drawGridLabels(painter, f.plot, f.grid, f.levels, in.unitLabel);
    const std::vector<LevelLine> lines = linesOf(f, in);
    const bool linesDrawn = drawColumnsAndLines(&painter, f.plot, f.primary, f.levels, in, lines, onPixels, levelRows);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (!linesDrawn) {
        for (const LevelLine& line : lines)
            drawLine(painter, f.plot, line, f.levels);
    }
    drawOnTop(painter, size, f.plot, f.grid.range, f.levels, f.primary, f.secondary, in, onPixels);
    painter.restore();
}

} // namespace tonvista
