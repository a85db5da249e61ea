#pragma once
// Text a word-wrapping label can always fit to its width: a label wraps only between words,
// so a long run without spaces (a long profile name, a file path, a row of emoji) would run
// past the edge of its dialog. breakableText() puts a zero-width space (U+200B, a line-break
// opportunity that draws nothing) after every `run` characters of such a run, at the end of
// a whole character (a grapheme), so that nothing visible changes.

#include <QString>

namespace tonvista {

QString breakableText(const QString& text, int run = 20);

} // namespace tonvista
