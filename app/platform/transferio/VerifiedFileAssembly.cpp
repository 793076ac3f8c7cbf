#include "platform/transferio/VerifiedFileAssembly.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>

VerifiedFileAssembly::VerifiedFileAssembly(Options options)
    : m_options(std::move(options))
    , m_sources(std::make_shared<AssemblySources>(m_options.totalBytes))
    , m_join(m_sources, ProgressiveJoin::Options{m_options.mergedPath, 8 * 1024 * 1024, m_options.joinCopy})
{
}

VerifiedFileAssembly::~VerifiedFileAssembly()
{
    abandon();
}

int VerifiedFileAssembly::open()
{
    if (const int error = m_join.open())
        return error;
    if (m_options.expectedMd5) {
        m_follower = std::make_unique<InOrderMd5Follower>(m_sources);
        m_follower->onDone([this](const InOrderMd5Follower::Outcome &outcome) {
            {
                std::lock_guard lock(m_mutex);
                m_hashResult = outcome;
            }
            if (outcome.error)
                m_sources->fail(outcome.error);
            settle();
        });
    }
    m_join.onFinished([this](int error) {
        {
            std::lock_guard lock(m_mutex);
            m_joinResult = error;
        }
        settle();
    });
    return 0;
}

// Once the join and the digest are both known, the outcome is.
void VerifiedFileAssembly::settle()
{
    Outcome outcome;
    {
        std::lock_guard lock(m_mutex);
        // Both threads may get here at once; one of them settles.
        if (m_settled || !m_joinResult || (m_options.expectedMd5 && !m_hashResult))
            return;
        m_settled = true;
        outcome.error = *m_joinResult;
        if (!outcome.error && m_hashResult)
            outcome.error = m_hashResult->error;
    }
    if (!outcome.error) {
        struct stat info;
        const QByteArray native = QFile::encodeName(m_options.mergedPath);
        if (::stat(native.constData(), &info) != 0)
            outcome.error = errno;
        else
            outcome.size = info.st_size;
    }
    if (!outcome.error && m_hashResult) {
        outcome.md5Hex = m_hashResult->md5Hex;
        outcome.md5Matches = outcome.md5Hex.compare(*m_options.expectedMd5, Qt::CaseInsensitive) == 0;
    } else {
        outcome.md5Matches = !outcome.error;
    }
    // A file that failed its check is never left behind to be installed by mistake.
    if (!outcome.error && !outcome.md5Matches)
        m_join.abandon();
    m_outcome.set(outcome);
}

VerifiedFileAssembly::Outcome VerifiedFileAssembly::finish(std::stop_token stop)
{
    return m_outcome.wait(stop, Outcome{ECANCELED, 0, {}, false});
}

QFuture<VerifiedFileAssembly::Outcome> VerifiedFileAssembly::whenFinished(std::stop_token stop)
{
    return m_outcome.future(stop, Outcome{ECANCELED, 0, {}, false});
}

int VerifiedFileAssembly::install(const QString &destination, ExistingDestination existing)
{
    const std::optional<Outcome> outcome = m_outcome.value();
    if (!outcome || outcome->error)
        return EBUSY;
    if (!outcome->md5Matches)
        return EBADMSG;
    return m_join.install(destination, existing);
}

void VerifiedFileAssembly::abandon()
{
    m_sources->fail(ECANCELED);
    m_follower.reset();
    m_join.abandon();
}
