#pragma once

#include <QFuture>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stop_token>

// Restarts something only after its previous run has ended: waits for `previous`
// (when given) to finish, whatever its outcome, then calls `action` unless `stop`
// was requested meanwhile. The queue controls use it so that a resumed download
// never overlaps the run it replaces. On the calling thread's event loop (the
// main thread); `action` runs there. Answers whether the action ran.
QCoro::Task<bool> runAfterTask(std::optional<QFuture<void>> previous, std::function<void()> action,
                               std::stop_token stop);
