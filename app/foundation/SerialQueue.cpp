#include "foundation/SerialQueue.h"

#include "foundation/HandledErrorReporter.h"

#include <QLoggingCategory>

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <typeinfo>

Q_LOGGING_CATEGORY(lcSerialQueue, "com.brenvald.KoviRadurevava.queue")

namespace {

QString typeNameOf(const std::type_info *type)
{
    if (!type)
        return QStringLiteral("?");
    int status = 0;
    char *demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
    const QString name = QString::fromUtf8(status == 0 && demangled ? demangled : type->name());
    std::free(demangled);
    return name;
}

// A job that throws is a fault of that job alone: it is logged and reported,
// and the jobs behind it still run. Its text is redacted first, since a job may
// throw with a token, an address or a path in its message.
void reportThrowingJob(const QString &label)
{
    QString description;
    try {
        throw;
    } catch (const std::exception &error) {
        description = QString::fromUtf8(error.what());
    } catch (...) {
    }
    const QString type = typeNameOf(abi::__cxa_current_exception_type());
    QString message = QStringLiteral("Uma tarefa da fila %1 lançou uma exceção (%2)").arg(label, type);
    if (!description.isEmpty())
        message += QStringLiteral(": ") + HandledErrorReporter::redact(description);
    qCWarning(lcSerialQueue).noquote() << message;
    HandledErrorReporter::captureMessage(message, ReportLevel::error,
                                         {{QStringLiteral("operation"), QStringLiteral("serial_queue_job")},
                                          {QStringLiteral("errorType"), type}});
}

}

SerialQueue::SerialQueue(QString label)
    : m_label(std::move(label))
{
    m_thread = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void SerialQueue::async(Job job)
{
    asyncAfter(std::chrono::milliseconds(0), std::move(job));
}

void SerialQueue::asyncAfter(std::chrono::milliseconds delay, Job job)
{
    {
        std::lock_guard lock(m_mutex);
        Entry entry{Clock::now() + delay, m_nextSequence++, std::move(job)};
        auto position = std::upper_bound(m_entries.begin(), m_entries.end(), entry,
                                         [](const Entry &a, const Entry &b) {
                                             return a.due < b.due || (a.due == b.due && a.sequence < b.sequence);
                                         });
        m_entries.insert(position, std::move(entry));
    }
    m_wake.notify_all();
}

void SerialQueue::sync(const Job &job)
{
    syncResult([&job] { job(); });
}

bool SerialQueue::isCurrent() const
{
    return std::this_thread::get_id() == m_thread.get_id();
}

std::optional<SerialQueue::Job> SerialQueue::nextJob()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_entries.empty()) {
            if (m_stopping)
                return std::nullopt;
            m_wake.wait(lock);
            continue;
        }
        const auto now = Clock::now();
        if (m_entries.front().due > now) {
            if (m_stopping) {
                // Delayed work is dropped at shutdown; owners flush synchronously first.
                m_entries.clear();
                return std::nullopt;
            }
            m_wake.wait_until(lock, m_entries.front().due);
            continue;
        }
        Job job = std::move(m_entries.front().job);
        m_entries.pop_front();
        return job;
    }
}

void SerialQueue::run()
{
    // A job runs, and is destroyed with what it captured, without the lock, so
    // that a thread queueing work never waits for either.
    while (std::optional<Job> job = nextJob()) {
        try {
            if (*job)
                (*job)();
        } catch (...) {
            reportThrowingJob(m_label);
        }
    }
}
