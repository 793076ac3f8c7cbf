/*
 * Fetches the storage quota of the current account and publishes it to QML through change signals.
 * A refresh obtains an access token, sends one request for the quota, parses the reply and stores
 * it only if the account is still the one it started with. It suspends twice, and after each
 * suspension it checks that the service still exists before touching members. The loading flag
 * doubles as the guard against overlapping calls, so each later exit on a living service resets
 * it.
 */
#include "drive/DriveAboutService.h"

#include "accounts/AccessTokenProvider.h"
#include "accounts/AuthManager.h"
#include "drive/DriveFile.h"
#include "drive/DriveRequests.h"
#include "foundation/RecordJson.h"
#include "foundation/concurrency/LinkedStopSource.h"
#include "platform/http/GoogleEndpoints.h"
#include "platform/http/HttpSession.h"

#include <QPointer>

namespace {

// A quota value: decimal text of a 64-bit integer; anything else reads as 0.
qint64 quotaValue(const nlohmann::json &quota, const char *key)
{
    // The type check must come before the string is extracted, because extraction throws on a JSON
    // value of another type.
    const auto it = quota.find(key);
    if (it == quota.end() || !it->is_string())
        return 0;
    return parseDriveInteger(QString::fromStdString(it->get<std::string>())).value_or(0);
}

}

DriveAboutService &DriveAboutService::shared()
{
    // Created on the first call and never deleted, so its destructor does not run at program exit.
    static DriveAboutService *instance = new DriveAboutService({
        GoogleEndpoints::current().driveApi,
        AuthManager::shared(),
        [] { return AuthManager::shared().currentEmail(); },
        sessionTransport(HttpSession::shared()),
    });
    return *instance;
}

DriveAboutService::DriveAboutService(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

DriveAboutService::~DriveAboutService()
{
    // Asks a suspended refresh to stop its pending token or network request.
    m_lifetime.request_stop();
}

QCoro::Task<void> DriveAboutService::refresh()
{
    // A default stop token can never be stopped, so this form ends early only with the service.
    return refresh(std::stop_token{});
}

QCoro::Task<void> DriveAboutService::refresh(std::stop_token caller)
{
    if (m_isLoading)
        co_return;
    // Becomes null if the service is destroyed while the coroutine is suspended.
    QPointer<DriveAboutService> self(this);
    const QString email = m_services.currentEmail().value_or(QString());
    // Ends with this service or with the caller's screen, whichever goes first.
    Async::LinkedStopSource requests(m_lifetime.get_token());
    // Declared after the source it refers to, so it is destroyed first and cannot call into a dead
    // object. If the caller has already stopped, the callback runs right here.
    const std::stop_callback<std::function<void()>> callerLink(
        caller, std::function<void()>([&requests] { requests.request_stop(); }));
    const std::stop_token stop = requests.token();
    // No suspension lies between the guard above and this line, so a second call on the main
    // thread cannot slip in between.
    setLoading(true);

    const std::optional<QString> token = co_await m_services.tokens.validAccessToken(false, stop);
    if (!self)
        co_return;
    if (!token) {
        setLoading(false);
        co_return;
    }
    const QUrl url = DriveRequests::address(m_services.base, {QStringLiteral("about")},
                                            {{QStringLiteral("fields"), QStringLiteral("storageQuota")}});
    const HttpResult result = co_await m_services.transport(DriveRequests::authorized("GET", url, *token), stop);
    if (!self)
        co_return;
    if (!result.ok()) {
        setLoading(false);
        co_return;
    }
    // Any status: an error reply has no storageQuota and ends here.
    const nlohmann::json reply = RecordJson::parseBounded(result.response.body);
    // The lookup is done only on an object; for other JSON, end() merely supplies an iterator of
    // the same type, and the test below rejects the reply before using it.
    const auto quota = reply.is_object() ? reply.find("storageQuota") : reply.end();
    if (!reply.is_object() || quota == reply.end() || !quota->is_object()) {
        setLoading(false);
        co_return;
    }
    const DriveStorageInfo storage{quotaValue(*quota, "usage"), quotaValue(*quota, "limit")};
    // Signing out gives an empty text here, which also differs from the starting e-mail and drops
    // the reply.
    if (m_services.currentEmail().value_or(QString()) != email) {
        setLoading(false);
        co_return;
    }
    // Stored before loading ends, so a listener to isLoadingChanged already finds the new quota.
    setStorage(storage);
    setLoading(false);
}

void DriveAboutService::clear()
{
    // Unlike a failed refresh, this removes the shown quota.
    setStorage(std::nullopt);
    setLoading(false);
}

void DriveAboutService::setStorage(std::optional<DriveStorageInfo> storage)
{
    // Matching presence is tested first, so m_storage is read only when both hold a value; two
    // empty states count as the same. The comparison has to precede the assignment.
    const bool same = storage.has_value() == m_storage.has_value()
        && (!storage || (storage->used == m_storage->used && storage->limit == m_storage->limit));
    m_storage = storage;
    if (!same)
        Q_EMIT storageChanged();
}

void DriveAboutService::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

QVariantMap DriveAboutService::barGradientForViews() const
{
    // Without a quota the map is empty, so QML finds none of the three keys.
    if (!m_storage)
        return {};
    const DriveStorageInfo::Gradient gradient = m_storage->barGradient();
    return {
        {QStringLiteral("start"), gradient.start},
        {QStringLiteral("end"), gradient.end},
        {QStringLiteral("diagonal"), gradient.diagonal},
    };
}

#include "moc_DriveAboutService.cpp"
