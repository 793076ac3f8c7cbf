#include "FileManagerReveal.h"

#include "MediaLink.h"

namespace FileManagerReveal {

std::string fileUri(const std::string &absolutePath)
{
    std::string uri = "file://";
    size_t start = 0;
    while (start <= absolutePath.size()) {
        const size_t slash = absolutePath.find('/', start);
        const size_t end = slash == std::string::npos ? absolutePath.size() : slash;
        uri += MediaLink::percentEncoded(absolutePath.substr(start, end - start));
        if (slash == std::string::npos)
            break;
        uri += '/';
        start = slash + 1;
    }
    return uri;
}

std::vector<std::string> showItemsCommand(const std::string &absolutePath)
{
    // The array is GVariant text; the URI is percent-encoded, so quoting it in
    // single quotes cannot be escaped from.
    return {"gdbus",
            "call",
            "--session",
            "--timeout",
            "10",
            "--dest",
            "org.freedesktop.FileManager1",
            "--object-path",
            "/org/freedesktop/FileManager1",
            "--method",
            "org.freedesktop.FileManager1.ShowItems",
            "['" + fileUri(absolutePath) + "']",
            "''"};
}

std::vector<std::string> openContainingFolderCommand(const std::string &absolutePath)
{
    const auto slash = absolutePath.find_last_of('/');
    const std::string folder =
        slash == std::string::npos || slash == 0 ? "/" : absolutePath.substr(0, slash);
    return {"xdg-open", fileUri(folder)};
}

} // namespace FileManagerReveal
