/*
 * Checks the plain rules of a resumable upload: what a reply's status means, how many bytes a
 * Range header confirms, how large a chunk is, what a completion body must hold and which
 * addresses may serve as a session. No server runs here; literal inputs go into one function and
 * its result is compared. The chunk-size settings come from a store in a temporary folder. The
 * address test swaps the endpoints through static calls, so it clears them before it starts and
 * again at its end.
 */
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"
#include "platform/http/GoogleEndpoints.h"
#include "platform/http/UrlPolicy.h"
#include "uploads/protocol/ResumableProtocol.h"
#include "uploads/protocol/SessionUriPolicy.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ResumableProtocol;

// In this table only 403 is split by its reason: the two full-storage reasons stop the upload,
// while a rate limit or no reason at all means retry. The retried server errors end at 599, so 600
// is fatal like 400 and 409.
TEST(ResumableReplies, ClassesFollowStatusAndReason)
{
    struct Case {
        int status;
        std::optional<QString> reason;
        ReplyClass expected;
    };
    const std::optional<QString> none;
    const Case cases[] = {
        {200, none, ReplyClass::done},
        {201, none, ReplyClass::done},
        {308, none, ReplyClass::resumeIncomplete},
        {401, none, ReplyClass::refreshAuthorization},
        {404, none, ReplyClass::sessionExpired},
        {410, none, ReplyClass::sessionExpired},
        {403, QStringLiteral("storageQuotaExceeded"), ReplyClass::storageFull},
        {403, QStringLiteral("teamDriveFileLimitExceeded"), ReplyClass::storageFull},
        {403, QStringLiteral("userRateLimitExceeded"), ReplyClass::retry},
        {403, none, ReplyClass::retry},
        {408, none, ReplyClass::retry},
        {429, none, ReplyClass::retry},
        {500, none, ReplyClass::retry},
        {599, none, ReplyClass::retry},
        {400, none, ReplyClass::fatal},
        {409, none, ReplyClass::fatal},
        {600, none, ReplyClass::fatal},
    };
    for (const Case &c : cases)
        EXPECT_EQ(classifyResumableResponse(c.status, c.reason), c.expected) << c.status;
}

// The result is a count, one more than the index in the header, so it serves as the next offset:
// 0-16777215 gives 16777216. The largest qint64 has no room for that extra one and gives nothing,
// as does text that is not a whole number.
TEST(ResumableReplies, RangeNamesTheLastByteHeld)
{
    struct Case {
        std::optional<QByteArray> header;
        std::optional<qint64> held;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QByteArray("bytes=0-0"), 1},
        {QByteArray("bytes=0-16777215"), 16777216},
        {QByteArray("bytes=0-+9"), 10},
        {QByteArray("bytes=0--1"), 2}, // only what follows the last "-" counts
        {QByteArray("bytes=0-"), std::nullopt},
        {QByteArray("bytes"), std::nullopt},
        {QByteArray("bytes=0-12a"), std::nullopt},
        {QByteArray("bytes=0-9223372036854775807"), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseUploadRangeHeader(c.header), c.held) << (c.header ? c.header->constData() : "(none)");
}

TEST(ResumableChunks, SizeFollowsThePresetAndStaysWithinTheSharedBudget)
{
    const qint64 mib = 1024 * 1024;
    // Up to five uploads get the preset's full size: 5 times 32 MiB is 160 MiB.
    for (qint64 concurrency = 1; concurrency <= 5; ++concurrency) {
        EXPECT_EQ(uploadChunkSize(QStringLiteral("Seguro"), concurrency), 8 * mib);
        EXPECT_EQ(uploadChunkSize(QStringLiteral("HD externo/lento"), concurrency), 8 * mib);
        EXPECT_EQ(uploadChunkSize(QStringLiteral("Máxima velocidade"), concurrency), 32 * mib);
        EXPECT_EQ(uploadChunkSize(QStringLiteral("Rápido"), concurrency), 16 * mib);
        EXPECT_EQ(uploadChunkSize(QStringLiteral("qualquer"), concurrency), 16 * mib);
    }
    // The same name written with a combining accent is the same preset.
    EXPECT_EQ(uploadChunkSize(QStringLiteral("Ma\u0301xima velocidade"), 1), 32 * mib);
    // 160 MiB shared by ten leaves 16 MiB each, below the preset's 32.
    EXPECT_EQ(uploadChunkSize(QStringLiteral("Máxima velocidade"), 10), 16 * mib);
    // 160 / 7 is about 22.86 MiB, rounded down to whole 256 KiB units: 91 units are 22.75 MiB.
    EXPECT_EQ(uploadChunkSize(QStringLiteral("Máxima velocidade"), 7), 22 * mib + 768 * 1024);
    EXPECT_EQ(uploadChunkSize(QStringLiteral("Seguro"), 640), 256 * 1024);
    // One more upload would push the share under 256 KiB, which is the floor.
    EXPECT_EQ(uploadChunkSize(QStringLiteral("Seguro"), 641), 256 * 1024);
    // A count of zero must not end in a division by zero; the preset's size stands.
    EXPECT_EQ(uploadChunkSize(QStringLiteral("Seguro"), 0), 8 * mib);
}

TEST(ResumableChunks, SettingsChooseTheSizeWithTheirDefaults)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    const qint64 mib = 1024 * 1024;
    EXPECT_EQ(currentUploadChunkSize(defaults), 16 * mib);
    defaults.setString(SettingKeys::transferPreset, QStringLiteral("Seguro"));
    EXPECT_EQ(currentUploadChunkSize(defaults), 8 * mib);
    defaults.setString(SettingKeys::transferPreset, QStringLiteral("Ma\u0301xima velocidade"));
    EXPECT_EQ(currentUploadChunkSize(defaults), 32 * mib);
    defaults.setInteger(SettingKeys::maxConcurrentUploads, 99); // clamped to 5: 32 MiB still fits
    EXPECT_EQ(currentUploadChunkSize(defaults), 32 * mib);
}

TEST(ResumableReplies, CompletionBodyNeedsAnObject)
{
    const auto full = decodeCompletionResponse(R"({"id":"1abc","name":"a.bin","webViewLink":"https://x/y","extra":1})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->id, QStringLiteral("1abc"));
    EXPECT_EQ(full->name, QStringLiteral("a.bin"));
    EXPECT_EQ(full->webViewLink, QStringLiteral("https://x/y"));
    // The id is optional, so an empty object decodes; whoever needs the id has to check for it.
    const auto bare = decodeCompletionResponse("{}");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->id);
    EXPECT_FALSE(decodeCompletionResponse(""));
    EXPECT_FALSE(decodeCompletionResponse("ok"));
    // A field of the wrong type fails the whole body instead of counting as absent.
    EXPECT_FALSE(decodeCompletionResponse(R"({"id":5})"));
}

TEST(SessionAddresses, OnlyTheConfiguredUploadHostGetsTheBytes)
{
    GoogleEndpoints::clearOverride();
    const auto accepted = [](const char *url) { return SessionUriPolicy::isAcceptableSessionUri(QUrl(QString::fromLatin1(url))); };
    EXPECT_TRUE(accepted("https://www.googleapis.com/upload/drive/v3/files?uploadType=resumable&upload_id=A"));
    // Host case and the spelled-out default port make no difference.
    EXPECT_TRUE(accepted("https://WWW.googleapis.com:443/upload/drive/v3/files?upload_id=A"));
    EXPECT_FALSE(accepted("http://www.googleapis.com/upload/drive/v3/files?upload_id=A"));
    EXPECT_FALSE(accepted("https://www.googleapis.com:8443/upload/drive/v3/files?upload_id=A"));
    EXPECT_FALSE(accepted("https://evil.example/upload/drive/v3/files?upload_id=A"));
    // The host is compared whole; a matching beginning is not enough.
    EXPECT_FALSE(accepted("https://www.googleapis.com.evil.example/upload?upload_id=A"));
    EXPECT_FALSE(accepted("https://user@www.googleapis.com/upload?upload_id=A"));
    EXPECT_FALSE(accepted("file:///etc/passwd"));
    EXPECT_FALSE(accepted("/upload/drive/v3/files?upload_id=A"));

    // A loopback test server configured as the endpoint base is the upload host.
    GoogleEndpoints::setOverride(GoogleEndpoints::forBase(QUrl(QStringLiteral("http://127.0.0.1:4321"))));
    EXPECT_TRUE(accepted("http://127.0.0.1:4321/upload/drive/v3/files?upload_id=A"));
    // Port and host must match as written: localhost is not taken for 127.0.0.1.
    EXPECT_FALSE(accepted("http://127.0.0.1:4322/upload/drive/v3/files?upload_id=A"));
    EXPECT_FALSE(accepted("http://localhost:4321/upload/drive/v3/files?upload_id=A"));
    // An override replaces the real host, it does not add to it.
    EXPECT_FALSE(accepted("https://www.googleapis.com/upload/drive/v3/files?upload_id=A"));
    GoogleEndpoints::clearOverride();
    UrlPolicy::setLoopbackHttpAllowed(false);
}
