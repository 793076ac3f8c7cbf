#pragma once

#include "social/CoalescedFileWriter.h"
#include "social/SocialDownloadItem.h"

#include <QList>
#include <QString>

#include <chrono>

// Keeps social_downloads.json up to date with the social queue's list: every
// change schedules one write 1.5 s later (a burst costs one write, of the
// newest list) and the quit writes at once. At most 100 items are stored,
// unfinished ones first. A file that cannot be read, wholly or in part, gives
// its readable items, is reported once and is copied aside before it is first
// written over. scheduleSave and flush are called on the main thread.
class SocialDownloadPersistenceStore {
public:
    static constexpr qsizetype maxStoredItems = 100;
    static constexpr std::chrono::milliseconds defaultDelay{1500};

    static SocialDownloadPersistenceStore &shared();

    explicit SocialDownloadPersistenceStore(QString fileURL, std::chrono::milliseconds delay = defaultDelay);

    const QString &fileURL() const { return m_writer.fileURL(); }

    // The stored list (empty for a missing file).
    QList<SocialDownloadItem> load();

    // The list as it is written: unchanged up to 100 items, else every
    // unfinished item then as many finished ones as fit, each group in order.
    static QList<SocialDownloadItem> trimmed(const QList<SocialDownloadItem> &items);

    void scheduleSave(const QList<SocialDownloadItem> &items);
    // Writes the list before returning (at quit).
    void flush(const QList<SocialDownloadItem> &items);
    // Writes the last scheduled list at once, before returning; blocks, so it
    // is called on a worker (it never writes an older list over a newer one).
    void writeScheduledNow();

    int writeCount() const { return m_writer.writeCount(); }

private:
    CoalescedFileWriter m_writer;
};
