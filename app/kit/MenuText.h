#pragma once
// The texts of menus, menu items and menu buttons. In them "&" marks the letter that picks
// the item from the keyboard (Alt with the letter for a menu-bar title, the letter alone in
// an open menu, underlined on screen) and "&&" stands for "&" itself. A user's text (a
// channel, profile or window name) never picks anything: its "&" is written doubled.

#include <QChar>
#include <QString>
#include <QStringList>

#include <optional>

namespace tonvista {

// `text` as a label that picks nothing: every "&" doubled.
QString plainMenuText(const QString& text);
// The label as shown: each mark dropped, "&&" read as "&".
QString shownMenuText(const QString& text);
// The letter that picks a label, in upper case; none without one.
std::optional<QChar> menuMnemonic(const QString& text);
// Labels for the plain `texts` ("&" as itself) of one menu, each marked at a letter that no
// label before it took and that is not in `taken`: the first free initial of a word, else
// the first free letter or digit. A text with nothing free is left unmarked.
QStringList markedMenuTexts(const QStringList& texts, const QString& taken = {});

} // namespace tonvista
