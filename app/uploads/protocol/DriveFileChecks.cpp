#include "uploads/protocol/DriveFileChecks.h"

#include "platform/http/GoogleEndpoints.h"
#include "uploads/protocol/DriveInputRules.h"
#include "uploads/protocol/DriveRequestRetry.h"
#include "uploads/protocol/UploadIdentifiers.h"

#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <chrono>

namespace DriveFileChecks {

namespace {

constexpr auto kRequestIdleTimeout = std::chrono::seconds(60);
const char *kVerificationFields = "id,name,webViewLink,parents,trashed,appProperties";

}

HttpRequest driveGet(const QString &path, const QList<std::pair<QString, QString>> &query, const QString &token)
{
    HttpRequest request;
    QUrl url = GoogleEndpoints::current().drive(path);
    QUrlQuery items;
    for (const auto &[name, value] : query)
        items.addQueryItem(name, QString::fromUtf8(QUrl::toPercentEncoding(value)));
    url.setQuery(items);
    request.url = url;
    request.headers.set("Authorization", "Bearer " + token.toUtf8());
    request.idleTimeout = kRequestIdleTimeout;
    request.maxMemoryBodyBytes = DriveRequestRetry::replyBodyLimit;
    return request;
}

HttpRequest findFirstFile(const QString &q, const QString &fields, const QString &token)
{
    return driveGet(QStringLiteral("files"),
                    {{QStringLiteral("q"), q},
                     {QStringLiteral("fields"), fields},
                     {QStringLiteral("pageSize"), QStringLiteral("1")},
                     {QStringLiteral("supportsAllDrives"), QStringLiteral("true")},
                     {QStringLiteral("includeItemsFromAllDrives"), QStringLiteral("true")}},
                    token);
}

namespace {

std::optional<QString> optionalTextMember(const nlohmann::json &object, const char *key, bool &valid)
{
    const auto member = object.find(key);
    if (member == object.end() || member->is_null())
        return std::nullopt;
    if (!member->is_string()) {
        valid = false;
        return std::nullopt;
    }
    return QString::fromStdString(member->get<std::string>());
}

std::optional<MultipartFileVerification> decodeVerification(const nlohmann::json &object)
{
    if (!object.is_object())
        return std::nullopt;
    bool valid = true;
    MultipartFileVerification file;
    const auto id = optionalTextMember(object, "id", valid);
    if (!id)
        return std::nullopt;
    file.id = *id;
    file.name = optionalTextMember(object, "name", valid);
    file.webViewLink = optionalTextMember(object, "webViewLink", valid);
    if (const auto parents = object.find("parents"); parents != object.end() && !parents->is_null()) {
        if (!parents->is_array())
            return std::nullopt;
        QStringList list;
        for (const auto &parent : *parents) {
            if (!parent.is_string())
                return std::nullopt;
            list << QString::fromStdString(parent.get<std::string>());
        }
        file.parents = list;
    }
    if (const auto trashed = object.find("trashed"); trashed != object.end() && !trashed->is_null()) {
        if (!trashed->is_boolean())
            return std::nullopt;
        file.trashed = trashed->get<bool>();
    }
    if (const auto properties = object.find("appProperties"); properties != object.end() && !properties->is_null()) {
        if (!properties->is_object())
            return std::nullopt;
        QMap<QString, QString> map;
        for (const auto &[key, value] : properties->items()) {
            if (!value.is_string())
                return std::nullopt;
            map.insert(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
        }
        file.appProperties = map;
    }
    if (!valid)
        return std::nullopt;
    return file;
}

nlohmann::json parseJson(const QByteArray &body)
{
    return nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
}

}

bool passesAcceptance(const MultipartFileVerification &file, const QString &uploadKey, const QString &folderID)
{
    if (file.trashed.value_or(false))
        return false;
    if (!file.parents || !file.parents->contains(folderID))
        return false;
    if (!file.appProperties || file.appProperties->isEmpty())
        return false;
    const auto tag = file.appProperties->constFind(UploadIdentifiers::uploadKeyProperty);
    return tag != file.appProperties->constEnd() && *tag == uploadKey;
}

QCoro::Task<UploadOutcome<QString>> repliedFolderID(HttpSession &session, QString folderID, QString token,
                                                    std::stop_token stop)
{
    if (folderID != DriveInputRules::myDriveAlias)
        co_return folderID;
    HttpRequest request = driveGet(QStringLiteral("files/") + folderID,
                                   {{QStringLiteral("fields"), QStringLiteral("id")},
                                    {QStringLiteral("supportsAllDrives"), QStringLiteral("true")}},
                                   token);
    auto reply = co_await DriveRequestRetry::performDriveRequestWithRetry(session, std::move(request), 4, stop);
    if (!reply)
        co_return reply.failure();
    const nlohmann::json body = parseJson(reply.value().body);
    const auto id = body.is_object() ? body.find("id") : body.end();
    if (!body.is_object() || id == body.end() || !id->is_string())
        co_return UploadFailure::badServerResponse();
    const QString rootID = QString::fromStdString(id->get<std::string>());
    // Only a Drive id: the alias itself would make every check pass or none.
    if (rootID == DriveInputRules::myDriveAlias || !DriveInputRules::isValidDriveID(rootID))
        co_return UploadError::make(UploadError::Case::invalidRemoteResponse);
    co_return rootID;
}

QCoro::Task<UploadOutcome<QString>> requestGeneratedFileID(HttpSession &session, QString token, std::stop_token stop)
{
    HttpRequest request = driveGet(QStringLiteral("files/generateIds"),
                                   {{QStringLiteral("count"), QStringLiteral("1")},
                                    {QStringLiteral("space"), QStringLiteral("drive")},
                                    {QStringLiteral("type"), QStringLiteral("files")}},
                                   token);
    auto reply = co_await DriveRequestRetry::performDriveRequestWithRetry(session, std::move(request), 4, stop);
    if (!reply)
        co_return reply.failure();
    const nlohmann::json body = parseJson(reply.value().body);
    const auto ids = body.is_object() ? body.find("ids") : body.end();
    if (!body.is_object() || ids == body.end() || !ids->is_array())
        co_return UploadFailure::badServerResponse(); // the reply does not decode
    if (ids->empty() || !ids->front().is_string())
        co_return UploadError::make(UploadError::Case::invalidRemoteResponse);
    const QString id = QString::fromStdString(ids->front().get<std::string>());
    if (!DriveInputRules::isValidDriveID(id))
        co_return UploadError::make(UploadError::Case::invalidRemoteResponse);
    co_return id;
}

QCoro::Task<UploadOutcome<std::optional<MultipartFileVerification>>>
findCreatedFileByUploadKey(HttpSession &session, QString uploadKey, QString folderID, QString token,
                           std::stop_token stop)
{
    if (!DriveInputRules::isValidFolderID(folderID))
        co_return UploadError::httpError(404, std::nullopt); // as Drive answers for a folder that is not there
    const QString query = QStringLiteral("'") + DriveInputRules::escapeQueryValue(folderID)
                          + QStringLiteral("' in parents and trashed=false and appProperties has { key='")
                          + UploadIdentifiers::uploadKeyProperty + QStringLiteral("' and value='")
                          + DriveInputRules::escapeQueryValue(uploadKey) + QStringLiteral("' }");
    HttpRequest request =
        findFirstFile(query, QStringLiteral("files(%1)").arg(QLatin1String(kVerificationFields)), token);
    auto reply = co_await DriveRequestRetry::performDriveRequestWithRetry(session, std::move(request), 4, stop);
    if (!reply)
        co_return reply.failure();
    const nlohmann::json body = parseJson(reply.value().body);
    const auto files = body.is_object() ? body.find("files") : body.end();
    if (!body.is_object() || files == body.end() || !files->is_array())
        co_return UploadFailure::badServerResponse();
    if (files->empty())
        co_return std::optional<MultipartFileVerification>();
    const auto first = decodeVerification(files->front());
    if (!first)
        co_return UploadFailure::badServerResponse();
    auto folder = co_await repliedFolderID(session, folderID, token, stop);
    if (!folder)
        co_return folder.failure();
    if (!passesAcceptance(*first, uploadKey, folder.value()))
        co_return std::optional<MultipartFileVerification>();
    co_return first;
}

QCoro::Task<std::optional<MultipartFileVerification>> fetchMultipartVerification(HttpSession &session, QString fileID,
                                                                                 QString uploadKey, QString folderID,
                                                                                 QString token, std::stop_token stop)
{
    if (!DriveInputRules::isValidDriveID(fileID))
        co_return std::nullopt;
    HttpRequest request = driveGet(QStringLiteral("files/") + fileID,
                                   {{QStringLiteral("fields"), QLatin1String(kVerificationFields)},
                                    {QStringLiteral("supportsAllDrives"), QStringLiteral("true")}},
                                   token);
    auto reply = co_await DriveRequestRetry::performDriveRequestWithRetry(session, std::move(request), 3, stop);
    if (!reply)
        co_return std::nullopt;
    const auto file = decodeVerification(parseJson(reply.value().body));
    if (!file)
        co_return std::nullopt;
    auto folder = co_await repliedFolderID(session, folderID, token, stop);
    if (!folder || !passesAcceptance(*file, uploadKey, folder.value()))
        co_return std::nullopt;
    co_return file;
}

QCoro::Task<bool> trashDriveFile(HttpSession &session, QString fileID, QString token, std::stop_token stop)
{
    if (!DriveInputRules::isValidDriveID(fileID))
        co_return false;
    HttpRequest request;
    request.method = "PATCH";
    QUrl url = GoogleEndpoints::current().drive(QStringLiteral("files/") + fileID);
    url.setQuery(QStringLiteral("supportsAllDrives=true"));
    request.url = url;
    request.headers.set("Authorization", "Bearer " + token.toUtf8());
    request.headers.set("Content-Type", "application/json");
    request.body = QByteArray(R"({"trashed":true})");
    request.idleTimeout = kRequestIdleTimeout;
    request.maxMemoryBodyBytes = DriveRequestRetry::replyBodyLimit;
    const HttpResult result = co_await session.send(std::move(request), stop);
    co_return result.ok() && result.response.status == 200;
}

}
