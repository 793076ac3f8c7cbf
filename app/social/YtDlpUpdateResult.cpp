/*
 * Writes an update result as one line of text; an unknown old version appears as a question mark,
 * as in "updated(? -> 2024.01.01)".
 */
#include "social/YtDlpUpdateResult.h"

QString YtDlpUpdateResult::describe() const
{
    switch (kind) {
    case Kind::upToDate:
        return QStringLiteral("upToDate(%1)").arg(version);
    case Kind::updated:
        return QStringLiteral("updated(%1 -> %2)").arg(from.value_or(QStringLiteral("?")), version);
    case Kind::failed:
        return QStringLiteral("failed(%1)").arg(message);
    case Kind::skipped:
        break;
    }
    return QStringLiteral("skipped");
}
