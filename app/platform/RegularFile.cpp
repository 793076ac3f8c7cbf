/*
 * Opens, inspects and reads files after checking on the descriptor itself that they are regular
 * files of the effective user. The descriptor, unlike the path, cannot come to mean another file
 * between the check and the use. open() goes through openAt(), which opens without blocking or
 * truncating and leaves the check and the postponed truncation to checked(); readAll() builds on
 * open(), while inspect() applies the same rules to a descriptor that cannot read. Failures travel
 * as a Problem with an errno value, which describe() puts into words.
 */
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile {

// Closes the descriptor held so far, then takes over the other's and leaves it at -1. Without the
// self-test, assigning an object to itself would close its own file.
Descriptor &Descriptor::operator=(Descriptor &&other) noexcept
{
    if (this != &other) {
        close();
        m_fd = other.release();
    }
    return *this;
}

Descriptor::~Descriptor()
{
    close();
}

// The caller owns the returned number and must close it; the destructor no longer will.
int Descriptor::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

int Descriptor::close()
{
    if (m_fd < 0)
        return 0;
    // The number is forgotten even when close fails: Linux has released it by then, and a second
    // close could hit a file opened since under the same number.
    const int result = ::close(m_fd) == 0 ? 0 : errno;
    m_fd = -1;
    return result;
}

namespace {

Opened failure(Problem problem, int errorNumber)
{
    Opened opened;
    opened.problem = problem;
    opened.errorNumber = errorNumber;
    return opened;
}

// Gives open errors the same meaning as the later check. A folder opened for writing fails with
// EISDIR, one opened for reading is refused by problemOf(), and both end as notRegular.
Problem problemOfOpenError(int errorNumber, Links links)
{
    switch (errorNumber) {
    case ENOENT:
        return Problem::missing;
    case ELOOP: // O_NOFOLLOW met a link
        return links == Links::follow ? Problem::failed : Problem::notRegular;
    case ENXIO:   // a FIFO opened for writing with no reader, a device without its driver
    case ENODEV:
    case EISDIR:
    case ENOTDIR: // a link or file where a folder of the path was expected
        return Problem::notRegular;
    default:
        return Problem::failed;
    }
}

qint64 modificationTimeNs(const struct stat &info)
{
    // The cast comes before the multiplication so that it is done in 64 bits. 2 s and 5 ns give
    // 2,000,000,005.
    return qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

// What a descriptor holds, or why it is no regular file of this user for `links`
// (and for writing, when `writes`).
Problem problemOf(const struct stat &info, Links links, bool writes)
{
    // The first rule broken decides the result: another user's folder is notRegular, not notOwned.
    if (!S_ISREG(info.st_mode))
        return Problem::notRegular;
    if (info.st_uid != ::geteuid())
        return Problem::notOwned;
    // Writing through another name would change a file elsewhere, and bytes read
    // from one may change under that name at any time.
    if (info.st_nlink > 1 && (writes || links == Links::refuseAny))
        return Problem::hardLinked;
    return Problem::none;
}

// Checks what was opened and makes the descriptor blocking again.
Opened checked(int fd, int flags, Links links)
{
    Opened opened;
    // From here on the descriptor has an owner, so each failure return below closes it. errno is
    // read as an argument before that close can change it.
    opened.fd = Descriptor(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return failure(Problem::failed, errno);
    // O_RDONLY is zero and cannot be tested as a bit, hence the mask; O_RDWR counts as writing.
    if (const Problem problem = problemOf(info, links, (flags & O_ACCMODE) != O_RDONLY); problem != Problem::none)
        return failure(problem, 0);
    // The present flags are read first so that clearing O_NONBLOCK keeps the others, such as
    // O_APPEND.
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
        return failure(Problem::failed, errno);
    if ((flags & O_TRUNC) && (flags & O_ACCMODE) != O_RDONLY && ::ftruncate(fd, 0) != 0)
        return failure(Problem::failed, errno);
    // `info` dates from before the truncation, so its size no longer holds.
    opened.size = (flags & O_TRUNC) ? 0 : static_cast<qint64>(info.st_size);
    opened.modifiedNs = modificationTimeNs(info);
    return opened;
}

// O_NONBLOCK keeps the open from waiting for a FIFO's other end, so that checked() gets to refuse
// it.
int openFlags(int flags, Links links)
{
    // Truncation waits for the check: a FIFO or another user's file is never emptied.
    int result = (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC;
    // Concerns the last part of the path only; links among the folders above it are still
    // followed.
    if (links != Links::follow)
        result |= O_NOFOLLOW;
    return result;
}

}

// `mode` matters only when the flags create the file, and an absolute name makes `folderFd`
// irrelevant.
Opened openAt(int folderFd, const QByteArray &name, int flags, Links links, mode_t mode)
{
    const int fd = ::openat(folderFd, name.constData(), openFlags(flags, links), mode);
    if (fd < 0) {
        const int error = errno;
        return failure(problemOfOpenError(error, links), error);
    }
    return checked(fd, flags, links);
}

Opened open(const QString &path, int flags, Links links, mode_t mode)
{
    if (path.isEmpty())
        return failure(Problem::missing, ENOENT);
    return openAt(AT_FDCWD, QFile::encodeName(path), flags, links, mode);
}

// Returns an invalid Descriptor when the folder is missing, is a link or belongs to another user,
// without telling which.
Descriptor openOwnFolderAt(int parent, const char *name)
{
    Descriptor fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || info.st_uid != ::geteuid())
        return Descriptor();
    return fd;
}

Opened inspect(const QString &path, Links links)
{
    // O_PATH opens without touching the file: no FIFO can block, no device wakes.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_PATH | O_CLOEXEC | (links == Links::follow ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        const int error = errno;
        return failure(problemOfOpenError(error, links), error);
    }
    Opened opened;
    opened.fd = Descriptor(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return failure(Problem::failed, errno);
    // With O_PATH and O_NOFOLLOW together, opening a link succeeds and yields the link itself, so
    // it is this check, not the open, that reports it as notRegular.
    if (const Problem problem = problemOf(info, links, false); problem != Problem::none)
        return failure(problem, 0);
    opened.size = static_cast<qint64>(info.st_size);
    opened.modifiedNs = modificationTimeNs(info);
    return opened;
}

Contents readAll(const QString &path, qint64 limit, Links links)
{
    Contents contents;
    Opened opened = open(path, O_RDONLY, links);
    if (!opened) {
        contents.problem = opened.problem;
        contents.errorNumber = opened.errorNumber;
        return contents;
    }
    contents.size = opened.size;
    contents.modifiedNs = opened.modifiedNs;
    // A file of exactly `limit` bytes is accepted. A larger one is refused before any reading,
    // with its size still reported.
    if (opened.size > limit) {
        contents.problem = Problem::tooLarge;
        return contents;
    }
    contents.bytes.reserve(static_cast<qsizetype>(opened.size));
    char buffer[64 * 1024];
    // Reads to the end of the file and not just `opened.size` bytes, since the file may change
    // length meanwhile.
    for (;;) {
        const ssize_t got = ::read(opened.fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            // A signal interrupted the read before any byte arrived; nothing is lost by trying
            // again.
            if (errno == EINTR)
                continue;
            contents.bytes.clear();
            contents.problem = Problem::failed;
            contents.errorNumber = errno;
            return contents;
        }
        if (got == 0)
            break;
        // Catches a file that grew after opening: with a limit of 100, a size of 90 passes the
        // first check, but 120 bytes read end as tooLarge. The bytes are cleared so that no
        // partial contents get out.
        if (contents.bytes.size() + got > limit) {
            contents.bytes.clear();
            contents.problem = Problem::tooLarge;
            return contents;
        }
        contents.bytes.append(buffer, static_cast<qsizetype>(got));
    }
    return contents;
}

// Resolves links by hand because canonicalFilePath() returns nothing for a missing file, while a
// link's target may not exist yet. If "/a/cfg" links to "/b/cfg" and "/b" links to "/c", the
// result is "/c/cfg".
QString followedPath(const QString &path)
{
    QString current = QFileInfo(path).absoluteFilePath();
    // The kernel's own limit on links followed in one lookup.
    for (int hop = 0; hop < 40; ++hop) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            break;
        current = QDir::cleanPath(info.symLinkTarget());
    }
    // Folders above the file may be links as well; the file keeps its name.
    const QFileInfo last(current);
    const QString folder = QFileInfo(last.path()).canonicalFilePath();
    // When the folder does not exist either, the path reached so far is returned.
    return folder.isEmpty() ? current : QDir(folder).filePath(last.fileName());
}

// The error number matters for Problem::failed alone, where it separates missing permission from
// other failures.
QString describe(Problem problem, int errorNumber)
{
    switch (problem) {
    case Problem::none:
        return {};
    case Problem::missing:
        return QStringLiteral("arquivo não encontrado");
    case Problem::notRegular:
        return QStringLiteral("não é um arquivo comum");
    case Problem::notOwned:
        return QStringLiteral("o arquivo pertence a outro usuário");
    case Problem::hardLinked:
        return QStringLiteral("o arquivo tem outros nomes (link físico)");
    case Problem::tooLarge:
        return QStringLiteral("arquivo grande demais");
    case Problem::failed:
        break;
    }
    return errorNumber == EACCES || errorNumber == EPERM ? QStringLiteral("sem permissão para abrir o arquivo")
                                                         : QStringLiteral("não foi possível abrir o arquivo");
}

}
