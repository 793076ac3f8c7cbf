#pragma once

#include <QDateTime>
#include <QString>

// How a moment reads against another in the window's short Portuguese units:
// the browser's "Modificado" column and the history's "Data" column both tell
// dates this way, so the same moment reads the same in both. Pure function.
//
// Within a minute: "agora" (or "em instantes" ahead of the reference); then the
// largest whole unit that fits: "há 5 min", "há 3 h", "há 1 dia", "há 2 sem.",
// "há 4 meses", "há 1 ano", or "em 2 min" ahead. "—" when either moment is invalid.
QString relativeDateText(const QDateTime &date, const QDateTime &reference);
