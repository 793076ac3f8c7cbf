#include "platform/transferio/AssemblySources.h"

#include "platform/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A descriptor of the regular file of this user at `path`, or -1 with errno set:
// a link (symbolic or hard) or anything else planted at a part's name is never
// read as its bytes.
int openForReading(const QString &path)
{
    RegularFile::Opened opened = RegularFile::open(path, O_RDONLY, RegularFile::Links::refuseAny);
    if (!opened) {
        errno = opened.errorNumber != 0 ? opened.errorNumber : EINVAL;
        return -1;
    }
    return opened.fd.release();
}

bool isValid(const AssemblySources::Placement &placement, std::int64_t total)
{
    return placement.fileOffset >= 0 && placement.length >= 0 && placement.offsetInSource >= 0
        && placement.fileOffset <= total && placement.length <= total - placement.fileOffset;
}

}

AssemblySources::AssemblySources(std::int64_t totalBytes)
    : m_total(std::max<std::int64_t>(0, totalBytes))
{
}

AssemblySources::~AssemblySources()
{
    for (Source &source : m_sources) {
        if (source.fd >= 0)
            ::close(source.fd);
    }
}

AssemblySources::SourceId AssemblySources::addGrowingFile(const QString &path, Placement placement)
{
    if (!isValid(placement, m_total))
        return -EINVAL;
    const int fd = openForReading(path);
    if (fd < 0)
        return -errno;
    std::lock_guard lock(m_mutex);
    m_sources.push_back({path, placement, 0, fd, false, false});
    return static_cast<SourceId>(m_sources.size() - 1);
}

AssemblySources::SourceId AssemblySources::addFinishedFile(const QString &path, Placement placement)
{
    if (!isValid(placement, m_total))
        return -EINVAL;
    SourceId id;
    bool grown;
    {
        std::lock_guard lock(m_mutex);
        m_sources.push_back({path, placement, placement.length, -1, true, false});
        id = static_cast<SourceId>(m_sources.size() - 1);
        grown = extendPlan();
    }
    if (grown)
        m_grown.notify_all();
    return id;
}

void AssemblySources::markWritten(SourceId id, std::int64_t sourceEnd)
{
    {
        std::lock_guard lock(m_mutex);
        if (id < 0 || static_cast<std::size_t>(id) >= m_sources.size())
            return;
        Source &source = m_sources[static_cast<std::size_t>(id)];
        const std::int64_t written = std::clamp<std::int64_t>(sourceEnd - source.placement.offsetInSource, 0,
                                                              source.placement.length);
        if (written <= source.written)
            return;
        source.written = written;
        // Only bytes at the front wake the readers; the other parts' progress
        // counts once the front reaches them.
        if (!extendPlan())
            return;
    }
    m_grown.notify_all();
}

std::function<void(std::int64_t, std::int64_t)> AssemblySources::writtenReporter(SourceId id)
{
    std::weak_ptr<AssemblySources> owner = weak_from_this();
    if (owner.expired())
        return [this, id](std::int64_t, std::int64_t to) { markWritten(id, to); };
    return [owner, id](std::int64_t, std::int64_t to) {
        if (auto sources = owner.lock())
            sources->markWritten(id, to);
    };
}

void AssemblySources::fail(int posixErrno)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_error)
            m_error = posixErrno ? posixErrno : EIO;
    }
    m_grown.notify_all();
}

std::int64_t AssemblySources::frontEnd() const
{
    std::lock_guard lock(m_mutex);
    return m_planEnd;
}

int AssemblySources::addReader()
{
    std::lock_guard lock(m_mutex);
    m_readers.push_back(0);
    return static_cast<int>(m_readers.size() - 1);
}

void AssemblySources::readerAt(int reader, std::int64_t position)
{
    std::lock_guard lock(m_mutex);
    if (reader < 0 || static_cast<std::size_t>(reader) >= m_readers.size())
        return;
    m_readers[static_cast<std::size_t>(reader)] = std::max(m_readers[static_cast<std::size_t>(reader)], position);
    closePassedSources();
}

int AssemblySources::nextSpan(std::int64_t position, std::int64_t maxBytes, std::stop_token stop, Span &span)
{
    std::unique_lock lock(m_mutex);
    if (position < 0 || position >= m_total || maxBytes <= 0)
        return EINVAL;
    if (!m_grown.wait(lock, stop, [&] { return m_error || position < m_planEnd; }))
        return ECANCELED;
    if (m_error)
        return m_error;
    // The planned span that holds `position`: the last one starting at or before it.
    auto it = std::upper_bound(m_plan.begin(), m_plan.end(), position,
                               [](std::int64_t value, const PlannedSpan &planned) { return value < planned.fileBegin; });
    const PlannedSpan &planned = *std::prev(it);
    Source &source = m_sources[planned.source];
    if (source.fd < 0) {
        // A finished part, reached for the first time.
        source.fd = openForReading(source.path);
        if (source.fd < 0) {
            m_error = errno;
            lock.unlock();
            m_grown.notify_all();
            return m_error;
        }
    }
    span.fd = source.fd;
    span.fileBegin = position;
    span.fileEnd = std::min(planned.fileEnd, position + maxBytes);
    span.sourceOffset = source.placement.offsetInSource + (position - source.placement.fileOffset);
    return 0;
}

// Appends to the plan while some source holds the byte at its end. Among sources
// that hold it, the one that reaches furthest serves it. Returns whether it grew.
bool AssemblySources::extendPlan()
{
    const std::int64_t before = m_planEnd;
    for (;;) {
        if (m_planEnd >= m_total)
            return m_planEnd > before;
        std::size_t best = m_sources.size();
        std::int64_t bestEnd = m_planEnd;
        for (std::size_t i = 0; i < m_sources.size(); ++i) {
            const Source &source = m_sources[i];
            const std::int64_t begin = source.placement.fileOffset;
            const std::int64_t end = begin + source.written;
            if (begin <= m_planEnd && end > bestEnd && !source.closed) {
                best = i;
                bestEnd = end;
            }
        }
        if (best == m_sources.size())
            return m_planEnd > before;
        if (!m_plan.empty() && m_plan.back().source == best && m_plan.back().fileEnd == m_planEnd)
            m_plan.back().fileEnd = bestEnd;
        else
            m_plan.push_back({best, m_planEnd, bestEnd});
        m_planEnd = bestEnd;
    }
}

void AssemblySources::closePassedSources()
{
    if (m_readers.empty())
        return;
    const std::int64_t slowest = *std::min_element(m_readers.begin(), m_readers.end());
    for (Source &source : m_sources) {
        if (source.closed || source.placement.fileOffset + source.placement.length > slowest)
            continue;
        // Once every reader has passed a source's whole range, the plan can no
        // longer send a reader there.
        if (source.fd >= 0 && m_planEnd >= source.placement.fileOffset + source.placement.length) {
            ::close(source.fd);
            source.fd = -1;
        }
        if (m_planEnd >= source.placement.fileOffset + source.placement.length)
            source.closed = true;
    }
}
