/*
 * Times how long a new file takes to be written and synchronised, and gives either a speed or an
 * error text. measure checks the free space, creates the file, fills it block by block through
 * writeWhole, calls fsync, then closes and unlinks it. The cause of a failed write or fsync
 * travels in errno until writeErrorText receives it, so no other system call may come in between.
 * removeLeftoverTestFiles works apart from this and finds old test files by name alone.
 */
#include "platform/DiskWriteSpeed.h"

#include "platform/PosixErrorText.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace DiskWriteSpeed {
namespace {

// One write may take fewer bytes than asked, so the loop moves on by what was taken: of 4194304
// bytes, a first write of 1000000 leaves 3194304. On false, errno holds the cause.
bool writeWhole(int descriptor, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, size);
        if (written < 0) {
            // The signal came before any byte was written, so the same range is tried again
            // without loss or repetition.
            if (errno == EINTR)
                continue;
            return false;
        }
        // A result of zero sets no errno and would repeat forever, so it is turned into a full
        // disk.
        if (written == 0) {
            errno = ENOSPC;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

Measurement failure(const QString &text)
{
    return Measurement{std::nullopt, text};
}

}

QString writeErrorText(int errnoValue)
{
    switch (errnoValue) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("Não há espaço livre suficiente no disco.");
    case EACCES:
    case EPERM:
        return QStringLiteral("Sem permissão para gravar nesta pasta.");
    case EROFS:
        return QStringLiteral("O disco é somente leitura.");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("A pasta não existe.");
    case EIO:
        return QStringLiteral("Erro de leitura ou gravação no disco.");
    default:
        return posixErrorSentence(errnoValue);
    }
}

void removeLeftoverTestFiles(const QString &folder)
{
    // The wildcard below only narrows the listing; this pattern decides. A file named
    // .kovi-disk-test-notes passes the first and is kept by the second.
    static const QRegularExpression testName(QStringLiteral("^\\.kovi-disk-test-[0-9A-Fa-f-]{36}$"));
    const QDir directory(folder);
    const QStringList leftovers = directory.entryList({QStringLiteral(".kovi-disk-test-*")},
                                                      QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::System);
    for (const QString &name : leftovers) {
        if (testName.match(name).hasMatch())
            ::unlink(QFile::encodeName(directory.filePath(name)).constData());
    }
}

Measurement measure(const QString &folder, const QString &fileName, const Options &options)
{
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + fileName);

    struct statvfs space {};
    // If the free space cannot be read, the check is skipped and the test goes on. With the
    // default options the sum is 134217728 + 536870912 = 671088640 bytes, which the message shows
    // as 671 MB.
    if (::statvfs(QFile::encodeName(folder).constData(), &space) == 0) {
        const auto available = static_cast<std::int64_t>(space.f_bavail) * static_cast<std::int64_t>(space.f_frsize);
        if (available < options.totalBytes + options.reserveBytes)
            return failure(QStringLiteral("Não há espaço livre suficiente para o teste (%1 MB necessários).")
                               .arg((options.totalBytes + options.reserveBytes) / 1000000));
    }

    // O_CLOEXEC keeps a child process from inheriting the descriptor, which would hold the disk
    // space after the unlink.
    const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        // Nothing of ours is there when creation failed; a file of that name that
        // already existed is not ours to remove.
        return failure(QStringLiteral("Não foi possível criar o arquivo de teste."));
    }

    // At least one byte, because an empty block would never advance the loop below.
    const std::vector<char> block(static_cast<std::size_t>(std::max<std::int64_t>(options.blockBytes, 1)),
                                  static_cast<char>(0xA5));
    Measurement measurement;
    const auto started = std::chrono::steady_clock::now();
    std::int64_t written = 0;
    bool ok = true;
    while (written < options.totalBytes) {
        // The last block is cut to fit: a total of 10 with blocks of 4 writes 4, 4 and 2.
        const auto size = static_cast<std::size_t>(std::min<std::int64_t>(block.size(), options.totalBytes - written));
        if (!writeWhole(descriptor, block.data(), size)) {
            ok = false;
            break;
        }
        written += static_cast<std::int64_t>(size);
    }
    // Skipped after a failed write, so that the errno of the write survives. Without the sync, the
    // time could cover little more than copying into the page cache.
    if (ok && ::fsync(descriptor) != 0)
        ok = false;
    if (ok) {
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // The floor of one millisecond avoids a division by zero. 134217728 bytes in 2 seconds
        // give 67108864 bytes per second.
        measurement.bytesPerSecond = static_cast<double>(written) / std::max(seconds, 0.001);
    } else {
        // Read before close and unlink, since either may overwrite errno.
        measurement.errorDescription = writeErrorText(errno);
    }
    ::close(descriptor);
    ::unlink(path.constData());
    return measurement;
}

}
