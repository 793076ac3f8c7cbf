/*
 * Hands out download destinations so that two owners never hold the same path at once. One table,
 * guarded by one mutex, maps the folded form of a cleaned path to its reservation; reserve() fills
 * it and release() empties it. Both paths and lookups go through the same cleaning and folding, so
 * different spellings that fold alike meet in one entry.
 */
#include "downloads/engine/DownloadDestinationRegistry.h"

#include "links/LocalNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

QString standardised(const QString &path)
{
    return QDir::cleanPath(path);
}

bool somethingAt(const QString &path)
{
    // lstat does not follow links, so a link whose target is gone still counts as occupying the
    // name.
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

}

DownloadDestinationRegistry &DownloadDestinationRegistry::shared()
{
    static DownloadDestinationRegistry registry;
    return registry;
}

DownloadDestinationReservation DownloadDestinationRegistry::reserve(
    const QString &desiredPath, const QUuid &ownerID, const std::optional<DownloadDestinationReservation> &previous)
{
    // Held from giving up the old entry to inserting the new one, so no other caller can take the
    // chosen name in between.
    std::lock_guard lock(m_mutex);
    if (previous) {
        const QString previousKey = foldedKey(standardised(previous->path));
        const auto found = m_reservations.constFind(previousKey);
        // An entry that no longer equals the caller's reservation belongs to a later one and
        // stays.
        if (found != m_reservations.constEnd() && *found == *previous)
            m_reservations.remove(previousKey);
    }
    const QString desired = standardised(desiredPath);
    QString chosen = desired;
    QString key = foldedKey(desired);
    const auto held = m_reservations.constFind(key);
    // The desired path is kept when it is unreserved or already this owner's, without looking at
    // the disk; only numbered candidates are checked there too. If another owner holds it, "(2)"
    // is tried first, then "(3)" and so on.
    if (held != m_reservations.constEnd() && held->ownerID != ownerID) {
        // A trailing slash marks a folder: it keeps that form and gets no extension handling.
        const bool isDirectory = desiredPath.endsWith(QLatin1Char('/'));
        const QFileInfo info(desired);
        const QString folder = info.path();
        const QString name = info.fileName();
        for (qint64 n = 2;; ++n) {
            const QString candidate = standardised(folder + QLatin1Char('/')
                                                   + nameWithSuffix(name, QStringLiteral("(%1)").arg(n), isDirectory));
            const QString candidateKey = foldedKey(candidate);
            if (!m_reservations.contains(candidateKey) && !somethingAt(candidate)) {
                chosen = candidate;
                key = candidateKey;
                break;
            }
        }
    }
    DownloadDestinationReservation reservation{ownerID, QUuid::createUuid(), chosen};
    // When the owner already held this key, the new reservation replaces the old one.
    m_reservations.insert(key, reservation);
    return reservation;
}

void DownloadDestinationRegistry::release(const DownloadDestinationReservation &reservation)
{
    std::lock_guard lock(m_mutex);
    const QString key = foldedKey(standardised(reservation.path));
    const auto found = m_reservations.constFind(key);
    if (found != m_reservations.constEnd() && *found == reservation)
        m_reservations.remove(key);
}

qsizetype DownloadDestinationRegistry::count() const
{
    std::lock_guard lock(m_mutex);
    return m_reservations.size();
}

std::optional<QUuid> DownloadDestinationRegistry::ownerOf(const QString &path) const
{
    std::lock_guard lock(m_mutex);
    const auto held = m_reservations.constFind(foldedKey(standardised(path)));
    if (held == m_reservations.constEnd())
        return std::nullopt;
    return held->ownerID;
}
