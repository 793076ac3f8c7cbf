#include "social/YtDlpFailureText.h"

#include <QRegularExpression>
#include <QStringList>

#include <initializer_list>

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

    if (lower.contains(QLatin1String("unable to download video data")) && lower.contains(QLatin1String("http error 403")))
        return QStringLiteral("O YouTube recusou temporariamente o arquivo de mídia. Aguarde alguns minutos. ")
            + clickRepair;
    if (containsAny(lower, {"unable to extract", "update yt-dlp", "yt-dlp is out of date", "nsig extraction failed",
                            "signature extraction failed", "failed to parse json",
                            "unable to download webpage: http error 403"}))
        return QStringLiteral("O motor de download parece desatualizado para este site. ") + clickRepair;
    if (containsAny(lower, {"verification code", "two-factor", "two factor", "2fa", "enter code",
                            "authentication code"}))
        return QStringLiteral("O serviço pediu confirmação de login. O Kovi não pede código no Terminal; abra o link "
                              "no navegador onde você já está logado e tente novamente.");
    if (containsAny(lower, {"sign in to confirm", "not a bot", "captcha"}))
        return QStringLiteral("O serviço bloqueou o download por verificação anti-bot. Tente mais tarde ou use um link "
                              "público. Se continuar, clique em Reparar e tentar de novo.");
    if (containsAny(lower, {"login required", "login", "cookies", "authentication", "private", "permission"}))
        return platformName(platform)
            + QStringLiteral(" exigiu login para esse conteúdo. Abra o link no navegador onde você já está logado e "
                             "tente novamente; o Kovi não usa código no Terminal.");
    if (containsAny(lower, {"rate-limit", "rate limit", "too many requests", "http error 429"}))
        return QStringLiteral("O serviço limitou temporariamente os downloads. Aguarde alguns minutos e tente novamente.");
    if (containsAny(lower, {"requested format is not available", "no video formats found"}))
        return QStringLiteral("Esse formato não está disponível para o link. Tente baixar em outra qualidade ou no modo "
                              "MP3.");
    if (containsAny(lower, {"not available", "unavailable", "removed", "deleted", "does not exist"}))
        return QStringLiteral("Esse conteúdo não está disponível, foi removido ou o link não é público.");
    if (lower.contains(QLatin1String("ffmpeg")))
        return QStringLiteral("Falha na conversão de áudio/vídeo. ") + clickRepair;
    // A name that does not resolve is how every link fails without a network.
    if (containsAny(lower, {"network", "timed out", "timeout", "connection", "temporary failure",
                            "name or service not known", "getaddrinfo", "nodename nor servname",
                            "no address associated with hostname", "name resolution"}))
        return QStringLiteral("Falha de conexão durante o download. Verifique a internet e tente novamente.");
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
