#pragma once

#include <QFuture>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

// The asynchronous work that currently belongs to one upload: its launch (waiting
// for a permit, then the run), or a resume that waits for the previous run to end.
// Cancelling asks the work to stop at its next check; finished() lets a later run
// wait until this one has wound down, so that two runs of one upload never
// overlap. Copies share one work.
class UploadWork
{
public:
    using Body = std::function<QCoro::Task<void>(std::stop_token)>;

    UploadWork() = default;
    // Starts `body` on the next turn of the calling thread's event loop (the main
    // thread), after the caller has returned; a work cancelled before then never
    // runs its body.
    static UploadWork start(Body body);

    void cancel();
    bool isCancelled() const;
    bool isFinished() const;
    // Ends when the body has ended, whatever its outcome.
    QFuture<void> finished() const { return m_finished; }

private:
    std::shared_ptr<std::stop_source> m_stop;
    QFuture<void> m_finished;
};
