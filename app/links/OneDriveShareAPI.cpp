/*
 * Looks up a consumer share link anonymously in two requests, first for a token and then for the
 * item. downloadURL builds on resolve, resolve on fetchItem, and fetchItem on accessToken; both
 * requests pass through perform and the injected fetch. The token cached in m_token is the state
 * that lookups share, and a 401 on the item discards it for one retry. HTTP statuses and malformed
 * bodies become OneDriveShareError values on the way up, and resolve is the place where they are
 * reported.
 */
#include "links/OneDriveShareAPI.h"

#include "foundation/AppConfig.h"
#include "foundation/HandledErrorReporter.h"
#include "foundation/RecordJson.h"
#include "links/LinkHosts.h"
#include "links/OneDriveShareError.h"
#include "platform/http/HttpSession.h"

#include <cmath>
#include <limits>

namespace {

using Error = OneDriveShareError::Case;

constexpr std::chrono::seconds requestTimeout{12};
constexpr std::chrono::seconds resourceTimeout{24};
constexpr qint64 longestTokenLifeSeconds = 12 * 3600;
constexpr qint64 tokenMarginSeconds = 600;
// Used when the reply names no readable expiry. The ten-minute margin is not taken off this value.
constexpr qint64 undatedTokenLifeSeconds = 3600;

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

bool isOutage(int status)
{
    // 429 counts with the 5xx range: the service declines for now, which says nothing about the
    // link or the shape of the answer.
    return status == 429 || (status >= 500 && status <= 599);
}

// A JSON number that is an integer within 64 bits; a fraction, a value out of
// range (1e300) or anything else is none.
std::optional<qint64> integralSize(const nlohmann::json &value)
{
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto unsignedValue = value.get<std::uint64_t>();
            // Checked before the cast, because a value above 9223372036854775807 would come out
            // negative.
            if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
                return std::nullopt;
            return static_cast<qint64>(unsignedValue);
        }
        return value.get<std::int64_t>();
    }
    // A size written as 1024.0 is accepted as 1024, while 10.5 gives nothing.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^63 itself is out of range; every double below it converts exactly.
        if (!std::isfinite(number) || std::trunc(number) != number || number < -9223372036854775808.0
            || number >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<qint64>(number);
    }
    return std::nullopt;
}

std::optional<QDateTime> internetDateTime(const QString &text)
{
    // A text without a zone would be read in the machine's own time zone and shift the token's end
    // by that offset, so it counts as no date.
    for (const Qt::DateFormat format : {Qt::ISODateWithMs, Qt::ISODate}) {
        QDateTime date = QDateTime::fromString(text, format);
        // An internet date names its zone ("Z" or an offset).
        if (date.isValid() && date.timeSpec() != Qt::LocalTime)
            return date;
    }
    return std::nullopt;
}

// The status a failure is reported with: an outage's own, else the number after
// the reason code's last "-" ("item-503", "item-401"), or 0 ("item-json").
int reportedStatus(const PlatformError &error)
{
    if (const std::optional<int> status = OneDriveShareError::unavailableStatus(error))
        return *status;
    // An error that is no apiChanged has no reason; the empty text then fails toInt and gives 0.
    const QString reason = OneDriveShareError::apiChangedReason(error).value_or(QString());
    bool ok = false;
    const int status = reason.section(QLatin1Char('-'), -1).toInt(&ok);
    return ok ? status : 0;
}

}

OneDriveShareAPI::Services OneDriveShareAPI::Services::standard()
{
    // fetch and now must be set, as they are called unchecked; report and appID may be left empty.
    Services services;
    services.fetch = fetchShareResponse;
    services.now = [] { return QDateTime::currentDateTimeUtc(); };
    services.report = reportOneDriveShareFailure;
    services.appID = [] { return AppConfig::string(AppConfig::oneDriveAppIDKey); };
    return services;
}

OneDriveShareAPI &OneDriveShareAPI::shared()
{
    // Allocated once and never deleted, so no destructor runs at exit while something may still
    // use the client.
    static OneDriveShareAPI *client = new OneDriveShareAPI(Services::standard());
    return *client;
}

OneDriveShareAPI::OneDriveShareAPI(Services services) : m_services(std::move(services)) {}

QUrl OneDriveShareAPI::sharesURL(const QUrl &link)
{
    const QByteArray encoded =
        link.toString(QUrl::FullyEncoded).toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    // $select names the fields that parseOneDriveShareItem reads; a further field read there has
    // to be requested here too.
    return QUrl::fromEncoded(LinkHosts::oneDriveSharesBase.toLatin1() + "u!" + encoded
                                 + "/driveitem?$select=name,size,file,folder,@content.downloadUrl",
                             QUrl::StrictMode);
}

QCoro::Task<LinkOutcome<HttpResponse>> OneDriveShareAPI::perform(HttpRequest request, std::stop_token stop)
{
    auto fetching = m_services.fetch(std::move(request), stop);
    LinkOutcome<HttpResponse> answer = co_await fetching;
    // The domain is compared along with the code, since a code has meaning only within its domain.
    // Other transport errors pass through unchanged. A timeout is neither unavailable nor
    // apiChanged, so resolve does not report it.
    if (!answer.ok() && answer.error->domain == ErrorDomain::url && answer.error->code == UrlErrorCode::timedOut)
        co_return LinkOutcome<HttpResponse>::failure(OneDriveShareError::make(Error::timedOut));
    co_return answer;
}

QCoro::Task<LinkOutcome<QString>> OneDriveShareAPI::accessToken(std::stop_token stop)
{
    using Outcome = LinkOutcome<QString>;
    const QDateTime now = m_services.now();
    // A cached token is returned before the client id is looked at, so notConfigured can arise
    // only when a new token is needed.
    if (m_token && m_token->usableUntil > now)
        co_return Outcome::success(m_token->text);

    const std::optional<QString> appID = m_services.appID ? m_services.appID() : std::nullopt;
    if (!appID)
        co_return Outcome::failure(OneDriveShareError::make(Error::notConfigured));
    HttpRequest request;
    request.method = "POST";
    request.url = LinkHosts::oneDriveShareTokenEndpoint;
    request.idleTimeout = requestTimeout;
    request.totalTimeout = resourceTimeout;
    request.headers.set("Content-Type", "application/json");
    const nlohmann::json body{{"appId", RecordJson::utf8(*appID)}};
    request.body = QByteArray::fromStdString(body.dump());
    auto sending = perform(std::move(request), stop);
    const LinkOutcome<HttpResponse> answer = co_await sending;
    if (!answer.ok())
        co_return Outcome::failure(*answer.error);
    const int status = answer.value->status;
    if (isOutage(status))
        co_return Outcome::failure(OneDriveShareError::unavailable(status));
    // What remains is a refusal such as 403, given as "token-403"; reportedStatus reads the 403
    // back from it.
    if (!isSuccess(status))
        co_return Outcome::failure(OneDriveShareError::apiChanged(QStringLiteral("token-%1").arg(status)));
    // The clock is read again because the request may have taken many seconds; the lifetime counts
    // from the reply.
    LinkOutcome<OneDriveShareToken> token = parseOneDriveShareToken(answer.value->body, m_services.now());
    if (!token.ok())
        co_return Outcome::failure(*token.error);
    // Reached only with a parsed token, so a failure caches nothing. If the expiry is five minutes
    // away, usableUntil already lies five minutes back: this call still uses the token, and the
    // next one asks for another.
    m_token = CachedToken{token.value->text, token.value->usableUntil};
    co_return Outcome::success(token.value->text);
}

QCoro::Task<LinkOutcome<OneDriveShareItem>> OneDriveShareAPI::fetchItem(QUrl link, bool allowTokenRetry,
                                                                         std::stop_token stop)
{
    using Outcome = LinkOutcome<OneDriveShareItem>;
    auto asking = accessToken(stop);
    const LinkOutcome<QString> token = co_await asking;
    if (!token.ok())
        co_return Outcome::failure(*token.error);

    HttpRequest request;
    request.url = sharesURL(link);
    request.idleTimeout = requestTimeout;
    request.totalTimeout = resourceTimeout;
    request.headers.set("Authorization", "Badger " + token.value->toUtf8());
    request.headers.set("Prefer", "autoredeem");
    request.headers.set("Accept", "application/json");
    // The token is server text placed in a header. If it holds characters that a header cannot
    // carry, the token reply is to blame, hence "token-json" and not an item reason.
    if (request.headers.firstInvalidField())
        co_return Outcome::failure(OneDriveShareError::apiChanged(QStringLiteral("token-json")));
    auto sending = perform(std::move(request), stop);
    const LinkOutcome<HttpResponse> answer = co_await sending;
    if (!answer.ok())
        co_return Outcome::failure(*answer.error);
    const int status = answer.value->status;
    if (isSuccess(status))
        co_return parseOneDriveShareItem(answer.value->body);
    // A cached token can be refused before its computed end. One retry is made with a new token;
    // the flag is false in the nested call, so a second 401 ends as "item-401" instead of
    // recursing further.
    if (status == 401) {
        if (!allowTokenRetry)
            co_return Outcome::failure(OneDriveShareError::apiChanged(QStringLiteral("item-401")));
        // Must come before the nested call, or accessToken would hand back the token that was just
        // refused.
        m_token.reset();
        auto again = fetchItem(link, false, stop);
        Outcome retried = co_await again;
        co_return retried;
    }
    // 403, 404 and 410 are answers about the link itself. They get their own cases, which resolve
    // leaves unreported.
    if (status == 403)
        co_return Outcome::failure(OneDriveShareError::make(Error::accessDenied));
    if (status == 404 || status == 410)
        co_return Outcome::failure(OneDriveShareError::make(Error::notFound));
    if (isOutage(status))
        co_return Outcome::failure(OneDriveShareError::unavailable(status));
    // Any other status, 400 for example, is an answer the client has no meaning for and becomes
    // "item-400".
    co_return Outcome::failure(OneDriveShareError::apiChanged(QStringLiteral("item-%1").arg(status)));
}

QCoro::Task<LinkOutcome<OneDriveShareItem>> OneDriveShareAPI::resolve(QUrl link, std::stop_token stop)
{
    auto fetching = fetchItem(std::move(link), true, stop);
    LinkOutcome<OneDriveShareItem> item = co_await fetching;
    // Reporting sits here and not in fetchItem, so a 401 cured by the retry goes unreported and a
    // lookup reports at most once. The error is returned to the caller either way.
    if (!item.ok() && m_services.report
        && (OneDriveShareError::is(*item.error, Error::unavailable) || OneDriveShareError::is(*item.error, Error::apiChanged)))
        m_services.report(*item.error, reportedStatus(*item.error));
    co_return item;
}

QCoro::Task<LinkOutcome<QUrl>> OneDriveShareAPI::downloadURL(QUrl link, std::stop_token stop)
{
    using Outcome = LinkOutcome<QUrl>;
    auto resolving = resolve(std::move(link), stop);
    const LinkOutcome<OneDriveShareItem> item = co_await resolving;
    if (!item.ok())
        co_return Outcome::failure(*item.error);
    // Checked before the address, so that a folder without one is named a folder and not a blocked
    // download.
    if (item.value->isFolder)
        co_return Outcome::failure(OneDriveShareError::make(Error::folder));
    // Also the outcome when the reply held an address that QUrl could not parse, since the parser
    // then leaves it unset.
    if (!item.value->downloadURL)
        co_return Outcome::failure(OneDriveShareError::make(Error::downloadBlocked));
    co_return Outcome::success(*item.value->downloadURL);
}

LinkOutcome<OneDriveShareItem> parseOneDriveShareItem(const QByteArray &body)
{
    using Outcome = LinkOutcome<OneDriveShareItem>;
    const nlohmann::json object = RecordJson::parseBounded(body);
    if (!object.is_object())
        return Outcome::failure(OneDriveShareError::apiChanged(QStringLiteral("item-json")));
    const auto name = object.find("name");
    if (name == object.end() || !name->is_string() || name->get<std::string>().empty())
        return Outcome::failure(OneDriveShareError::apiChanged(QStringLiteral("item-json")));

    OneDriveShareItem item;
    item.name = RecordJson::fromUtf8(name->get<std::string>());
    // The key alone marks a folder, whatever its value, while a file needs an object under "file".
    // An item with neither fails as "item-kind".
    item.isFolder = object.contains("folder");
    const auto file = object.find("file");
    const bool hasFileObject = file != object.end() && file->is_object();
    if (!item.isFolder && !hasFileObject)
        return Outcome::failure(OneDriveShareError::apiChanged(QStringLiteral("item-kind")));
    if (const auto size = object.find("size"); size != object.end()) {
        const std::optional<qint64> bytes = integralSize(*size);
        // A negative, fractional or oversized number leaves the size unknown; the item is still
        // usable without it.
        if (bytes && *bytes >= 0)
            item.size = bytes;
    }
    if (const auto address = object.find("@content.downloadUrl"); address != object.end() && address->is_string()) {
        const QUrl url(RecordJson::fromUtf8(address->get<std::string>()), QUrl::StrictMode);
        if (url.isValid()) {
            // A well-formed address with another scheme fails the whole item, which keeps the
            // promise that downloadURL is https.
            if (url.scheme().toLower() != QLatin1String("https"))
                return Outcome::failure(OneDriveShareError::apiChanged(QStringLiteral("item-url")));
            item.downloadURL = url;
        }
    }
    if (hasFileObject) {
        if (const auto mime = file->find("mimeType"); mime != file->end() && mime->is_string())
            item.mimeType = RecordJson::fromUtf8(mime->get<std::string>());
    }
    return Outcome::success(std::move(item));
}

LinkOutcome<OneDriveShareToken> parseOneDriveShareToken(const QByteArray &body, const QDateTime &now)
{
    using Outcome = LinkOutcome<OneDriveShareToken>;
    const nlohmann::json object = RecordJson::parseBounded(body);
    if (!object.is_object())
        return Outcome::failure(OneDriveShareError::apiChanged(QStringLiteral("token-json")));
    const auto token = object.find("token");
    if (token == object.end() || !token->is_string() || token->get<std::string>().empty())
        return Outcome::failure(OneDriveShareError::apiChanged(QStringLiteral("token-json")));
    // The cap applies to whatever the reply says. An expiry one hour away gives 50 minutes of use,
    // one 24 hours away gives 23 h 50 min cut to 12 h, and a missing or unreadable one gives the
    // full hour.
    const QDateTime cap = now.addSecs(longestTokenLifeSeconds);
    QDateTime candidate = now.addSecs(undatedTokenLifeSeconds);
    if (const auto expiry = object.find("expiryTimeUtc"); expiry != object.end() && expiry->is_string()) {
        if (const std::optional<QDateTime> date = internetDateTime(RecordJson::fromUtf8(expiry->get<std::string>())))
            candidate = date->addSecs(-tokenMarginSeconds);
    }
    return Outcome::success(OneDriveShareToken{RecordJson::fromUtf8(token->get<std::string>()), std::min(candidate, cap)});
}

QCoro::Task<LinkOutcome<HttpResponse>> fetchShareResponse(HttpRequest request, std::stop_token stop)
{
    using Outcome = LinkOutcome<HttpResponse>;
    // Overwrites whatever limits the request came with, so this fetch keeps the same two timeouts
    // for every caller.
    request.idleTimeout = requestTimeout;
    request.totalTimeout = resourceTimeout;
    request.followRedirects = true;
    // Error bodies are held to 64 KiB and bodies kept in memory to 4 MiB; the replies expected
    // here are small JSON objects.
    request.maxErrorBodyBytes = 64 * 1024;
    request.maxMemoryBodyBytes = 4 * 1024 * 1024;
    auto sending = HttpSession::shared().send(std::move(request), stop);
    HttpResult result = co_await sending;
    if (!result.ok())
        co_return Outcome::failure(result.error->toPlatformError());
    // Callers branch on the status, and 0 would pass for an unknown answer ("item-0"), so a
    // missing head is made a transport error.
    if (result.response.status == 0)
        co_return Outcome::failure(HttpError::make(UrlErrorCode::badServerResponse).toPlatformError());
    co_return Outcome::success(std::move(result.response));
}

void reportOneDriveShareFailure(const PlatformError &error, int status)
{
    // The reason is part of the key that limits reports to one per run. Outages with 502 and 503
    // therefore count as two reasons, while a repeated "item-json" is sent once. Errors of other
    // kinds return without a report.
    QString reason;
    if (OneDriveShareError::is(error, Error::unavailable))
        reason = QStringLiteral("unavailable-%1").arg(status);
    else if (OneDriveShareError::is(error, Error::apiChanged))
        reason = OneDriveShareError::apiChangedReason(error).value_or(QString());
    else
        return;
    const QVariantMap context{{QStringLiteral("step"), QStringLiteral("onedrive-share")},
                              {QStringLiteral("reason"), reason},
                              {QStringLiteral("status"), status}};
    HandledErrorReporter::report(error, context, ReportLevel::warning, QStringLiteral("onedrive-share|") + reason,
                                 HandledErrorReporter::oncePerRun);
}
