/*
 * Carries bytes from a temporary file or a set of parts to their final name, and checks remote
 * names before they become folders. installDownloadedFile takes over the temporary file, brings it
 * beside the destination, measures it and renames it. mergeSegmentPartsWithMD5 sizes the parts,
 * feeds them to a VerifiedFileAssembly and hands the outcome to installVerifiedJoin, which decides
 * between installing and abandoning. Both paths widen the owner-only mode only after the file has
 * its final name. Failures travel as errno values in the low helpers and become PlatformError
 * where the failing step is known.
 */
#include "downloads/engine/FilePlacement.h"

#include "downloads/engine/DownloadErrors.h"
#include "downloads/engine/SegmentedRadurevaVaror.h"
#include "links/GoogleExportFormat.h"
#include "platform/PosixErrorText.h"
#include "platform/RegularFile.h"
#include "platform/transferio/VerifiedFileAssembly.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

// Also bounds how long a cancelled copy goes on: at most one read and one write of this size pass
// between two looks at the box.
constexpr qint64 copyChunkBytes = 4 * 1024 * 1024;

// The bytes live in a temporary, so `.constData()` on the result is valid only within the same
// full expression. Code that needs the name for longer keeps the QByteArray, as writeNewFile does.
QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// Upper case matters: isDownloadWorkingFileName accepts only upper-case UUIDs, so a lower-case
// name would escape the sweep of leftovers.
QString hiddenWorkingName(const QString &folder, const char *prefix)
{
    return folder + QLatin1Char('/') + QLatin1String(prefix)
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

std::optional<PlatformError> makeParentFolder(const QString &destination)
{
    const QString parent = QFileInfo(destination).absolutePath();
    if (QDir().mkpath(parent))
        return std::nullopt;
    // QDir reports only success or failure, so the reason is taken from errno, with EACCES
    // standing in when errno is 0.
    return fileSystemError(errno != 0 ? errno : EACCES, QStringLiteral("criar a pasta de destino"));
}

// A path with symbolic links resolved as far as they go: a dangling link is
// followed to where it points, so a link to a place outside that does not exist
// yet is still seen as leading outside.
QString resolvedPath(const QString &path)
{
    char buffer[PATH_MAX];
    if (::realpath(encoded(path).constData(), buffer))
        return QDir::cleanPath(QFile::decodeName(buffer));
    struct stat info {};
    if (::lstat(encoded(path).constData(), &info) == 0 && S_ISLNK(info.st_mode)) {
        // readlink writes no terminator, so one byte of the buffer is kept for the NUL added
        // below.
        const ssize_t length = ::readlink(encoded(path).constData(), buffer, sizeof buffer - 1);
        if (length > 0) {
            buffer[length] = '\0';
            const QString target = QFile::decodeName(buffer);
            // A relative target counts from the folder that holds the link, not from the working
            // directory: `/d/a` pointing to `../out` gives `/d/../out`, cleaned to `/out`.
            const QString absolute = QDir::isAbsolutePath(target)
                ? target
                : QFileInfo(path).absolutePath() + QLatin1Char('/') + target;
            return QDir::cleanPath(absolute);
        }
    }
    return QDir::cleanPath(path);
}

// The separator is part of the comparison, so `/data/box2` is not inside `/data/box`. A root of
// `/` already ends with it and gets no second one.
bool isInside(const QString &path, const QString &root)
{
    return path == root || path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

PlatformError invalidFileName()
{
    PlatformError error;
    error.domain = ErrorDomain::cocoa;
    error.typeName = QStringLiteral("CocoaError");
    error.code = 514;
    error.description = QStringLiteral("O nome do arquivo ou da pasta não é válido neste destino.");
    return error;
}

// Owns one descriptor and closes it on every early return. It must not be copied, as both copies
// would close the same number.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // For written files, where the result of close matters: the destructor would drop it. The
    // number is forgotten even when close fails, so the destructor cannot close a descriptor that
    // was since given to someone else.
    int release()
    {
        const int result = ::close(fd) == 0 ? 0 : errno;
        fd = -1;
        return result;
    }
};

// Returns 0 or the errno. write may take less than it was given: if 4 of 10 bytes go out, the loop
// continues with the remaining 6 from where it stopped.
int writeWholeBuffer(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<std::size_t>(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        size -= written;
    }
    return 0;
}

// Copies in 4 MiB chunks, checking the box before each one.
std::optional<PlatformError> copyInChunks(const QString &from, const QString &to, ActiveDownloadTaskBox &box)
{
    Fd in{::open(encoded(from).constData(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0)
        return fileSystemError(errno, QStringLiteral("ler o arquivo baixado"));
    // O_EXCL makes the copy fail rather than write into something that already has the name. A
    // copy that stops halfway leaves its file behind; the caller unlinks it.
    Fd out{::open(encoded(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (out.fd < 0)
        return fileSystemError(errno, QStringLiteral("criar o arquivo no destino"));
    std::vector<char> buffer(static_cast<std::size_t>(copyChunkBytes));
    for (;;) {
        if (box.cancellationRequested())
            return PlatformError::cancellation();
        const ssize_t got = ::read(in.fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return fileSystemError(errno, QStringLiteral("ler o arquivo baixado"));
        }
        if (got == 0)
            break;
        if (const int error = writeWholeBuffer(out.fd, buffer.data(), got))
            return fileSystemError(error, QStringLiteral("gravar o arquivo no destino"));
    }
    // Synced before the caller renames it, so the final name does not reach the disk ahead of the
    // content.
    if (::fsync(out.fd) != 0)
        return fileSystemError(errno, QStringLiteral("gravar o arquivo no destino"));
    // Some file systems report a failed write only at close, so the copy is not a success until
    // this returns 0.
    if (const int error = out.release())
        return fileSystemError(error, QStringLiteral("gravar o arquivo no destino"));
    return std::nullopt;
}

// EEXIST gets its own text because nothing broke: the destination was taken and has been kept.
PlatformError installError(int error)
{
    if (error == EEXIST)
        return PlatformError::posix(EEXIST, QStringLiteral("Outro arquivo apareceu no destino durante o download e não foi "
                                                           "substituído."));
    return fileSystemError(error, QStringLiteral("colocar o arquivo no destino"));
}

}

PlatformError fileSystemError(int posixErrno, const QString &step)
{
    // The two-argument `arg` fills both places in one pass, so a `%` sequence inside the step text
    // is not taken for a placeholder.
    return PlatformError::posix(posixErrno, QStringLiteral("Não foi possível %1: %2.")
                                                .arg(step, posixErrorText(posixErrno)));
}

// Follows links, and gives 0 for a file that cannot be examined, so callers cannot tell a missing
// file from an empty one. Against an expected size above 0, both count as a mismatch.
qint64 localFileSize(const QString &path)
{
    struct stat info {};
    if (::stat(encoded(path).constData(), &info) != 0)
        return 0;
    return static_cast<qint64>(info.st_size);
}

void removeItemQuietly(const QString &path)
{
    struct stat info {};
    // lstat looks at the name itself: a link to a folder is not S_ISDIR here and gets unlinked,
    // leaving the folder's content alone.
    if (::lstat(encoded(path).constData(), &info) != 0)
        return;
    if (S_ISDIR(info.st_mode))
        QDir(path).removeRecursively();
    else
        ::unlink(encoded(path).constData());
}

bool isSameVolume(const QString &a, const QString &b)
{
    const auto device = [](const QString &path) -> std::optional<dev_t> {
        struct stat info {};
        if (::stat(encoded(path).constData(), &info) == 0)
            return info.st_dev;
        if (::stat(encoded(QFileInfo(path).absolutePath()).constData(), &info) == 0)
            return info.st_dev;
        return std::nullopt;
    };
    const std::optional<dev_t> first = device(a);
    const std::optional<dev_t> second = device(b);
    // Two empty optionals compare equal, so both must hold a device first. An unknown volume
    // therefore counts as a different one, which makes installDownloadedFile copy instead of
    // rename.
    return first && second && *first == *second;
}

void relaxOwnerOnlyPermissions(const QString &path)
{
    // On the open file: whatever takes the name meanwhile is never changed, nor is
    // a file that other names share.
    const RegularFile::Opened file = RegularFile::open(path, O_RDONLY, RegularFile::Links::refuseAny);
    struct stat info {};
    if (!file || ::fstat(file.fd.get(), &info) != 0)
        return;
    // The mask includes the set-ID and sticky bits, so 04600 is not taken for plain 0600 and keeps
    // its mode. Changing the mode needs ownership, not write access, which is why a read-only open
    // is enough.
    if ((info.st_mode & 07777) == 0600)
        ::fchmod(file.fd.get(), 0644);
}

void applyDownloadQuarantine(const QString &path)
{
    (void)path;
}

std::optional<qint64> availableVolumeCapacity(const QString &folder)
{
    struct statvfs info {};
    if (::statvfs(encoded(folder).constData(), &info) != 0)
        return std::nullopt;
    const unsigned long long blocks = info.f_bavail;
    // f_bavail counts units of f_frsize; f_bsize serves only where the file system leaves that at
    // 0.
    const unsigned long long size = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    // A volume that answered with no free block is full, not unknown: it must
    // fail the check before the download starts writing.
    if (size == 0)
        return std::nullopt;
    // Dividing first avoids overflow in the product. With units of 4096 bytes, 2^51 free blocks
    // would make 2^63 bytes, one more than qint64 holds, so the answer is capped at the maximum.
    if (blocks > static_cast<unsigned long long>(std::numeric_limits<qint64>::max()) / size)
        return std::numeric_limits<qint64>::max();
    return static_cast<qint64>(blocks * size);
}

std::optional<PlatformError> ensureFreeSpace(const QString &destination, qint64 requiredBytes)
{
    // The folder must exist before statvfs can answer for it. It stays even when the space check
    // then fails.
    if (auto error = makeParentFolder(destination))
        return error;
    const std::optional<qint64> available = availableVolumeCapacity(QFileInfo(destination).absolutePath());
    // An unknown capacity lets the download go on, and an exact fit passes: 100 bytes needed with
    // 100 free is enough.
    if (available && *available < requiredBytes)
        return SegmentedRadurevaVaror::insufficientDiskSpace(requiredBytes, *available);
    return std::nullopt;
}

DownloadResult<QString> safeChildURL(const QString &relativePath, const QString &folder)
{
    return SafeChildResolver(folder).resolve(relativePath);
}

// The members are initialised in their declared order, so m_folder already holds the moved string
// when the other two read it. m_root, with links resolved, serves only for comparison; answers are
// built from m_cleanFolder.
SafeChildResolver::SafeChildResolver(QString folder)
    : m_folder(std::move(folder)),
      m_cleanFolder(QDir::cleanPath(m_folder)),
      m_root(resolvedPath(QFileInfo(m_folder).absoluteFilePath()))
{
}

// Judges the text of the path first, then walks it on disk. Each call may add to m_walked without
// a lock, so one resolver belongs to one thread at a time.
DownloadResult<QString> SafeChildResolver::resolve(const QString &relativePath)
{
    using Result = DownloadResult<QString>;
    // A NUL would cut the name short in the system calls, so the path checked would differ from
    // the path named.
    if (relativePath.startsWith(QLatin1Char('/')) || relativePath.contains(QChar(0)))
        return Result::failure(invalidFileName());
    // Must come before the split, which would turn an empty path into one empty component and
    // refuse it.
    if (relativePath.isEmpty())
        return Result::success(m_folder);
    // Empty parts are kept so that `a//b` and `a/` are refused below instead of being quietly
    // normalised.
    const QStringList components = relativePath.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    for (const QString &component : components) {
        if (component.isEmpty() || component == QLatin1String(".") || component == QLatin1String(".."))
            return Result::failure(invalidFileName());
    }
    // Each prefix is walked from where its parent led: an existing entry is
    // followed to what it resolves to (a link), a missing one taken as named.
    QString walked = m_root;
    qsizetype prefixEnd = 0;
    for (const QString &component : components) {
        // Adds the separator for all but the first component: `ab/c/d` gives ends 2, 4 and 6,
        // hence the prefixes `ab`, `ab/c` and `ab/c/d`.
        prefixEnd += (prefixEnd == 0 ? 0 : 1) + component.size();
        const QString prefix = relativePath.left(prefixEnd);
        const auto known = m_walked.constFind(prefix);
        if (known != m_walked.constEnd()) {
            walked = *known;
        } else {
            // Continues from the resolved parent: with root `/r` and `a` linking to `/r/x`, the
            // path `a/b` is looked up as `/r/x/b`.
            walked = walked + QLatin1Char('/') + component;
            struct stat info {};
            // lstat succeeds for a dangling link too, so its target is still followed and tested.
            if (::lstat(encoded(walked).constData(), &info) == 0)
                walked = resolvedPath(walked);
            else
                walked = QDir::cleanPath(walked);
            m_walked.insert(prefix, walked);
        }
        // Tested after every component, remembered ones included, so a path that leaves the root
        // and comes back through a second link is refused too.
        if (!isInside(walked, m_root))
            return Result::failure(invalidFileName());
    }
    return Result::success(m_cleanFolder + QLatin1Char('/') + relativePath);
}

std::optional<PlatformError> createDirectoriesSafely(const QStringList &relativePaths, const QString &folder)
{
    QStringList targets;
    SafeChildResolver resolver(folder);
    for (const QString &relative : relativePaths) {
        // An empty path means the chosen folder itself, which needs no entry of its own.
        if (relative.isEmpty())
            continue;
        DownloadResult<QString> child = resolver.resolve(relative);
        if (!child.ok())
            return child.error;
        targets << *child.value;
    }
    for (const QString &target : targets) {
        // Cleared so that the error reported belongs to this mkpath and not to an earlier call.
        errno = 0;
        if (!QDir().mkpath(target))
            return fileSystemError(errno != 0 ? errno : EACCES, QStringLiteral("criar a pasta"));
    }
    return std::nullopt;
}

int writeNewFile(const QString &path, const QByteArray &bytes, FileDurability durability)
{
    const QByteArray name = encoded(path);
    Fd out{::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    // Returns before the unlink at the end: a file that already held the name is not ours to
    // remove.
    if (out.fd < 0)
        return errno;
    int error = writeWholeBuffer(out.fd, bytes.constData(), bytes.size());
    if (error == 0 && durability == FileDurability::syncEach && ::fdatasync(out.fd) != 0)
        error = errno;
    // Closes in every case but keeps the first error, so a full disk found while writing is not
    // hidden by a close that succeeds.
    if (const int closed = out.release(); error == 0)
        error = closed;
    if (error != 0)
        ::unlink(name.constData());
    return error;
}

// Owns `temporaryFile` from the call on: it is gone after success and after failure alike, so a
// caller cannot retry with the same file.
DownloadResult<QString> installDownloadedFile(const QString &temporaryFile, const QString &destination,
                                              qint64 expectedBytes, ActiveDownloadTaskBox &box,
                                              const ProgressCallback &progress, ExistingDestination existing,
                                              FileDurability durability)
{
    using Result = DownloadResult<QString>;
    QString incoming;
    // `incoming` stays empty until a working name is chosen, so an early failure removes only the
    // temporary file. The error is built before the call, so these unlinks cannot disturb its
    // errno.
    const auto fail = [&](PlatformError error) {
        if (!incoming.isEmpty())
            ::unlink(encoded(incoming).constData());
        ::unlink(encoded(temporaryFile).constData());
        return Result::failure(std::move(error));
    };
    if (box.cancellationRequested())
        return fail(PlatformError::cancellation());
    if (auto error = makeParentFolder(destination))
        return fail(*error);
    const QString parent = QFileInfo(destination).absolutePath();
    const QFileInfo temporary(temporaryFile);
    const bool alreadyBeside =
        temporary.absolutePath() == parent && temporary.fileName().startsWith(QLatin1String(".kovi-incoming-"));
    if (alreadyBeside) {
        // A streamed download's own file: it is renamed into place from where it is.
        incoming = temporaryFile;
    } else {
        incoming = hiddenWorkingName(parent, ".kovi-incoming-");
        // rename works only within one file system; anything else goes through the chunked copy.
        if (isSameVolume(temporaryFile, parent)) {
            if (::rename(encoded(temporaryFile).constData(), encoded(incoming).constData()) != 0)
                return fail(fileSystemError(errno, QStringLiteral("mover o arquivo baixado")));
        } else if (auto error = copyInChunks(temporaryFile, incoming, box)) {
            return fail(*error);
        }
    }
    if (box.cancellationRequested())
        return fail(PlatformError::cancellation());
    const qint64 size = localFileSize(incoming);
    // An expected size of 0 or less means unknown and skips the check. With 1000 expected and 998
    // measured, the install fails and the existing destination is untouched.
    if (expectedBytes > 0 && size != expectedBytes)
        return fail(DownloadValidationError::sizeMismatch(expectedBytes, size));
    // The last point where a cancel takes effect: once the rename is done, the download counts as
    // finished.
    if (box.cancellationRequested())
        return fail(PlatformError::cancellation());
    if (const int error = installByRename(incoming, destination, existing, durability))
        return fail(installError(error));
    relaxOwnerOnlyPermissions(destination);
    applyDownloadQuarantine(destination);
    // With no known total the size serves as both numbers, so the final report is always complete,
    // such as 700 of 700.
    if (progress)
        progress(size, expectedBytes < 1 ? size : expectedBytes);
    // After a copy the source still exists and goes here; after a move there is nothing left under
    // that name.
    if (!alreadyBeside)
        ::unlink(encoded(temporaryFile).constData());
    return Result::success(destination);
}

std::optional<PlatformError> mergeSegmentPartsWithMD5(const QStringList &partFiles, const QString &destination,
                                                      qint64 expectedBytes, const std::optional<QString> &expectedMd5,
                                                      const TransferCancellationFlag &flag, const MergeOptions &options)
{
    if (auto error = makeParentFolder(destination))
        return error;
    if (flag.isCancelled())
        return PlatformError::cancellation();
    qint64 total = 0;
    std::vector<qint64> sizes;
    for (const QString &part : partFiles) {
        // Only regular files of this user with no other name are parts: a link,
        // symbolic or hard, is never joined.
        const RegularFile::Opened found = RegularFile::inspect(part, RegularFile::Links::refuseAny);
        if (!found)
            return fileSystemError(found.errorNumber != 0 ? found.errorNumber : EINVAL,
                                   QStringLiteral("ler uma parte do arquivo"));
        const qint64 size = found.size;
        // Compares against the room left instead of adding first, since signed overflow is
        // undefined.
        if (size > std::numeric_limits<qint64>::max() - total)
            return SegmentedRadurevaVaror::mergedSizeMismatch(expectedBytes, std::numeric_limits<qint64>::max());
        total += size;
        sizes.push_back(size);
    }
    // The sizes decide the outcome before a byte is copied: a join of the wrong
    // length would only be thrown away.
    if (total != expectedBytes)
        return SegmentedRadurevaVaror::mergedSizeMismatch(expectedBytes, total);

    VerifiedFileAssembly::Options assemblyOptions;
    // The folder must be on the destination's volume, because the finished join is put in place by
    // a rename.
    assemblyOptions.mergedPath = newMergeFilePath(
        options.mergeFolder.isEmpty() ? QFileInfo(destination).absolutePath() : options.mergeFolder);
    assemblyOptions.totalBytes = total;
    if (expectedMd5)
        assemblyOptions.expectedMd5 = expectedMd5->toLatin1();
    assemblyOptions.joinCopy = options.joinCopy;
    VerifiedFileAssembly assembly(assemblyOptions);
    if (const int error = assembly.open())
        return fileSystemError(error, QStringLiteral("criar o arquivo final"));
    qint64 offset = 0;
    for (int i = 0; i < partFiles.size(); ++i) {
        const qint64 length = sizes[static_cast<std::size_t>(i)];
        // Empty parts add no bytes and are left out. Sizes 5, 0 and 3 become the ranges at offset
        // 0 with length 5 and at offset 5 with length 3, in the order of the list.
        if (length > 0)
            assembly.sources().addFinishedFile(partFiles[i], {offset, length, 0});
        offset += length;
    }
    const VerifiedFileAssembly::Outcome outcome = assembly.finish(flag.token());
    return installVerifiedJoin(assembly, outcome, destination, expectedBytes, expectedMd5, flag, options.existing);
}

QString newMergeFilePath(const QString &folder)
{
    // Cleaning drops a trailing slash before the name is appended. Only a path is made here; no
    // file is created.
    return hiddenWorkingName(QDir::cleanPath(folder), ".kovi-merge-");
}

std::optional<PlatformError> installVerifiedJoin(VerifiedFileAssembly &assembly,
                                                 const VerifiedFileAssembly::Outcome &outcome,
                                                 const QString &destination, qint64 expectedBytes,
                                                 const std::optional<QString> &expectedMd5,
                                                 const TransferCancellationFlag &flag, ExistingDestination existing)
{
    // Asked first because a stop can also show up as an error, a short file or a wrong digest, and
    // the user should see a cancellation instead.
    if (flag.isCancelled() || outcome.error == ECANCELED) {
        assembly.abandon();
        return PlatformError::cancellation();
    }
    if (outcome.error != 0) {
        assembly.abandon();
        return fileSystemError(outcome.error, QStringLiteral("juntar as partes do arquivo"));
    }
    // Size before digest: a join of the wrong length also has the wrong MD5, and the length says
    // more about what happened.
    if (outcome.size != expectedBytes) {
        assembly.abandon();
        return SegmentedRadurevaVaror::mergedSizeMismatch(expectedBytes, outcome.size);
    }
    if (!outcome.md5Matches) {
        assembly.abandon();
        return SegmentedRadurevaVaror::checksumMismatch(expectedMd5.value_or(QString()), QString::fromLatin1(outcome.md5Hex));
    }
    // Catches a stop that came while the outcome was being judged, just before the destination is
    // touched.
    if (flag.isCancelled()) {
        assembly.abandon();
        return PlatformError::cancellation();
    }
    if (const int error = assembly.install(destination, existing)) {
        assembly.abandon();
        return installError(error);
    }
    relaxOwnerOnlyPermissions(destination);
    applyDownloadQuarantine(destination);
    return std::nullopt;
}

std::optional<PlatformError> validateDownloadedSize(const QString &path, qint64 expectedBytes, const DriveFile &file)
{
    // An exported document need not have the size listed for the original, so comparing them would
    // delete good files.
    if (expectedBytes <= 0 || isGoogleNativeMimeType(file.mimeType))
        return std::nullopt;
    const qint64 actual = localFileSize(path);
    if (actual == expectedBytes)
        return std::nullopt;
    // The file at `path` itself is removed, so callers must not use it after an error. A missing
    // file measures 0 and ends here as well.
    removeItemQuietly(path);
    return DownloadValidationError::sizeMismatch(expectedBytes, actual);
}
