/*
 * Copies the text grapheme by grapheme and slips in a U+200B only when one more would take the
 * count since the last space or break past `run`.
 */
#include "kit/BreakableText.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace tonvista {

QString breakableText(const QString& text, int run)
{
    QString result;
    result.reserve(text.size() + text.size() / std::max(run, 1));
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    int inRun = 0;
    for (qsizetype next = graphemes.toNextBoundary(); next > 0; next = graphemes.toNextBoundary()) {
        const QStringView grapheme = QStringView(text).mid(start, next - start);
        start = next;
        if (grapheme.front().isSpace() || grapheme.front() == QChar(0x200B)) {
            inRun = 0;
        } else {
            // Tested before the grapheme is appended, so a text never ends in an added break: with
            // a run of 3, "abcdef" gets one, between c and d.
            if (inRun == run) {
                result += QChar(0x200B);
                inRun = 0;
            }
            ++inRun;
        }
        result += grapheme;
    }
    return result;
}

} // namespace tonvista
