/*
 * Checks the total a piece would reach before passing it on; a piece that lands exactly on the
 * limit is still written.
 */
#include "browser/CappedFileSink.h"

#include <cerrno>

CappedFileSink::CappedFileSink(std::int64_t limit)
    : m_limit(limit)
{
}

SinkVerdict CappedFileSink::write(const char *data, std::size_t size)
{
    if (m_file.bytesWritten() + std::int64_t(size) > m_limit) {
        m_exceeded = true;
        return SinkVerdict::failed(EFBIG);
    }
    return m_file.write(data, size);
}
