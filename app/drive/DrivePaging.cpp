#include "drive/DrivePaging.h"

#include "drive/DriveMessages.h"

#include <mutex>

namespace DrivePaging {

namespace {

std::mutex &limitsMutex()
{
    static std::mutex mutex;
    return mutex;
}

Limits &limitsInForce()
{
    static Limits limits;
    return limits;
}

}

Limits currentLimits()
{
    std::lock_guard lock(limitsMutex());
    return limitsInForce();
}

ScopedLimits::ScopedLimits(Limits limits)
{
    std::lock_guard lock(limitsMutex());
    m_previous = limitsInForce();
    limitsInForce() = limits;
}

ScopedLimits::~ScopedLimits()
{
    std::lock_guard lock(limitsMutex());
    limitsInForce() = m_previous;
}

PageSequence::PageSequence()
    : m_limits(currentLimits())
{
}

Next PageSequence::afterPage(qsizetype itemCount, qint64 pageBytes, const QString &nextToken)
{
    if (m_followed.contains(nextToken))
        return Next::repeatedToken;
    m_items += itemCount;
    m_bytes += pageBytes;
    ++m_pages;
    m_emptyInARow = itemCount == 0 ? m_emptyInARow + 1 : 0;
    if (m_items >= m_limits.items || m_bytes >= m_limits.bytes || m_pages >= m_limits.pages
        || m_emptyInARow >= m_limits.emptyPagesInARow)
        return Next::endless;
    m_followed.insert(nextToken);
    return Next::follow;
}

void limitPageRequest(HttpRequest &request)
{
    request.totalTimeout = currentLimits().pageDeadline;
}

PlatformError endlessListingError()
{
    return PlatformError::typed(QStringLiteral("KoviRadurevava.DriveListingError"), QStringLiteral("endlessListing"), 0,
                                DriveMessages::endlessListing);
}

}
