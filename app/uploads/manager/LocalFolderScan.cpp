/*
 * Builds the list of files and subfolders by one recursive walk that reports errors through codes
 * rather than exceptions, so a bad entry costs only itself. Each entry is classified by its own
 * type, then stored with a path relative to the resolved root.
 */
#include "uploads/manager/LocalFolderScan.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

LocalFolderContents scanLocalFolder(const QString &folderPath)
{
    LocalFolderContents contents;
    std::error_code error;
    // Links in the chosen path are resolved before the walk, so the relative paths below are
    // measured from the same root that the entries carry.
    const fs::path root = fs::canonical(fs::path(folderPath.toStdString()), error);
    if (error)
        return contents;
    fs::recursive_directory_iterator walk(root, fs::directory_options::skip_permission_denied, error);
    if (error)
        return contents;
    for (const fs::recursive_directory_iterator end; walk != end; walk.increment(error)) {
        if (error) {
            error.clear();
            continue;
        }
        const fs::directory_entry &entry = *walk;
        const std::string name = entry.path().filename().string();
        std::error_code statError;
        const fs::file_status status = entry.symlink_status(statError);
        if (statError)
            continue;
        if (!name.empty() && name.front() == '.') {
            // Without this the walk would still descend into the hidden folder and list its
            // visible children.
            if (fs::is_directory(status))
                walk.disable_recursion_pending();
            continue;
        }
        const QString relative = QString::fromStdString(entry.path().lexically_relative(root).generic_string());
        if (fs::is_directory(status)) {
            if (!relative.isEmpty())
                contents.directories.append(relative);
            continue;
        }
        if (!fs::is_regular_file(status))
            continue; // links inside the tree, devices, sockets
        const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
        std::error_code sizeError;
        const auto size = entry.file_size(sizeError);
        // A file at "a/b/c.txt" gets the folder "a/b". One whose size cannot be read stays listed
        // with size 0.
        contents.files.append({QString::fromStdString(entry.path().string()),
                               slash < 0 ? QString() : relative.left(slash),
                               sizeError ? 0 : static_cast<qint64>(size)});
    }
    contents.directories.removeDuplicates();
    // Sorting puts a parent before its children ("a" before "a/b"), so folders can be created in
    // list order.
    contents.directories.sort();
    return contents;
}
