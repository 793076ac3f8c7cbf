/*
 * Replaces whole files by filling a hidden temporary beside the target, syncing it and renaming it
 * into place. write(), replace() and copyFile() share that path: writeTemporary() asks the test
 * injector first, fillTemporary() creates and syncs the file, and a rename publishes it. A failure
 * comes back as a Result with the errno and the step, after the temporary is unlinked. Other
 * functions here sweep up temporaries left by killed processes and set unreadable files aside
 * under new names. The injector is the one piece of state shared between calls, guarded by its
 * mutex.
 */
#include "foundation/AtomicFile.h"

#include "foundation/RecordJson.h"
#include "platform/RegularFile.h"

#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace AtomicFile {
namespace {

std::mutex injectorMutex;
std::function<int(const QString &)> injector;

// Called outside the lock: a test's injector may hold one write while another
// goes through.
int injectedFailure(const QString &path)
{
    std::function<int(const QString &)> current;
    {
        std::lock_guard lock(injectorMutex);
        current = injector;
    }
    return current ? current(path) : 0;
}

// Takes the errno as a value: a caller that cleans up first has to save it, because close() and
// unlink() may overwrite it.
Result failure(int errorNumber, const char *step)
{
    return Result{false, errorNumber, QString::fromLatin1(step)};
}

// Loops because write() may take fewer bytes than it was offered: with 10 left and 4 taken, the
// next turn offers the 6 from data + 4. On false, errno is still that of the failed write.
bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// A rename changes the folder, so the folder is synced too for the new name to last through a
// power loss. A failure here is not reported: the target already has its new content and the
// callers return success.
void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Copies everything from `from` to `to`; false with errno set on a failure.
bool copyAll(int from, int to, const char *&step)
{
    // Lives on the stack, so the calling thread needs 128 KiB to spare.
    char buffer[128 * 1024];
    for (;;) {
        const ssize_t count = ::read(from, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            step = "read";
            return false;
        }
        if (count == 0)
            return true;
        if (!writeAll(to, buffer, count)) {
            step = "write";
            return false;
        }
    }
}

// The new content, complete and on disk, in a hidden file beside the target.
// `fill` writes it into the open file and names the step that failed.
Result fillTemporary(const QString &path, mode_t permissions, const std::function<bool(int, const char *&)> &fill,
                     QByteArray &temporary)
{
    const QFileInfo target(path);
    // The temporary shares the target's folder because rename() cannot cross file systems. For
    // "/a/b.json" the template is "/a/.b.json.XXXXXX"; isTemporaryNameOf() recognises this
    // pattern, so the two must change together.
    temporary = QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.fileName()
                                  + QStringLiteral(".XXXXXX"));
    // mkostemp() writes the characters it chose into `temporary` itself, which is how the caller
    // learns the real name.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return failure(errno, "create");

    auto abandon = [&](const char *step) {
        // Saved before the cleanup calls can change it.
        const int saved = errno;
        ::close(fd);
        ::unlink(temporary.constData());
        return failure(saved, step);
    };
    // fchmod() sets the mode exactly, without the umask, and before any content goes in.
    if (::fchmod(fd, permissions) != 0)
        return abandon("create");
    // The step reported when `fill` fails without naming one.
    const char *step = "write";
    if (!fill(fd, step))
        return abandon(step);
    // Must come before the rename; otherwise a crash could leave the target's name on a file whose
    // data never reached the disk.
    if (::fsync(fd) != 0)
        return abandon("sync");
    // close() may still report a delayed write error. abandon() does not fit here, as it would
    // close the descriptor a second time, when its number may already belong to another thread's
    // file.
    if (::close(fd) != 0) {
        const int saved = errno;
        ::unlink(temporary.constData());
        return failure(saved, "write");
    }
    return {};
}

// The same for the writes that tests make fail.
Result writeTemporary(const QString &path, mode_t permissions, const std::function<bool(int, const char *&)> &fill,
                      QByteArray &temporary)
{
    // Fails before a temporary exists, so there is nothing to remove.
    if (const int injected = injectedFailure(path))
        return failure(injected, "create");
    return fillTemporary(path, permissions, fill, temporary);
}

Result writeTemporary(const QString &path, const QByteArray &bytes, QByteArray &temporary)
{
    return writeTemporary(
        path, S_IRUSR | S_IWUSR,
        [&bytes](int fd, const char *&) { return writeAll(fd, bytes.constData(), bytes.size()); }, temporary);
}

// Call it right after the failed rename, since it reads errno on entry.
Result renameFailure(const QByteArray &temporary)
{
    const int saved = errno;
    ::unlink(temporary.constData());
    return failure(saved, "rename");
}

QString unreadableCopyPath(const QString &path)
{
    // A new UUID on each call keeps earlier copies of the same file from being in the way.
    return path + QStringLiteral(".corrupt-") + RecordJson::uuidText(QUuid::createUuid());
}

// The complete temporary file takes the target's name.
Result renameOver(const QByteArray &temporary, const QString &path)
{
    // QFileInfo makes the path absolute without resolving links: when `path` is a symbolic link,
    // the rename replaces the link and leaves the file it points to alone.
    const QFileInfo target(path);
    if (::rename(temporary.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        return renameFailure(temporary);
    syncFolder(target.absolutePath());
    return {};
}

}

Result write(const QString &path, const QByteArray &bytes)
{
    QByteArray temporary;
    if (Result written = writeTemporary(path, bytes, temporary); !written)
        return written;
    return renameOver(temporary, path);
}

Result replace(const QString &path, const QByteArray &bytes, Replaced &replaced)
{
    // Cleared first, so that a failure or a plain rename does not leave the result of an earlier
    // call behind.
    replaced = Replaced();
    QByteArray temporary;
    if (Result written = writeTemporary(path, bytes, temporary); !written)
        return written;
    const QFileInfo target(path);
    const QByteArray targetName = QFile::encodeName(target.absoluteFilePath());
    // Another writer may create or replace the target between two of these
    // steps; each attempt takes the file as it finds it.
    for (int attempt = 0; attempt < 4; ++attempt) {
        // After the exchange the old file sits under the temporary's name, so that name is handed
        // to the caller instead of being unlinked.
        if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, targetName.constData(), RENAME_EXCHANGE) == 0) {
            replaced = Replaced{true, true, QFile::decodeName(temporary)};
            syncFolder(target.absolutePath());
            return {};
        }
        // There is no target to exchange with. The no-replace rename then fails, rather than
        // overwrite, if another writer has created one since.
        if (errno == ENOENT) {
            if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, targetName.constData(), RENAME_NOREPLACE) == 0) {
                replaced = Replaced{true, false, {}};
                syncFolder(target.absolutePath());
                return {};
            }
            // A file appeared in between: the next attempt exchanges with it.
            if (errno == EEXIST)
                continue;
        }
        // errno may come from either of the two calls above. These three values lead to the plain
        // rename; another one ends the replacement.
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return renameFailure(temporary);
        break; // this file system cannot exchange: a plain rename, as write() makes
    }
    // Also reached when all four attempts ended in EEXIST. `replaced` then keeps known == false,
    // because what was overwritten is not handed back.
    if (::rename(temporary.constData(), targetName.constData()) != 0)
        return renameFailure(temporary);
    syncFolder(target.absolutePath());
    return {};
}

Result copyFile(const QString &source, const QString &path, mode_t permissions)
{
    // Opened before the temporary is made, so a missing source leaves nothing behind in the
    // target's folder.
    const int from = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (from < 0)
        return failure(errno, "read");
    QByteArray temporary;
    const Result written = writeTemporary(
        path, permissions, [from](int to, const char *&step) { return copyAll(from, to, step); }, temporary);
    ::close(from);
    if (!written)
        return written;
    return renameOver(temporary, path);
}

namespace {

bool isTemporaryNameOf(const QByteArray &entry, const QByteArray &target)
{
    // mkostemp's six characters.
    constexpr qsizetype randomLength = 6;
    // For the target "a.json" (6 bytes) the prefix ".a.json." has 8, so a matching entry has 14.
    // The length is compared first, which keeps the at() calls below in range.
    const qsizetype prefixLength = target.size() + 2;
    if (entry.size() != prefixLength + randomLength || !entry.startsWith('.') || entry.at(prefixLength - 1) != '.'
        || entry.mid(1, target.size()) != target)
        return false;
    for (qsizetype i = prefixLength; i < entry.size(); ++i) {
        const char c = entry.at(i);
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

}

void removeAbandonedTemporaries(const QString &path, std::chrono::seconds olderThan)
{
    // With a clock of 10000 and `olderThan` of 3600 this is 6400: a temporary changed at 7000
    // stays. With zero the age test is skipped, so even a time in the future does not keep a file.
    const std::time_t newest = std::time(nullptr) - olderThan.count();
    const QFileInfo target(path);
    const QByteArray name = QFile::encodeName(target.fileName());
    const int folder = ::open(QFile::encodeName(target.absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    // closedir() also closes the descriptor given to fdopendir(), so the listing gets a duplicate
    // and `folder` stays open for the removals.
    const int listed = ::dup(folder);
    DIR *listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!listing && listed >= 0)
        ::close(listed);
    // Names are gathered first, so the folder is not changed while it is being read.
    std::vector<QByteArray> found;
    if (listing) {
        while (const dirent *entry = ::readdir(listing)) {
            if (isTemporaryNameOf(QByteArray(entry->d_name), name))
                found.emplace_back(entry->d_name);
        }
        ::closedir(listing);
    }
    for (const QByteArray &entry : found) {
        struct stat info {};
        if (::fstatat(folder, entry.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)
            && info.st_uid == ::geteuid() && (olderThan.count() == 0 || info.st_mtime <= newest))
            ::unlinkat(folder, entry.constData(), 0);
    }
    ::close(folder);
}

QString copyAside(const QString &path, const QString &extension)
{
    const QString copy = path + QLatin1Char('.') + extension;
    if (QFileInfo::exists(copy))
        return {};
    if (!QFile::copy(path, copy))
        return {};
    // QFile::copy() carries over the source's permissions; the copy is narrowed to its owner.
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return copy;
}

QString copyUnreadableAside(const QString &path)
{
    // A FIFO, a device or a link cannot be copied without blocking on it or
    // following it: the name itself is moved aside, and what it was stays as it is.
    const RegularFile::Opened found = RegularFile::inspect(path);
    // The thing still stands at `path`, so `path` is both the source of the move and the base of
    // the new name.
    if (found.problem == RegularFile::Problem::notRegular || found.problem == RegularFile::Problem::notOwned)
        return moveUnreadableAside(path, path);
    // Copied from the descriptor that was checked, so nothing swapped in between is read.
    const RegularFile::Opened source = RegularFile::open(path, O_RDONLY);
    if (!source)
        return {};
    const QString copy = unreadableCopyPath(path);
    QByteArray temporary;
    // Calls fillTemporary() directly, so the test injector does not affect this copy.
    const Result written = fillTemporary(
        copy, S_IRUSR | S_IWUSR,
        [&source](int to, const char *&step) { return copyAll(source.fd.get(), to, step); }, temporary);
    if (!written)
        return {};
    if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, QFile::encodeName(copy).constData(), RENAME_NOREPLACE)
        != 0) {
        ::unlink(temporary.constData());
        return {};
    }
    return copy;
}

// Here `path` only lends its name to the kept file; the content comes from `source` and is moved,
// not copied.
QString moveUnreadableAside(const QString &source, const QString &path)
{
    const QString kept = unreadableCopyPath(path);
    if (::renameat2(AT_FDCWD, QFile::encodeName(source).constData(), AT_FDCWD, QFile::encodeName(kept).constData(),
                    RENAME_NOREPLACE)
        != 0)
        return {};
    return kept;
}

void setFailureInjectorForTesting(std::function<int(const QString &)> function)
{
    // A write that has already fetched the old injector goes on with it.
    std::lock_guard lock(injectorMutex);
    injector = std::move(function);
}

}
