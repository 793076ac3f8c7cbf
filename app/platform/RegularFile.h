#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// Opens the files the program keeps, reads back or builds from parts so that a
// FIFO, a device, a socket or a planted link at that name can neither block it
// nor be written through: every open is non-blocking, a link is followed only
// where the caller says so, and what was opened must be a regular file of this
// user (checked on the descriptor, so nothing can be swapped in between). A file
// that also has other names (a hard link) is never opened for writing: its bytes
// belong to those names as well. Every reader and writer of kept files goes
// through here; none opens them alone.
namespace RegularFile {

enum class Links {
    refuse,    // a symbolic link at the name is not a regular file: records, stores
    refuseAny, // nor, even to read, is a file with other names: parts and working
               // files, whose every byte counts as the download's
    follow,    // the name may be a link the user made (a preferences file kept elsewhere)
};

// Why a name could not be used as a regular file.
enum class Problem {
    none,
    missing,    // nothing at the name (ENOENT)
    notRegular, // a link (where refused), folder, FIFO, device or socket
    notOwned,   // a regular file of another user
    hardLinked, // a regular file with other names, opened for writing or under refuseAny
    tooLarge,   // larger than the caller accepts
    failed,     // any other error; errorNumber tells which
};

// An open descriptor, closed when it goes. Blocking again once checked.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(Descriptor &&other) noexcept : m_fd(other.release()) {}
    Descriptor &operator=(Descriptor &&other) noexcept;
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor();

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release();
    // Closes now and returns errno of the close (0 when it succeeded).
    int close();

private:
    int m_fd = -1;
};

struct Opened {
    Descriptor fd;
    Problem problem = Problem::none;
    int errorNumber = 0; // errno behind the problem (ELOOP, ENXIO, EACCES …); 0 when none
    qint64 size = 0;     // the file's size when it was opened
    qint64 modifiedNs = 0; // its modification time then, in nanoseconds since 1970 (0 when unknown)
    explicit operator bool() const { return problem == Problem::none; }
};

// Opens `path` with `flags` (O_RDONLY, O_WRONLY, O_RDWR, O_APPEND, O_CREAT, O_TRUNC
// …; O_NONBLOCK, O_CLOEXEC and, unless links are followed, O_NOFOLLOW are added)
// and checks that it is a regular file owned by this user, with no other name when
// it is opened for writing. O_TRUNC is applied only after that check, so a file of
// the wrong kind is never emptied.
Opened open(const QString &path, int flags, Links links = Links::refuse, mode_t mode = 0600);

// The same relative to an open folder, for callers that hold their folder open.
Opened openAt(int folderFd, const QByteArray &name, int flags, Links links = Links::refuse,
              mode_t mode = 0600);

// The size of the regular file of this user at `path`, or its problem; nothing is
// followed unless asked.
Opened inspect(const QString &path, Links links = Links::refuse);

struct Contents {
    QByteArray bytes;
    Problem problem = Problem::none;
    int errorNumber = 0;
    qint64 size = 0;       // also for a file that was too large
    qint64 modifiedNs = 0; // as in Opened
    explicit operator bool() const { return problem == Problem::none; }
};

// Reads a whole regular file of this user, at most `limit` bytes: a larger file is
// `tooLarge` and nothing of it is read. The limit holds even for a file that grows
// while it is read.
Contents readAll(const QString &path, qint64 limit, Links links = Links::refuse);

// Where `path` leads once every symbolic link on the way is followed, also when
// the last link points to a file that does not exist yet; `path` itself (made
// absolute) when it is no link. A caller that follows links writes there, so that
// a link the user made stays a link. Nothing is opened.
QString followedPath(const QString &path);

// The folder `name` inside the open folder `parent`, opened without following a
// link and only when it belongs to this user; an invalid descriptor otherwise.
// Sweeps of working folders walk their trees through it.
Descriptor openOwnFolderAt(int parent, const char *name);

// A short Portuguese description of a problem, for error texts and logs
// ("não é um arquivo comum", "arquivo grande demais" …).
QString describe(Problem problem, int errorNumber);

}
