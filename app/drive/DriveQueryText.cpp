#include "drive/DriveQueryText.h"

#include <QTextBoundaryFinder>

namespace DriveIds {

bool isValid(const QString &id)
{
    if (id.isEmpty() || id.size() > 512)
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-'
            || u == '_';
        if (!allowed)
            return false;
    }
    return true;
}

}

namespace DriveQueryText {

QString firstCharacters(const QString &text, int count)
{
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (finder.toNextBoundary() >= 0) {
        if (++seen == count)
            return text.left(finder.position());
    }
    return text;
}

QString escapeLiteral(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return escaped;
}

QString inParents(const QString &folderId)
{
    return QLatin1Char('\'') + escapeLiteral(folderId) + QLatin1String("' in parents and trashed=false");
}

QString preparedSearchText(const QString &text)
{
    QString prepared = firstCharacters(text.trimmed(), longestSearch);
    prepared = escapeLiteral(prepared);
    prepared.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return prepared;
}

QString nameContains(const QString &prepared)
{
    return QLatin1String("name contains '") + prepared + QLatin1String("' and trashed=false");
}

}
