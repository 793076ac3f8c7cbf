#pragma once

#include "drive/DriveFile.h"
#include "drive/DriveTransport.h"
#include "links/LinkOutcome.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>
#include <stop_token>

// Dropbox share links: the direct-download form of a link, the one HEAD request
// that checks it, and the file record the download queue fetches. A shared folder
// comes down as one .zip file; its contents are never listed.
namespace DropboxLink {

// The https link with "dl=1" last (every "dl" and "raw" item removed), or the
// user-content link untouched; nothing when the text is no Dropbox link. A link
// typed without a scheme counts as https; user names, passwords and ports other
// than 443 are refused.
std::optional<QUrl> normalizeDropboxURL(const QString &text);

// What the HEAD request found out, after the redirects it followed.
struct Probe {
    int status = 0;
    QUrl finalURL;
    QString mimeType; // "application/octet-stream" when the server named none
    std::optional<qint64> contentLength;
    std::optional<QString> fileName; // of "Content-Disposition"
};

// One HEAD request of the rewritten link (120 s of silence at most), through
// `transport`; a transport failure comes back as it is.
QCoro::Task<LinkOutcome<Probe>> probeDropboxLink(QUrl url, DriveTransport transport, std::stop_token stop = {});

// Whether the link may still work although it could not be checked: a time-out
// or a broken answer may, no connection or a refused certificate may not.
bool isRecoverableDropboxProbeError(const PlatformError &error);

// The name a file gets from the link's address when the server gave none: the
// last path component, unless it is empty or begins with "dl"; else "Dropbox.zip"
// for a zip and "Dropbox Download" for anything else.
QString defaultDropboxFileName(const QUrl &url, const QString &mimeType);

// The file record of a Dropbox preview: id "dropbox:" and the rewritten link, the
// rewritten link as its download address, name and type from the probe when
// there was one.
DriveFile makeDropboxFile(const QUrl &rewritten, const std::optional<Probe> &probe);

// "/fo/" in the path (a folder link) or a ".zip" name.
bool comesAsZip(const QUrl &rewritten, const QString &name);

// A download of the link answered with a web page in place of the file: the
// link's own text (LinkMessages::dropboxHtml). The page comes back on every
// attempt. As a PlatformError the type name is "KoviRadurevava.DropboxLinkError".
PlatformError htmlPageError();
bool isHtmlPageError(const PlatformError &error);

}
