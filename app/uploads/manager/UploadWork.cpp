#include "uploads/manager/UploadWork.h"

#include <QPromise>

#include <QCoro/QCoroTimer>

#include <chrono>

namespace {

QCoro::Task<void> runWork(UploadWork::Body body, std::stop_token stop, std::shared_ptr<QPromise<void>> done)
{
    // The caller (enqueue, a control) finishes its change of the list before any
    // work of the upload looks its task up.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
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
    runWork(std::move(body), work.m_stop->get_token(), std::move(done));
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
