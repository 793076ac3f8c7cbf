#include "platform/http/HttpSession.h"

#include "platform/http/CurlTransfer.h"

#include <QCoro/QCoroFuture>
#include <QPromise>

#include <curl/curl.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

void initCurlOnce()
{
    static const CURLcode status = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)status;
}

HttpResult cancelledResult()
{
    HttpResult result;
    result.error = HttpError::make(UrlErrorCode::cancelled);
    return result;
}

}

class HttpSession::Impl
{
public:
    explicit Impl(HttpSessionConfig config)
        : m_config(std::move(config))
    {
        initCurlOnce();
        m_multi = curl_multi_init();
        if (m_config.maxConnectionsPerHost > 0) {
            curl_multi_setopt(m_multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(m_config.maxConnectionsPerHost));
            // Keep enough idle connections around to reuse them all.
            curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, static_cast<long>(std::max(16, 2 * m_config.maxConnectionsPerHost)));
        }
        curl_multi_setopt(m_multi, CURLMOPT_PIPELINING, m_config.multiplex ? CURLPIPE_MULTIPLEX : CURLPIPE_NOTHING);
        m_thread = std::thread([this] { run(); });
    }

    ~Impl()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        curl_multi_wakeup(m_multi);
        if (m_thread.joinable())
            m_thread.join();
        curl_multi_cleanup(m_multi);
    }

    const HttpSessionConfig &config() const { return m_config; }
    bool onNetworkThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

    RequestId start(HttpRequest request, Completion completion)
    {
        const RequestId id = m_nextId.fetch_add(1) + 1;
        {
            std::lock_guard lock(m_mutex);
            if (!m_stopping) {
                m_adds.push_back(std::make_unique<CurlTransfer>(id, std::move(request), std::move(completion)));
                completion = nullptr;
            }
        }
        if (completion)
            completion(cancelledResult()); // the session is shutting down
        else
            curl_multi_wakeup(m_multi);
        return id;
    }

    void cancel(RequestId id)
    {
        {
            std::lock_guard lock(m_mutex);
            m_cancels.push_back(id);
        }
        curl_multi_wakeup(m_multi);
    }

private:
    void run()
    {
        const QByteArray threadName = m_config.name.left(15).toLatin1();
        pthread_setname_np(pthread_self(), threadName.constData());
        for (;;) {
            std::deque<std::unique_ptr<CurlTransfer>> adds;
            std::vector<RequestId> cancels;
            bool stopping;
            {
                std::lock_guard lock(m_mutex);
                adds.swap(m_adds);
                cancels.swap(m_cancels);
                stopping = m_stopping;
            }
            for (auto &transfer : adds)
                begin(std::move(transfer));
            for (RequestId id : cancels)
                abort(id);
            if (stopping) {
                std::vector<RequestId> ids;
                for (const auto &[id, transfer] : m_running)
                    ids.push_back(id);
                for (RequestId id : ids)
                    abort(id);
                return;
            }
            int running = 0;
            curl_multi_perform(m_multi, &running);
            int queued = 0;
            while (CURLMsg *message = curl_multi_info_read(m_multi, &queued)) {
                if (message->msg != CURLMSG_DONE)
                    continue;
                CurlTransfer *transfer = nullptr;
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
                const CURLcode code = message->data.result;
                if (transfer)
                    end(transfer->id(), code);
            }
            curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
        }
    }

    void begin(std::unique_ptr<CurlTransfer> transfer)
    {
        if (auto refusal = transfer->prepare(m_config)) {
            HttpResult result = transfer->finishWith(*refusal);
            complete(std::move(transfer), std::move(result));
            return;
        }
        if (curl_multi_add_handle(m_multi, transfer->easy()) != CURLM_OK) {
            HttpResult result = transfer->finishWith(HttpError::make(UrlErrorCode::unknown));
            complete(std::move(transfer), std::move(result));
            return;
        }
        const RequestId id = transfer->id();
        m_running.emplace(id, std::move(transfer));
    }

    void end(RequestId id, CURLcode code)
    {
        if (std::unique_ptr<CurlTransfer> transfer = takeRunning(id)) {
            HttpResult result = transfer->finish(code);
            complete(std::move(transfer), std::move(result));
        }
    }

    void abort(RequestId id)
    {
        if (std::unique_ptr<CurlTransfer> transfer = takeRunning(id)) {
            HttpResult result = transfer->finishWith(HttpError::make(UrlErrorCode::cancelled));
            complete(std::move(transfer), std::move(result));
        }
    }

    // Takes a running transfer out of the multi handle; none when it already ended.
    std::unique_ptr<CurlTransfer> takeRunning(RequestId id)
    {
        auto it = m_running.find(id);
        if (it == m_running.end())
            return nullptr;
        std::unique_ptr<CurlTransfer> transfer = std::move(it->second);
        m_running.erase(it);
        curl_multi_remove_handle(m_multi, transfer->easy());
        return transfer;
    }

    static void complete(std::unique_ptr<CurlTransfer> transfer, HttpResult result)
    {
        Completion completion = transfer->takeCompletion();
        transfer.reset(); // the request's sink and callbacks are released first
        if (completion)
            completion(std::move(result));
    }

    HttpSessionConfig m_config;
    CURLM *m_multi = nullptr;
    std::thread m_thread;
    std::atomic<RequestId> m_nextId{0};

    std::mutex m_mutex;
    std::deque<std::unique_ptr<CurlTransfer>> m_adds;
    std::vector<RequestId> m_cancels;
    bool m_stopping = false;

    // Network thread only.
    std::unordered_map<RequestId, std::unique_ptr<CurlTransfer>> m_running;
};

HttpSession::HttpSession(HttpSessionConfig config)
    : d(std::make_shared<Impl>(std::move(config)))
{
}

HttpSession::~HttpSession() = default;

HttpSession &HttpSession::shared()
{
    static HttpSession session([] {
        HttpSessionConfig config;
        config.name = QStringLiteral("http-api");
        config.multiplex = true;
        return config;
    }());
    return session;
}

const HttpSessionConfig &HttpSession::config() const
{
    return d->config();
}

HttpSession::RequestId HttpSession::start(HttpRequest request, Completion completion)
{
    return d->start(std::move(request), std::move(completion));
}

void HttpSession::cancel(RequestId id)
{
    d->cancel(id);
}

HttpResult HttpSession::perform(HttpRequest request, std::stop_token stop)
{
    if (d->onNetworkThread()) {
        // Waiting here would stop the very thread that has to answer.
        return HttpResult{{}, HttpError::make(UrlErrorCode::unknown)};
    }
    if (stop.stop_requested())
        return cancelledResult();
    struct Waiter
    {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<HttpResult> result;
    };
    auto waiter = std::make_shared<Waiter>();
    const RequestId id = d->start(std::move(request), [waiter](HttpResult result) {
        std::lock_guard lock(waiter->mutex);
        waiter->result = std::move(result);
        waiter->done.notify_all();
    });
    std::stop_callback onStop(stop, [impl = d, id] { impl->cancel(id); });
    std::unique_lock lock(waiter->mutex);
    waiter->done.wait(lock, [&] { return waiter->result.has_value(); });
    return std::move(*waiter->result);
}

QCoro::Task<HttpResult> HttpSession::send(HttpRequest request, std::stop_token stop)
{
    if (stop.stop_requested())
        co_return cancelledResult();
    std::shared_ptr<Impl> impl = d;
    auto promise = std::make_shared<QPromise<HttpResult>>();
    QFuture<HttpResult> future = promise->future();
    promise->start();
    const RequestId id = impl->start(std::move(request), [promise](HttpResult result) {
        promise->addResult(std::move(result));
        promise->finish();
    });
    std::stop_callback onStop(stop, [impl, id] { impl->cancel(id); });
    co_return co_await future;
}
