#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class UserDefaults;

// The pure rules of the Drive resumable-upload protocol: how a reply is classed,
// how the "Range" header of a 308 reads, how large a chunk is, and the final body.
namespace ResumableProtocol {

enum class ReplyClass { retry, refreshAuthorization, done, resumeIncomplete, sessionExpired, storageFull, fatal };

ReplyClass classifyResumableResponse(int status, const std::optional<QString> &reason);

// The number of bytes the server holds: "bytes=0-N" means N + 1. Nothing without a
// header, without "-", or when what follows the last "-" is no decimal integer.
std::optional<qint64> parseUploadRangeHeader(const std::optional<QByteArray> &header);

inline constexpr qint64 kib = 1024;
inline constexpr qint64 mib = 1024 * 1024;
inline constexpr qint64 chunkGranularity = 256 * kib;
// All concurrent chunks together stay within this.
inline constexpr qint64 concurrentChunkBudget = 160 * mib;

// 8 MiB for "Seguro" and "HD externo/lento", 32 MiB for "Máxima velocidade", 16 MiB
// otherwise (the text is compared in Unicode normal form C), capped so that
// `concurrency` chunks fit the budget.
qint64 uploadChunkSize(const QString &preset, qint64 concurrency);
// Files that upload at once, from kovi.maxConcurrentUploads: 4 when absent, 0 or
// negative, else the value clamped to 1..5. The queue's permits and the chunk
// budget both follow it.
qint64 uploadConcurrencyLimit(const UserDefaults &defaults);
// From the settings kovi.transferPreset and kovi.maxConcurrentUploads.
qint64 currentUploadChunkSize(const UserDefaults &defaults);
qint64 currentUploadChunkSize();

// The final 2xx body: the created file's id, name and web link, each optional.
struct UploadCompletionResponse {
    std::optional<QString> id;
    std::optional<QString> name;
    std::optional<QString> webViewLink;
};

// Nothing when the body is not a JSON object (or a member has another type).
std::optional<UploadCompletionResponse> decodeCompletionResponse(const QByteArray &body);

}
