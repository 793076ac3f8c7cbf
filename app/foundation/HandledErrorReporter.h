#pragma once

#include "platform/PlatformError.h"

#include <QString>
#include <QVariantMap>

#include <limits>
#include <optional>

// The one way any part of the system tells the crash and error reporter about a
// failure it handled itself. It drops cancellations, turns disk-full conditions
// into breadcrumbs, de-duplicates, keeps only allow-listed context and redacts
// every text before it leaves the process. Any thread may call it.
enum class ReportLevel { debug, info, warning, error, fatal };

namespace HandledErrorReporter {

inline constexpr double defaultDedupeInterval = 60.0;
inline constexpr double oncePerRun = std::numeric_limits<double>::infinity();

void report(const PlatformError &error, const QVariantMap &context, ReportLevel level = ReportLevel::error,
            const std::optional<QString> &dedupeKey = std::nullopt,
            double dedupeInterval = defaultDedupeInterval);

QVariantMap sanitizedExtras(const QVariantMap &context);
bool isConnectivityError(const PlatformError &error);
QString dedupeKey(const QString &prefix, const PlatformError &error);
void rememberLastEvent(const QString &eventID, const std::optional<QString> &eventType = std::nullopt);
std::optional<QString> lastEventID();
QString redact(const QString &text);

}
