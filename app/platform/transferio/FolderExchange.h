#pragma once

#include <QString>

#include <functional>

// Puts a finished folder at the place of an existing one in one step where the
// file system allows it (renameat2 with RENAME_EXCHANGE, then the old tree is
// removed), and otherwise by renaming the old folder aside as
// ".kovi-folder-old-<UUID>" beside it, the new one in, and the old one away,
// putting the old one back when the second rename fails. When nothing is at
// `target`, the new folder is simply renamed there (never over something that
// appeared meanwhile). Both must be on one volume (the new folder is built beside
// the target). Returns 0 or the errno of the failure; after a failure `target`
// holds what it held before. Blocking; worker threads.
struct FolderExchangeOptions {
    // The exchange itself; tests make it refuse (EINVAL, as FUSE and NFS do).
    std::function<int(const QString &from, const QString &to)> exchange;
};

int replaceFolder(const QString &newFolder, const QString &target, const FolderExchangeOptions &options = {});
