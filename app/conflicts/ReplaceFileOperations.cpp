#include "conflicts/ReplaceFileOperations.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class RealReplaceFileOperations final : public ReplaceFileOperations {
public:
    std::optional<QList<QByteArray>> list(const QByteArray &folder) override
    {
        DIR *directory = ::opendir(folder.constData());
        if (!directory)
            return std::nullopt;
        QList<QByteArray> names;
        errno = 0;
        while (const dirent *entry = ::readdir(directory)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.append(name);
        }
        const bool failed = errno != 0;
        ::closedir(directory);
        if (failed)
            return std::nullopt;
        return names;
    }

    int inspect(const QByteArray &path, bool *isFolder) override
    {
        struct stat info {};
        if (::lstat(path.constData(), &info) != 0)
            return errno;
        if (isFolder)
            *isFolder = S_ISDIR(info.st_mode);
        return 0;
    }

    int moveWithoutReplacing(const QByteArray &from, const QByteArray &to) override
    {
        return renameWithoutReplacing(from, to);
    }

    int removeFile(const QByteArray &path) override { return ::unlink(path.constData()) == 0 ? 0 : errno; }
};

bool flagUnsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

bool hardLinksUnsupported(int error)
{
    return error == EPERM || error == EOPNOTSUPP || error == EMLINK || error == ENOSYS;
}

}

ReplaceFileOperations &ReplaceFileOperations::real()
{
    static RealReplaceFileOperations operations;
    return operations;
}

int renameWithoutReplacing(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int renameError = errno;
    if (!flagUnsupported(renameError))
        return renameError;

    if (::link(from.constData(), to.constData()) == 0) {
        if (::unlink(from.constData()) == 0)
            return 0;
        const int unlinkError = errno;
        ::unlink(to.constData()); // one name again, as before the call
        return unlinkError;
    }
    const int linkError = errno;
    if (!hardLinksUnsupported(linkError))
        return linkError;

    struct stat info {};
    if (::lstat(to.constData(), &info) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}
