#include "downloads/engine/RunAfterTask.h"

#include <QCoro/QCoroFuture>

QCoro::Task<bool> runAfterTask(std::optional<QFuture<void>> previous, std::function<void()> action,
                               std::stop_token stop)
{
    if (previous) {
        QFuture<void> run = *previous;
        co_await run;
    }
    if (stop.stop_requested())
        co_return false;
    if (action)
        action();
    co_return true;
}
