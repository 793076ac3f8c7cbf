#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

// One entry of the update feed, a JSON object:
//
//     {"version": "1.2.0", "url": "https://…/kovi-radurevava_1.2.0_amd64.deb",
//      "size": 41234567, "sha256": "<hex>", "signature": "<base64>", "notes": "…"}
//
// `url` must be https (plain http only to this computer, for tests); `size` is
// at most `maxArtifactBytes`; `sha256` is 64 hex digits; `notes` is optional.
// Anything else, or unknown extra keys aside, makes the feed unreadable.
struct UpdateFeed {
    QString version;
    QUrl artifactURL;
    std::int64_t size = 0;
    QByteArray sha256Hex;
    QByteArray signatureBase64;
    QString notes;

    static constexpr std::int64_t maxFeedBytes = 256 * 1024;
    static constexpr std::int64_t maxArtifactBytes = 1024LL * 1024 * 1024;

    static std::optional<UpdateFeed> parse(const QByteArray &json);
};
