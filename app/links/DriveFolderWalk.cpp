#include "links/DriveFolderWalk.h"

#include "drive/DriveQueryText.h"
#include "foundation/concurrency/TaskGroup.h"
#include "links/DriveLinkRequests.h"
#include "links/GoogleExportFormat.h"
#include "links/LocalNames.h"

#include <QSet>

#include <algorithm>
#include <deque>
#include <vector>

namespace DriveFolderWalk {

namespace {

struct Work {
    QString folderID;
    QString relativePath;
    DriveResourceKeys keys;
};

struct Listed {
    Work work;
    DriveLinkRequests::Children children;
};

QCoro::Task<Listed> listOne(Work work, DriveAccess access, DriveTransport transport, std::stop_token stop)
{
    auto fetching = DriveLinkRequests::fetchFolderChildren(work.folderID, access, work.keys, transport, stop);
    DriveLinkRequests::Children children = co_await fetching;
    co_return Listed{std::move(work), std::move(children)};
}

// The name the download queue gives the file on disk.
QString preferredLocalName(const DriveFile &file)
{
    return file.isFolder() ? sanitizedFileName(file.name, QStringLiteral("Pasta")) : localFileName(file);
}

// The name to give the record so the queue lands it under `unique`: the queue
// adds a Google document's export extension itself.
QString recordNameFor(const DriveFile &file, const QString &unique)
{
    if (!isGoogleNativeMimeType(file.mimeType))
        return unique;
    const QString extension = QLatin1Char('.') + googleExportFormat(file.mimeType).fileExtension;
    return unique.endsWith(extension) ? unique.chopped(extension.size()) : unique;
}

}

Children nameChildren(QList<DriveFile> children, const QString &relativePath)
{
    std::stable_sort(children.begin(), children.end(), driveListingOrder);
    // An id the listing repeats is one item.
    QSet<QString> seen;
    QList<DriveFile> distinct;
    distinct.reserve(children.size());
    for (DriveFile &child : children) {
        if (child.id.isEmpty() || seen.contains(child.id))
            continue;
        seen.insert(child.id);
        distinct.append(std::move(child));
    }

    std::vector<LocalNameCandidate> candidates;
    candidates.reserve(static_cast<std::size_t>(distinct.size()));
    QHash<QString, QString> preferred;
    for (const DriveFile &child : distinct) {
        const QString name = preferredLocalName(child);
        preferred.insert(child.id, name);
        candidates.push_back({child.id, name, child.isFolder()});
    }
    const QHash<QString, QString> unique = assignUniqueLocalNames(std::move(candidates));

    Children named;
    for (DriveFile &child : distinct) {
        const QString name = unique.value(child.id);
        if (child.isFolder()) {
            const QString path = relativePath.isEmpty() ? name : relativePath + QLatin1Char('/') + name;
            named.folders.append({std::move(child), path});
            continue;
        }
        // Only a name that had to change is rewritten: the others keep the name
        // their owner gave them, which the queue makes safe the same way.
        if (name != preferred.value(child.id))
            child.name = recordNameFor(child, name);
        named.entries.append(LinkPreviewEntry{std::move(child), relativePath});
    }
    return named;
}

QCoro::Task<Listing> listDriveFolder(QString folderID, DriveAccess access, DriveResourceKeys resourceKeys,
                                     DriveTransport transport, int listingsInFlight, std::stop_token stop)
{
    Listing listing;
    const int window = std::max(1, listingsInFlight);
    std::deque<Work> pending{Work{folderID, QString(), resourceKeys}};
    QSet<QString> listedFolders{folderID};
    Async::TaskGroup<Listed> group(stop);
    int running = 0;

    const auto startMore = [&] {
        while (running < window && !pending.empty() && !stop.stop_requested()) {
            Work work = std::move(pending.front());
            pending.pop_front();
            group.add([work = std::move(work), access, transport](std::stop_token token) {
                return listOne(work, access, transport, token);
            });
            ++running;
        }
    };
    startMore();
    while (running > 0) {
        auto waiting = group.next();
        std::optional<Async::TaskGroup<Listed>::Finished> finished = co_await waiting;
        if (!finished)
            break;
        --running;
        Listed &listed = finished->value;
        if (listed.children.endless) {
            listing = Listing{{}, true, true};
            break;
        }
        if (listed.children.failure) {
            listing = Listing{{}, true, false, listed.children.failure};
            break;
        }
        listing.isPartial = listing.isPartial || listed.children.incomplete;
        Children named = nameChildren(std::move(listed.children.files), listed.work.relativePath);
        listing.entries.append(std::move(named.entries));
        for (Children::SubFolder &sub : named.folders) {
            // A folder reached twice (an item with two parents) is listed once,
            // under the path where it was met first; an id Drive cannot have is
            // never put into a query.
            if (listedFolders.contains(sub.folder.id))
                continue;
            if (!DriveIds::isValid(sub.folder.id)) {
                listing.isPartial = true;
                continue;
            }
            listedFolders.insert(sub.folder.id);
            DriveResourceKeys keys = listed.work.keys;
            if (sub.folder.resourceKey && !sub.folder.resourceKey->isEmpty())
                keys.insert(sub.folder.id, *sub.folder.resourceKey);
            pending.push_back(Work{sub.folder.id, sub.relativePath, std::move(keys)});
        }
        startMore();
    }
    if (stop.stop_requested() || !pending.empty())
        listing.isPartial = true;
    co_await group.stopAndWait();
    co_return listing;
}

}
