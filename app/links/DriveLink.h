#pragma once

#include "drive/DriveFile.h"
#include "platform/http/HttpRequest.h"

#include <QSet>
#include <QString>

#include <optional>

// Google Drive share links and the records through which a publicly shared Drive
// file is downloaded without an account. Pure functions; any thread.
//
// The public API key never enters a record: a public file's download address is
// stored without it (the pending-transfer file and the history keep records), and
// the key is added to each request as it is sent (withPublicAPIKey).

struct DriveLink {
    enum class Kind { unknown, file, folder };
    Kind kind = Kind::unknown;
    QString id;
    std::optional<QString> resourceKey;

    // A link on the Drive or Docs web host (http or https, no other host, no
    // subdomain): "/d/<id>" (a folder when the path also has "/folders/"), else
    // "/folders/<id>", else a query item "id" of 10 characters or more. The
    // "resourcekey" query item comes along. A text without a scheme is no link.
    static DriveLink parse(const QString &text);
};

// How the Drive requests of one link inspection are authorised: the signed-in
// account's token, or the configured API key when nobody is signed in.
struct DriveAccess {
    enum class Kind { token, apiKey };
    Kind kind = Kind::token;
    QString value;

    bool isPublic() const { return kind == Kind::apiKey; }
};

// At least 10 characters, each an ASCII letter, digit, "-" or "_".
bool cleanDriveID(const QString &id);

// `url` with every query item "key" removed and "key=<apiKey>" appended last.
QUrl withPublicAPIKey(const QUrl &url, const QString &apiKey);

// A token as "Authorization: Bearer"; a key as the last query item "key".
void applyDriveCredential(HttpRequest &request, const DriveAccess &access);

// The four Google-native types a public link can export (documents,
// spreadsheets, presentations, drawings).
const QSet<QString> &publicExportableGoogleTypes();

// The record that downloads a publicly shared file: its media address, or for a
// Google document its export address (the name gains the export extension); the
// resource key comes along, the API key does not. Nothing for a folder, an id that
// is not clean, or a Google-native type without a public export.
std::optional<DriveFile> makePublicDriveFile(const DriveFile &file);

// Whether `url` is a public Drive download address as makePublicDriveFile makes
// them (the Drive API's files under the current API root).
bool isPublicDriveDownloadURL(const QUrl &url);

// Folders first, then names as a file manager orders them.
bool driveListingOrder(const DriveFile &a, const DriveFile &b);
