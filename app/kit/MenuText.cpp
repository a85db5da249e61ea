/*
 * Converts between plain texts and labels with "&" marks, and picks marks for a whole menu.
 * Positions are counted in the plain text, and doubling is applied only when the label is built.
 */
#include "kit/MenuText.h"

namespace tonvista {

namespace {

// `text` marked at its character `at`, the rest plain.
QString markedAt(const QString& text, qsizetype at)
{
    // Each half is doubled by itself, so the mark stays single: "A&B" marked at 2 becomes "A&&&B".
    return plainMenuText(text.left(at)) + u'&' + plainMenuText(text.mid(at));
}

} // namespace

QString plainMenuText(const QString& text)
{
    QString t = text;
    return t.replace(u'&', QStringLiteral("&&"));
}

QString shownMenuText(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A lone "&" at the very end marks nothing and is kept as a character.
        if (text[i] == u'&' && i + 1 < text.size())
            ++i; // the marked letter, or the second "&" of "&&"
        shown += text[i];
    }
    return shown;
}

std::optional<QChar> menuMnemonic(const QString& text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&')
            continue;
        if (text[i + 1] != u'&')
            return text[i + 1].toUpper();
        // Skips the pair, so its second "&" is not taken for a mark: "R&&D &Log" gives L.
        ++i; // "&&"
    }
    return std::nullopt;
}

QStringList markedMenuTexts(const QStringList& texts, const QString& taken)
{
    // Compared in upper case and grown with each label, so earlier texts choose first: "Save",
    // "Save As", "Sort" become "&Save", "Save &As", "S&ort".
    QString used = taken.toUpper();
    QStringList out;
    out.reserve(texts.size());
    for (const QString& text : texts) {
        const auto isFree
            = [&](qsizetype i) { return text[i].isLetterOrNumber() && !used.contains(text[i].toUpper()); };
        qsizetype at = -1;
        for (qsizetype i = 0; i < text.size() && at < 0; ++i) {
            const bool initial = i == 0 || text[i - 1].isSpace();
            if (initial && isFree(i))
                at = i;
        }
        for (qsizetype i = 0; i < text.size() && at < 0; ++i) {
            if (isFree(i))
                at = i;
        }
        if (at < 0) {
            out << plainMenuText(text);
            continue;
        }
        used += text[at].toUpper();
        out << markedAt(text, at);
    }
    return out;
}

} // namespace tonvista
