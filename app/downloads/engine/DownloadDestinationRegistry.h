#pragma once

#include <QHash>
#include <QString>
#include <QUuid>

#include <mutex>
#include <optional>

// The destination paths that running downloads are about to write, so that two
// downloads started at the same time never pick the same path. Paths compare by
// folded key (LocalNames.h). Nothing is persisted. Thread-safe: each call runs as
// one step under the registry's mutex, its file-existence checks included.
struct DownloadDestinationReservation {
    QUuid ownerID;
    QUuid executionToken; // fresh for every reservation made
    QString path;         // the destination the download must write
    bool operator==(const DownloadDestinationReservation &) const = default;
};

class DownloadDestinationRegistry {
public:
    static DownloadDestinationRegistry &shared();

    // The desired path when no other owner holds it (an existing file there does
    // not matter: that is the conflict check's task); else "name (n).ext" with the
    // first n from 2 whose path is neither reserved nor present on disk. A previous
    // reservation of the owner is released first.
    DownloadDestinationReservation reserve(const QString &desiredPath, const QUuid &ownerID,
                                           const std::optional<DownloadDestinationReservation> &previous = std::nullopt);
    // Removes the reservation when the registry still holds exactly it.
    void release(const DownloadDestinationReservation &reservation);
    // Which download holds `path`, when one does.
    std::optional<QUuid> ownerOf(const QString &path) const;

    qsizetype count() const;

private:
    mutable std::mutex m_mutex;
    QHash<QString, DownloadDestinationReservation> m_reservations;
};
