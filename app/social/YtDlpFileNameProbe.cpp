// YtDlpService::probeFileName: the name yt-dlp would give an item's file.
#include "social/YtDlpService.h"

#include "social/BundledToolsManager.h"
#include "social/MediaToolPaths.h"
#include "social/MediaUrlValidation.h"
#include "social/YtDlpArguments.h"
#include "social/YtDlpFailureText.h"

namespace {

// A failed run and a run that printed only blanks both give nothing. The exit status is not looked
// at, so a name printed by a run that ended with a non-zero status still counts.
std::optional<QString> printedName(const YtDlpResult<YtDlpService::OneShotOutput> &result)
{
    const YtDlpService::OneShotOutput *output = std::get_if<YtDlpService::OneShotOutput>(&result);
    if (!output)
        return std::nullopt;
    const QString name = output->standardOutput.trimmed();
    return name.isEmpty() ? std::nullopt : std::optional<QString>(name);
}

// Decides whether a second run without cookies is worth making. A run that gave an error counts
// unless it was cancelled; a run that finished counts only when it printed no name and its error
// output matches a cookie-store failure.
bool failedOnBrowserCookies(const YtDlpResult<YtDlpService::OneShotOutput> &result)
{
    if (const YtDlpError *error = std::get_if<YtDlpError>(&result))
        return !error->isCancellation();
    const YtDlpService::OneShotOutput &output = std::get<YtDlpService::OneShotOutput>(result);
    return !printedName(result) && YtDlpFailureText::isBrowserCookieReadFailure(output.standardError);
}

}

QCoro::Task<std::optional<QString>> YtDlpService::probeFileName(SocialDownloadItem item, std::stop_token stop)
{
    if (!m_setup.tools->isToolAvailable(MediaToolPaths::ytDlp))
        co_return std::nullopt;
    // A custom name is the file's name as it stands: the download places the
    // file under it without yt-dlp, which would expand "$VAR" in it.
    if (item.customOutputName)
        co_return item.customOutputName;
    const SocialPlatform platform = item.platform;
    QString target;
    // Search words are not a link, so they skip the validation that the other platforms must pass
    // before anything is run.
    if (platform == SocialPlatform::search) {
        target = YtDlpArguments::searchTarget(item.url);
    } else {
        const std::optional<QString> link = MediaUrlValidation::validate(item.url);
        if (!link)
            co_return std::nullopt;
        target = *link;
    }
    // Stays empty for every platform but Instagram, and the retry below depends on that.
    QStringList cookies;
    if (platform == SocialPlatform::instagram)
        cookies = BrowserCookies::browserCookieArguments(*m_setup.defaults, m_setup.cookieFolders());
    const QStringList arguments =
        YtDlpArguments::fileNameProbe(m_setup.tools->toolPath(MediaToolPaths::ytDlp), item, cookies, target);
    const QString operation = QStringLiteral("filename_probe");
    YtDlpResult<OneShotOutput> result = co_await runWithPermit(arguments, operation, platform, stop);
    // Retried once at most. The second result replaces the first whatever it holds, so a retry
    // that prints nothing ends as no name.
    if (platform == SocialPlatform::instagram && !cookies.isEmpty() && failedOnBrowserCookies(result)) {
        const QStringList withoutCookies = BrowserCookies::withoutBrowserCookies(arguments);
        const QString retryOperation = QStringLiteral("filename_probe_no_cookies");
        const std::optional<SocialPlatform> noPlatform;
        result = co_await runWithPermit(withoutCookies, retryOperation, noPlatform, stop);
    }
    co_return printedName(result);
}
