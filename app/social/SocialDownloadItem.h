#pragma once

#include "foundation/SocialPlatform.h"
#include "social/MediaFormat.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

// Where one social download stands. `failed` carries the message for the user;
// two statuses are equal when they are the same case with the same message.
struct SocialDownloadStatus {
    enum class Case { queued, fetchingInfo, downloading, converting, completed, failed, cancelled, paused };

    Case kind = Case::queued;
    QString message; // `failed` only

    friend bool operator==(const SocialDownloadStatus &, const SocialDownloadStatus &) = default;
};

// One social download as the queue keeps it and the yt-dlp runner reads it: the
// link or search text, what to make of it, and where it goes. A plain value;
// the queue finds an item again by `id` after every wait.
struct SocialDownloadItem {
    QUuid id = QUuid::createUuid();
    QString url;   // the link or the words to search for
    QString title; // equal to `url` while the media information is unknown
    std::optional<QString> thumbnailURL;
    SocialPlatform platform = SocialPlatform::other;
    MediaFormat format = MediaFormat::video;
    MediaQuality quality = MediaQuality::best;
    SocialDownloadStatus status;
    double progress = 0;
    QString speed;
    QString eta;
    QString destinationPath; // the folder that receives the file
    std::optional<QString> outputFilePath;
    std::optional<QString> videoID;
    // A literal file name chosen when a name conflict was settled by renaming;
    // it replaces the default name pattern.
    std::optional<QString> customOutputName;
    std::optional<QString> externalRequestID;
    std::optional<QString> externalSource;
    std::optional<QString> externalBatchID;
    // The run id of the last "Substituir" run: its hidden working files are named
    // from it, so a launch after a crash can remove exactly them.
    std::optional<QUuid> replacementRunID;
    QDateTime dateAdded = QDateTime::currentDateTimeUtc();
};
