#pragma once

#include <QtGlobal>

#include <mutex>
#include <vector>

// Adds up the bytes sent by the files of one folder upload into one total and one
// average speed. Each file's latest report replaces its earlier one, so a file that
// failed and is reported with 0 drops out. Any thread may call update().
class UploadAggregateProgressTracker
{
public:
    struct Totals {
        qint64 totalSent = 0;
        double speed = 0; // bytes per second since the tracker was made
    };

    explicit UploadAggregateProgressTracker(int fileCount);

    // An index outside the files changes nothing.
    Totals update(int index, qint64 sent);

private:
    std::mutex m_lock;
    const double m_startedAt; // monotonic seconds
    std::vector<qint64> m_sentByItem;
    qint64 m_totalSent = 0;
};
