/*
 * Prepares a folder upload to Google Drive: it finds or makes the remote folders that mirror local
 * paths, and lists the files a remote folder already holds, keyed by path. mirrorRemoteFolders()
 * goes down by depth and has resolveFolder() look up or create each folder, writing the IDs into
 * the caller's cache. listRemoteFolder() goes down in the same way, with listAllPages() reading
 * each folder. Both run the requests of a level in a task group and empty that group before they
 * go deeper or return, so a level can rely on the one above. Failures come back as UploadFailure
 * values.
 */
#include "uploads/manager/DriveFolderPreparation.h"

#include "drive/DriveFile.h"
#include "drive/DrivePaging.h"
#include "foundation/RecordJson.h"
#include "foundation/concurrency/TaskGroup.h"
#include "platform/http/GoogleEndpoints.h"
#include "platform/http/HttpSession.h"
#include "uploads/manager/UploadManager.h"
#include "uploads/protocol/DriveFileChecks.h"
#include "uploads/protocol/DriveInputRules.h"
#include "uploads/protocol/DriveRequestRetry.h"

#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <chrono>
#include <vector>

namespace DriveFolderPreparation {

namespace {

// Drive tells a folder from a file by this MIME type alone, so it serves for searching, for
// creating and for sorting a listing.
const QString kFolderMime = QStringLiteral("application/vnd.google-apps.folder");

// Built outside the coroutines: g++ 12 destroys a class temporary made inside ?:
// in a coroutine a second time.
QString joinPath(const QString &prefix, const QString &name)
{
    return prefix.isEmpty() ? name : prefix + QLatin1Char('/') + name;
}

UploadFailure invalidID()
{
    return UploadError::make(UploadError::Case::invalidRemoteResponse);
}

// One page of one folder and the bytes it came in.
struct ListedPage {
    DriveFileList list;
    qint64 receivedBytes = 0;
};

// One page of one folder, under a permit of the listing limit.
QCoro::Task<UploadOutcome<ListedPage>> listPage(HttpSession &session, QString folderID, QString token,
                                                std::optional<QString> pageToken, std::stop_token stop)
{
    // The folder ID goes into the query as it is, without escaping. listRemoteFolder() checks the
    // root ID and each subfolder ID before they get here, and a new caller must do the same.
    QList<std::pair<QString, QString>> query = {
        {QStringLiteral("q"), QStringLiteral("'") + folderID + QStringLiteral("' in parents and trashed=false")},
        {QStringLiteral("fields"), QStringLiteral("nextPageToken,files(id,name,mimeType,size,md5Checksum,modifiedTime)")},
        {QStringLiteral("pageSize"), QStringLiteral("1000")},
        {QStringLiteral("supportsAllDrives"), QStringLiteral("true")},
        {QStringLiteral("includeItemsFromAllDrives"), QStringLiteral("true")}};
    if (pageToken)
        query.append({QStringLiteral("pageToken"), *pageToken});
    HttpRequest request = DriveFileChecks::driveGet(QStringLiteral("files"), query, token);
    DrivePaging::limitPageRequest(request);
    // Waits for a free place in the listing limit. An empty permit means the wait ended without
    // one, which is reported as a cancellation.
    AsyncSemaphore::Permit permit = co_await UploadManager::folderListingSemaphore().acquire(QUuid::createUuid(), stop);
    if (!permit)
        co_return UploadFailure::cancellation();
    auto reply = co_await DriveRequestRetry::performDriveRequestWithRetry(session, std::move(request), 4, stop);
    // Given back as soon as the reply is in, so another page can be requested while this one is
    // decoded.
    permit.release();
    if (!reply)
        co_return reply.failure();
    try {
        // The size of the body goes along because listAllPages() passes it on to the check that
        // ends overlong paging.
        ListedPage listed{DriveFileList::decode(reply.value().body), reply.value().body.size()};
        co_return listed;
    } catch (const RecordJson::DecodeError &) {
        co_return UploadError::make(UploadError::Case::invalidRemoteResponse);
    }
}

// Every page of one folder, one after the other, in Drive's order. Paging that
// repeats a token or never ends fails the folder: what it lists decides which
// files are already there, so a part of it must never pass for the whole.
QCoro::Task<UploadOutcome<QList<DriveFile>>> listAllPages(HttpSession &session, QString folderID, QString token,
                                                          std::stop_token stop)
{
    QList<DriveFile> files;
    DrivePaging::PageSequence pages;
    std::optional<QString> pageToken;
    for (;;) {
        auto page = co_await listPage(session, folderID, token, pageToken, stop);
        if (!page)
            co_return page.failure();
        const DriveFileList &list = page.value().list;
        // Added before the token is looked at, since the last page has files but no token.
        files.append(list.files);
        pageToken = list.nextPageToken;
        // An empty token ends the listing just as a missing one does; this is the only successful
        // way out of the loop.
        if (!pageToken || pageToken->isEmpty())
            co_return files;
        switch (pages.afterPage(list.files.size(), page.value().receivedBytes, *pageToken)) {
        case DrivePaging::Next::follow:
            break;
        case DrivePaging::Next::repeatedToken:
            co_return UploadError::make(UploadError::Case::invalidRemoteResponse);
        case DrivePaging::Next::endless:
            co_return DrivePaging::endlessListingError();
        }
    }
}

}

QString rawValue(FolderConflictChoice choice)
{
    return choice == FolderConflictChoice::replace ? QStringLiteral("replace") : QStringLiteral("ignore");
}

std::optional<FolderConflictChoice> choiceFromRaw(const std::optional<QString> &raw)
{
    // A missing value equals neither text, so it ends as no choice, like an unknown one.
    if (raw == QStringLiteral("replace"))
        return FolderConflictChoice::replace;
    if (raw == QStringLiteral("ignore"))
        return FolderConflictChoice::ignore;
    return std::nullopt;
}

QString questionText(const QString &folderName)
{
    return QLatin1Char('"') + folderName + QStringLiteral("\" já existe no destino. O que fazer com arquivos que já "
                                                          "existem lá?");
}

// Has three outcomes: a failure, an empty optional when no such folder exists, and the folder's
// ID. Drive permits several folders with the same name under one parent; the first in the reply is
// taken.
QCoro::Task<UploadOutcome<std::optional<QString>>> findRemoteFolder(HttpSession &session, QString name,
                                                                   QString parentID, QString token,
                                                                   std::stop_token stop)
{
    if (!DriveInputRules::isValidFolderID(parentID))
        co_return invalidID();
    // The name may hold quotes and is escaped for the query; the parent ID is inserted unchanged,
    // which is why it is checked first.
    const QString query = QStringLiteral("name='") + DriveInputRules::escapeQueryValue(name) + QStringLiteral("' and '")
        + parentID + QStringLiteral("' in parents and mimeType='") + kFolderMime + QStringLiteral("' and trashed=false");
    HttpRequest request = DriveFileChecks::findFirstFile(query, QStringLiteral("files(id,name,mimeType)"), token);
    auto reply = co_await DriveRequestRetry::performDriveRequestWithRetry(session, std::move(request), 4, stop);
    if (!reply)
        co_return reply.failure();
    try {
        const DriveFileList list = DriveFileList::decode(reply.value().body);
        // Nothing found is a success, not a failure: resolveFolder() creates a folder only in this
        // case. Reporting an error as empty would make a duplicate folder.
        if (list.files.isEmpty())
            co_return std::optional<QString>();
        // Checked before it is handed on, because the ID ends up in the cache and becomes the
        // parent in later queries.
        if (!DriveInputRules::isValidDriveID(list.files.first().id))
            co_return invalidID();
        co_return std::optional<QString>(list.files.first().id);
    } catch (const RecordJson::DecodeError &) {
        co_return UploadError::make(UploadError::Case::invalidRemoteResponse);
    }
}

QCoro::Task<UploadOutcome<QString>> createRemoteFolder(HttpSession &session, QString name, QString parentID,
                                                       QString token, std::stop_token stop)
{
    if (!DriveInputRules::isValidFolderID(parentID))
        co_return invalidID();
    // The GET helper supplies the address and the token; the method, the content type and the body
    // are then set to make it a POST.
    HttpRequest request = DriveFileChecks::driveGet(QStringLiteral("files"),
                                                    {{QStringLiteral("supportsAllDrives"), QStringLiteral("true")}},
                                                    token);
    request.method = "POST";
    request.headers.set("Content-Type", "application/json");
    // The JSON library does the quoting, so the name goes in unescaped here, unlike in the search
    // query.
    const nlohmann::json body = {{"name", name.toStdString()},
                                 {"mimeType", kFolderMime.toStdString()},
                                 {"parents", nlohmann::json::array({parentID.toStdString()})}};
    request.body = QByteArray::fromStdString(body.dump());
    // Unlike a lookup, a repeated POST could leave a second folder, as Drive accepts equal names
    // under one parent.
    auto reply = co_await DriveRequestRetry::performDriveRequestWithRetry(session, std::move(request), 1, stop);
    if (!reply)
        co_return reply.failure();
    const QByteArray &text = reply.value().body;
    // With exceptions turned off, malformed text yields a discarded value. That is no object, so
    // the next check turns it into a failure.
    const nlohmann::json object = nlohmann::json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    // The order matters: on a constant object, reading a key that is not there is undefined, so
    // contains() has to come before the access.
    if (!object.is_object() || !object.contains("id") || !object["id"].is_string())
        co_return UploadError::make(UploadError::Case::invalidRemoteResponse);
    const QString id = QString::fromStdString(object["id"].get<std::string>());
    if (!DriveInputRules::isValidDriveID(id))
        co_return invalidID();
    co_return id;
}

namespace {

struct ResolvedFolder {
    QString id;
    bool made = false; // by this call: it is empty
};

// One folder of a level: found by name below its parent, or made; made at once
// when the parent is known to be empty.
QCoro::Task<UploadOutcome<ResolvedFolder>> resolveFolder(HttpSession &session, QString name, QString parentID,
                                                         bool parentIsEmpty, QString token, std::stop_token stop)
{
    // A folder made in this run has no children yet, so the search is left out and each new
    // subfolder costs one request instead of two.
    if (!parentIsEmpty) {
        auto found = co_await findRemoteFolder(session, name, parentID, token, stop);
        if (!found)
            co_return found.failure();
        if (found.value())
            co_return ResolvedFolder{*found.value(), false};
    }
    auto created = co_await createRemoteFolder(session, name, parentID, token, stop);
    if (!created)
        co_return created.failure();
    co_return ResolvedFolder{created.value(), true};
}

QString parentPrefix(const QString &path)
{
    // "a/b/c" gives "a/b", and "a" gives an empty string, the key under which the cache holds the
    // destination.
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    return cut < 0 ? QString() : path.left(cut);
}

}

// Returns nothing on success. The session, cache and made set are references and must outlive the
// coroutine; the other arguments are copies it keeps. The cache is both input and output: paths
// already in it are not asked for again, and folders resolved before a failure stay in it, so a
// second call goes on from there.
QCoro::Task<std::optional<UploadFailure>> mirrorRemoteFolders(HttpSession &session, QStringList relativePaths,
                                                              QString destinationID, FolderPathCache &cache,
                                                              QSet<QString> &madeThisRun, QString token,
                                                              qint64 width, std::stop_token stop)
{
    // Top-level folders have an empty parent path, so this entry lets them find their parent ID in
    // the same way as deeper ones.
    cache.insert(QString(), destinationID);
    // Every level of every path, grouped by depth (a path's parents come first).
    std::vector<QStringList> levels;
    QSet<QString> wanted;
    // Builds each path up piece by piece: "a/b" and "a/c" give "a" at depth 0, then "a/b" and
    // "a/c" at depth 1. Empty pieces are skipped, so "a//b" is the same as "a/b".
    for (const QString &path : std::as_const(relativePaths)) {
        QString prefix;
        const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (qsizetype depth = 0; depth < components.size(); ++depth) {
            prefix = joinPath(prefix, components[depth]);
            // A known prefix is passed over, but the walk goes on below it. If "a" is cached,
            // depth 0 may stay empty while depth 1 has work; an empty level starts nothing and is
            // simply passed.
            if (wanted.contains(prefix) || cache.contains(prefix))
                continue;
            wanted.insert(prefix);
            if (levels.size() <= std::size_t(depth))
                levels.resize(std::size_t(depth) + 1);
            levels[std::size_t(depth)].append(prefix);
        }
    }
    // A width of 0 would start no task, and the level would then pass as finished without its
    // folders.
    const qint64 inFlightLimit = std::max<qint64>(1, width);
    for (QStringList &level : levels) {
        // Makes the order in which requests start independent of the order of the paths given.
        level.sort();
        Async::TaskGroup<UploadOutcome<ResolvedFolder>> group(stop);
        std::optional<UploadFailure> failure;
        qsizetype next = 0;
        qint64 inFlight = 0;
        std::vector<qsizetype> started; // group index -> position in the level
        auto startMore = [&] {
            while (!failure && inFlight < inFlightLimit && next < level.size()) {
                const QString path = level[next];
                const QString parent = parentPrefix(path);
                // The parent is in the cache by now: it was there from the start or belongs to the
                // level above, which has finished in full.
                const QString parentID = cache.value(parent);
                const bool parentIsEmpty = madeThisRun.contains(parent);
                // Cuts off the parent and its slash: for "a/b" the parent "a" has length 1, so the
                // name starts at position 2.
                const QString name = path.mid(parent.isEmpty() ? 0 : parent.size() + 1);
                // The strings are captured by value because those of startMore() are gone when the
                // task runs on.
                group.add([&session, name, parentID, parentIsEmpty, token](std::stop_token childStop) {
                    return resolveFolder(session, name, parentID, parentIsEmpty, token, childStop);
                });
                started.push_back(next);
                ++next;
                ++inFlight;
            }
        };
        startMore();
        for (;;) {
            std::optional<Async::TaskGroup<UploadOutcome<ResolvedFolder>>::Finished> finished = co_await group.next();
            if (!finished)
                break;
            --inFlight;
            if (!finished->value) {
                // Keeps the first failure, as the later ones may merely be cancellations caused by
                // the stop below. The loop goes on until the group is empty.
                if (!failure) {
                    failure = finished->value.failure();
                    group.stop();
                }
                continue;
            }
            const QString &path = level[started[finished->index]];
            const ResolvedFolder resolved = finished->value.take();
            // Also recorded when another folder has already failed: this one exists on Drive, and
            // a later call should find it in the cache.
            cache.insert(path, resolved.id);
            if (resolved.made)
                madeThisRun.insert(path);
            // One place has become free, so the next folder of the level can start; after a
            // failure this starts nothing.
            startMore();
        }
        if (failure)
            co_return failure;
        // The tasks may all have succeeded just before the stop; without this check the next level
        // would still begin.
        if (stop.stop_requested())
            co_return UploadFailure::cancellation();
    }
    co_return std::nullopt;
}

// The prefix starts every key: with "docs" a file "a.txt" gets the key "docs/a.txt", with an empty
// prefix just "a.txt".
QCoro::Task<UploadOutcome<RemoteListing>> listRemoteFolder(HttpSession &session, QString folderID, QString prefix,
                                                           QString token, std::stop_token stop)
{
    if (!DriveInputRules::isValidFolderID(folderID))
        co_return invalidID();
    // Level by level: every folder of a level is listed at once (the listing limit
    // keeps at most four pages in flight), and a deeper level's entries replace
    // those of the level above under the same key, as a deeper listing finishing
    // later would. The first failing folder stops the others of its level.
    RemoteListing listing;
    QHash<QString, QString> folderOfKey; // the Drive folder each entry was listed in
    std::vector<std::pair<QString, QString>> level{{folderID, prefix}};
    while (!level.empty()) {
        using Pages = UploadOutcome<QList<DriveFile>>;
        Async::TaskGroup<Pages> group(stop);
        for (const auto &[id, keyPrefix] : level) {
            group.add([&session, id = id, token](std::stop_token childStop) {
                return listAllPages(session, id, token, childStop);
            });
        }
        // Results are stored by position in the level, so they are merged in a fixed order,
        // whichever request finishes first. Which of two equal keys wins therefore does not depend
        // on timing.
        std::vector<QList<DriveFile>> pages(level.size());
        std::optional<UploadFailure> failure;
        for (;;) {
            std::optional<Async::TaskGroup<Pages>::Finished> finished = co_await group.next();
            if (!finished)
                break;
            if (!finished->value) {
                if (!failure) {
                    failure = finished->value.failure();
                    group.stop();
                }
                continue;
            }
            pages[finished->index] = finished->value.take();
        }
        // The pages already read are dropped with the failure, so no caller gets them as a full
        // listing.
        if (failure)
            co_return *failure;
        if (stop.stop_requested())
            co_return UploadFailure::cancellation();
        std::vector<std::pair<QString, QString>> nextLevel;
        for (std::size_t i = 0; i < level.size(); ++i) {
            const QString &keyPrefix = level[i].second;
            for (const DriveFile &file : pages[i]) {
                const QString key = joinPath(keyPrefix, file.name);
                // Folders are no entries of the result: their key becomes the prefix of the next
                // level. An empty folder therefore leaves no trace.
                if (file.mimeType == kFolderMime) {
                    if (DriveInputRules::isValidDriveID(file.id))
                        nextLevel.emplace_back(file.id, key);
                    continue;
                }
                RemoteFolderEntry entry;
                entry.id = file.id;
                // Drive sends the size as text; it stays unset when the field is missing.
                entry.size = file.size ? parseDriveInteger(*file.size) : std::nullopt;
                entry.md5Checksum = file.md5Checksum;
                entry.modifiedTime = file.modifiedTime;
                const QString &listedIn = level[i].first;
                // Drive permits files with equal names in one folder. The last one listed becomes
                // the entry and the IDs before it are collected: 1, 2 and 3 end as ID 3 with
                // earlier IDs 1 and 2. If the equal key came from another folder, the entry is
                // replaced and its IDs are not carried over.
                if (const auto earlier = listing.constFind(key);
                    earlier != listing.cend() && folderOfKey.value(key) == listedIn) {
                    entry.earlierIDs = earlier->earlierIDs;
                    entry.earlierIDs.append(earlier->id);
                }
                folderOfKey.insert(key, listedIn);
                listing.insert(key, entry);
            }
        }
        level = std::move(nextLevel);
    }
    co_return listing;
}

QString driveWebFolderLink(const QString &folderID)
{
    return QStringLiteral("https://drive.google.com/drive/folders/%1").arg(folderID);
}

// Progress is set to full directly, whatever the byte counts say. A missing message clears the
// text of the last phase, and the folder's own ID stands where a file upload has its file ID.
void markFolderUploadDone(UploadTask &task, const std::optional<QString> &message, const QString &folderID)
{
    task.status = {UploadTask::State::done, {}};
    task.progress = 1.0;
    task.phaseMessage = message.value_or(QString());
    task.remoteFileID = folderID;
    task.remoteLink = driveWebFolderLink(folderID);
}

}
