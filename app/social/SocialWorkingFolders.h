#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <stop_token>

// The hidden working folder of one social download, ".kovi-<item id>.partial" in
// its destination: yt-dlp writes there, and only a finished file leaves it. A
// run killed on the way leaves the folder behind, megabytes of it. A run holds
// an advisory lock on its folder for as long as it lives, and the kernel drops
// that lock when the holder dies however it dies: a folder nobody holds is a
// dead run's, whichever process (the application, media_download) made it.
// Nothing here follows a link or touches a folder of another user. Blocking file
// work: worker threads only.
namespace SocialWorkingFolders {

// ".kovi-<item id>.partial".
QString nameFor(const QUuid &itemID);
// True for ".kovi-<UUID>.partial".
bool isWorkingFolderName(const QString &name);

// The working folder of a running download, held (locked) and empty from the
// start; destroying the claim removes the folder and lets it go.
class Claim {
public:
    // Makes (or takes over and empties) the item's folder in `destination`.
    // Nothing when it cannot be made, is a link or another user's, or another
    // live run holds it past a short wait; `error` then says why, in Portuguese.
    static std::optional<Claim> take(const QString &destination, const QUuid &itemID, std::stop_token stop,
                                     QString *error = nullptr);
    ~Claim();
    Claim(Claim &&other) noexcept;
    Claim &operator=(Claim &&) = delete;
    Claim(const Claim &) = delete;

    QString path() const { return m_path; }

private:
    Claim(QString path, int fd) : m_path(std::move(path)), m_fd(fd) {}
    QString m_path;
    int m_fd = -1;
};

// Removes from each folder (not below it) the working folders that no live run
// holds, with everything inside them.
void removeUnheldIn(const QStringList &folders);

}
