/*
 * Walks the grapheme boundaries and cuts at the one numbered `count`: with 1, an "e" and its
 * combining accent stay together as two units.
 */
#include "foundation/FirstCharacters.h"

#include <QTextBoundaryFinder>

QString firstCharacters(const QString &text, qsizetype count)
{
    // Every character takes at least one UTF-16 unit.
    if (text.size() <= count)
        return text;
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (finder.toNextBoundary() != -1) {
        if (++seen == count)
            return text.left(finder.position());
    }
    return text;
}
