// The Google Drive branch of the link resolver: who reads the link (the account or
// the public API key), the shared item itself, and the preview of a file or of a
// whole shared folder.
#include "links/LinkRadurevava.h"

#include "drive/DriveMessages.h"
#include "drive/DriveRecordJson.h"
#include "foundation/concurrency/RunOn.h"
#include "links/DriveFolderWalk.h"
#include "links/DriveLinkRequests.h"
#include "links/LinkMessages.h"

namespace {

const QString fileFields = QStringLiteral("id,name,mimeType,size,modifiedTime,resourceKey");
const QString folderFields = QStringLiteral("id,name,mimeType,modifiedTime,resourceKey");

// Google's error object: {"error": {"message": ...}}.
std::optional<QString> googleErrorMessage(const QByteArray &body)
{
    // The reply comes from the network, so each level is checked before it is entered. A body such
    // as {"error": "x"} or a message that is not a string gives nothing, and the caller falls back
    // to its own text.
    const nlohmann::json object = RecordJson::parseBounded(body);
    if (!object.is_object())
        return std::nullopt;
    const auto error = object.find("error");
    if (error == object.end() || !error->is_object())
        return std::nullopt;
    const auto message = error->find("message");
    if (message == error->end() || !message->is_string())
        return std::nullopt;
    return RecordJson::fromUtf8(message->get<std::string>());
}

std::optional<DriveFile> decodeItem(const QByteArray &body)
{
    // A body that is not a file record is an expected outcome: DecodeError becomes an empty
    // result, and the caller then reads the same body as an error object.
    try {
        return DriveFile::fromJson(DriveRecordJson::parseBody(body));
    } catch (const RecordJson::DecodeError &) {
        return std::nullopt;
    }
}

}

// Picks how Drive is read: the account's token when signed in, else the API key. An empty result
// means the inspection must end, with the error already published if it is still current.
QCoro::Task<std::optional<DriveAccess>> LinkRadurevava::driveCredential(QUuid token, std::stop_token stop)
{
    if (m_services.isSignedIn && m_services.isSignedIn()) {
        std::optional<QString> accessToken;
        if (m_services.accessToken) {
            auto asking = m_services.accessToken(stop);
            accessToken = co_await asking;
        }
        if (accessToken)
            co_return DriveAccess{DriveAccess::Kind::token, *accessToken};
        // An expired session ends the attempt here and does not fall back to the API key, so the
        // user is asked to sign in again. The check is needed because the wait may have outlasted
        // this inspection.
        if (isCurrent(token, stop))
            setError(LinkMessages::sessionExpired);
        co_return std::nullopt;
    }
    GoogleAPIKey::InForce key;
    if (m_services.googleAPIKey) {
        auto reading = m_services.googleAPIKey();
        key = co_await reading;
    }
    if (key.value)
        co_return DriveAccess{DriveAccess::Kind::apiKey, *key.value};
    // keyringAnswered selects between "no key exists" and "the keyring could not be read", which
    // call for different actions by the user.
    if (isCurrent(token, stop))
        setError(LinkMessages::publicDriveKeyAbsent(key.keyringAnswered));
    co_return std::nullopt;
}

// Fetches one item's record with the given credential. Every failure of a current inspection
// publishes its own text and returns nothing, so callers just stop on an empty result. `item`
// affects the wording alone, not the request.
QCoro::Task<std::optional<DriveFile>> LinkRadurevava::fetchDriveItem(QString id, std::optional<QString> resourceKey,
                                                                      DriveAccess access, QString fields,
                                                                      LinkMessages::DriveItem item, QUuid token,
                                                                      std::stop_token stop)
{
    // This check and the next publish without asking isCurrent, because nothing has been awaited
    // yet and both callers have just asked.
    if (!cleanDriveID(id)) {
        setError(LinkMessages::invalidDriveLink);
        co_return std::nullopt;
    }
    HttpRequest request = DriveLinkRequests::itemRequest(id, resourceKey, fields, access);
    // A resource key with a line break would start another header.
    if (!request.url.isValid() || request.headers.firstInvalidField()) {
        setError(LinkMessages::invalidDriveLink);
        co_return std::nullopt;
    }
    auto fetching =
        DriveLinkRequests::fetchWithRetry(std::move(request), DriveLinkRequests::attempts, m_services.transport, stop);
    const std::optional<DriveLinkRequests::Reply> reply = co_await fetching;
    // No reply can mean a network failure or a stopped request. Only the first is shown and
    // reported, which is what the inner check separates.
    if (!reply) {
        if (isCurrent(token, stop)) {
            setError(LinkMessages::noConnection);
            report(QStringLiteral("LinkRadurevava: fetchDriveItem sem resposta de rede"), ReportLevel::error,
                   {{QStringLiteral("id"), id}, {QStringLiteral("itemLabel"), LinkMessages::itemWord(item)}});
        }
        co_return std::nullopt;
    }
    if (!isCurrent(token, stop))
        co_return std::nullopt;

    const int status = reply->status;
    // Tested before the status codes: a rejected key may arrive as a 403 too, and would otherwise
    // be described as an item that is not shared.
    if (access.isPublic()) {
        if (const std::optional<QString> refused = DriveMessages::apiKeyRejection(reply->body)) {
            setError(*refused);
            co_return std::nullopt;
        }
    }
    // Without an account, 403 and 404 get the same text, which suggests signing in. With an
    // account they differ: 404 speaks of an outdated link and 403 of missing permission.
    if (access.isPublic() && (status == 403 || status == 404)) {
        setError(LinkMessages::notShared(item));
        co_return std::nullopt;
    }
    if (!access.isPublic() && status == 404) {
        setError(LinkMessages::notFound(item));
        co_return std::nullopt;
    }
    if (!access.isPublic() && status == 403) {
        setError(LinkMessages::noPermission(item));
        co_return std::nullopt;
    }
    // The remaining statuses are judged by the body alone. The decoded `item` hides the parameter
    // of that name inside this statement; below it, `item` is again the file-or-folder kind the
    // message needs.
    if (std::optional<DriveFile> item = decodeItem(reply->body))
        co_return item;
    // A body without a readable message, such as an HTML page, gives "Erro ao ler informações do
    // arquivo: Resposta inesperada (HTTP 502)" for a file and status 502.
    const QString apiMessage = googleErrorMessage(reply->body).value_or(LinkMessages::unexpectedReply);
    setError(LinkMessages::unreadable(item, apiMessage, status));
    report(QStringLiteral("LinkRadurevava: fetchDriveItem parse falhou"), ReportLevel::error,
           {{QStringLiteral("id"), id}, {QStringLiteral("status"), status}, {QStringLiteral("apiMsg"), apiMessage}});
    co_return std::nullopt;
}

// Resolves a link taken for a file. After each wait it checks that the inspection is still
// current, since a newer link may have been pasted meanwhile.
QCoro::Task<void> LinkRadurevava::inspectDriveFile(DriveLink link, QUuid token, std::stop_token stop)
{
    auto choosing = driveCredential(token, stop);
    const std::optional<DriveAccess> access = co_await choosing;
    if (!access || !isCurrent(token, stop))
        co_return;
    auto fetching = fetchDriveItem(link.id, link.resourceKey, *access, fileFields, LinkMessages::DriveItem::file, token, stop);
    const std::optional<DriveFile> item = co_await fetching;
    if (!item || !isCurrent(token, stop))
        co_return;
    // Links of the form ".../open?id=..." name folders as often as files: a
    // folder is listed, never handed to the queue as if it were a file.
    if (item->isFolder()) {
        // The folder branch starts from the beginning, choosing the credential and fetching the
        // item again with the folder fields. The copy keeps the id and the resource key, which the
        // listing needs.
        DriveLink asFolder = link;
        asFolder.kind = DriveLink::Kind::folder;
        auto listing = inspectDriveFolder(asFolder, token, stop);
        co_await listing;
        co_return;
    }
    // With an account the record is kept as Drive gave it, without the conversion that public
    // files go through below.
    if (!access->isPublic()) {
        setPreview(LinkPreview::singleFile(*item, false));
        co_return;
    }
    // The conversion gives nothing for Google types that cannot be downloaded with the key alone.
    // For a single file that is an error, while a folder drops such entries and warns.
    const std::optional<DriveFile> publicFile = makePublicDriveFile(*item);
    if (!publicFile) {
        setError(LinkMessages::googleTypeNeedsAccount);
        co_return;
    }
    setPreview(LinkPreview::singleFile(*publicFile, true));
}

// Resolves a shared folder in steps: credential, the folder's own record, the walk below it, the
// public conversion, the sort. Warnings are collected on the way and published at the end with the
// preview, so a listing that fails leaves an error and no half-built result.
QCoro::Task<void> LinkRadurevava::inspectDriveFolder(DriveLink link, QUuid token, std::stop_token stop)
{
    auto choosing = driveCredential(token, stop);
    const std::optional<DriveAccess> access = co_await choosing;
    if (!access || !isCurrent(token, stop))
        co_return;
    auto fetching = fetchDriveItem(link.id, link.resourceKey, *access, folderFields, LinkMessages::DriveItem::folder, token, stop);
    const std::optional<DriveFile> folder = co_await fetching;
    if (!folder || !isCurrent(token, stop))
        co_return;

    // The walk starts with the key the link carried, stored under the shared folder's id.
    DriveResourceKeys keys;
    if (link.resourceKey)
        keys.insert(link.id, *link.resourceKey);
    auto walking = DriveFolderWalk::listDriveFolder(link.id, *access, keys, m_services.transport,
                                                    m_services.listingsInFlight, stop);
    DriveFolderWalk::Listing listing = co_await walking;
    // Asked before the listing is looked at, so a walk cut short by a stop is neither shown nor
    // reported as a failure.
    if (!isCurrent(token, stop))
        co_return;

    // A failed or endless listing ends without a preview. A partial one goes on with the files it
    // found and adds a warning.
    if (listing.failure) {
        setError(*listing.failure);
        co_return;
    }
    if (listing.endless) {
        report(QStringLiteral("LinkRadurevava: listagem de pasta sem fim"), ReportLevel::warning,
               {{QStringLiteral("folderID"), link.id}});
        setError(DriveMessages::endlessListing);
        co_return;
    }
    QStringList warnings;
    if (listing.isPartial) {
        report(QStringLiteral("LinkRadurevava: listagem de pasta parcial"), ReportLevel::warning,
               {{QStringLiteral("folderID"), link.id},
                {QStringLiteral("visibleCount"), static_cast<qint64>(listing.entries.size())}});
        warnings.append(LinkMessages::partialListing);
    }
    QList<LinkPreviewEntry> entries;
    if (access->isPublic()) {
        int dropped = 0;
        entries.reserve(listing.entries.size());
        // Files the key cannot download are counted, not listed: of 12 files with 3 of that kind,
        // 9 remain and the warning begins "3 itens do Google". Paths are moved out of the listing,
        // which is not read again afterwards.
        for (LinkPreviewEntry &entry : listing.entries) {
            if (std::optional<DriveFile> publicFile = makePublicDriveFile(entry.file))
                entries.append(LinkPreviewEntry{std::move(*publicFile), std::move(entry.relativePath)});
            else
                ++dropped;
        }
        if (dropped > 0)
            warnings.append(LinkMessages::droppedGoogleItems(dropped));
    } else {
        entries = std::move(listing.entries);
    }
    // Tens of thousands of paths are collated off the main thread.
    auto sortEntries = [entries = std::move(entries)]() mutable {
        sortEntriesByDisplayPath(entries);
        return std::move(entries);
    };
    auto sorting = Async::runOnWorker(std::move(sortEntries), stop);
    std::optional<QList<LinkPreviewEntry>> sorted = co_await sorting;
    // An empty result means the sort delivered no list, so nothing is published. Otherwise the
    // inspection may still have been replaced while the worker ran.
    if (!sorted || !isCurrent(token, stop))
        co_return;

    // Set before the preview, so whoever reacts to previewChanged already finds the warning. A
    // partial listing with dropped items shows both sentences, joined by a space.
    if (!warnings.isEmpty())
        setListingWarning(warnings.join(QLatin1Char(' ')));
    LinkPreview preview;
    preview.kind = LinkPreview::Kind::folder;
    preview.root = *folder;
    // The list may be empty, for an empty folder or one whose files were all dropped; it is still
    // published as a folder preview.
    preview.entries = std::move(*sorted);
    preview.isPublic = access->isPublic();
    setPreview(std::move(preview));
}
