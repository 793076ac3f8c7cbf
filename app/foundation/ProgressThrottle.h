#pragma once

#include <QtGlobal>

#include <mutex>

// Decides, for one stream of byte counts, which progress callbacks are passed
// on: at most one every 0.1 s, and then only when the count fell, grew by at
// least `minDelta`, or grew at all after 0.5 s without an emission. An
// unchanged count never passes. Callable from any thread.
class ProgressThrottle {
public:
    static constexpr qint64 oneFileDownloadDelta = 2 * 1024 * 1024;
    static constexpr qint64 folderDownloadFileDelta = 256 * 1024;
    static constexpr qint64 uploadDelta = 512 * 1024;

    explicit ProgressThrottle(qint64 minDelta);

    // `now` is the monotonic clock in seconds (systemUptime()).
    bool shouldEmit(qint64 bytes, double now);
    // Reads the monotonic clock itself.
    bool shouldEmit(qint64 bytes);

    qint64 minDelta() const { return m_minDelta; }
    static constexpr double minInterval = 0.1;
    static constexpr double maxSilence = 0.5;

private:
    std::mutex m_lock;
    qint64 m_lastBytes = -1;
    double m_lastEmissionUptime = 0;
    bool m_didEmit = false;
    const qint64 m_minDelta;
};
