#pragma once

#include "social/ChromeBridgeDownloadStatus.h"
#include "social/CoalescedFileWriter.h"
#include "social/SocialDownloadItem.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// The status entries of outside media requests, newest first and at most 200,
// mirrored into chrome-bridge-status.json for kovi-mcp and the browser
// extension: each change schedules one write 0.25 s later, the quit writes at
// once. The first use reads the file; a file that cannot be read, wholly or in
// part, keeps its readable entries and is copied aside before it is first
// written over. Main thread only (the writer has its own queue).
class ChromeBridgeStatusStore {
public:
    static constexpr qsizetype maxEntries = 200;
    static constexpr std::chrono::milliseconds defaultDelay{250};

    static ChromeBridgeStatusStore &shared();

    explicit ChromeBridgeStatusStore(QString fileURL, std::chrono::milliseconds delay = defaultDelay,
                                     std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); });

    const QList<ChromeBridgeDownloadStatus> &statuses() const { return m_statuses; }
    // The URL-scheme handler's own entries (requests it refuses): the list is
    // cut to 200 and a write scheduled.
    void setStatuses(QList<ChromeBridgeDownloadStatus> statuses);

    // The current moment as the file writes it: "2026-01-01T12:00:00Z".
    QString nowText() const;
    static QString timeText(const QDateTime &moment);

    // Puts `entry` where the entry of its id is, keeping that one's reception
    // time, else first (received now); `updatedAt` becomes now, the list is cut
    // to 200 and a write scheduled.
    void upsertEntry(ChromeBridgeDownloadStatus entry);

    // Mirrors the item into the entry of its request id (none: nothing happens).
    void upsert(const SocialDownloadItem &item, const QString &status,
                const std::optional<QString> &error = std::nullopt);

    // At launch: active entries not in `spared` become failed; how many changed.
    int markInterrupted(const QSet<QString> &spared);

    // Writes the entries before returning (at quit).
    void flush();

    int writeCount() const { return m_writer.writeCount(); }

private:
    void load();
    void scheduleWrite();

    CoalescedFileWriter m_writer;
    std::function<QDateTime()> m_now;
    QList<ChromeBridgeDownloadStatus> m_statuses;
};
