#pragma once

#include <QtGlobal>

#include <mutex>
#include <vector>

// Adds up the bytes of the files of one folder upload into one total and one
// average speed: the bytes sent, which move the bar, and the bytes Drive confirmed,
// which the task counts. Each file's latest report replaces its earlier one, so a
// file that failed and is reported with 0 drops out. Any thread may call it.
class UploadAggregateProgressTracker
{
public:
    struct Totals {
        qint64 totalSent = 0;
        qint64 totalConfirmed = 0;
        double speed = 0; // bytes sent per second since the tracker was made
    };

    explicit UploadAggregateProgressTracker(int fileCount);

    // Bytes of a file that Drive confirmed (sent, too). An index outside the files
    // changes nothing.
    Totals update(int index, qint64 confirmed);
    // Bytes of a file sent so far, some still on their way; what Drive confirmed of
    // it stays as update() last said.
    Totals updateSent(int index, qint64 sent);

private:
    Totals totalsLocked() const;

    std::mutex m_lock;
    const double m_startedAt; // monotonic seconds
    std::vector<qint64> m_sentByItem;
    std::vector<qint64> m_confirmedByItem;
    qint64 m_totalSent = 0;
    qint64 m_totalConfirmed = 0;
};
