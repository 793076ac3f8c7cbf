/*
 * Turns reply statuses, headers and bodies, and the stored upload settings, into the values the
 * upload loop acts on. The functions keep no state and send nothing. Chunk size follows from the
 * preset and from the number of parallel uploads, so both settings must be read together, as
 * currentUploadChunkSize does.
 */
#include "uploads/protocol/ResumableProtocol.h"

#include "drive/DriveErrorBody.h"
#include "foundation/SettingKeys.h"
#include "foundation/TransferPreset.h"
#include "foundation/UserDefaults.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <limits>

namespace ResumableProtocol {

ReplyClass classifyResumableResponse(int status, const std::optional<QString> &reason)
{
    // A 403 that names a reason is decided first: full storage is reported as such, any other
    // reason is retried. A 403 without one reaches the retry line further down.
    if (status == 403 && reason)
        return DriveErrorBody::isStorageFullReason(*reason) ? ReplyClass::storageFull : ReplyClass::retry;
    if (status >= 200 && status <= 299)
        return ReplyClass::done;
    if (status == 308)
        return ReplyClass::resumeIncomplete;
    if (status == 401)
        return ReplyClass::refreshAuthorization;
    if (status == 404 || status == 410)
        return ReplyClass::sessionExpired;
    if (status == 403 || status == 408 || status == 429 || (status >= 500 && status <= 599))
        return ReplyClass::retry;
    return ReplyClass::fatal;
}

std::optional<qint64> parseUploadRangeHeader(const std::optional<QByteArray> &header)
{
    if (!header)
        return std::nullopt;
    // For "bytes=0-262143" the text after the last dash is 262143, which gives 262144 bytes held.
    const qsizetype dash = header->lastIndexOf('-');
    if (dash < 0)
        return std::nullopt;
    QByteArray tail = header->mid(dash + 1);
    if (tail.isEmpty())
        return std::nullopt;
    // from_chars accepts no plus sign, so one is removed. A lone "+" leaves nothing and is refused
    // below.
    if (tail.front() == '+')
        tail.remove(0, 1);
    qint64 last = 0;
    const char *end = tail.constData() + tail.size();
    const auto [stop, error] = std::from_chars(tail.constData(), end, last);
    // Trailing characters are refused, and so is the largest qint64, because adding 1 to it would
    // overflow.
    if (tail.isEmpty() || error != std::errc() || stop != end || last == std::numeric_limits<qint64>::max())
        return std::nullopt;
    return std::max<qint64>(0, last + 1);
}

qint64 uploadChunkSize(const QString &preset, qint64 concurrency)
{
    const qint64 base = TransferPresets::machinery(TransferPresets::fromStoredText(preset)).uploadChunkBase;
    const qint64 streams = std::max<qint64>(1, concurrency);
    // The first division shares out the budget, the second rounds down to a multiple of 256 KiB.
    // Five streams get 32 MiB each; six would get 26.5 MiB instead of 26.67.
    const qint64 cap = concurrentChunkBudget / streams / chunkGranularity * chunkGranularity;
    if (cap < chunkGranularity)
        return chunkGranularity;
    return std::min(base, cap);
}

qint64 uploadConcurrencyLimit(const UserDefaults &defaults)
{
    const qint64 stored = defaults.integer(SettingKeys::maxConcurrentUploads).value_or(0);
    return stored < 1 ? 4 : std::clamp<qint64>(stored, 1, 5);
}

qint64 currentUploadChunkSize(const UserDefaults &defaults)
{
    const QString preset = TransferPresets::rawValue(TransferPresets::read(defaults));
    return uploadChunkSize(preset, uploadConcurrencyLimit(defaults));
}

qint64 currentUploadChunkSize()
{
    return currentUploadChunkSize(UserDefaults::shared());
}

std::optional<UploadCompletionResponse> decodeCompletionResponse(const QByteArray &body)
{
    // Parsing without exceptions yields a discarded value for malformed text, which is not an
    // object either.
    const nlohmann::json parsed = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (!parsed.is_object())
        return std::nullopt;
    UploadCompletionResponse response;
    for (auto [key, field] : {std::pair{"id", &response.id}, std::pair{"name", &response.name},
                              std::pair{"webViewLink", &response.webViewLink}}) {
        const auto member = parsed.find(key);
        // A null member counts as absent, while one of another type rejects the whole reply.
        if (member == parsed.end() || member->is_null())
            continue;
        if (!member->is_string())
            return std::nullopt;
        *field = QString::fromStdString(member->get<std::string>());
    }
    return response;
}

}
