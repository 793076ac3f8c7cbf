#include "foundation/TextRedaction.h"

#include <QRegularExpression>

#include <vector>

namespace TextRedaction {
namespace {

struct Rule {
    QRegularExpression pattern;
    QString replacement; // "\\1" stands for the first group
};

QRegularExpression compiled(const QString &pattern)
{
    QRegularExpression expression(pattern);
    // The patterns are constants: one that does not compile is a programming
    // fault that would let secrets out unnoticed, so a debug build stops here
    // and a release build still runs the others.
    Q_ASSERT_X(expression.isValid(), "redaction", qPrintable(pattern));
    expression.optimize();
    return expression;
}

// Names of credentials, each matched only as a whole word ("errorCode" is not
// "code", "access_token" is not "token").
const QString wordStart = QStringLiteral("(?<![\\p{L}\\p{N}_-])");
const QString jsonSecretNames = QStringLiteral(
    "access_token|refresh_token|id_token|client_secret|code_verifier|authorization|password|passwd|secret|api_?key|"
    "x-api-key|x-goog-api-key|cookie|code|token");
// Written "name=value" or "name: value".
const QString assignedSecretNames = QStringLiteral(
    "access_token|refresh_token|client_secret|authorization|bearer|password|passwd|secret|api[_-]?key|apikey|"
    "x-api-key|x-goog-api-key|private[_-]?key|token");
// Written "name=value" only: "key" and "code" are plain words before a colon
// ("status code: 503").
const QString queryParameterSecretNames = QStringLiteral(
    "id_token|code_verifier|code|key|sig|signature|upload_id|x-goog-signature|x-goog-credential|x-amz-signature|"
    "x-amz-credential|x-amz-security-token");

std::vector<Rule> credentialRules(const QString &marker)
{
    const QString notYet = QStringLiteral("(?!") + QRegularExpression::escape(marker) + QLatin1Char(')');
    const std::pair<QString, QString> table[] = {
        // JSON fields holding secrets, the value whole (escaped quotes included,
        // an unterminated value to its end).
        {QStringLiteral("(?i)\"(") + jsonSecretNames + QStringLiteral(")\"\\s*:\\s*\"(?:[^\"\\\\]|\\\\.)*\"?"),
         QStringLiteral("\"\\1\":\"") + marker + QLatin1Char('"')},
        // A header's credential with its scheme word ("Bearer", "Basic").
        {QStringLiteral("(?i)") + wordStart + QStringLiteral("((?:proxy-)?authorization)\\s*[=:]\\s*")
             + QStringLiteral("(?:(?:bearer|basic|token|digest)\\s+)?") + notYet + QStringLiteral("[^\\s,&\"'}\\]]+"),
         QStringLiteral("\\1=") + marker},
        // Every cookie of the header, to the end of its line.
        {QStringLiteral("(?i)") + wordStart + QStringLiteral("((?:set-)?cookie)\\s*[=:]\\s*") + notYet
             + QStringLiteral("[^\\r\\n\"]+"),
         QStringLiteral("\\1=") + marker},
        {QStringLiteral("(?i)\\b(bearer|basic)\\s+") + notYet + QStringLiteral("[^\\s,&\"'}\\]]+"),
         QStringLiteral("\\1 ") + marker},
        // A quoted value goes whole, blanks included.
        {QStringLiteral("(?i)") + wordStart + QLatin1Char('(') + assignedSecretNames + QStringLiteral(")\\s*[=:]\\s*")
             + notYet + QStringLiteral("(?:\"[^\"\\n]*\"?|'[^'\\n]*'?|[^\\s,&;]+)"),
         QStringLiteral("\\1=") + marker},
        {QStringLiteral("(?i)") + wordStart + QLatin1Char('(') + queryParameterSecretNames + QStringLiteral(")=")
             + notYet + QStringLiteral("[^\\s,&;\"']+"),
         QStringLiteral("\\1=") + marker},
        // Key-like tokens wherever they stand: Google access, refresh and API
        // keys, OAuth client secrets, Anthropic keys.
        {QStringLiteral("\\bya29\\.[A-Za-z0-9._-]+"), marker},
        {QStringLiteral("\\b1//(?:0[A-Za-z0-9._-]+|[A-Za-z0-9._-]{10,})"), marker},
        {QStringLiteral("\\bGOCSPX-[A-Za-z0-9_-]+"), marker},
        {QStringLiteral("\\bAIza[0-9A-Za-z_-]{30,}"), marker},
        {QStringLiteral("\\bsk-ant-[A-Za-z0-9_-]+"), marker},
    };
    std::vector<Rule> rules;
    for (const auto &[pattern, replacement] : table)
        rules.push_back({compiled(pattern), replacement});
    return rules;
}

// A link of any scheme but "file" (whose path is a path, below), up to a blank
// or a character that never stands unencoded in a link.
const QRegularExpression &linkPattern()
{
    static const QRegularExpression pattern = compiled(
        QStringLiteral("(?i)(?<![\\p{L}\\p{N}+.-])(?!file:)([a-z][a-z0-9+.-]*)://([^\\s\"<>/?#]*)[^\\s\"<>]*"));
    return pattern;
}

// Scheme and host: where a failure happened, never who or what.
QString linkHostsOnly(const QString &text)
{
    QString result;
    qsizetype copied = 0;
    QRegularExpressionMatchIterator it = linkPattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        QString host = match.captured(2);
        host = host.mid(host.lastIndexOf(QLatin1Char('@')) + 1);
        if (host.startsWith(QLatin1Char('[')))
            host = host.left(host.indexOf(QLatin1Char(']')) + 1);
        else
            host = host.left(host.indexOf(QLatin1Char(':')) < 0 ? host.size() : host.indexOf(QLatin1Char(':')));
        result += QStringView(text).mid(copied, match.capturedStart() - copied);
        result += match.captured(1) + QStringLiteral("://") + host + QStringLiteral("/…");
        copied = match.capturedEnd();
    }
    result += QStringView(text).mid(copied);
    return result;
}

std::vector<Rule> personalRules()
{
    const std::pair<QString, QString> table[] = {
        // Addresses with accented letters, and written "%40" inside links that
        // were taken apart.
        {QStringLiteral("(?i)(?<![\\p{L}\\p{M}\\p{N}._%+-])[\\p{L}\\p{M}\\p{N}._%+-]+(?:@|%40)"
                        "[\\p{L}\\p{M}\\p{N}-]+(?:\\.[\\p{L}\\p{M}\\p{N}-]+)*\\.\\p{L}{2,}(?![\\p{L}\\p{M}\\p{N}-])"),
         QStringLiteral("<email>")},
        // A D-Bus address names the user's runtime folder and the bus's guid.
        {QStringLiteral("\\b(?:unix|tcp|nonce-tcp|unixexec|launchd|systemd|autolaunch):"
                        "[A-Za-z_-]+=[^\\s;,]*(?:,[A-Za-z_-]+=[^\\s;,]*)*(?:;[a-z-]+:[^\\s;]*)*"),
         QStringLiteral("<dbus>")},
    };
    std::vector<Rule> rules;
    for (const auto &[pattern, replacement] : table)
        rules.push_back({compiled(pattern), replacement});
    return rules;
}

std::vector<Rule> quotedNameRules()
{
    const std::pair<QString, QString> table[] = {
        {QStringLiteral("\"[^\"\\n]{1,200}\""), QStringLiteral("<nome>")},
        {QStringLiteral("\u201C[^\u201D\\n]{1,200}\u201D"), QStringLiteral("<nome>")},
        {QStringLiteral("'[^'\\n]{3,200}'"), QStringLiteral("<nome>")},
    };
    std::vector<Rule> rules;
    for (const auto &[pattern, replacement] : table)
        rules.push_back({compiled(pattern), replacement});
    return rules;
}

// Where a path begins: a "file:/" link, or a slash (one to three, "~" or "~user"
// before it) that does not stand inside a word, a number or another path, and
// that something other than a blank or a slash follows ("MB/s", "1/3", "e/ou",
// "HTTP/2" and a lone " / " are not paths).
const QRegularExpression &pathStart()
{
    static const QRegularExpression pattern = compiled(QStringLiteral(
        "(?<![\\p{L}\\p{N}])(?i:file:)/+(?=[^\\s/])|(?<![\\p{L}\\p{M}\\p{N}_.~/\\\\-])(?:~[\\p{L}\\p{N}._-]*)?/{1,3}"
        "(?=[^\\s/<>])"));
    return pattern;
}

QChar closerOf(QChar opener)
{
    switch (opener.unicode()) {
    case u'"': return QLatin1Char('"');
    case u'\'': return QLatin1Char('\'');
    case u'`': return QLatin1Char('`');
    case u'(': return QLatin1Char(')');
    case u'[': return QLatin1Char(']');
    case u'{': return QLatin1Char('}');
    case u'<': return QLatin1Char('>');
    case 0x201C: return QChar(0x201D); // “ ”
    case 0x2018: return QChar(0x2019); // ‘ ’
    case 0x00AB: return QChar(0x00BB); // « »
    default: return {};
    }
}

// Each path goes whole: inside quotes or brackets up to the last closing one of
// its line (a name may hold the closing character itself), elsewhere to the
// end of its line.
QString withoutPaths(const QString &text)
{
    QString result;
    qsizetype copied = 0;
    qsizetype from = 0;
    while (true) {
        const QRegularExpressionMatch match = pathStart().match(text, from);
        if (!match.hasMatch())
            break;
        const qsizetype start = match.capturedStart();
        qsizetype lineEnd = start;
        while (lineEnd < text.size() && text.at(lineEnd) != QLatin1Char('\n') && text.at(lineEnd) != QLatin1Char('\r'))
            ++lineEnd;
        qsizetype end = lineEnd;
        if (start > 0) {
            const QChar closer = closerOf(text.at(start - 1));
            if (!closer.isNull()) {
                const qsizetype last = QStringView(text).mid(start, lineEnd - start).lastIndexOf(closer);
                if (last > 0)
                    end = start + last;
            }
        }
        const bool isLink = text.at(start) != QLatin1Char('/') && text.at(start) != QLatin1Char('~');
        result += QStringView(text).mid(copied, start - copied);
        result += isLink ? QStringLiteral("<url>") : QStringLiteral("<path>");
        copied = end;
        from = std::max(end, match.capturedEnd());
    }
    result += QStringView(text).mid(copied);
    return result;
}

QString applied(QString text, const std::vector<Rule> &rules)
{
    for (const Rule &rule : rules)
        text.replace(rule.pattern, rule.replacement);
    return text;
}

}

QString apply(const QString &text, RedactionExtent extent)
{
    if (extent == RedactionExtent::secrets) {
        static const std::vector<Rule> credentials = credentialRules(QStringLiteral("[removido]"));
        return linkHostsOnly(applied(text, credentials));
    }
    static const std::vector<Rule> credentials = credentialRules(QStringLiteral("<redacted>"));
    static const std::vector<Rule> personal = personalRules();
    // Links first and whole: a credential marker put inside one would end it
    // early ("<" never stands in a link) and leave the rest of it behind.
    QString redacted = text;
    redacted.replace(linkPattern(), QStringLiteral("<url>"));
    redacted = withoutPaths(applied(applied(std::move(redacted), credentials), personal));
    if (extent == RedactionExtent::problemReport) {
        static const std::vector<Rule> quotedNames = quotedNameRules();
        redacted = applied(std::move(redacted), quotedNames);
    }
    return redacted;
}

}
