/*
 * Splits help text at its double asterisks, so that pieces at odd positions are the strong ones.
 * One path gives runs, which also serve to drop the marks for plain text; the other builds HTML
 * for a label. Both take an even count of pieces as a sign of an unpaired mark.
 */
#include "help/HelpProse.h"

namespace tonvista {

namespace {

const QString mark = QStringLiteral("**");

} // namespace

std::optional<std::vector<ProseRun>> proseRuns(const QString& text)
{
    // "Open **File** now" gives "Open ", "File" and " now", with "File" at index 1 strong. An
    // empty text gives one empty piece, and so an empty list, not none.
    const QStringList pieces = text.split(mark);
    // An even count of marks splits into an odd count of pieces.
    if (pieces.size() % 2 == 0)
        return std::nullopt;
    std::vector<ProseRun> runs;
    for (qsizetype i = 0; i < pieces.size(); ++i)
        if (!pieces[i].isEmpty())
            runs.push_back({pieces[i], i % 2 == 1});
    return runs;
}

QString proseRichText(const QString& text, const QColor& strongColor)
{
    // Escaping first: nothing in the text can become markup but the strong spans.
    const QString escaped = text.toHtmlEscaped();
    const QStringList pieces = escaped.split(mark);
    QString body;
    if (pieces.size() % 2 == 0) {
        body = escaped;
    } else {
        const QString open = QStringLiteral("<span style=\"color:%1; font-weight:600\">").arg(strongColor.name());
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (i % 2 == 1)
                body += open + pieces[i] + QStringLiteral("</span>");
            else
                body += pieces[i];
        }
    }
    body.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return QStringLiteral("<p style=\"white-space:pre-wrap; margin:0\">") + body + QStringLiteral("</p>");
}

QString prosePlainText(const QString& text)
{
    const auto runs = proseRuns(text);
    if (!runs)
        return text;
    QString plain;
    for (const ProseRun& run : *runs)
        plain += run.text;
    return plain;
}

} // namespace tonvista
