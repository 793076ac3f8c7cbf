#include "foundation/TextRedaction.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace TextRedaction {
namespace {

struct Rule {
    QRegularExpression pattern;
    QString replacement; // "\\1" stands for the first group
};

// A rule as written: its name (which a pattern that does not compile reports),
// its pattern and its replacement.
struct RuleText {
    const char *name;
    QString pattern;
    QString replacement;
};

QRegularExpression compiled([[maybe_unused]] const char *name, const QString &pattern)
{
    QRegularExpression expression(pattern);
    // The patterns are constants: one that does not compile is a programming
    // fault that would let secrets out unnoticed, so a debug build stops here
    // and a release build still runs the others.
    Q_ASSERT_X(expression.isValid(), name, qPrintable(expression.errorString()));
    expression.optimize();
    return expression;
}

std::vector<Rule> compiledRules(std::initializer_list<RuleText> table)
{
    std::vector<Rule> rules;
    for (const RuleText &rule : table)
        rules.push_back({compiled(rule.name, rule.pattern), rule.replacement});
    return rules;
}

QString applied(QString text, const std::vector<Rule> &rules)
{
    for (const Rule &rule : rules)
        text.replace(rule.pattern, rule.replacement);
    return text;
}

// Names of credentials, each matched only as a whole word ("errorCode" is not
// "code", "access_token" is not "token").
const QString wordStart = QStringLiteral(R"((?<![\p{L}\p{N}_-]))");
const QString jsonSecretNames = QStringLiteral(
    "access_token|refresh_token|id_token|client_secret|code_verifier|authorization|password|passwd|senha|secret|"
    "api_?key|x-api-key|x-goog-api-key|cookie|code|token");
// Written "name=value" or "name: value".
const QString assignedSecretNames = QStringLiteral(
    "access_token|refresh_token|client_secret|authorization|bearer|password|passwd|senha|secret|api[_-]?key|apikey|"
    "x-api-key|x-goog-api-key|private[_-]?key|token");
// Written "name=value" only: "key" and "code" are plain words before a colon
// ("status code: 503").
const QString queryParameterSecretNames = QStringLiteral(
    "id_token|code_verifier|code|key|sig|signature|upload_id|x-goog-signature|x-goog-credential|x-amz-signature|"
    "x-amz-credential|x-amz-security-token");

std::vector<Rule> credentialRules(const QString &marker)
{
    const QString notYet = QStringLiteral("(?!") + QRegularExpression::escape(marker) + QLatin1Char(')');
    const QString privateKeyLine = QStringLiteral("-----%1 [A-Z0-9 ]*PRIVATE KEY(?: BLOCK)?-----");
    return compiledRules({
        // Before the names: "private_key=-----BEGIN …" would otherwise lose
        // only its first word. A key cut short goes to the end of the text.
        {"private key",
         privateKeyLine.arg(QStringLiteral("BEGIN")) + QStringLiteral(R"([\s\S]*?(?:)")
             + privateKeyLine.arg(QStringLiteral("END")) + QStringLiteral(R"(|\z))"),
         marker},
        // JSON fields holding secrets, the value whole (escaped quotes
        // included, an unterminated value to its end).
        {"JSON field",
         QStringLiteral(R"re((?i)"()re") + jsonSecretNames + QStringLiteral(R"re()"\s*:\s*"(?:[^"\\]|\\.)*"?)re"),
         QStringLiteral("\"\\1\":\"") + marker + QLatin1Char('"')},
        // A header's credential with its scheme word ("Bearer", "Basic").
        {"authorization header",
         QStringLiteral("(?i)") + wordStart + QStringLiteral(R"(((?:proxy-)?authorization)\s*[=:]\s*)")
             + QStringLiteral(R"((?:(?:bearer|basic|token|digest)\s+)?)") + notYet + QStringLiteral(R"([^\s,&"'}\]]+)"),
         QStringLiteral("\\1=") + marker},
        // Every cookie of the header, to the end of its line.
        {"cookie header",
         QStringLiteral("(?i)") + wordStart + QStringLiteral(R"(((?:set-)?cookie)\s*[=:]\s*)") + notYet
             + QStringLiteral(R"([^\r\n"]+)"),
         QStringLiteral("\\1=") + marker},
        {"scheme word", QStringLiteral(R"((?i)\b(bearer|basic)\s+)") + notYet + QStringLiteral(R"([^\s,&"'}\]]+)"),
         QStringLiteral("\\1 ") + marker},
        // A quoted value goes whole, blanks included.
        {"named value",
         QStringLiteral("(?i)") + wordStart + QLatin1Char('(') + assignedSecretNames + QStringLiteral(R"()\s*[=:]\s*)")
             + notYet + QStringLiteral(R"((?:"[^"\n]*"?|'[^'\n]*'?|[^\s,&;]+))"),
         QStringLiteral("\\1=") + marker},
        {"query parameter",
         QStringLiteral("(?i)") + wordStart + QLatin1Char('(') + queryParameterSecretNames + QStringLiteral(")=")
             + notYet + QStringLiteral(R"([^\s,&;"']+)"),
         QStringLiteral("\\1=") + marker},
        // Key-like tokens wherever they stand.
        {"Google access token", QStringLiteral(R"(\bya29\.[A-Za-z0-9._-]+)"), marker},
        {"Google refresh token", QStringLiteral(R"(\b1//(?:0[A-Za-z0-9._-]+|[A-Za-z0-9._-]{10,}))"), marker},
        {"Google client secret", QStringLiteral(R"(\bGOCSPX-[A-Za-z0-9_-]+)"), marker},
        {"Google API key", QStringLiteral(R"(\bAIza[0-9A-Za-z_-]{30,})"), marker},
        {"Anthropic key", QStringLiteral(R"(\bsk-ant-[A-Za-z0-9_-]+)"), marker},
        // A web token's header is JSON, so it always begins "eyJ" ("{\"").
        {"web token", QStringLiteral(R"(\beyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*)"), marker},
        {"GitHub token", QStringLiteral(R"(\b(?:gh[pousr]_[A-Za-z0-9]{20,}|github_pat_[A-Za-z0-9_]{20,}))"), marker},
    });
}

// A link of any scheme but "file" (whose path is a path, below), up to a blank
// or a character that never stands unencoded in a link.
const QRegularExpression &linkPattern()
{
    static const QRegularExpression pattern = compiled(
        "link", QStringLiteral(R"((?i)(?<![\p{L}\p{N}+.-])(?!file:)([a-z][a-z0-9+.-]*)://([^\s"<>/?#]*)[^\s"<>]*)"));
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

// What leads to a place without the "scheme://" of a link: a host name with a
// path, a magnet, and a machine's address. A host name alone stays: it says
// which service failed, not whose file.
std::vector<Rule> addressRules()
{
    const QString hex = QStringLiteral("[0-9A-Fa-f]{1,4}");
    const QString ipv6 = QStringLiteral("(?:(?:%1:){7}%1|%1(?::%1){0,6}::(?:%1(?::%1){0,6})?|::%1(?::%1){0,6})"
                                        R"((?:%[\p{L}\p{N}_.-]+)?)")
                             .arg(hex);
    const QString octet = QStringLiteral(R"((?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d))");
    const QString portAndPath = QStringLiteral(R"((?::\d{1,5})?(?:/[^\s"<>]*)?)");
    return compiledRules({
        {"magnet link", QStringLiteral(R"((?i)(?<![\p{L}\p{N}+.-])magnet:\?[^\s"<>]*)"), QStringLiteral("<url>")},
        {"link without a scheme",
         QStringLiteral(R"((?<![\p{L}\p{M}\p{N}_.@/\\%-])(?:[\p{L}\p{M}\p{N}-]+\.)+\p{L}{2,}(?::\d{1,5})?/[^\s"<>]*)"),
         QStringLiteral("<url>")},
        {"IPv6 address in brackets", QStringLiteral(R"(\[)") + ipv6 + QStringLiteral(R"(\])") + portAndPath,
         QStringLiteral("<url>")},
        // "12:30:45" has neither eight groups nor "::".
        {"IPv6 address", QStringLiteral(R"((?<![\p{L}\p{N}_:.]))") + ipv6 + QStringLiteral(R"((?![\p{L}\p{N}_:]|\.\d))"),
         QStringLiteral("<url>")},
        {"IPv4 address",
         QStringLiteral(R"((?<![\p{L}\p{N}_.]))") + QStringLiteral(R"((?:%1\.){3}%1)").arg(octet) + portAndPath
             + QStringLiteral(R"((?![\p{N}_]|\.\d))"),
         QStringLiteral("<url>")},
    });
}

std::vector<Rule> personalRules()
{
    return compiledRules({
        // Addresses with accented letters, written "%40" inside links that
        // were taken apart, or at a host without a domain ("ana@localhost").
        {"e-mail address",
         QStringLiteral(R"((?i)(?<![\p{L}\p{M}\p{N}._%+-])[\p{L}\p{M}\p{N}._%+-]+(?:@|%40))"
                        R"((?:[\p{L}\p{M}\p{N}-]+(?:\.[\p{L}\p{M}\p{N}-]+)*\.\p{L}{2,}(?![\p{L}\p{M}\p{N}-]))"
                        R"(|\p{L}[\p{L}\p{M}\p{N}-]*(?![\p{L}\p{M}\p{N}-]|\.[\p{L}\p{M}\p{N}])))"),
         QStringLiteral("<email>")},
        // A D-Bus address names the user's runtime folder and the bus's guid.
        {"D-Bus address",
         QStringLiteral(R"(\b(?:unix|tcp|nonce-tcp|unixexec|launchd|systemd|autolaunch):)"
                        R"([A-Za-z_-]+=[^\s;,]*(?:,[A-Za-z_-]+=[^\s;,]*)*(?:;[a-z-]+:[^\s;]*)*)"),
         QStringLiteral("<dbus>")},
    });
}

std::vector<Rule> quotedNameRules()
{
    return compiledRules({
        {"double quotes", QStringLiteral("\"[^\"\\n]{1,200}\""), QStringLiteral("<nome>")},
        {"typographic quotes", QStringLiteral("\u201C[^\u201D\\n]{1,200}\u201D"), QStringLiteral("<nome>")},
        {"single quotes", QStringLiteral("'[^'\\n]{3,200}'"), QStringLiteral("<nome>")},
    });
}

// Where a path begins, each form a named group of the one pattern. Only a
// "file:/" link is told as a link; every other form is a path.
struct PathStart {
    const char *name;
    QString pattern;
};

std::vector<PathStart> pathStarts()
{
    // Not inside a word, a number or another path.
    const QString freeStanding = QStringLiteral(R"((?<![\p{L}\p{M}\p{N}_.~/\\-]))");
    return {
        {"fileLink", QStringLiteral(R"((?<![\p{L}\p{N}])(?i:file:)/+(?=[^\s/]))")},
        // What yt-dlp hands to ffmpeg: "file:" before a name in its folder.
        {"fileNameGivenToFfmpeg", QStringLiteral(R"((?<![\p{L}\p{N}])(?i:file:)(?=[^\s/]))")},
        // yt-dlp's lines that name the file they write or remove.
        {"fileNameAfterYtDlpLabel",
         QStringLiteral(R"((?<=\bDestination: |\bMerging formats into |\bDeleting original file )(?=\S))")},
        // One to three slashes, "~" or "~user" before them, that something
        // other than a blank or a slash follows ("MB/s", "1/3", "e/ou", "HTTP/2"
        // and a lone " / " are not paths).
        {"absoluteOrHomePath", freeStanding + QStringLiteral(R"((?:~[\p{L}\p{N}._-]*)?/{1,3}(?=[^\s/<>]))")},
        {"percentEncodedPath", freeStanding + QStringLiteral(R"((?i:%2F)(?=\S))")},
        {"relativeToThisOrParentFolder", freeStanding + QStringLiteral(R"(\.{1,2}/(?=[^\s/]))")},
        {"underAVariablesFolder",
         QStringLiteral(R"((?<![\p{L}\p{N}_$\\])\$(?:\{[A-Za-z_]\w*\}|[A-Za-z_]\w*)/(?=[^\s/]))")},
        {"windowsDrive", QStringLiteral(R"((?<![\p{L}\p{N}])[A-Za-z]:[\\/](?=\S))")},
        {"windowsShare", QStringLiteral(R"((?<![\p{L}\p{N}\\])\\{2,}(?=[^\s\\]))")},
        // Words joined by a slash whose last part is a file name. A name may
        // hold blanks, so it runs from the slash to an extension (a dot, a
        // letter, up to nine more letters or digits) on the same line, but
        // never across the end of a clause (". ", ": ", "; ") or into another
        // path (" /"): "áudio/vídeo. Clique" and "rede/autenticação: host"
        // stay, as do words joined by slashes with no extension.
        {"relativeFileName",
         QStringLiteral(R"((?<![\p{L}\p{M}\p{N}_.~/\\%$@+-]))")
             + QStringLiteral(R"((?=[\p{L}\p{M}\p{N}_.+-]+/(?:(?![.:;]\s|\s/)[^\n\r])*?)")
             + QStringLiteral(R"(\.\p{L}[\p{L}\p{N}]{0,9}(?![\p{L}\p{M}\p{N}])))")},
    };
}

const QRegularExpression &pathStart()
{
    static const QRegularExpression pattern = [] {
        QStringList forms;
        for (const PathStart &start : pathStarts())
            forms << QStringLiteral("(?<%1>%2)").arg(QLatin1String(start.name), start.pattern);
        return compiled("path start", forms.join(QLatin1Char('|')));
    }();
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
        const bool isLink = match.hasCaptured(QStringLiteral("fileLink"));
        result += QStringView(text).mid(copied, start - copied);
        result += isLink ? QStringLiteral("<url>") : QStringLiteral("<path>");
        copied = end;
        from = std::max(end, match.capturedEnd());
    }
    result += QStringView(text).mid(copied);
    return result;
}

}

QString apply(const QString &text, RedactionExtent extent)
{
    if (extent == RedactionExtent::secrets) {
        static const std::vector<Rule> credentials = credentialRules(QStringLiteral("[removido]"));
        return linkHostsOnly(applied(text, credentials));
    }
    static const std::vector<Rule> addresses = addressRules();
    static const std::vector<Rule> credentials = credentialRules(QStringLiteral("<redacted>"));
    static const std::vector<Rule> personal = personalRules();
    // Links first and whole: a credential marker put inside one would end it
    // early ("<" never stands in a link) and leave the rest of it behind.
    QString redacted = text;
    redacted.replace(linkPattern(), QStringLiteral("<url>"));
    redacted = applied(std::move(redacted), addresses);
    redacted = withoutPaths(applied(applied(std::move(redacted), credentials), personal));
    if (extent == RedactionExtent::problemReport) {
        static const std::vector<Rule> quotedNames = quotedNameRules();
        redacted = applied(std::move(redacted), quotedNames);
    }
    return redacted;
}

}
