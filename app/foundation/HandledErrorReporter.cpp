#include "foundation/HandledErrorReporter.h"

#include "platform/SystemUptime.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>

#include <cmath>
#include <mutex>
#include <vector>

namespace HandledErrorReporter {
namespace {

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

struct RedactionRule {
    QRegularExpression pattern;
    QString replacement;
};

// Applied in this order. The first four are the long-standing patterns (e-mail,
// web address, macOS home folder, credential assignment); the others close gaps
// through which secrets and user names used to escape: Linux home and volume
// paths, the token after "Authorization: Bearer", a bare "Bearer <token>", JSON
// fields holding secrets, OAuth "code=" values, and Google token shapes.
std::vector<RedactionRule> buildRules(RedactionExtent extent)
{
    const QString secretNames = QStringLiteral(
        "access_token|refresh_token|id_token|client_secret|code_verifier|authorization|password|code|token");
    std::vector<std::pair<QString, QString>> table{
        {QStringLiteral("(?i)\\b[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,}\\b"), QStringLiteral("<email>")},
        {QStringLiteral("(?i)https?://[^\\s\\]\\)\\}\\>]+"), QStringLiteral("<url>")},
        // A D-Bus address names the user's runtime folder and the bus's guid.
        {QStringLiteral("\\b(?:unix|tcp|nonce-tcp|unixexec|launchd|systemd|autolaunch):"
                        "[A-Za-z_-]+=[^\\s;,]*(?:,[A-Za-z_-]+=[^\\s;,]*)*(?:;[a-z-]+:[^\\s;]*)*"),
         QStringLiteral("<dbus>")},
        // The per-user runtime folder (sockets, the bus, portal documents).
        {QStringLiteral("/run/user/\\d+(?:/[^\\s]*)?"), QStringLiteral("<path>")},
        {QStringLiteral("/Users/[^/\\s]+/[^\\s]*"), QStringLiteral("<path>")},
        {QStringLiteral("(?:/run)?/media/[^/\\s]+(?:/[^\\s]*)?"), QStringLiteral("<path>")},
        {QStringLiteral("/home/[^/\\s]+(?:/[^\\s]*)?"), QStringLiteral("<path>")},
        {QStringLiteral("/root(?=[/\\s\"',;)]|$)[^\\s]*"), QStringLiteral("<path>")},
        {QStringLiteral("(?i)(authorization)\\s*[=:]\\s*(?:(?:bearer|basic|token)\\s+)?[^\\s,&\"'}\\]]+"),
         QStringLiteral("$1=<redacted>")},
        {QStringLiteral("(?i)\\b(bearer)\\s+(?!<redacted>)[^\\s,&\"'}\\]]+"), QStringLiteral("$1 <redacted>")},
        {QStringLiteral("(?i)\"(") + secretNames
             + QStringLiteral(")\"\\s*:\\s*\"(?:[^\"\\\\]|\\\\.)*\"?"),
         QStringLiteral("\"$1\":\"<redacted>\"")},
        {QStringLiteral("(?i)(access_token|refresh_token|authorization|bearer|client_secret|token)\\s*[=:]\\s*"
                        "(?!<redacted>)[^\\s,&]+"),
         QStringLiteral("$1=<redacted>")},
        {QStringLiteral("(?i)(?<![A-Za-z0-9])(id_token|code_verifier|code)=[^\\s,&]+"), QStringLiteral("$1=<redacted>")},
        {QStringLiteral("\\bya29\\.[A-Za-z0-9._-]+"), QStringLiteral("<redacted>")},
        {QStringLiteral("\\b1//0[A-Za-z0-9._-]+"), QStringLiteral("<redacted>")},
        {QStringLiteral("\\bGOCSPX-[A-Za-z0-9_-]+"), QStringLiteral("<redacted>")},
    };
    // The user's own folders wherever they were moved to: the home folder and the
    // XDG data, configuration, cache, state and runtime folders.
    for (const char *variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                                 "XDG_RUNTIME_DIR"}) {
        const QString folder = qEnvironmentVariable(variable);
        if (folder.size() > 1 && folder.startsWith(QLatin1Char('/')))
            table.emplace_back(QRegularExpression::escape(folder) + QStringLiteral("(?=[/\\s\"',;)]|$)[^\\s]*"),
                               QStringLiteral("<path>"));
    }
    if (extent == RedactionExtent::problemReport) {
        // Problem reports also lose paths on other volumes and quoted names, which
        // are mostly file and folder names.
        table.emplace_back(QStringLiteral("/Volumes/[^\\s,]*"), QStringLiteral("<path>"));
        table.emplace_back(QStringLiteral("\"[^\"\n]{1,200}\""), QStringLiteral("<nome>"));
        table.emplace_back(QStringLiteral("\u201C[^\u201D\n]{1,200}\u201D"), QStringLiteral("<nome>"));
        table.emplace_back(QStringLiteral("'[^'\n]{3,200}'"), QStringLiteral("<nome>"));
    }

    std::vector<RedactionRule> rules;
    for (const auto &[pattern, replacement] : table) {
        QRegularExpression expression(pattern);
        // The patterns are constants: one that does not compile is a programming
        // fault that would let secrets out unnoticed, so a debug build stops here
        // and a release build still runs the others.
        Q_ASSERT_X(expression.isValid(), "redaction", qPrintable(pattern));
        if (!expression.isValid())
            continue;
        expression.optimize();
        // The templates use "$1" for the first group; Qt's replace spells it "\\1".
        rules.push_back({std::move(expression), QString(replacement).replace(QStringLiteral("$1"), QStringLiteral("\\1"))});
    }
    return rules;
}

const std::vector<RedactionRule> &rules(RedactionExtent extent)
{
    static const std::vector<RedactionRule> shared = buildRules(RedactionExtent::shared);
    static const std::vector<RedactionRule> problemReport = buildRules(RedactionExtent::problemReport);
    return extent == RedactionExtent::shared ? shared : problemReport;
}

// Texts longer than this are shortened before the patterns run, to bound their
// cost. The trailing run of non-blank characters is dropped with the rest, so
// that a secret split here leaves no fragment behind.
constexpr qsizetype preCutLength = 8 * redactedLength;

QString firstGraphemes(const QString &text, int count)
{
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (finder.toNextBoundary() != -1) {
        if (++seen == count)
            return text.left(finder.position());
    }
    return text;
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
    if (!isPlainNumber(status) || status.typeId() == QMetaType::Bool)
        return std::nullopt;
    if (status.typeId() == QMetaType::Double || status.typeId() == QMetaType::Float) {
        const double value = status.toDouble();
        if (!(value > 0) || !std::isfinite(value))
            return std::nullopt;
        if (value == std::floor(value) && value < 9.0e15)
            return QStringLiteral("status-") + QString::number(static_cast<qint64>(value));
        return QStringLiteral("status-") + QString::number(value);
    }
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
    QString working = text;
    if (working.size() > preCutLength) {
        working.truncate(preCutLength);
        qsizetype end = working.size();
        while (end > 0 && !working.at(end - 1).isSpace())
            --end;
        working.truncate(end);
    }
    for (const RedactionRule &rule : rules(extent))
        working.replace(rule.pattern, rule.replacement);
    return firstGraphemes(working, redactedLength);
}

bool isCancellation(const PlatformError &error)
{
    if (error.isTaskCancellation)
        return true;
    if (error.domain == ErrorDomain::url && error.code == UrlErrorCode::cancelled)
        return true;
    return error.description.toLower() == QLatin1String("cancelled");
}

bool isConnectivityError(const PlatformError &error)
{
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
    if (isCancellation(error))
        return;

    if (needsMoreDiskSpace(error)) {
        addBreadcrumb(ReportLevel::info, QStringLiteral("disk"),
                      redact(QStringLiteral("Disco cheio no destino: ") + error.shortTypeName() + QLatin1Char(' ')
                             + QString::number(error.code)));
        return;
    }

    if (key) {
        const double time = now();
        DedupeState &state = dedupeState();
        std::lock_guard lock(state.mutex);
        const auto found = state.lastSent.constFind(*key);
        if (found != state.lastSent.cend() && time - found.value() < dedupeInterval)
            return;
        state.lastSent.insert(*key, time);
    }

    QVariantMap extras = sanitizedExtras(context);
    const QString domain = redact(error.domain);
    extras.insert(QStringLiteral("errorType"), error.typeName);
    extras.insert(QStringLiteral("errorDomain"), domain);
    extras.insert(QStringLiteral("errorCode"), error.code);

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
    const QString text = redact(message);
    CrashReporter::shared().captureMessage(text, [&](CrashScope &scope) { applyScope(scope, context, level); });
}

void rememberLastEvent(const QString &eventID, const std::optional<QString> &eventType)
{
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
    std::lock_guard lock(clockMutex);
    clockOverride() = std::move(clock);
}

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
