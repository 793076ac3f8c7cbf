#pragma once

#include <QString>

// Rules for values that reach a Drive request from outside (the control socket, a
// pending record, a server reply): ids are checked before they become part of an
// address or a query, and text placed between apostrophes in a `q` expression is
// escaped by this one helper, so that no value can rewrite a query or a path.
namespace DriveInputRules {

// What requests may call My Drive's top folder. Drive's replies never use it: they
// name that folder by its own id.
inline const QString myDriveAlias = QStringLiteral("root");

// A Drive file or folder id: 1 to 128 of A-Z, a-z, 0-9, "_" and "-".
bool isValidDriveID(const QString &id);
// A destination folder: a Drive id or "root".
bool isValidFolderID(const QString &id);

// Every backslash doubled first, then every apostrophe preceded by a backslash.
QString escapeQueryValue(const QString &value);

}
