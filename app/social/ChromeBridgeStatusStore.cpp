/*
 * Keeps a bounded list of request entries in memory and mirrors it into one JSON file through a
 * CoalescedFileWriter. The constructor installs the failure handler and then loads the file. After
 * that, a change edits m_statuses on the caller's thread and ends in scheduleWrite(), which hands
 * the writer its own copy of the list. upsert() only translates a queue item into an entry and
 * leaves its place and times to upsertEntry().
 */
#include "social/ChromeBridgeStatusStore.h"

#include "foundation/AppFolders.h"
#include "foundation/HandledErrorReporter.h"
#include "foundation/JsonArrayFile.h"
#include "platform/PlatformError.h"

#include <QDir>
#include <QTimeZone>

ChromeBridgeStatusStore &ChromeBridgeStatusStore::shared()
{
    // The instance is never deleted, so no destructor writes a list still waiting for its delay:
    // flush() has to be called at quit.
    static ChromeBridgeStatusStore *store = new ChromeBridgeStatusStore(
        QDir(AppFolders::applicationSupportDirectory()).filePath(QStringLiteral("chrome-bridge-status.json")));
    return *store;
}

ChromeBridgeStatusStore::ChromeBridgeStatusStore(QString fileURL, std::chrono::milliseconds delay,
                                                 std::function<QDateTime()> now)
    : m_writer(std::move(fileURL), QStringLiteral("com.brenvald.KoviRadurevava.chrome-status-persistence"), delay),
      m_now(std::move(now))
{
    // The handler runs on the writer's queue, so it captures nothing of the store.
    m_writer.setWriteFailureHandler([](const AtomicFile::Result &result) {
        HandledErrorReporter::report(PlatformError::posix(result.errorNumber,
                                                          QStringLiteral("Não foi possível salvar o status dos pedidos.")),
                                     {{QStringLiteral("step"), QStringLiteral("chrome_status_save")}},
                                     ReportLevel::error);
    });
    load();
}

void ChromeBridgeStatusStore::load()
{
    const std::optional<QByteArray> bytes = m_writer.readFile();
    // No file is the ordinary first start: the list stays empty, and nothing is marked or
    // reported.
    if (!bytes)
        return;
    const auto decoded = ChromeBridgeStatuses::decodeList(*bytes);
    m_statuses = decoded.records.mid(0, maxEntries);
    // Only damage leads on to the copy and the report, not the cut to maxEntries. With 203 records
    // of which one is bad, 202 decode, 200 are kept, `count` is 1 and `visibleCount` is 202.
    if (decoded.readable && decoded.skipped == 0)
        return;
    m_writer.markUnreadable();
    HandledErrorReporter::report(
        JsonArrayFile::decodeFailure(QStringLiteral("O status dos pedidos externos não pôde ser lido inteiro.")),
        {{QStringLiteral("step"), QStringLiteral("chrome_status_load")},
         {QStringLiteral("count"), decoded.skipped},
         {QStringLiteral("visibleCount"), int(decoded.records.size())}},
        ReportLevel::error);
}

QString ChromeBridgeStatusStore::timeText(const QDateTime &moment)
{
    // The quoted Z is literal text, so the conversion to UTC must come first: 09:00 at UTC-3 gives
    // 12:00:00Z.
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QString ChromeBridgeStatusStore::nowText() const
{
    return timeText(m_now());
}

void ChromeBridgeStatusStore::setStatuses(QList<ChromeBridgeDownloadStatus> statuses)
{
    m_statuses = std::move(statuses);
    // The cut drops the end of the list, so callers must pass the newest entries first.
    if (m_statuses.size() > maxEntries)
        m_statuses.resize(maxEntries);
    scheduleWrite();
}

void ChromeBridgeStatusStore::upsert(const SocialDownloadItem &item, const QString &status,
                                     const std::optional<QString> &error)
{
    if (!item.externalRequestID || item.externalRequestID->isEmpty())
        return;
    ChromeBridgeDownloadStatus values;
    values.id = *item.externalRequestID;
    values.batchId = item.externalBatchID;
    values.source = item.externalSource.value_or(QStringLiteral("chrome"));
    values.url = item.url;
    values.title = item.title;
    values.platform = SocialPlatforms::rawValue(item.platform);
    // The file has its own short words here, not the raw texts of MediaFormats; whatever is not
    // video is written as MP3.
    values.format = item.format == MediaFormat::video ? QStringLiteral("MP4") : QStringLiteral("MP3");
    values.quality = MediaQualities::rawValue(item.quality);
    values.status = status;
    values.progress = item.progress;
    values.error = error;
    values.localPath = item.outputFilePath;
    upsertEntry(std::move(values));
}

void ChromeBridgeStatusStore::upsertEntry(ChromeBridgeDownloadStatus entry)
{
    const QString now = nowText();
    entry.updatedAt = now;
    auto found = std::find_if(m_statuses.begin(), m_statuses.end(),
                              [&](const ChromeBridgeDownloadStatus &stored) { return stored.id == entry.id; });
    if (found != m_statuses.end()) {
        // The old reception time is taken before the assignment overwrites it. The entry keeps its
        // position, so an update does not move it to the front.
        entry.receivedAt = found->receivedAt;
        *found = std::move(entry);
    } else {
        entry.receivedAt = now;
        m_statuses.prepend(std::move(entry));
        // With 200 entries stored, the new one makes 201 and the last, oldest one goes.
        if (m_statuses.size() > maxEntries)
            m_statuses.resize(maxEntries);
    }
    scheduleWrite();
}

int ChromeBridgeStatusStore::markInterrupted(const QSet<QString> &spared)
{
    const int changed = ChromeBridgeStatuses::markInterruptedEntries(m_statuses, spared, nowText());
    if (changed > 0)
        scheduleWrite();
    return changed;
}

void ChromeBridgeStatusStore::scheduleWrite()
{
    // The list is captured by value because encoding runs later on the writer's queue, while the
    // main thread may already be changing m_statuses.
    m_writer.schedule([list = m_statuses] { return ChromeBridgeStatuses::encodeList(list); });
}

void ChromeBridgeStatusStore::flush()
{
    m_writer.flush([list = m_statuses] { return ChromeBridgeStatuses::encodeList(list); });
}
