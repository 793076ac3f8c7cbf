/*
 * Turns handled errors and messages into crash-reporter events, redacting their text and keeping
 * only context keys from a fixed list. report() tests admission, cancellation, a full disk and
 * recent repeats, in that order, before it builds the extras and the fingerprint; captureMessage()
 * tests admission alone. The table of sent errors, the last event identifier and the test clock
 * are shared by the whole process, each behind its own mutex.
 */
#include "foundation/HandledErrorReporter.h"

#include "foundation/FirstCharacters.h"
#include "platform/SystemUptime.h"

#include <QHash>
#include <QSet>

#include <cmath>
#include <mutex>

namespace HandledErrorReporter {
namespace {

// Keys match exactly, case included; a context entry under another key is left out with its value.
// A key added here lets its numbers into events unchanged and its strings after redaction.
const QSet<QString> &allowedContextKeys()
{
    static const QSet<QString> keys{
        QStringLiteral("attempt"),       QStringLiteral("count"),       QStringLiteral("elapsedSeconds"),
        QStringLiteral("endpoint"),      QStringLiteral("errorCode"),   QStringLiteral("errorLine"),
        QStringLiteral("errorDomain"),   QStringLiteral("errorType"),   QStringLiteral("fileSize"),
        QStringLiteral("hasBackup"),     QStringLiteral("keyType"),     QStringLiteral("operation"),
        QStringLiteral("phase"),         QStringLiteral("platform"),    QStringLiteral("reason"),
        QStringLiteral("status"),        QStringLiteral("step"),        QStringLiteral("timeoutSeconds"),
        QStringLiteral("tool"),          QStringLiteral("visibleCount"), QStringLiteral("partCount"),
        QStringLiteral("partBytes"),     QStringLiteral("resumedParts"), QStringLiteral("totalBytes"),
        QStringLiteral("maxConcurrentSegments"),
    };
    return keys;
}

struct DedupeState {
    std::mutex mutex;
    QHash<QString, double> lastSent;
};

DedupeState &dedupeState()
{
    static DedupeState state;
    return state;
}

struct LastEventState {
    std::mutex mutex;
    std::optional<QString> eventID;
};

LastEventState &lastEventState()
{
    static LastEventState state;
    return state;
}

std::mutex clockMutex;
std::function<double()> &clockOverride()
{
    static std::function<double()> clock;
    return clock;
}

double now()
{
    // The clock is copied under the lock and called after its release, so a clock that itself
    // calls setClockForTesting() does not deadlock.
    std::function<double()> clock;
    {
        std::lock_guard lock(clockMutex);
        clock = clockOverride();
    }
    return clock ? clock() : systemUptime();
}

bool isPlainNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

std::optional<QString> statusPart(const QVariant &status)
{
    // A bool passes isPlainNumber() but is no status, so it is excluded here.
    if (!isPlainNumber(status) || status.typeId() == QMetaType::Bool)
        return std::nullopt;
    if (status.typeId() == QMetaType::Double || status.typeId() == QMetaType::Float) {
        const double value = status.toDouble();
        // Written as a negated comparison so that NaN is refused too: NaN > 0 is false.
        if (!(value > 0) || !std::isfinite(value))
            return std::nullopt;
        // A whole double prints as an integer, so 404.0 gives "status-404", the same text as the
        // int 404, and both get the same fingerprint part. The upper bound keeps the cast within
        // qint64.
        if (value == std::floor(value) && value < 9.0e15)
            return QStringLiteral("status-") + QString::number(static_cast<qint64>(value));
        return QStringLiteral("status-") + QString::number(value);
    }
    // Unsigned types are read as unsigned, because a value above the qint64 maximum would not
    // survive the signed path below.
    if (status.typeId() == QMetaType::ULongLong || status.typeId() == QMetaType::ULong
        || status.typeId() == QMetaType::UInt || status.typeId() == QMetaType::UShort) {
        const qulonglong value = status.toULongLong();
        return value > 0 ? std::optional<QString>(QStringLiteral("status-") + QString::number(value)) : std::nullopt;
    }
    const qint64 value = status.toLongLong();
    return value > 0 ? std::optional<QString>(QStringLiteral("status-") + QString::number(value)) : std::nullopt;
}

QString stepLabel(const QVariantMap &context)
{
    // "step" wins over "operation", and a value that is not a string is passed over: step 3 with
    // operation "upload" gives "upload".
    for (const char *key : {"step", "operation"}) {
        const QVariant value = context.value(QLatin1String(key));
        if (value.typeId() == QMetaType::QString)
            return value.toString();
    }
    return QStringLiteral("none");
}

void addBreadcrumb(ReportLevel level, const QString &category, const QString &message)
{
    CrashBreadcrumb breadcrumb;
    breadcrumb.level = level;
    breadcrumb.category = category;
    breadcrumb.message = message;
    CrashReporter::shared().addBreadcrumb(std::move(breadcrumb));
}

}

QString redact(const QString &text, RedactionExtent extent)
{
    // After the program closed its reporter the rules may already be gone, and
    // nothing redacted then is sent anywhere.
    const std::optional<CrashReporter::Admission> admission = CrashReporter::shared().admit();
    if (!admission)
        return {};
    // The whole text first: a cut made before the rules could leave part of a
    // secret or a name that no rule recognises any more.
    return firstCharacters(TextRedaction::apply(text, extent), redactedLength);
}

bool isCancellation(const PlatformError &error)
{
    if (error.isTaskCancellation)
        return true;
    if (error.domain == ErrorDomain::url && error.code == UrlErrorCode::cancelled)
        return true;
    // The whole description must match, in whatever case: "Cancelled" counts, "request cancelled"
    // does not.
    return error.description.toLower() == QLatin1String("cancelled");
}

bool isConnectivityError(const PlatformError &error)
{
    // The codes below are compared only within the url domain, since another domain may use the
    // same numbers for other errors.
    if (error.domain != ErrorDomain::url)
        return false;
    switch (error.code) {
    case UrlErrorCode::notConnectedToInternet:
    case UrlErrorCode::networkConnectionLost:
    case UrlErrorCode::timedOut:
    case UrlErrorCode::cannotConnectToHost:
    case UrlErrorCode::cannotFindHost:
    case UrlErrorCode::dnsLookupFailed:
    case UrlErrorCode::internationalRoamingOff:
    case UrlErrorCode::dataNotAllowed:
        return true;
    default:
        return false;
    }
}

QVariantMap sanitizedExtras(const QVariantMap &context)
{
    QVariantMap extras;
    const QSet<QString> &allowed = allowedContextKeys();
    for (auto it = context.cbegin(); it != context.cend(); ++it) {
        if (!allowed.contains(it.key()))
            continue;
        const QVariant &value = it.value();
        // Strings are redacted and plain numbers pass unchanged. Other types, such as lists and
        // maps, are dropped even under an allowed key, so text nested in them cannot slip past the
        // redaction.
        if (value.typeId() == QMetaType::QString)
            extras.insert(it.key(), redact(value.toString()));
        else if (isPlainNumber(value))
            extras.insert(it.key(), value);
    }
    return extras;
}

void applyScope(CrashScope &scope, const QVariantMap &context, ReportLevel level)
{
    const QVariantMap extras = sanitizedExtras(context);
    if (!extras.isEmpty())
        scope.setExtras(extras);
    scope.setLevel(level);
}

QString dedupeKey(const QString &prefix, const PlatformError &error)
{
    return prefix + QLatin1Char('|') + error.typeName + QLatin1Char('|') + error.domain + QLatin1Char('|')
        + QString::number(error.code);
}

void report(const PlatformError &error, const QVariantMap &context, ReportLevel level,
            const std::optional<QString> &key, double dedupeInterval)
{
    // Held across the redaction too: once the program has closed its reporter,
    // the redaction's rules may already be gone.
    const std::optional<CrashReporter::Admission> admission = CrashReporter::shared().admit();
    if (!admission || isCancellation(error))
        return;

    // A full disk leaves only a breadcrumb, not an event. Returning before the repeat check also
    // keeps it from taking an entry in the table.
    if (needsMoreDiskSpace(error)) {
        addBreadcrumb(ReportLevel::info, QStringLiteral("disk"),
                      redact(QStringLiteral("Disco cheio no destino: ") + error.shortTypeName() + QLatin1Char(' ')
                             + QString::number(error.code)));
        return;
    }

    if (key) {
        const double time = now();
        DedupeState &state = dedupeState();
        // Held from the lookup through the insert, so of two threads reporting the same key at
        // once only one goes on. It is released before the redaction and the capture.
        std::lock_guard lock(state.mutex);
        const auto found = state.lastSent.constFind(*key);
        // A suppressed repeat does not renew the stored time. With an interval of 60 and a report
        // at 0, one at 50 is dropped and one at 60 goes through, as 60 < 60 is false.
        if (found != state.lastSent.cend() && time - found.value() < dedupeInterval)
            return;
        // Stored before the capture, so an event that is dropped later still holds back its
        // repeats.
        state.lastSent.insert(*key, time);
    }

    QVariantMap extras = sanitizedExtras(context);
    const QString domain = redact(error.domain);
    // These three go in after the context's extras, so the error's own values replace context
    // entries with the same keys.
    extras.insert(QStringLiteral("errorType"), error.typeName);
    extras.insert(QStringLiteral("errorDomain"), domain);
    extras.insert(QStringLiteral("errorCode"), error.code);

    // Type, code and step label are always present, with "none" for a missing label; a usable
    // status adds a fourth part, so the same error with 404 and 500 has two fingerprints.
    QStringList fingerprint{error.typeName, QString::number(error.code), redact(stepLabel(context))};
    if (const auto status = statusPart(context.value(QStringLiteral("status"))))
        fingerprint.append(*status);

    const QString message = QStringLiteral("Handled application error: ") + error.shortTypeName() + QLatin1Char(' ')
        + domain + QLatin1Char(' ') + QString::number(error.code);

    CrashReporter::shared().captureMessage(message, [&](CrashScope &scope) {
        scope.setExtras(extras);
        scope.setLevel(level);
        scope.setFingerprint(fingerprint);
    });
}

void captureMessage(const QString &message, ReportLevel level, const QVariantMap &context)
{
    // Held to the end of the function, so close() waits for both the redaction and the capture.
    const std::optional<CrashReporter::Admission> admission = CrashReporter::shared().admit();
    if (!admission)
        return;
    const QString text = redact(message);
    CrashReporter::shared().captureMessage(text, [&](CrashScope &scope) { applyScope(scope, context, level); });
}

void rememberLastEvent(const QString &eventID, const std::optional<QString> &eventType)
{
    // Feedback leaves the remembered identifier as it was; an event without a type is remembered.
    if (eventType && *eventType == QLatin1String("feedback"))
        return;
    LastEventState &state = lastEventState();
    std::lock_guard lock(state.mutex);
    state.eventID = eventID;
}

std::optional<QString> lastEventID()
{
    LastEventState &state = lastEventState();
    std::lock_guard lock(state.mutex);
    return state.eventID;
}

void setClockForTesting(std::function<double()> clock)
{
    // Setting an empty function brings back systemUptime().
    std::lock_guard lock(clockMutex);
    clockOverride() = std::move(clock);
}

// The first lock is released before the second is taken, so the two are never held together. A
// clock set for testing stays in place.
void resetForTesting()
{
    {
        DedupeState &state = dedupeState();
        std::lock_guard lock(state.mutex);
        state.lastSent.clear();
    }
    LastEventState &state = lastEventState();
    std::lock_guard lock(state.mutex);
    state.eventID.reset();
}

}
