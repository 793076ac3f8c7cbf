#pragma once

#include "drive/DriveFile.h"
#include "drive/DriveResourceKeys.h"
#include "drive/DriveTransport.h"
#include "links/DriveLink.h"
#include "platform/http/HttpRequest.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>
#include <stop_token>

// The Drive requests of the share-link resolver: one item's metadata and the
// pages of a shared folder, each sent with retries. Coroutines awaited on the main
// thread; replies are decoded on a worker. A stop ends them early with nothing.
namespace DriveLinkRequests {

inline constexpr std::chrono::seconds timeout{120};
inline constexpr int attempts = 3;
inline constexpr int pageSize = 1000;

struct Reply {
    int status = 0;
    QByteArray body;
};

// Sends `request` up to `maxAttempts` times. A 2xx, or a status that is not worth
// another try (400, 401, 404, a 403 that is no rate limit...), comes back at once;
// 429, 5xx and a rate-limit 403 are tried again after the server's Retry-After
// (at most 120 s) or 1, 2, 4, 8, 16 then 30 s, and the last of them comes back
// when the attempts are used up. Transport failures are tried again the same way.
// Nothing when stopped (checked before every send), or when every attempt failed
// without an HTTP answer.
QCoro::Task<std::optional<Reply>> fetchWithRetry(HttpRequest request, int maxAttempts, DriveTransport transport,
                                                  std::stop_token stop);

// The wait before attempt `attempt + 1`, without a Retry-After.
std::chrono::seconds backoffAfter(int attempt);

// GET of one item's metadata ("files/<id>") with `fields`, all drives, and the
// link's resource key both as a query item and in the resource-keys header.
HttpRequest itemRequest(const QString &id, const std::optional<QString> &resourceKey, const QString &fields,
                        const DriveAccess &access);

struct Children {
    QList<DriveFile> files; // in the order the pages gave them
    bool incomplete = false; // a page failed; `files` holds the pages before it
    bool endless = false;    // the server never ended the paging: `files` is empty
    // A page failed for a reason every other request shares (the API key was
    // refused): the text that ends the whole listing.
    std::optional<QString> failure;
};

// Every child of one folder, page by page (never two pages at once). A failed
// page, one that is not a files page, or paging that DrivePaging stops (a repeated
// token, a listing that never ends) ends the listing as incomplete.
QCoro::Task<Children> fetchFolderChildren(QString folderID, DriveAccess access, DriveResourceKeys resourceKeys,
                                          DriveTransport transport, std::stop_token stop);

}
