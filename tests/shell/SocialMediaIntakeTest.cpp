// The application's URL intake over the real social queue and status store, as
// the shell joins them: a media link from kovidownloader:// joins the queue and
// runs, and its requester finds its record in chrome-bridge-status.json; a
// refused request leaves a failed record there, in place of an earlier one of
// the same id (which keeps its reception time and its place), and none
// without an id. Everything is read back from the files.
#include "social/SocialQueueFixture.h"

#include "control/AppURLIntake.h"
#include "foundation/SettingKeys.h"
#include "links/ExternalLinkRequests.h"
#include "shell/services/SocialMediaIntake.h"
#include "social/ChromeBridgeDownloadStatus.h"

#include <gtest/gtest.h>

using namespace kovi::test;

namespace {

// Each test hands a URL string to open(), which builds a fresh intake over the fixture's current
// queue, store and settings, then compares the queue in memory with the records decoded from the
// status file. The links object, the settings and the store outlive one open() call, so later
// requests in a test meet the records left by earlier ones. recordsOnDisk() flushes before it
// reads, so the file reflects the calls made so far. The base SetUp runs before the download
// folder is stored in its settings.
class SocialMediaIntakeTest : public SocialQueueFixture {
protected:
    void SetUp() override
    {
        SocialQueueFixture::SetUp();
        // Has to be set before a link is opened: the queued item's destinationPath is compared
        // with this same folder.
        defaults->setString(SettingKeys::downloadFolder, folder());
    }

    // The intake as the shell builds it, over this launch's queue and store.
    AppURLIntake::Outcome open(const QString &url)
    {
        // The callables dereference the fixture's pointers when they are called, so manager and
        // statuses must not be null while open() runs. A test that resets them has to call
        // launch() before it opens another URL.
        SocialMediaIntake media([this]() -> SocialDownloadManager & { return *manager; },
                                [this]() -> ChromeBridgeStatusStore & { return *statuses; });
        // The intake receives the address of the local media object, which therefore has to be
        // declared first and so is destroyed after it.
        AppURLIntake intake({links, &media, defaults.get()});
        return intake.handleOpenURL(QUrl(url));
    }

    // The records as a requester reads them from the file.
    QList<ChromeBridgeDownloadStatus> recordsOnDisk()
    {
        // Without the flush the file could lag behind what the store already holds in memory.
        statuses->flush();
        return ChromeBridgeStatuses::decodeList(contents(statusFile())).records;
    }

    // The first match wins and is returned as a copy, so the result stays valid when the list
    // passed in is a temporary, as in the first test. An absent id gives nullopt, which callers
    // must rule out before dereferencing.
    static std::optional<ChromeBridgeDownloadStatus> find(const QList<ChromeBridgeDownloadStatus> &records,
                                                          const QString &id)
    {
        for (const ChromeBridgeDownloadStatus &record : records) {
            if (record.id == id)
                return record;
        }
        return std::nullopt;
    }

    ExternalLinkRequests links;
};

// Follows one request from URL to finished file and reads its record twice, once while the
// download is held by the engine and once after its end, so the two readings can be compared.
TEST_F(SocialMediaIntakeTest, AMediaLinkJoinsTheQueueRunsAndItsRequesterFindsItsRecord)
{
    const QString link = QStringLiteral("https://youtu.be/abc");
    // The url value is percent-encoded: https%3A%2F%2Fyoutu.be%2Fabc decodes to the text in link.
    // In the queue format=mp3 becomes audioOnly and quality=720p becomes q720, while the record
    // spells the same choices MP3 and 720p.
    EXPECT_EQ(open(QStringLiteral("kovidownloader://download?url=https%3A%2F%2Fyoutu.be%2Fabc&requestId=r1&batchId=b1"
                                  "&source=claude&format=mp3&quality=720p&title=Ignorado")),
              AppURLIntake::Outcome::mediaQueued);

    // Fatal on purpose, because first() on an empty list is undefined.
    ASSERT_EQ(manager->downloads().size(), 1);
    // A copy, so the id and the values taken on arrival stay usable while the queue goes on
    // changing its own item.
    const SocialDownloadItem queued = manager->downloads().first();
    EXPECT_EQ(queued.url, link);
    EXPECT_EQ(queued.platform, SocialPlatform::youtube);
    EXPECT_EQ(queued.format, MediaFormat::audioOnly);
    EXPECT_EQ(queued.quality, MediaQuality::q720);
    EXPECT_EQ(queued.destinationPath, folder());
    EXPECT_EQ(queued.externalRequestID, QStringLiteral("r1"));
    EXPECT_EQ(queued.externalSource, QStringLiteral("claude"));
    EXPECT_EQ(queued.externalBatchID, QStringLiteral("b1"));
    // The queue takes it at once: its information is fetched and the download starts.
    ASSERT_TRUE(settle([&] { return engine->waiting(queued.id) != nullptr; }));
    EXPECT_EQ(engine->infoRuns, 1) << "the requester's title is never taken: the queue fetches the real one";

    const std::optional<ChromeBridgeDownloadStatus> record = find(recordsOnDisk(), QStringLiteral("r1"));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->status, QStringLiteral("downloading"));
    EXPECT_EQ(record->source, QStringLiteral("claude"));
    EXPECT_EQ(record->batchId, QStringLiteral("b1"));
    EXPECT_EQ(record->url, link);
    EXPECT_EQ(record->platform, QStringLiteral("YouTube"));
    EXPECT_EQ(record->format, QStringLiteral("MP3"));
    EXPECT_EQ(record->quality, QStringLiteral("720p"));
    // An absent error is expected here, which is not the same as an empty text.
    EXPECT_EQ(record->error, std::nullopt);
    EXPECT_FALSE(record->receivedAt.isEmpty());

    // Its end reaches the requester through the same record.
    const QString file = engine->finish(queued.id);
    ASSERT_FALSE(file.isEmpty());
    // The end of the download has to reach the queue before the file is read again, or the record
    // could still say downloading.
    ASSERT_TRUE(settle([&] { return statusOf(queued.id) == SocialDownloadStatus::Case::completed; }));
    const std::optional<ChromeBridgeDownloadStatus> done = find(recordsOnDisk(), QStringLiteral("r1"));
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->status, QStringLiteral("completed"));
    EXPECT_EQ(done->localPath, file);
    // The same reception time as in the first reading shows that finishing updated the record
    // instead of replacing it with a new one.
    EXPECT_EQ(done->receivedAt, record->receivedAt);
}

// Six URLs are refused over a file seeded with two records. Four carry an id, one of them already
// present, so five records must remain in the end.
TEST_F(SocialMediaIntakeTest, ARefusedRequestLeavesAFailedRecordInPlaceOfItsIdsAndNoneWithoutAnId)
{
    // What an earlier launch left: r1 then r0, newest first.
    ChromeBridgeDownloadStatus earlier;
    earlier.source = QStringLiteral("claude");
    earlier.url = QStringLiteral("https://www.tiktok.com/@a/video/1");
    earlier.title = QStringLiteral("Dança");
    earlier.platform = QStringLiteral("TikTok");
    earlier.format = QStringLiteral("MP4");
    earlier.quality = QStringLiteral("Melhor");
    // Completed, full progress and a local path are all values that a refusal has to replace, so a
    // partial overwrite of r1 would show.
    earlier.status = QStringLiteral("completed");
    earlier.progress = 1;
    earlier.localPath = QDir(folder()).filePath(QStringLiteral("danca.mp4"));
    earlier.receivedAt = QStringLiteral("2026-01-01T10:00:00Z");
    earlier.updatedAt = QStringLiteral("2026-01-01T10:05:00Z");
    // Copied before the ids are set, so older differs from earlier in its id alone and serves as
    // the complete expected value for r0.
    ChromeBridgeDownloadStatus older = earlier;
    earlier.id = QStringLiteral("r1");
    older.id = QStringLiteral("r0");
    // The manager goes before the store, and both go before the file is seeded, so neither can
    // write over the seeded records.
    manager.reset();
    statuses.reset();
    writeFile(statusFile(), ChromeBridgeStatuses::encodeList({earlier, older}));
    launch();
    ASSERT_EQ(statuses->statuses().size(), 2);

    struct Case {
        const char *url;
        const char *id;      // none: no record is written
        const char *link;
        const char *title;
        const char *source;
    };
    // The rows also cover the fallbacks. Without a title the link is used, and without a link as
    // well the title is "Link externo". A missing source reads "chrome", but source= given empty
    // stays empty.
    const Case cases[] = {
        // The same id again: overwritten where it stands.
        {"kovidownloader://download?url=https%3A%2F%2Fvimeo.com%2F5&requestId=r1&source=claude", "r1",
         "https://vimeo.com/5", "https://vimeo.com/5", "claude"},
        {"kovidownloader://download?requestId=r2&batchId=lote", "r2", "", "Link externo", "chrome"},
        {"kovidownloader://social?url=file%3A%2F%2F%2Fetc%2Fpasswd&requestId=r3&title=Meu%20v%C3%ADdeo", "r3",
         "file:///etc/passwd", "Meu vídeo", "chrome"},
        {"kovidownloader://outra?url=https%3A%2F%2Fyoutu.be%2Fabc&requestId=r4&source=", "r4", "https://youtu.be/abc",
         "https://youtu.be/abc", ""},
        {"kovidownloader://download?url=https%3A%2F%2Fvimeo.com%2F6", nullptr, "", "", ""},
        {"kovidownloader://download?url=https%3A%2F%2Fvimeo.com%2F7&requestId=", nullptr, "", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(open(QString::fromLatin1(c.url)), AppURLIntake::Outcome::refused);
    }
    EXPECT_TRUE(manager->downloads().isEmpty()) << "a refused request queues nothing";

    const QList<ChromeBridgeDownloadStatus> records = recordsOnDisk();
    QStringList order;
    for (const ChromeBridgeDownloadStatus &record : records)
        order.append(record.id);
    // New ids go to the front, so r2, r3 and r4 end up reversed, while r1 keeps its place before
    // r0.
    EXPECT_EQ(order, (QStringList{QStringLiteral("r4"), QStringLiteral("r3"), QStringLiteral("r2"), QStringLiteral("r1"),
                                  QStringLiteral("r0")}));
    for (const Case &c : cases) {
        if (!c.id)
            continue;
        SCOPED_TRACE(c.id);
        const std::optional<ChromeBridgeDownloadStatus> record = find(records, QString::fromLatin1(c.id));
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->status, QStringLiteral("failed"));
        EXPECT_EQ(record->error, QStringLiteral("URL externa não suportada"));
        EXPECT_EQ(record->platform, QStringLiteral("Web"));
        EXPECT_EQ(record->format, QStringLiteral("MP4"));
        EXPECT_EQ(record->quality, QStringLiteral("Melhor"));
        EXPECT_EQ(record->progress, 0);
        EXPECT_EQ(record->localPath, std::nullopt);
        EXPECT_EQ(record->url, QString::fromUtf8(c.link));
        EXPECT_EQ(record->title, QString::fromUtf8(c.title));
        EXPECT_EQ(record->source, QString::fromUtf8(c.source));
        EXPECT_NE(record->updatedAt, earlier.updatedAt);
    }
    // Dereferenced without a check because the loop has already asserted that r1 and r2 exist.
    EXPECT_EQ(find(records, QStringLiteral("r2"))->batchId, QStringLiteral("lote"));
    EXPECT_EQ(find(records, QStringLiteral("r1"))->receivedAt, earlier.receivedAt)
        << "an existing record keeps its reception time";
    EXPECT_EQ(find(records, QStringLiteral("r0")), older) << "another request's record is untouched";
}

}
