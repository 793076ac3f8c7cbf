/*
 * Reads and writes the social queue's list as JSON through one coalescing writer, which holds the
 * path and the delay. Loading decodes what it can and, when records were lost, marks the file so
 * that a later save does not destroy them. Both save calls trim the list first and hand the writer
 * a closure that does the encoding.
 */
#include "social/SocialDownloadPersistenceStore.h"

#include "foundation/AppFolders.h"
#include "foundation/HandledErrorReporter.h"
#include "foundation/JsonArrayFile.h"
#include "social/SocialDownloadItemJson.h"
#include "social/SocialDownloadStatusGroups.h"

#include <QDir>

SocialDownloadPersistenceStore &SocialDownloadPersistenceStore::shared()
{
    // Created on first use and never deleted, so it can still be used while static objects are
    // being destroyed at exit.
    static SocialDownloadPersistenceStore *store = new SocialDownloadPersistenceStore(
        QDir(AppFolders::applicationSupportDirectory()).filePath(QStringLiteral("social_downloads.json")));
    return *store;
}

SocialDownloadPersistenceStore::SocialDownloadPersistenceStore(QString fileURL, std::chrono::milliseconds delay)
    : m_writer(std::move(fileURL), QStringLiteral("kovi.social-persistence"), delay)
{
}

QList<SocialDownloadItem> SocialDownloadPersistenceStore::load()
{
    const std::optional<QByteArray> bytes = m_writer.readFile();
    if (!bytes)
        return {};
    const auto decoded = SocialDownloadItemJson::decodeList(*bytes);
    if (decoded.readable && decoded.skipped == 0)
        return decoded.records;
    // The next write would drop what could not be read: a copy goes aside first.
    m_writer.markUnreadable();
    HandledErrorReporter::report(
        JsonArrayFile::decodeFailure(QStringLiteral("A lista de downloads de redes sociais não pôde ser lida inteira.")),
        {{QStringLiteral("step"), QStringLiteral("social_list_load")},
         {QStringLiteral("count"), decoded.skipped},
         {QStringLiteral("visibleCount"), int(decoded.records.size())}},
        ReportLevel::error);
    return decoded.records;
}

QList<SocialDownloadItem> SocialDownloadPersistenceStore::trimmed(const QList<SocialDownloadItem> &items)
{
    if (items.size() <= maxStoredItems)
        return items;
    // With 120 items of which 30 are unfinished, room is 70: the first 70 of the 90 finished items
    // stay and the last 20 go.
    QList<SocialDownloadItem> kept;
    QList<SocialDownloadItem> finished;
    for (const SocialDownloadItem &item : items) {
        if (SocialStatusGroups::isUnfinished(item.status.kind))
            kept.append(item);
        else
            finished.append(item);
    }
    // Negative when more than 100 items are unfinished. The loop then adds nothing and all the
    // unfinished ones are kept.
    const qsizetype room = maxStoredItems - kept.size();
    for (qsizetype i = 0; i < room && i < finished.size(); ++i)
        kept.append(finished.at(i));
    return kept;
}

void SocialDownloadPersistenceStore::scheduleSave(const QList<SocialDownloadItem> &items)
{
    // The closure owns its trimmed copy, so later changes to the caller's list cannot reach it.
    m_writer.schedule([list = trimmed(items)] { return SocialDownloadItemJson::encodeList(list); });
}

void SocialDownloadPersistenceStore::writeScheduledNow()
{
    m_writer.writeScheduledNow();
}

void SocialDownloadPersistenceStore::flush(const QList<SocialDownloadItem> &items)
{
    m_writer.flush([list = trimmed(items)] { return SocialDownloadItemJson::encodeList(list); });
}
