#include "social/SocialWorkingFolders.h"

#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace SocialWorkingFolders {
namespace {

const QLatin1String prefix(".kovi-");
const QLatin1String suffix(".partial");

const QString cannotCreate = QStringLiteral("Não foi possível criar a pasta de destino. Verifique a pasta escolhida "
                                            "e tente novamente.");
const QString heldElsewhere = QStringLiteral("Este item já está sendo baixado por outro processo. Aguarde o fim dele "
                                             "e tente de novo.");

// A sweep holds a dead run's folder only while it empties it.
constexpr std::chrono::milliseconds holderWait{10000};
constexpr std::chrono::milliseconds holderPoll{50};
// Deeper than any folder yt-dlp makes; a deeper tree is left as it is.
constexpr int maxDepth = 32;

using Fd = RegularFile::Descriptor;
using RegularFile::openOwnFolderAt;

QList<QByteArray> entryNames(int folder)
{
    QList<QByteArray> names;
    const int listed = ::dup(folder);
    if (listed < 0)
        return names;
    DIR *listing = ::fdopendir(listed);
    if (!listing) {
        ::close(listed);
        return names;
    }
    ::rewinddir(listing); // the copy shares its position with `folder`
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(listing);
    return names;
}

// Empties `folder`: links and files are unlinked (never followed), folders
// emptied and removed.
void removeContentsAt(int folder, int depth)
{
    for (const QByteArray &name : entryNames(folder)) {
        struct stat info {};
        if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISDIR(info.st_mode)) {
            ::unlinkat(folder, name.constData(), 0);
            continue;
        }
        if (depth >= maxDepth)
            continue;
        const Fd inner(::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (inner.get() < 0)
            continue;
        removeContentsAt(inner.get(), depth + 1);
        ::unlinkat(folder, name.constData(), AT_REMOVEDIR);
    }
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` in `parent` is still the folder open as `fd`.
bool stillNamed(int parent, const char *name, int fd)
{
    struct stat named {};
    struct stat open {};
    return ::fstatat(parent, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0
        && sameFile(named, open);
}

// The folder a path names, followed if it is a link: the user may have chosen a
// link as the destination. What is inside is never followed.
int openDestination(const QString &folder)
{
    return ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}

QString nameFor(const QUuid &itemID)
{
    return prefix + itemID.toString(QUuid::WithoutBraces) + suffix;
}

bool isWorkingFolderName(const QString &name)
{
    if (!name.startsWith(prefix) || !name.endsWith(suffix))
        return false;
    const QString middle = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size());
    return middle.size() == 36 && !QUuid::fromString(middle).isNull();
}

std::optional<Claim> Claim::take(const QString &destination, const QUuid &itemID, std::stop_token stop,
                                 QString *error)
{
    const auto fail = [error](const QString &why) -> std::optional<Claim> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QDir().mkpath(destination); // as yt-dlp would make it for its output
    const Fd parent(openDestination(destination));
    if (parent.get() < 0)
        return fail(cannotCreate);
    const QString name = nameFor(itemID);
    const QByteArray native = QFile::encodeName(name);
    const auto giveUpAt = std::chrono::steady_clock::now() + holderWait;
    for (;;) {
        if (::mkdirat(parent.get(), native.constData(), 0700) != 0 && errno != EEXIST)
            return fail(cannotCreate);
        Fd folder(openOwnFolderAt(parent.get(), native.constData()));
        if (folder.get() < 0)
            return fail(cannotCreate);
        if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
            if (stop.stop_requested() || std::chrono::steady_clock::now() >= giveUpAt)
                return fail(heldElsewhere);
            std::this_thread::sleep_for(holderPoll);
            continue;
        }
        // A sweep may have removed the folder between our open and our lock.
        if (!stillNamed(parent.get(), native.constData(), folder.get()))
            continue;
        // What a dead run of the same item left is of no use to this one.
        removeContentsAt(folder.get(), 0);
        ::fchmod(folder.get(), 0700);
        return Claim(QDir(destination).filePath(name), folder.release());
    }
}

Claim::Claim(Claim &&other) noexcept : m_path(std::move(other.m_path)), m_fd(other.m_fd)
{
    other.m_fd = -1;
}

Claim::~Claim()
{
    if (m_fd < 0)
        return;
    removeContentsAt(m_fd, 0);
    const QFileInfo where(m_path);
    const Fd parent(openDestination(where.absolutePath()));
    const QByteArray native = QFile::encodeName(where.fileName());
    if (parent.get() >= 0 && stillNamed(parent.get(), native.constData(), m_fd))
        ::unlinkat(parent.get(), native.constData(), AT_REMOVEDIR);
    ::close(m_fd); // lets go of the lock only once the folder is gone
}

void removeUnheldIn(const QStringList &folders)
{
    QSet<QString> seen;
    for (const QString &folder : folders) {
        const QString cleaned = QDir::cleanPath(folder);
        if (folder.isEmpty() || seen.contains(cleaned))
            continue;
        seen.insert(cleaned);
        const Fd parent(openDestination(cleaned));
        if (parent.get() < 0)
            continue;
        for (const QByteArray &native : entryNames(parent.get())) {
            if (!isWorkingFolderName(QFile::decodeName(native)))
                continue;
            const Fd working(openOwnFolderAt(parent.get(), native.constData()));
            if (working.get() < 0 || ::flock(working.get(), LOCK_EX | LOCK_NB) != 0)
                continue; // a link, another user's, or a live run's
            if (!stillNamed(parent.get(), native.constData(), working.get()))
                continue;
            removeContentsAt(working.get(), 0);
            ::unlinkat(parent.get(), native.constData(), AT_REMOVEDIR);
        }
    }
}

}
