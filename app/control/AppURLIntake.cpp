#include "control/AppURLIntake.h"

#include "foundation/AppFolders.h"
#include "foundation/CrashReporter.h"
#include "foundation/HandledErrorReporter.h"
#include "links/ExternalLinkRequests.h"
#include "social/UrlReference.h"

#include <QDir>

namespace {

const QString scheme = QStringLiteral("kovidownloader");

// The four sites: the short-link domain only as it is, the others with their sub-domains.
const QString youTubeShortLink = QStringLiteral("youtu.be");
const QStringList mainDomains{QStringLiteral("youtube.com"), QStringLiteral("instagram.com"),
                              QStringLiteral("tiktok.com"), QStringLiteral("twitter.com"), QStringLiteral("x.com")};

bool holdsControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

}

AppURLIntake::AppURLIntake(Services services, QObject *parent) : QObject(parent), m_services(std::move(services))
{
    m_noticeWindow.setSingleShot(true);
    m_noticeWindow.setInterval(noticeWindowMs);
    connect(&m_noticeWindow, &QTimer::timeout, this, [this] {
        if (m_mediaInWindow == 1)
            m_services.announce(QStringLiteral("Um download pedido de fora do app entrou na fila."));
        else if (m_mediaInWindow > 1)
            m_services.announce(QString::number(m_mediaInWindow)
                                + QStringLiteral(" downloads pedidos de fora do app entraram na fila."));
        m_mediaInWindow = 0;
        m_raisedInWindow = false;
    });
}

void AppURLIntake::setWindowHooks(std::function<void()> bringToFront, std::function<void(const QString &)> announce)
{
    m_services.bringToFront = std::move(bringToFront);
    m_services.announce = std::move(announce);
}

std::optional<QString> AppURLIntake::queryValue(const QUrl &url, const QString &name)
{
    if (!url.hasQuery())
        return std::nullopt;
    const QByteArray query = url.query(QUrl::FullyEncoded).toUtf8();
    for (const QByteArray &piece : query.split('&')) {
        const qsizetype equals = piece.indexOf('=');
        if (equals < 0)
            continue;
        // "+" stays "+": the query is not a form.
        if (QString::fromUtf8(QByteArray::fromPercentEncoding(piece.left(equals))) != name)
            continue;
        const QString value = QString::fromUtf8(QByteArray::fromPercentEncoding(piece.mid(equals + 1))).trimmed();
        if (value.size() > longestValue || holdsControlCharacter(value))
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

bool AppURLIntake::isMediaRequest(const QUrl &url)
{
    const QString host = url.host().toLower();
    return host == QLatin1String("download") || host == QLatin1String("social")
        || url.path().toLower() == QLatin1String("/download");
}

bool AppURLIntake::isSupportedSocialHost(const QString &host)
{
    if (host == youTubeShortLink)
        return true;
    for (const QString &domain : mainDomains) {
        if (host == domain || host.endsWith(QLatin1Char('.') + domain))
            return true;
    }
    return false;
}

std::optional<QString> AppURLIntake::supportedSocialHost(const QString &link)
{
    // Split exactly as written: a lenient parser would guess a scheme or a host.
    const std::optional<UrlReference> reference = UrlReference::parse(link);
    if (!reference || !reference->scheme)
        return std::nullopt;
    const QString linkScheme = reference->scheme->toLower();
    // Only web addresses: never file:, javascript: or another program's scheme.
    if (linkScheme != QLatin1String("https") && linkScheme != QLatin1String("http"))
        return std::nullopt;
    const std::optional<QString> host = reference->decodedHost();
    if (!host || host->isEmpty() || reference->userInfo)
        return std::nullopt;
    const QString lower = host->toLower();
    if (!isSupportedSocialHost(lower))
        return std::nullopt;
    return lower;
}

bool AppURLIntake::isAudioFormat(const std::optional<QString> &value)
{
    if (!value)
        return false;
    const QString lower = value->toLower();
    return lower == QLatin1String("audio") || lower == QLatin1String("mp3") || lower == QLatin1String("audioonly")
        || lower == QLatin1String("audio-only");
}

MediaQuality AppURLIntake::qualityFromQuery(const std::optional<QString> &value)
{
    if (!value)
        return MediaQuality::best;
    const QString lower = value->toLower();
    const auto is = [&](const char *height) {
        const QString digits = QString::fromLatin1(height);
        return lower == digits || lower == digits + QLatin1Char('p') || lower == QLatin1Char('q') + digits;
    };
    if (is("1080"))
        return MediaQuality::q1080;
    if (is("720"))
        return MediaQuality::q720;
    if (is("480"))
        return MediaQuality::q480;
    if (is("360"))
        return MediaQuality::q360;
    return MediaQuality::best;
}

QString AppURLIntake::destinationSubfolder(SocialPlatform platform, bool audio, const UserDefaults *defaults)
{
    if (defaults) {
        if (const std::optional<QString> configured = AppFolders::configuredDownloadFolder(*defaults))
            return *configured;
    }
    const QString folder = AppFolders::socialDownloadFolder(AppFolders::downloadsRoot(), platform, audio);
    return AppFolders::ensureDirectory(folder);
}

AppURLIntake::Outcome AppURLIntake::handleOpenURL(const QUrl &url)
{
    const bool ours = url.scheme().toLower() == scheme;
    if (ours && url.host().toLower() == QLatin1String("link"))
        return forwardCloudLink(url) ? Outcome::cloudLink : Outcome::refused;
    if (ours && isMediaRequest(url)) {
        if (const std::optional<QString> link = queryValue(url, QStringLiteral("url"));
            link && supportedSocialHost(*link) && m_services.media) {
            enqueueMediaRequest(url, *link);
            return Outcome::mediaQueued;
        }
    }
    recordUnsupportedRequest(url);
    return Outcome::refused;
}

bool AppURLIntake::forwardCloudLink(const QUrl &url)
{
    const std::optional<QString> link = queryValue(url, QStringLiteral("url"));
    if (!link || !isSupportedCloudLink(*link)) {
        leaveBreadcrumb(QStringLiteral("Ignored unsupported external cloud link"));
        return false;
    }
    noticeTaken(false);
    // The sheet opens with the link; the user confirms the download there.
    m_services.links.setPendingLink(*link);
    return true;
}

void AppURLIntake::enqueueMediaRequest(const QUrl &url, const QString &link)
{
    SocialDownloadItem item;
    item.url = link;
    item.title = link; // unknown: the queue fetches the real title
    item.platform = SocialPlatforms::detect(link);
    const bool audio = isAudioFormat(queryValue(url, QStringLiteral("format")));
    item.format = audio ? MediaFormat::audioOnly : MediaFormat::video;
    item.quality = qualityFromQuery(queryValue(url, QStringLiteral("quality")));
    item.destinationPath = destinationSubfolder(item.platform, audio, m_services.defaults);
    item.externalRequestID = queryValue(url, QStringLiteral("requestId"));
    item.externalSource = queryValue(url, QStringLiteral("source")).value_or(QStringLiteral("chrome"));
    item.externalBatchID = queryValue(url, QStringLiteral("batchId"));
    item.dateAdded = QDateTime::currentDateTimeUtc();

    noticeTaken(true);
    m_services.media->enqueueExternal(std::move(item));
    leaveBreadcrumb(QStringLiteral("External media URL queued from Chrome"));
    Q_EMIT mediaRequestQueued();
}

void AppURLIntake::recordUnsupportedRequest(const QUrl &url)
{
    const std::optional<QString> requestID = queryValue(url, QStringLiteral("requestId"));
    if (requestID && !requestID->isEmpty() && m_services.media) {
        const std::optional<QString> link = queryValue(url, QStringLiteral("url"));
        ExternalMediaQueue::RefusedRequest refused;
        refused.requestID = *requestID;
        refused.batchID = queryValue(url, QStringLiteral("batchId"));
        refused.source = queryValue(url, QStringLiteral("source")).value_or(QStringLiteral("chrome"));
        refused.url = link.value_or(QString());
        refused.title = queryValue(url, QStringLiteral("title")).value_or(link.value_or(QStringLiteral("Link externo")));
        m_services.media->recordRefused(refused);
    }
    leaveBreadcrumb(QStringLiteral("Ignored unsupported external media URL"));
}

void AppURLIntake::noticeTaken(bool media)
{
    // A burst of requests raises the window once and ends in one notice.
    if (!m_raisedInWindow) {
        m_raisedInWindow = true;
        m_services.bringToFront();
    }
    if (media)
        ++m_mediaInWindow;
    if (!m_noticeWindow.isActive())
        m_noticeWindow.start();
}

void AppURLIntake::leaveBreadcrumb(const QString &message)
{
    CrashBreadcrumb breadcrumb;
    breadcrumb.level = ReportLevel::info;
    breadcrumb.category = breadcrumbCategory;
    breadcrumb.message = HandledErrorReporter::redact(message);
    CrashReporter::shared().addBreadcrumb(std::move(breadcrumb));
}

#include "moc_AppURLIntake.cpp"
