#include "platform/transferio/InOrderMd5Follower.h"

#include "platform/transferio/AssemblySources.h"

#include <openssl/evp.h>

#include <cerrno>
#include <memory>
#include <pthread.h>
#include <unistd.h>
#include <vector>

namespace {

// Reads in pieces that stay in the CPU caches between the read and the hash.
constexpr std::int64_t kReadBytes = 1024 * 1024;

struct DigestDeleter
{
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

}

InOrderMd5Follower::InOrderMd5Follower(std::shared_ptr<AssemblySources> sources)
    : m_sources(std::move(sources))
    , m_reader(m_sources->addReader())
    , m_thread([this](std::stop_token stop) { run(stop); })
{
}

InOrderMd5Follower::~InOrderMd5Follower()
{
    m_thread.request_stop();
    if (m_thread.joinable())
        m_thread.join();
}

InOrderMd5Follower::Outcome InOrderMd5Follower::result(std::stop_token stop)
{
    return m_outcome.wait(stop, Outcome{ECANCELED, {}});
}

QFuture<InOrderMd5Follower::Outcome> InOrderMd5Follower::whenDone(std::stop_token stop)
{
    return m_outcome.future(stop, Outcome{ECANCELED, {}});
}

void InOrderMd5Follower::onDone(std::function<void(const Outcome &)> done)
{
    std::optional<Outcome> already;
    {
        std::lock_guard lock(m_doneMutex);
        already = m_outcome.value();
        if (!already)
            m_done = std::move(done);
    }
    if (already)
        done(*already);
}

void InOrderMd5Follower::run(std::stop_token stop)
{
    pthread_setname_np(pthread_self(), "kovi-md5");
    Outcome outcome;
    std::unique_ptr<EVP_MD_CTX, DigestDeleter> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1)
        outcome.error = ENOMEM;
    std::vector<unsigned char> buffer(kReadBytes);
    const std::int64_t total = m_sources->totalBytes();
    std::int64_t position = 0;
    while (!outcome.error && position < total) {
        AssemblySources::Span span;
        if (const int error = m_sources->nextSpan(position, kReadBytes, stop, span)) {
            outcome.error = error;
            break;
        }
        const std::size_t wanted = static_cast<std::size_t>(span.fileEnd - span.fileBegin);
        const ssize_t got = ::pread(span.fd, buffer.data(), wanted, span.sourceOffset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // A source shorter than it said it was is as wrong as a failed read.
            outcome.error = got < 0 ? errno : EIO;
            break;
        }
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got));
        position += got;
        m_hashed.store(position);
        m_sources->readerAt(m_reader, position);
    }
    if (!outcome.error) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context.get(), digest, &length);
        outcome.md5Hex = QByteArray(reinterpret_cast<const char *>(digest), static_cast<qsizetype>(length)).toHex();
    }
    // Let the other readers close what this one no longer needs.
    m_sources->readerAt(m_reader, total);
    std::function<void(const Outcome &)> done;
    {
        std::lock_guard lock(m_doneMutex);
        m_outcome.set(outcome);
        done = std::move(m_done);
    }
    if (done)
        done(outcome);
}
