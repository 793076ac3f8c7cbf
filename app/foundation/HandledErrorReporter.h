#pragma once

#include "foundation/CrashReporter.h"
#include "foundation/TextRedaction.h"
#include "platform/PlatformError.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <limits>
#include <optional>

// The one way any part of the system tells the crash and error reporter about a
// failure it handled itself. It drops cancellations, turns disk-full conditions
// into breadcrumbs, de-duplicates, keeps only allow-listed context and redacts
// every text before it leaves the process. Any thread may call it.
namespace HandledErrorReporter {

inline constexpr double defaultDedupeInterval = 60.0;
inline constexpr double oncePerRun = std::numeric_limits<double>::infinity();
inline constexpr int redactedLength = 1000;

void report(const PlatformError &error, const QVariantMap &context, ReportLevel level = ReportLevel::error,
            const std::optional<QString> &dedupeKey = std::nullopt,
            double dedupeInterval = defaultDedupeInterval);

// A message event of its own (not an error): the message is redacted, the
// context passes the allow-list, the level goes on the scope.
void captureMessage(const QString &message, ReportLevel level, const QVariantMap &context = {});

QVariantMap sanitizedExtras(const QVariantMap &context);
void applyScope(CrashScope &scope, const QVariantMap &context, ReportLevel level);
bool isConnectivityError(const PlatformError &error);
// The task runtime's cancellation, a cancelled URL request (-999) or an error
// whose description is "cancelled" in any letter case.
bool isCancellation(const PlatformError &error);
QString dedupeKey(const QString &prefix, const PlatformError &error);
void rememberLastEvent(const QString &eventID, const std::optional<QString> &eventType = std::nullopt);
std::optional<QString> lastEventID();

// Which rules run (TextRedaction.h): those for every text sent to the reporter,
// or those and the rules of problem reports (quoted names).
using RedactionExtent = ::RedactionExtent;

// Removes credentials, links, e-mail addresses, paths and D-Bus addresses from
// the whole text (TextRedaction::apply), then cuts it to its first 1000 characters
// as the user sees them, so that nothing the rules remove survives as a
// fragment of the cut and no character is split. Empty once the reporter is
// closed.
QString redact(const QString &text, RedactionExtent extent = RedactionExtent::shared);

// Tests: the clock of the de-duplication window (seconds, monotonic) and a reset
// of the window map and the last event.
void setClockForTesting(std::function<double()> clock);
void resetForTesting();

}
