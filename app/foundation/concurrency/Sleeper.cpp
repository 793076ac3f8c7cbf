#include "foundation/concurrency/Sleeper.h"

#include "foundation/concurrency/SystemSleeper.h"

#include <atomic>

namespace Async {
namespace {

Sleeper &systemSleeper()
{
    static SystemSleeper instance;
    return instance;
}

std::atomic<Sleeper *> &installedSleeper()
{
    static std::atomic<Sleeper *> installed{nullptr};
    return installed;
}

}

Sleeper &sleeper()
{
    if (Sleeper *installed = installedSleeper().load(std::memory_order_acquire))
        return *installed;
    return systemSleeper();
}

ScopedSleeper::ScopedSleeper(Sleeper &replacement)
    : m_previous(installedSleeper().exchange(&replacement, std::memory_order_acq_rel))
{
}

ScopedSleeper::~ScopedSleeper()
{
    installedSleeper().store(m_previous, std::memory_order_release);
}

}
