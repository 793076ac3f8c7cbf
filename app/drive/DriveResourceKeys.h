#pragma once

#include <QMap>
#include <QString>

#include <optional>

// Items of folders shared by link need their resource keys on every request, in
// the header "X-Goog-Drive-Resource-Keys". The folder download and the share-link
// resolver build that header from the keys of a folder and the folders above it.

// Drive item id -> resource key.
using DriveResourceKeys = QMap<QString, QString>;

// "id1/key1,id2/key2" in ascending id order; nothing for an empty map.
std::optional<QString> resourceKeysHeaderValue(const DriveResourceKeys &keys);
