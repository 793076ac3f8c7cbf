#include "social/YtDlpFailureText.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <initializer_list>
#include <vector>

namespace YtDlpFailureText {
namespace {

const QString clickRepair = QStringLiteral("Clique em Reparar e tentar de novo.");

bool containsAny(const QString &lower, std::initializer_list<const char *> phrases)
{
    for (const char *phrase : phrases) {
        if (lower.contains(QLatin1String(phrase)))
            return true;
    }
    return false;
}

// The parts of one phrase of yt-dlp's lowercased text: it is there when every
// part is.
using Phrase = std::vector<const char *>;

bool containsAll(const QString &lower, const Phrase &phrase)
{
    return std::all_of(phrase.begin(), phrase.end(),
                       [&](const char *part) { return lower.contains(QLatin1String(part)); });
}

// A kind of failure as the user reads it: any of its phrases names it.
struct FailureFamily {
    const char *name;
    std::vector<Phrase> phrases;
    QString message;
    bool startsWithPlatformName = false; // "Instagram exigiu login …"
};

// The families in the order they are tried: the first whose phrase the text
// holds gives the message, so a narrow family stands before a broader one
// ("http error 403" of the refused media before the outdated engine's).
const std::vector<FailureFamily> &failureFamilies()
{
    static const std::vector<FailureFamily> table = {
        {"YouTube's temporary refusal",
         {{"unable to download video data", "http error 403"}},
         QStringLiteral("O YouTube recusou temporariamente o arquivo de mídia. Aguarde alguns minutos. ") + clickRepair},
        {"outdated engine",
         {{"unable to extract"}, {"update yt-dlp"}, {"yt-dlp is out of date"}, {"nsig extraction failed"},
          {"signature extraction failed"}, {"failed to parse json"}, {"unable to download webpage: http error 403"}},
         QStringLiteral("O motor de download parece desatualizado para este site. ") + clickRepair},
        {"login confirmation code",
         {{"verification code"}, {"two-factor"}, {"two factor"}, {"2fa"}, {"enter code"}, {"authentication code"}},
         QStringLiteral("O serviço pediu confirmação de login. O Kovi não pede código no Terminal; abra o link no "
                        "navegador onde você já está logado e tente novamente.")},
        {"anti-bot check",
         {{"sign in to confirm"}, {"not a bot"}, {"captcha"}},
         QStringLiteral("O serviço bloqueou o download por verificação anti-bot. Tente mais tarde ou use um link "
                        "público. Se continuar, clique em Reparar e tentar de novo.")},
        {"login required",
         {{"login required"}, {"login"}, {"cookies"}, {"authentication"}, {"private"}, {"permission"}},
         QStringLiteral(" exigiu login para esse conteúdo. Abra o link no navegador onde você já está logado e tente "
                        "novamente; o Kovi não usa código no Terminal."),
         true},
        {"rate limit",
         {{"rate-limit"}, {"rate limit"}, {"too many requests"}, {"http error 429"}},
         QStringLiteral("O serviço limitou temporariamente os downloads. Aguarde alguns minutos e tente novamente.")},
        {"format not available",
         {{"requested format is not available"}, {"no video formats found"}},
         QStringLiteral("Esse formato não está disponível para o link. Tente baixar em outra qualidade ou no modo "
                        "MP3.")},
        // A page that is not there (404) or no longer there (410).
        {"unavailable content",
         {{"not available"}, {"unavailable"}, {"removed"}, {"deleted"}, {"does not exist"}, {"http error 404"},
          {"http error 410"}},
         QStringLiteral("Esse conteúdo não está disponível, foi removido ou o link não é público.")},
        {"conversion", {{"ffmpeg"}}, QStringLiteral("Falha na conversão de áudio/vídeo. ") + clickRepair},
        // A name that does not resolve is how every link fails without a
        // network; a stream segment that never arrived whole ("fragment 3 not
        // found, unable to continue") and a transfer that ended short on every
        // try ("Downloaded 475636 bytes, expected 951273 bytes") are the
        // connection failing part-way.
        {"connection",
         {{"network"}, {"timed out"}, {"timeout"}, {"connection"}, {"temporary failure"}, {"name or service not known"},
          {"getaddrinfo"}, {"nodename nor servname"}, {"no address associated with hostname"}, {"name resolution"},
          {"fragment", "unable to continue"}, {"bytes, expected"}},
         QStringLiteral("Falha de conexão durante o download. Verifique a internet e tente novamente.")},
    };
    return table;
}

// The platform's name in the login message.
QString platformName(std::optional<SocialPlatform> platform)
{
    return platform ? SocialPlatforms::rawValue(*platform) : QStringLiteral("serviço");
}

// Who did not answer, in the time-out message of a run that never downloaded.
QString timeoutSubject(std::optional<SocialPlatform> platform)
{
    if (!platform)
        return QStringLiteral("O site");
    switch (*platform) {
    case SocialPlatform::youtube:
    case SocialPlatform::search:
        return QStringLiteral("O YouTube");
    case SocialPlatform::instagram:
    case SocialPlatform::tiktok:
    case SocialPlatform::twitter:
        return QStringLiteral("O ") + SocialPlatforms::rawValue(*platform);
    case SocialPlatform::other:
        break;
    }
    return QStringLiteral("O site");
}

// yt-dlp's own last line, unless it names a command-line option or sends the
// user to a terminal.
QString lastLineOrGeneric(const QString &message)
{
    QStringList lines;
    for (const QString &line : message.split(QRegularExpression(QStringLiteral("[\\n\\r\\x{85}\\x{2028}\\x{2029}]")))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    const QString last = lines.isEmpty() ? message : lines.constLast();
    if (last.contains(QLatin1String("--")) || last.toLower().contains(QLatin1String("terminal")))
        return genericMessage;
    return last.left(220);
}

}

QString classifyError(const QString &errorText, std::optional<SocialPlatform> platform)
{
    static const QRegularExpression errorMarker(QStringLiteral("(?m)^\\s*ERROR:\\s*"));
    // Again until nothing changes: a marker's blanks may swallow the line break
    // before the next marker, which then no longer starts a line.
    QString message = errorText;
    for (QString previous; previous != message;) {
        previous = message;
        message.replace(errorMarker, QString());
    }
    message = message.trimmed();
    const QString lower = message.toLower();
    if (lower.isEmpty())
        return genericMessage;
    for (const FailureFamily &family : failureFamilies()) {
        if (std::any_of(family.phrases.begin(), family.phrases.end(),
                        [&](const Phrase &phrase) { return containsAll(lower, phrase); }))
            return family.startsWithPlatformName ? platformName(platform) + family.message : family.message;
    }
    return lastLineOrGeneric(message);
}

QString durationText(qint64 seconds)
{
    if (seconds >= 120)
        return QString::number(seconds / 60) + QStringLiteral(" minutos");
    if (seconds == 1)
        return QStringLiteral("1 segundo");
    return QString::number(seconds) + QStringLiteral(" segundos");
}

QString timeoutMessage(const QString &errorText, std::optional<SocialPlatform> platform, qint64 limitSeconds,
                       bool isDownload)
{
    const QString classified = classifyError(errorText, platform);
    if (classified != genericMessage)
        return classified;
    const QString duration = durationText(limitSeconds);
    if (isDownload)
        return QStringLiteral("O download demorou mais de ") + duration + QStringLiteral(" e foi interrompido. ")
            + clickRepair;
    return timeoutSubject(platform) + QStringLiteral(" demorou mais de ") + duration
        + QStringLiteral(" para responder e o download não começou. ") + clickRepair;
}

bool isYouTubeTemporaryRefusal(const QString &message, SocialPlatform platform)
{
    if (platform != SocialPlatform::youtube)
        return false;
    const QString lower = message.toLower();
    return lower.contains(QLatin1String("recusou temporariamente"))
        || (lower.contains(QLatin1String("unable to download video data")) && lower.contains(QLatin1String("403")));
}

bool carriesRepairSignal(const QString &message)
{
    return message.contains(repairSignal, Qt::CaseInsensitive);
}

bool isBrowserCookieReadFailure(const QString &errorText)
{
    // yt-dlp's own texts when it cannot open, copy or decrypt a browser's cookie
    // store. Site messages that merely suggest "--cookies-from-browser" must not
    // match: a run without cookies would fail the same way.
    return containsAny(errorText.toLower(),
                       {"cookies database", "cookie database", "failed to decrypt", "database is locked", "kwallet",
                        "networkwallet", "secretstorage", "unsupported keyring",
                        "unsupported browser specified for cookies"});
}

}
