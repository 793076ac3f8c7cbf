// YtDlpService::fetchInfo: the media information of a link or of search words.
#include "social/YtDlpService.h"

#include "social/BundledToolsManager.h"
#include "social/MediaToolPaths.h"
#include "social/MediaUrlValidation.h"
#include "social/YtDlpArguments.h"
#include "social/YtDlpFailureText.h"

namespace {

// A first run with browser cookies is run again without them when it could not
// start or ended by its limit, or when yt-dlp failed to read the browser's
// cookie store: without cookies a public post still works. A cancellation is
// never retried.
bool retriesWithoutCookies(const YtDlpResult<YtDlpService::OneShotOutput> &first)
{
    if (const YtDlpError *error = std::get_if<YtDlpError>(&first))
        return !error->isCancellation();
    const YtDlpService::OneShotOutput &output = std::get<YtDlpService::OneShotOutput>(first);
    return output.status != 0 && YtDlpFailureText::isBrowserCookieReadFailure(output.standardError);
}

}

QCoro::Task<YtDlpResult<MediaInfo>> YtDlpService::fetchInfo(QString text, std::stop_token stop)
{
    const SocialPlatform platform = SocialPlatforms::detect(text);
    QString target;
    if (platform == SocialPlatform::search) {
        target = YtDlpArguments::searchTarget(text);
    } else {
        const std::optional<QString> link = MediaUrlValidation::validate(text);
        if (!link)
            co_return YtDlpError::infoFetchFailed(MediaUrlValidation::refusalMessage(text));
        target = *link;
    }
    if (!m_setup.tools->isToolAvailable(MediaToolPaths::ytDlp))
        co_return YtDlpError::notInstalled();

    const QString ytDlp = m_setup.tools->toolPath(MediaToolPaths::ytDlp);
    QStringList cookies;
    if (platform == SocialPlatform::instagram)
        cookies = BrowserCookies::browserCookieArguments(*m_setup.defaults, m_setup.cookieFolders());
    const QStringList arguments = YtDlpArguments::info(ytDlp, platform, cookies, target);
    const QString operation = QStringLiteral("info_fetch");
    YtDlpResult<OneShotOutput> result = co_await runWithPermit(arguments, operation, platform, stop);
    if (platform == SocialPlatform::instagram && !cookies.isEmpty() && retriesWithoutCookies(result)) {
        reportMessage(QStringLiteral("yt-dlp info fetch retry without browser cookies"), ReportLevel::warning,
                      {{QStringLiteral("platform"), QStringLiteral("Instagram")},
                       {QStringLiteral("operation"), QStringLiteral("info_fetch")}});
        const QStringList withoutCookies = YtDlpArguments::info(ytDlp, platform, {}, target);
        const QString retryOperation = QStringLiteral("info_fetch_no_cookies");
        result = co_await runWithPermit(withoutCookies, retryOperation, platform, stop);
    }
    if (const YtDlpError *error = std::get_if<YtDlpError>(&result))
        co_return *error;

    const OneShotOutput &output = std::get<OneShotOutput>(result);
    const QString out = output.standardOutput;
    if (out.trimmed().isEmpty() || output.status != 0) {
        // A search that failed is a failure too: a made-up result would only
        // start a download that fails the same way.
        co_return YtDlpError::infoFetchFailed(YtDlpFailureText::classifyError(output.standardError, platform));
    }
    const std::optional<MediaInfo> info = MediaInfoJson::read(out, text);
    if (!info) {
        const QString failure = output.standardError.isEmpty() ? out : output.standardError;
        co_return YtDlpError::infoFetchFailed(YtDlpFailureText::classifyError(failure, platform));
    }
    co_return *info;
}
