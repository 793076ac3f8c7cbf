#pragma once

#include <string>
#include <vector>

// Commands that ask the desktop to show an item without opening or running it.
namespace FileManagerReveal {

// "file://" URI of an absolute path; every byte outside the unreserved set and
// "/" is percent-encoded, so the URI holds no quote, comma or backslash.
std::string fileUri(const std::string &absolutePath);

// org.freedesktop.FileManager1.ShowItems([uri], "") through gdbus; each value
// is one argv item, never passed through a shell.
std::vector<std::string> showItemsCommand(const std::string &absolutePath);

// Fallback: open the folder that holds the item (a folder, never the file).
std::vector<std::string> openContainingFolderCommand(const std::string &absolutePath);

} // namespace FileManagerReveal
