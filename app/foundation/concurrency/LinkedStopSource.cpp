#include "foundation/concurrency/LinkedStopSource.h"

namespace Async {

LinkedStopSource::LinkedStopSource() = default;

LinkedStopSource::LinkedStopSource(std::stop_token parent)
{
    if (!parent.stop_possible())
        return;
    // The link holds its own copy of the source: it stays valid while the
    // callback runs on another thread, even if this object is being moved.
    m_link = std::make_unique<Link>(std::move(parent), [source = m_source]() mutable { source.request_stop(); });
}

LinkedStopSource::~LinkedStopSource() = default;

LinkedStopSource::LinkedStopSource(LinkedStopSource &&other) noexcept = default;

LinkedStopSource &LinkedStopSource::operator=(LinkedStopSource &&other) noexcept
{
    if (this != &other) {
        m_link = std::move(other.m_link); // the old link goes first, then its source
        m_source = std::move(other.m_source);
    }
    return *this;
}

}

