#pragma once

#include "downloads/folder/FolderListing.h"
#include "drive/DriveFile.h"

#include <QString>

#include <optional>
#include <vector>

class SafeChildResolver;

// What a folder download does with the files already in a local folder of the
// same name, and the counts the question shows. Pure functions over the disk;
// call them off the main thread for big trees.

enum class ExistingFolderFilePolicy {
    download,        // every item is fetched; nothing local is left alone
    skipComplete,    // complete local files stay
    skipAnyExisting, // every existing local file stays, complete or not
};

// "download", "skipComplete", "skipAnyExisting".
QString existingFolderPolicyRawValue(ExistingFolderFilePolicy policy);
// Exactly one of the three texts (case-sensitive); nothing for any other, "replace" included.
std::optional<ExistingFolderFilePolicy> existingFolderPolicyFromRaw(const QString &raw);

// The answers of the question, in button order.
enum class ExistingFolderAnswer { skipComplete = 0, replaceAll = 1, skipAnyExisting = 2, cancel = 3 };
// 0..2 as they are, anything else (a closed dialog) is cancel.
ExistingFolderAnswer existingFolderAnswerFromIndex(int index);

// The listed size of a file: its size text as a 64-bit integer, 0 when absent or unreadable.
qint64 folderItemListedSize(const DriveFile &file);

// Something exists at `path` and it is complete: the expected size is unknown
// (0 or less), it is a Google document (exported, size unknown), or the local size
// equals the expected size.
bool localFileIsComplete(const QString &path, qint64 expectedBytes, const DriveFile &file);

struct ExistingFolderCounts {
    qint64 complete = 0;
    qint64 incomplete = 0;
    qint64 missing = 0;
    bool operator==(const ExistingFolderCounts &) const = default;
};

// The listed items measured against what lies under `folder`.
ExistingFolderCounts existingFolderItemCounts(const std::vector<FolderListing::Entry> &entries, const QString &folder);

// "3 arquivos já existem, 1 incompletos, 2 novos." (plural whatever the count).
QString existingFilesSummary(const ExistingFolderCounts &counts);

// The question's body: the folder's name in quotes, what it asks, and the preview.
QString existingFolderQuestionText(const QString &folderName, const ExistingFolderCounts &counts);

// The local path of a listed item under `folder`, or nothing when its folder path
// or name would lead outside `folder` (a ".." or "/" that slipped through, a
// link inside the tree pointing elsewhere).
std::optional<QString> folderItemPath(const QString &folder, const FolderListing::Entry &entry);
std::optional<QString> folderItemFolder(const QString &folder, const QString &relPath);
// The same for many items under one folder: the resolver walks each folder once.
std::optional<QString> folderItemPath(SafeChildResolver &resolver, const FolderListing::Entry &entry);
std::optional<QString> folderItemFolder(SafeChildResolver &resolver, const QString &relPath);
