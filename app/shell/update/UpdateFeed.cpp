#include "shell/update/UpdateFeed.h"

#include "platform/http/UrlPolicy.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

std::optional<UpdateFeed> UpdateFeed::parse(const QByteArray &json)
{
    if (json.size() > maxFeedBytes)
        return std::nullopt;
    const nlohmann::json object = nlohmann::json::parse(json.constBegin(), json.constEnd(), nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    const auto text = [&](const char *key) -> std::optional<QString> {
        const auto found = object.find(key);
        if (found == object.end() || !found->is_string())
            return std::nullopt;
        return QString::fromStdString(found->get<std::string>());
    };

    UpdateFeed feed;
    const auto version = text("version");
    const auto url = text("url");
    const auto sha256 = text("sha256");
    const auto signature = text("signature");
    const auto size = object.find("size");
    if (!version || !url || !sha256 || !signature || size == object.end() || !size->is_number_integer())
        return std::nullopt;

    static const QRegularExpression versionShape(QStringLiteral("^[0-9][0-9A-Za-z.+~-]{0,63}$"));
    static const QRegularExpression hexShape(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    if (!versionShape.match(*version).hasMatch() || !hexShape.match(*sha256).hasMatch())
        return std::nullopt;
    const QUrl artifact(*url, QUrl::StrictMode);
    if (!artifact.isValid() || artifact.host().isEmpty() || UrlPolicy::check(artifact.toEncoded()))
        return std::nullopt;
    const std::int64_t bytes = size->get<std::int64_t>();
    if (bytes <= 0 || bytes > maxArtifactBytes)
        return std::nullopt;

    feed.version = *version;
    feed.artifactURL = artifact;
    feed.size = bytes;
    feed.sha256Hex = sha256->toLatin1().toLower();
    feed.signatureBase64 = signature->toLatin1();
    feed.notes = text("notes").value_or(QString()).left(4000);
    return feed;
}
