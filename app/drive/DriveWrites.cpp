// The writes of DriveService: create folder, star, rename, trash and move.
#include "drive/DriveService.h"

#include "accounts/AccessTokenProvider.h"
#include "drive/DriveMessages.h"
#include "drive/DriveQueryText.h"
#include "drive/DriveRequests.h"
#include "foundation/RecordJson.h"
#include "foundation/concurrency/Sleeper.h"
#include "foundation/concurrency/TaskGroup.h"

#include <QSet>

namespace {

// Every write names `supportsAllDrives`: without it Drive answers "not found" for
// items of shared drives.
const QPair<QString, QString> kSupportsAllDrives{QStringLiteral("supportsAllDrives"), QStringLiteral("true")};

QByteArray jsonBytes(const nlohmann::json &object)
{
    return QByteArray::fromStdString(object.dump());
}

// A move answered "slow down" (429, 403 with a rate-limit reason) or with a server
// error is sent again after a pause, a few times: a drop of many items otherwise
// leaves a half-done move behind whenever Drive throttles.
constexpr int kMoveAttempts = 4;
constexpr std::chrono::seconds kLongestMovePause{30};

bool isRateLimitReply(const HttpResponse &response)
{
    if (response.status == 429 || (response.status >= 500 && response.status <= 599))
        return true;
    if (response.status != 403)
        return false;
    const nlohmann::json body = RecordJson::parseBounded(response.body);
    const auto error = body.is_object() ? body.find("error") : body.end();
    if (!body.is_object() || error == body.end() || !error->is_object())
        return false;
    const auto errors = error->find("errors");
    if (errors == error->end() || !errors->is_array())
        return false;
    for (const nlohmann::json &entry : *errors) {
        const auto reason = entry.is_object() ? entry.find("reason") : entry.end();
        if (entry.is_object() && reason != entry.end() && reason->is_string()
            && (*reason == "rateLimitExceeded" || *reason == "userRateLimitExceeded"))
            return true;
    }
    return false;
}

// Retry-After in seconds when the reply gives one, else 1, 2, 4 s; never more
// than kLongestMovePause.
std::chrono::seconds movePause(const HttpResponse &response, int attempt)
{
    bool ok = false;
    const qint64 asked = response.headers.valueOr("Retry-After").trimmed().toLongLong(&ok);
    const qint64 seconds = ok && asked >= 0 ? asked : (qint64(1) << attempt);
    return std::chrono::seconds(std::min<qint64>(seconds, kLongestMovePause.count()));
}

}

QCoro::Task<HttpResult> DriveService::sendWrite(QByteArray method, QUrl url, QString token,
                                                std::optional<QByteArray> jsonBody)
{
    HttpRequest request = DriveRequests::authorized(method, url, token);
    if (jsonBody) {
        request.headers.set("Content-Type", "application/json");
        request.body = *jsonBody;
    }
    HttpResult result = co_await m_services.mutationData(std::move(request), m_lifetime.get_token());
    co_return result;
}

QCoro::Task<bool> DriveService::createFolder(QString name, QString parentId)
{
    if (!m_services.canWrite() || !DriveIds::isValid(parentId))
        co_return false;
    QPointer<DriveService> self(this);
    const std::optional<QString> token = co_await m_services.tokens.validAccessToken(false, m_lifetime.get_token());
    if (!self || !token)
        co_return false;
    const nlohmann::json body = {
        {"name", RecordJson::utf8(name)},
        {"mimeType", RecordJson::utf8(DriveFile::folderMimeType)},
        {"parents", nlohmann::json::array({RecordJson::utf8(parentId)})},
    };
    const QUrl url = DriveRequests::address(m_services.base, {QStringLiteral("files")}, {kSupportsAllDrives});
    const HttpResult result = co_await sendWrite("POST", url, *token, jsonBytes(body));
    if (!self || !result.ok() || !DriveRequests::isSuccessStatus(result.response.status))
        co_return false;
    co_await reloadCurrentFolder();
    co_return bool(self);
}

QCoro::Task<bool> DriveService::setStarred(DriveFile item)
{
    if (!m_services.canWrite() || !DriveIds::isValid(item.id))
        co_return false;
    QPointer<DriveService> self(this);
    const qint64 account = m_accountGeneration;
    const std::optional<QString> token = co_await m_services.tokens.validAccessToken(false, m_lifetime.get_token());
    if (!self || !token || m_accountGeneration != account)
        co_return false;
    // The opposite of the star as the caller shows it; no star counts as none.
    const nlohmann::json body = {{"starred", !item.starred.value_or(false)}};
    const QUrl url =
        DriveRequests::address(m_services.base, {QStringLiteral("files"), item.id}, {kSupportsAllDrives});
    const HttpResult result = co_await sendWrite("PATCH", url, *token, jsonBytes(body));
    if (!self || !result.ok() || m_accountGeneration != account
        || !DriveRequests::isSuccessStatus(result.response.status))
        co_return false;
    co_await loadSidebarFavorites();
    co_return bool(self);
}

QCoro::Task<bool> DriveService::rename(DriveFile item, QString newName)
{
    if (!m_services.canWrite() || !DriveIds::isValid(item.id))
        co_return false;
    QPointer<DriveService> self(this);
    const std::optional<QString> token = co_await m_services.tokens.validAccessToken(false, m_lifetime.get_token());
    if (!self || !token)
        co_return false;
    const nlohmann::json body = {{"name", RecordJson::utf8(newName)}};
    const QUrl url =
        DriveRequests::address(m_services.base, {QStringLiteral("files"), item.id}, {kSupportsAllDrives});
    const HttpResult result = co_await sendWrite("PATCH", url, *token, jsonBytes(body));
    if (!self || !result.ok() || result.response.status != 200)
        co_return false;
    co_await reloadCurrentFolder();
    co_return bool(self);
}

QCoro::Task<bool> DriveService::trash(DriveFile item)
{
    if (!m_services.canWrite() || !DriveIds::isValid(item.id))
        co_return false;
    QPointer<DriveService> self(this);
    const std::optional<QString> token = co_await m_services.tokens.validAccessToken(false, m_lifetime.get_token());
    if (!self || !token)
        co_return false;
    const nlohmann::json body = {{"trashed", true}};
    const QUrl url =
        DriveRequests::address(m_services.base, {QStringLiteral("files"), item.id}, {kSupportsAllDrives});
    const HttpResult result = co_await sendWrite("PATCH", url, *token, jsonBytes(body));
    if (!self || !result.ok() || result.response.status != 200)
        co_return false;
    if (m_files->removeIds({item.id}))
        Q_EMIT filesChanged();
    co_return true;
}

QCoro::Task<int> DriveService::move(QList<DriveFile> items, QString destinationId)
{
    if (!m_services.canWrite())
        co_return 0;
    QPointer<DriveService> self(this);
    const qint64 account = m_accountGeneration;
    const std::optional<QString> token = co_await m_services.tokens.validAccessToken(false, m_lifetime.get_token());
    if (!self)
        co_return 0;
    if (!token) {
        setError(DriveMessages::sessionExpired);
        co_return 0;
    }

    // A sliding window: a drop of hundreds of items keeps a few requests in flight
    // instead of running into Drive's rate limit all at once.
    Async::TaskGroup<MoveOutcome> group;
    qsizetype next = 0;
    const auto startNext = [&] {
        DriveFile item = items.at(next++);
        group.add([this, item, destinationId, bearer = *token](std::stop_token) {
            return moveOne(item, destinationId, bearer);
        });
    };
    while (next < items.size() && qsizetype(group.running()) < moveConcurrency)
        startNext();
    QList<MoveOutcome> outcomes; // in the order the replies came
    for (;;) {
        std::optional<Async::TaskGroup<MoveOutcome>::Finished> finished = co_await group.next();
        if (!finished)
            break;
        outcomes.append(std::move(finished->value));
        if (self && next < items.size())
            startNext();
    }
    int movedCount = 0;
    for (const MoveOutcome &outcome : std::as_const(outcomes))
        movedCount += outcome.moved ? 1 : 0;
    // What a move of the previous account did is no business of the new one's view.
    if (!self || m_accountGeneration != account)
        co_return movedCount;

    QSet<QString> moved;
    QStringList failures;
    for (const MoveOutcome &outcome : std::as_const(outcomes)) {
        if (outcome.moved)
            moved.insert(outcome.id);
        else
            failures.append(outcome.message);
    }
    if (m_files->removeIds(moved))
        Q_EMIT filesChanged();
    setError(failures.isEmpty() ? std::nullopt : std::optional<QString>(failures.join(QLatin1Char('\n'))));
    co_return movedCount;
}

QCoro::Task<DriveService::MoveOutcome> DriveService::moveOne(DriveFile item, QString destinationId, QString token)
{
    const QString oldParent = item.parents && !item.parents->isEmpty() ? item.parents->constFirst() : QString();
    if (!DriveIds::isValid(item.id) || !DriveIds::isValid(destinationId)
        || (!oldParent.isEmpty() && !DriveIds::isValid(oldParent)))
        co_return MoveOutcome{item.id, false, DriveMessages::invalidURL};
    const QUrl url = DriveRequests::address(m_services.base, {QStringLiteral("files"), item.id},
                                            {
                                                {QStringLiteral("addParents"), destinationId},
                                                {QStringLiteral("removeParents"), oldParent},
                                                kSupportsAllDrives,
                                                {QStringLiteral("fields"), QStringLiteral("id")},
                                            });
    QPointer<DriveService> self(this);
    const std::stop_token lifetime = m_lifetime.get_token();
    HttpResult result = co_await sendWrite("PATCH", url, token, std::nullopt);
    for (int attempt = 1; self && result.ok() && attempt < kMoveAttempts && isRateLimitReply(result.response);
         ++attempt) {
        const std::chrono::seconds pause = movePause(result.response, attempt - 1);
        const bool waited = co_await Async::sleepFor(pause, lifetime);
        if (!waited || !self)
            break;
        result = co_await sendWrite("PATCH", url, token, std::nullopt);
    }
    if (!self)
        co_return MoveOutcome{item.id, false, QString()};
    if (!result.ok())
        co_return MoveOutcome{item.id, false, DriveMessages::movePrefix(item.name) + QStringLiteral(": ")
                                                  + result.error->message};
    if (DriveRequests::isSuccessStatus(result.response.status))
        co_return MoveOutcome{item.id, true, QString()};
    co_return MoveOutcome{item.id, false,
                          DriveMessages::apiErrorMessage(result.response.body, result.response.status,
                                                         DriveMessages::movePrefix(item.name))};
}
