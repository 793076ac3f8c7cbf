#include "uploads/manager/UploadWork.h"

#include <QCoreApplication>
#include <QPromise>

namespace {

QCoro::Task<void> runWork(UploadWork::Body body, std::stop_token stop, std::shared_ptr<QPromise<void>> done)
{
    // A work cancelled before its turn never starts: its owner may be gone.
    if (!stop.stop_requested())
        co_await body(stop);
    done->finish();
}

}

UploadWork UploadWork::start(Body body)
{
    UploadWork work;
    work.m_stop = std::make_shared<std::stop_source>();
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    work.m_finished = done->future();
    // The caller (enqueue, a control) finishes its change of the list before any
    // work of the upload looks its task up. The turn is a posted call rather than a
    // suspended coroutine: when the loop never comes back to it (the process or a
    // test ends first), the posted call is simply dropped with its captures, and
    // the dropped promise still finishes `finished()`, cancelled.
    const std::stop_token stop = work.m_stop->get_token();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [body = std::move(body), stop, done]() mutable { runWork(std::move(body), stop, std::move(done)); },
        Qt::QueuedConnection);
    return work;
}

void UploadWork::cancel()
{
    if (m_stop)
        m_stop->request_stop();
}

bool UploadWork::isCancelled() const
{
    return m_stop && m_stop->stop_requested();
}

bool UploadWork::isFinished() const
{
    return !m_stop || m_finished.isFinished();
}
