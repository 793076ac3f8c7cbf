#pragma once

#include <QString>

// The first `count` characters of a text as the user sees them (grapheme
// clusters), so that a cut never splits an accent from its letter, an emoji's
// surrogate pair or a joined emoji sequence. A text of at most `count`
// characters comes back whole.
QString firstCharacters(const QString &text, qsizetype count);
