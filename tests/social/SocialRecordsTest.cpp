// The stored forms of the social queue: item records and their JSON, the list
// file (trimming, coalesced writes, the quit's flush, a damaged file kept
// aside), the pause counts, and the status entries of outside requests.
#include "foundation/ReporterFixture.h"
#include "social/ChromeBridgeStatusStore.h"
#include "social/SocialDownloadItemJson.h"
#include "social/SocialDownloadManager.h"
#include "social/SocialDownloadPersistenceStore.h"
#include "social/SocialPauseCounts.h"
#include "support/EventLoopWait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kovi::test;
using Case = SocialDownloadStatus::Case;
using nlohmann::json;

namespace {

// The name serves as both the title and the last part of the link, so a test can tell items apart
// by title after a trim or a load. The destination is plain text here: nothing in these tests
// downloads into it.
SocialDownloadItem itemWith(Case kind, const QString &name = QStringLiteral("x"))
{
    SocialDownloadItem item;
    item.url = QStringLiteral("https://example.org/") + name;
    item.title = name;
    item.status.kind = kind;
    item.destinationPath = QStringLiteral("/tmp");
    return item;
}

// Gives an empty array when the file cannot be opened, so a missing file and an empty one look
// alike to the caller. Callers that parse the result then fail at the parse.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The mask drops the file-type bits that stat puts in the same field, so the result compares
// directly with an octal mode such as 0600. A failed stat gives -1, which equals no mode.
int modeOf(const QString &path)
{
    struct stat attributes {};
    return ::stat(QFile::encodeName(path).constData(), &attributes) == 0 ? int(attributes.st_mode & 0777) : -1;
}

TEST(SocialDownloadItemJson, AnItemRoundTripsWithOptionalsLeftOutAndStatusesAsOneMemberObjects)
{
    SocialDownloadItem bare = itemWith(Case::failed);
    // A failed status with a null message still has to write its "_0" member, as an empty string,
    // because decoding a failed status without "_0" is an error.
    bare.status.message = QString();
    const json encoded = SocialDownloadItemJson::toJson(bare);
    // Unset optionals are left out of the object altogether; writing them as null would also fail
    // here.
    for (const char *absent : {"thumbnailURL", "outputFilePath", "videoID", "customOutputName", "externalRequestID",
                               "externalSource", "externalBatchID", "replacementRunID"})
        EXPECT_FALSE(encoded.contains(absent)) << absent;
    EXPECT_EQ(encoded.at("status"), json::parse(R"({"failed":{"_0":""}})"));
    EXPECT_EQ(encoded.at("platform"), "Web");
    // The item never sets format or quality, so these are the stored forms of the defaults. They
    // are part of the file format: changing the texts would change what existing list files mean.
    EXPECT_EQ(encoded.at("format"), "Vídeo (MP4)");
    EXPECT_EQ(encoded.at("quality"), "Melhor");
    // QUuid prints lowercase, while the stored id is uppercase and has no braces, hence the
    // conversion before comparing.
    EXPECT_EQ(encoded.at("id").get<std::string>(), bare.id.toString(QUuid::WithoutBraces).toUpper().toStdString());
    const SocialDownloadItem back = SocialDownloadItemJson::fromJson(encoded);
    EXPECT_EQ(back.status, bare.status);
    // Proves that comparing statuses looks at the message too. If it compared only the kind, the
    // check above would pass even with the message lost.
    EXPECT_NE(back.status, (SocialDownloadStatus{Case::failed, QStringLiteral("x")}));
    EXPECT_FALSE(back.thumbnailURL);
    // The stored date may be rounded, so a difference of one millisecond either way is accepted.
    EXPECT_LE(std::abs(back.dateAdded.msecsTo(bare.dateAdded)), 1);

    // The second item fills optionals and picks a format, quality and platform other than the
    // defaults, so a decoder that quietly fell back to defaults would be caught.
    SocialDownloadItem full = itemWith(Case::completed);
    full.thumbnailURL = QStringLiteral("https://i/x.jpg");
    full.outputFilePath = QStringLiteral("/tmp/x.mp4");
    full.customOutputName = QStringLiteral("x (2).mp4");
    full.externalRequestID = QStringLiteral("req");
    full.format = MediaFormat::audioOnly;
    full.quality = MediaQuality::q720;
    full.platform = SocialPlatform::twitter;
    full.replacementRunID = QUuid::createUuid();
    const SocialDownloadItem again = SocialDownloadItemJson::fromJson(SocialDownloadItemJson::toJson(full));
    EXPECT_EQ(again.outputFilePath, full.outputFilePath);
    EXPECT_EQ(again.customOutputName, full.customOutputName);
    EXPECT_EQ(again.format, MediaFormat::audioOnly);
    EXPECT_EQ(again.quality, MediaQuality::q720);
    EXPECT_EQ(again.platform, SocialPlatform::twitter);
    EXPECT_EQ(again.status.kind, Case::completed);
    EXPECT_EQ(again.replacementRunID, full.replacementRunID);

    // A run id that does not read as one loses only itself, never the item.
    json odd = SocialDownloadItemJson::toJson(full);
    odd["replacementRunID"] = "not-an-id";
    const SocialDownloadItem kept = SocialDownloadItemJson::fromJson(odd);
    EXPECT_EQ(kept.id, full.id);
    EXPECT_FALSE(kept.replacementRunID);
}

TEST(SocialDownloadItemJson, StatusObjectsNeedExactlyOneCaseName)
{
    // An empty expectation means decoding must throw. Unknown members are ignored, so "queued"
    // beside "extra" is still queued, but two known case names, or none, are refused. A failed
    // status also needs its "_0" message, and a bare string is no status.
    const std::pair<const char *, std::optional<Case>> cases[] = {
        {R"({"paused":{}})", Case::paused},
        {R"({"queued":{},"extra":1})", Case::queued},
        {R"({})", std::nullopt},
        {R"({"queued":{},"paused":{}})", std::nullopt},
        {R"({"failed":{}})", std::nullopt},
        {R"({"failed":{"_0":"m"}})", Case::failed},
        {R"("queued")", std::nullopt},
    };
    for (const auto &[text, expected] : cases) {
        // Declared inside the loop so that each row starts empty. An exception leaves it empty,
        // which then compares equal to the rows that expect a refusal.
        std::optional<Case> decoded;
        try {
            decoded = SocialDownloadItemJson::statusFromJson(json::parse(text)).kind;
        } catch (const std::exception &) {
        }
        EXPECT_EQ(decoded, expected) << text;
    }
}

TEST(SocialDownloadPersistence, TrimKeepsEveryUnfinishedItemThenTheNewestFinishedOnes)
{
    // Titles run from "0" to "99" in list order. A list of exactly 100 is at the limit and loses
    // nothing.
    QList<SocialDownloadItem> hundred;
    for (int i = 0; i < 100; ++i)
        hundred.append(itemWith(Case::completed, QString::number(i)));
    EXPECT_EQ(SocialDownloadPersistenceStore::trimmed(hundred).size(), 100);

    QList<SocialDownloadItem> list = hundred;
    // This makes 101 items, with the unfinished one at the far end. It moves to the front and
    // leaves 99 places for finished ones, filled in list order with "0" to "98"; "99" is dropped.
    // The list is newest first, so the end holds the oldest.
    list.append(itemWith(Case::paused, QStringLiteral("last")));
    const QList<SocialDownloadItem> trimmed = SocialDownloadPersistenceStore::trimmed(list);
    ASSERT_EQ(trimmed.size(), 100);
    EXPECT_EQ(trimmed.first().title, QStringLiteral("last"));
    EXPECT_EQ(trimmed.at(1).title, QStringLiteral("0"));
    EXPECT_EQ(trimmed.last().title, QStringLiteral("98"));

    // The limit of 100 does not cut unfinished items: all 150 stay, even indexes paused and odd
    // ones queued. No place remains for the finished one, so 151 items become 150.
    QList<SocialDownloadItem> unfinished;
    for (int i = 0; i < 150; ++i)
        unfinished.append(itemWith(i % 2 ? Case::queued : Case::paused));
    unfinished.append(itemWith(Case::failed));
    EXPECT_EQ(SocialDownloadPersistenceStore::trimmed(unfinished).size(), 150);
}

TEST(SocialDownloadPersistence, ABurstGivesOneWriteOfTheLastListAndAFlushWritesAtOnce)
{
    QTemporaryDir dir;
    // The "data" folder does not exist yet. The store has to make it, and its mode is checked
    // below along with the file's.
    const QString path = dir.filePath(QStringLiteral("data/social_downloads.json"));
    SocialDownloadPersistenceStore store(path, std::chrono::milliseconds(200));
    QList<SocialDownloadItem> list;
    for (int i = 0; i < 10; ++i) {
        list.prepend(itemWith(Case::queued, QString::number(i)));
        // Ten calls fall within one 200 ms delay, each with a list one item longer. The single
        // write must hold the last list, which the ten loaded items confirm.
        store.scheduleSave(list);
    }
    ASSERT_TRUE(waitUntil([&] { return store.writeCount() == 1; }));
    // The condition never holds, so this just waits for 400 ms, twice the store's delay. A second,
    // late write would have shown up by then.
    waitUntil([] { return false; }, 400);
    EXPECT_EQ(store.writeCount(), 1);
    EXPECT_EQ(store.load().size(), 10);
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("data"))), 0700);

    list.prepend(itemWith(Case::paused, QStringLiteral("late")));
    // Leaves a delayed write pending on purpose, so that the flush has to deal with it. The flush
    // takes the count from 1 to 2 at once, and the pending write must not make it 3.
    store.scheduleSave(list);
    store.flush(list);
    EXPECT_EQ(store.writeCount(), 2);
    EXPECT_EQ(store.load().first().title, QStringLiteral("late"));
    waitUntil([] { return false; }, 400);
    EXPECT_EQ(store.writeCount(), 2) << "the delayed write found nothing left to write";
}

// Adds nothing of its own; it gives the damaged-file test the setup of ReporterFixture under a
// suite name of its own.
class DamagedFilesTest : public ReporterFixture {};

TEST_F(DamagedFilesTest, ADamagedListKeepsItsGoodItemsAndACopyBeforeItIsWrittenOver)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("social_downloads.json"));
    json array = json::array();
    array.push_back(SocialDownloadItemJson::toJson(itemWith(Case::paused, QStringLiteral("good"))));
    json bad = SocialDownloadItemJson::toJson(itemWith(Case::paused, QStringLiteral("bad")));
    // The date is a required member, so this record cannot be decoded. It sits between two good
    // ones to show that reading goes on past it.
    bad.erase("dateAdded");
    array.push_back(bad);
    array.push_back(SocialDownloadItemJson::toJson(itemWith(Case::completed, QStringLiteral("also good"))));
    const QByteArray original = QByteArray::fromStdString(array.dump());
    {
        // The block ends the file object's life, which writes out its buffer and closes it before
        // the store reads the path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(original);
    }
    SocialDownloadPersistenceStore store(path, std::chrono::milliseconds(10));
    const QList<SocialDownloadItem> loaded = store.load();
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded.at(1).title, QStringLiteral("also good"));
    // Writing the two good items back replaces the damaged file, so the bad record's bytes survive
    // only in the copy. The copy must match the original byte for byte, and the rewritten list
    // must still load both items.
    store.flush(loaded);
    const QStringList copies = QDir(dir.path()).entryList({QStringLiteral("social_downloads.json.corrupt-*")});
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(readAll(dir.filePath(copies.first())), original);
    EXPECT_EQ(store.load().size(), 2);

    // A status file that is not JSON at all: empty, and kept aside too.
    const QString statusPath = dir.filePath(QStringLiteral("chrome-bridge-status.json"));
    {
        QFile file(statusPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The text breaks off inside the first object, so no entry can be saved from it, unlike
        // the list above where one record was bad.
        file.write("[{\"id\":");
    }
    ChromeBridgeStatusStore statuses(statusPath, std::chrono::milliseconds(10));
    EXPECT_TRUE(statuses.statuses().isEmpty());
    SocialDownloadItem requested = itemWith(Case::queued);
    // Without a request id the upsert would add no entry, and the flush would have no change to
    // write over the damaged file.
    requested.externalRequestID = QStringLiteral("r");
    statuses.upsert(requested, QStringLiteral("queued"));
    statuses.flush();
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("chrome-bridge-status.json.corrupt-*")}).size(), 1);
    EXPECT_EQ(ChromeBridgeStatuses::decodeList(readAll(statusPath)).records.size(), 1);
}

TEST(SocialPauseCounts, PublishesOnlyNumbersThatChangePausableFirst)
{
    SocialPauseCounts counts;
    QStringList order;
    // Both signals append to one list, so it records how often each fired and also their order
    // relative to each other.
    QObject::connect(&counts, &SocialPauseCounts::pausableChanged, [&] { order << QStringLiteral("pausable"); });
    QObject::connect(&counts, &SocialPauseCounts::pausedChanged, [&] { order << QStringLiteral("paused"); });
    // Both counts start at zero and an empty list keeps them there, so no signal may fire.
    counts.update({});
    EXPECT_TRUE(order.isEmpty());
    SocialDownloadItem running = itemWith(Case::downloading);
    // Of these three only the downloading item can be paused. Converting and completed items do
    // not count, so the number goes from 0 to 1.
    counts.update({running, itemWith(Case::converting), itemWith(Case::completed)});
    EXPECT_EQ(counts.pausable(), 1);
    EXPECT_EQ(order, QStringList{QStringLiteral("pausable")});
    running.progress = 0.5;
    // The progress changed and the completed item left, but the counts stay at 1 and 0, so neither
    // signal fires.
    counts.update({running, itemWith(Case::converting)});
    EXPECT_EQ(order.size(), 1) << "a progress update publishes nothing";
    running.status.kind = Case::paused;
    // One step changes both numbers: pausable from 1 to 0 and paused from 0 to 1. That adds two
    // signals to the earlier one, with pausable first.
    counts.update({running});
    EXPECT_EQ(order, (QStringList{QStringLiteral("pausable"), QStringLiteral("pausable"), QStringLiteral("paused")}));
    EXPECT_EQ(counts.paused(), 1);
}

TEST(ChromeBridgeStatusStore, UpsertKeepsPlaceAndReceiptAndTheFileHoldsWhatKoviMcpReads)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chrome-bridge-status.json"));
    // The clock starts with 250 ms that the stored times must drop. The store reads this variable
    // by reference, so assigning to it moves the store's time, and it has to be declared before
    // the store.
    QDateTime now = QDateTime(QDate(2026, 1, 1), QTime(12, 0, 0, 250), Qt::UTC);
    ChromeBridgeStatusStore store(path, std::chrono::milliseconds(100), [&] { return now; });

    SocialDownloadItem plain = itemWith(Case::queued);
    store.upsert(plain, QStringLiteral("queued"));
    // The first call had no request id at all; this one has an id that is set but empty. Both
    // count as no request.
    plain.externalRequestID = QString();
    store.upsert(plain, QStringLiteral("queued"));
    EXPECT_TRUE(store.statuses().isEmpty()) << "no request id, no entry";

    SocialDownloadItem first = itemWith(Case::queued, QStringLiteral("a"));
    first.externalRequestID = QStringLiteral("a");
    SocialDownloadItem second = itemWith(Case::queued, QStringLiteral("b"));
    second.externalRequestID = QStringLiteral("b");
    // Set but empty, unlike the first item, whose source is not set at all. The unset one becomes
    // "chrome" in its entry, while this one is kept as it is.
    second.externalSource = QString();
    second.format = MediaFormat::audioOnly;
    store.upsert(first, QStringLiteral("failed"), QStringLiteral("falhou"));
    store.upsert(second, QStringLiteral("queued"));
    // With five seconds between the two upserts of "a", the receipt time must stay at 12:00:00
    // while the update time moves to 12:00:05.
    now = now.addSecs(5);
    first.outputFilePath = QStringLiteral("/x.mp4");
    store.upsert(first, QStringLiteral("queued"));
    ASSERT_EQ(store.statuses().size(), 2);
    // New entries go to the front, so "b" is at 0 and "a" at 1. Updating "a" afterwards must not
    // move it.
    const ChromeBridgeDownloadStatus a = store.statuses().at(1);
    EXPECT_EQ(a.id, QStringLiteral("a"));
    EXPECT_EQ(a.receivedAt, QStringLiteral("2026-01-01T12:00:00Z"));
    EXPECT_EQ(a.updatedAt, QStringLiteral("2026-01-01T12:00:05Z"));
    EXPECT_FALSE(a.error) << "a later call without a message clears it";
    EXPECT_EQ(a.source, QStringLiteral("chrome"));
    EXPECT_EQ(store.statuses().at(0).source, QString()) << "an empty source stays empty";
    EXPECT_EQ(store.statuses().at(0).format, QStringLiteral("MP3"));

    ASSERT_TRUE(waitUntil([&] { return store.writeCount() == 1; })) << "three changes, one write";
    const json file = json::parse(readAll(path).toStdString());
    ASSERT_EQ(file.size(), 2u);
    for (const char *key : {"id", "title", "status", "progress", "format", "source", "updatedAt", "receivedAt",
                            "url", "platform", "quality"})
        EXPECT_TRUE(file.at(1).contains(key)) << key;
    EXPECT_EQ(file.at(1).at("localPath"), "/x.mp4");
    EXPECT_FALSE(file.at(0).contains("error"));
    EXPECT_EQ(modeOf(path), 0600);

    // With "a" and "b" this would make 252 entries, but the store keeps 200. The newest come
    // first, so "n249" leads, "n50" is last, and "a" and "b" are among those pushed out.
    for (int i = 0; i < 250; ++i) {
        SocialDownloadItem request = itemWith(Case::downloading);
        request.externalRequestID = QStringLiteral("n%1").arg(i);
        store.upsert(request, QStringLiteral("downloading"));
    }
    EXPECT_EQ(store.statuses().size(), 200);
    EXPECT_EQ(store.statuses().first().id, QStringLiteral("n249"));
    EXPECT_EQ(store.statuses().last().id, QStringLiteral("n50"));

    // Launch: active entries fail unless spared; paused, finished ones stay.
    QList<ChromeBridgeDownloadStatus> entries(4, store.statuses().first());
    entries[0].status = QStringLiteral("downloading");
    entries[1].status = QStringLiteral("paused");
    entries[2].status = QStringLiteral("queued");
    entries[2].id = QStringLiteral("spared");
    entries[3].status = QStringLiteral("converting");
    // The entries at 0 and 3 are active and not spared, which gives 2. The one at 1 is paused, and
    // the one at 2 is queued but named in the spared ids. The given time goes into the changed
    // entries as it is.
    EXPECT_EQ(ChromeBridgeStatuses::markInterruptedEntries(entries, {QStringLiteral("spared")}, QStringLiteral("T")), 2);
    EXPECT_EQ(entries[0].status, QStringLiteral("failed"));
    EXPECT_EQ(entries[0].error, SocialDownloadManager::interruptedMessage);
    EXPECT_EQ(entries[1].status, QStringLiteral("paused"));
    EXPECT_EQ(entries[2].status, QStringLiteral("queued"));
    EXPECT_EQ(entries[3].updatedAt, QStringLiteral("T"));
}

TEST(ChromeBridgeStatusStore, EntriesWithoutOptionalMembersDecodeAndOnesMissingARequiredOneDoNot)
{
    // The error member is present but null, which must decode like an absent one. The optional
    // "localPath" is left out completely.
    const json good = json::parse(R"({"id":"a","source":"s","url":"u","title":"t","platform":"Web","format":"MP4",
        "quality":"Melhor","status":"queued","progress":0,"receivedAt":"r","updatedAt":"u","error":null})");
    json missing = good;
    missing.erase("receivedAt");
    const auto decoded =
        ChromeBridgeStatuses::decodeList(QByteArray::fromStdString(json::array({good, missing}).dump()));
    EXPECT_TRUE(decoded.readable);
    EXPECT_EQ(decoded.records.size(), 1);
    EXPECT_EQ(decoded.skipped, 1);
    EXPECT_FALSE(decoded.records.first().error);
}

}
