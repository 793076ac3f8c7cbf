#pragma once

#include "support/EventLoopWait.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <type_traits>

namespace kovi::test {

namespace detail {
template <typename T>
QCoro::Task<void> storeResult(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> result)
{
    T value = co_await task;
    result->emplace(std::move(value));
}

inline QCoro::Task<void> markDone(QCoro::Task<void> task, std::shared_ptr<bool> done)
{
    co_await task;
    *done = true;
}
}

// Runs the main thread's event loop until `task` ends and gives its value, or
// nothing when it has not ended after `timeoutMs` (the test then fails on it
// instead of hanging). Tests of waits use it to say "the wait ended".
template <typename T>
std::optional<T> awaitTask(QCoro::Task<T> task, int timeoutMs = 5000)
{
    auto result = std::make_shared<std::optional<T>>();
    detail::storeResult(std::move(task), result);
    waitUntil([&] { return result->has_value(); }, timeoutMs);
    return *result;
}

// The same for a task without a value: whether it ended in time.
inline bool awaitTask(QCoro::Task<void> task, int timeoutMs = 5000)
{
    auto done = std::make_shared<bool>(false);
    detail::markDone(std::move(task), done);
    return waitUntil([&] { return *done; }, timeoutMs);
}

}
