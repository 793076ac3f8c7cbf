#pragma once

#include "foundation/HistoryEntry.h"

#include <QDateTime>
#include <QString>

// How the history view shows an entry: the label, symbol and colour of its
// kind, the chip of its outcome, and the texts of its size, duration, average
// speed and date. "—" stands for a missing value. Pure functions.
namespace HistoryEntryTexts {

QString typeLabel(const EntryType &type);
QString typeIconName(const EntryType &type);
QString typeColor(const EntryType &type);

QString statusLabel(EntryStatus status);
QString statusIconName(EntryStatus status);
QString statusColor(EntryStatus status);

QString sizeText(const HistoryEntry &entry);
// "45s" below a minute, else "62m 5s" (hours are not split out). A duration that
// is not a positive finite number, or too large to count in minutes, gives "—".
QString durationText(std::optional<double> duration);
QString speedText(std::optional<qint64> averageSpeedBPS);
// Relative to `reference`, as the browser tells its dates: "agora", "há 5 min",
// "há 2 dias", "em 3 h".
QString dateText(const QDateTime &date, const QDateTime &reference);

}
