#include "uploads/protocol/ConfirmedSource.h"

#include "uploads/protocol/LocalFileIdentityReader.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

qint64 nanosecondsOf(const statx_timestamp &time)
{
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// What `path` relative to `folder` (or the descriptor itself, with an empty path
// and AT_EMPTY_PATH) is, a link at the name not followed.
std::optional<ConfirmedSource> sourceAt(int folder, const QByteArray &name, int flags, const QString &path)
{
    struct statx info {};
    if (::statx(folder, name.constData(), flags | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return std::nullopt;
    if (!S_ISREG(info.stx_mode) && !S_ISDIR(info.stx_mode))
        return std::nullopt;
    ConfirmedSource source;
    source.path = path;
    source.isFolder = S_ISDIR(info.stx_mode);
    source.device = (quint64(info.stx_dev_major) << 32) | info.stx_dev_minor;
    source.inode = info.stx_ino;
    if (info.stx_mask & STATX_BTIME)
        source.createdNs = nanosecondsOf(info.stx_btime);
    if (!source.isFolder || !source.createdNs) {
        source.size = static_cast<qint64>(info.stx_size);
        source.modifiedNs = nanosecondsOf(info.stx_mtime);
    }
    return source;
}

bool sameItem(const ConfirmedSource &confirmed, const std::optional<ConfirmedSource> &now)
{
    return now && now->isFolder == confirmed.isFolder && now->device == confirmed.device
        && now->inode == confirmed.inode && now->createdNs == confirmed.createdNs && now->size == confirmed.size
        && now->modifiedNs == confirmed.modifiedNs;
}

}

std::optional<ConfirmedSource> ConfirmedSource::of(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    return sourceAt(AT_FDCWD, QFile::encodeName(path), 0, path);
}

UploadOutcome<RegularFile::Descriptor> ConfirmedSource::open() const
{
    const auto changed = [] { return UploadError::make(UploadError::Case::confirmedSourceChanged); };
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | (isFolder ? O_DIRECTORY : 0);
    RegularFile::Descriptor fd(::open(QFile::encodeName(path).constData(), flags));
    if (!fd.valid()) {
        const int error = errno;
        // A link (ELOOP), or something else than a folder where the folder was (ENOTDIR).
        if (error == ELOOP || error == ENOTDIR)
            return changed();
        return PlatformError::posix(error, LocalFileIdentityReader::fileErrorText(error));
    }
    if (!sameItem(*this, sourceAt(fd.get(), QByteArray(""), AT_EMPTY_PATH, path)))
        return changed();
    return fd;
}
