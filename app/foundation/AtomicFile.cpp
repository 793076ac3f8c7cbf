#include "foundation/AtomicFile.h"

#include "foundation/RecordJson.h"

#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {
namespace {

std::mutex injectorMutex;
std::function<int(const QString &)> injector;

int injectedFailure(const QString &path)
{
    std::lock_guard lock(injectorMutex);
    return injector ? injector(path) : 0;
}

Result failure(int errorNumber, const char *step)
{
    return Result{false, errorNumber, QString::fromLatin1(step)};
}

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

void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}

Result write(const QString &path, const QByteArray &bytes)
{
    if (const int injected = injectedFailure(path))
        return failure(injected, "create");

    const QFileInfo target(path);
    QByteArray temporary = QFile::encodeName(target.absolutePath() + QStringLiteral("/.")
                                             + target.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return failure(errno, "create");

    auto abandon = [&](const char *step) {
        const int saved = errno;
        ::close(fd);
        ::unlink(temporary.constData());
        return failure(saved, step);
    };
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
        return abandon("create");
    if (!writeAll(fd, bytes.constData(), bytes.size()))
        return abandon("write");
    if (::fsync(fd) != 0)
        return abandon("sync");
    if (::close(fd) != 0) {
        const int saved = errno;
        ::unlink(temporary.constData());
        return failure(saved, "write");
    }
    if (::rename(temporary.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        const int saved = errno;
        ::unlink(temporary.constData());
        return failure(saved, "rename");
    }
    syncFolder(target.absolutePath());
    return {};
}

QString copyAside(const QString &path, const QString &extension)
{
    const QString copy = path + QLatin1Char('.') + extension;
    if (QFileInfo::exists(copy))
        return {};
    if (!QFile::copy(path, copy))
        return {};
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return copy;
}

QString copyUnreadableAside(const QString &path)
{
    return copyAside(path, QStringLiteral("corrupt-") + RecordJson::uuidText(QUuid::createUuid()));
}

void setFailureInjectorForTesting(std::function<int(const QString &)> function)
{
    std::lock_guard lock(injectorMutex);
    injector = std::move(function);
}

}
