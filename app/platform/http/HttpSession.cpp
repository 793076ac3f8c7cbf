/*
 * Runs HTTP requests on one network thread that drives a libcurl multi handle, while calling
 * threads leave their work in a mutex-guarded mailbox and wake that thread. A pass of the loop
 * empties the mailbox, lets libcurl move data, then collects finished transfers. A request goes
 * from the mailbox to the parked list (network down) or the running map, then to the storing map
 * if its body went to a sink, and ends in complete(). perform() and send() wrap the same start and
 * cancel pair for blocking and coroutine callers. On shutdown the thread must end before the multi
 * handle is freed.
 */
#include "platform/http/HttpSession.h"

#include "platform/http/ConnectivityGate.h"
#include "platform/http/CurlTransfer.h"

#include <QCoro/QCoroFuture>
#include <QPromise>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void initCurlOnce()
{
    // A function-local static is initialised once even when several sessions are constructed at
    // the same time on different threads.
    static const CURLcode status = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)status;
}

HttpResult cancelledResult()
{
    HttpResult result;
    result.error = HttpError::make(UrlErrorCode::cancelled);
    return result;
}

// What other threads hand to the network thread. The functions given to sinks and
// to the connectivity gate hold this, not the session, so a call that comes after
// the session ended finds it closed and does nothing.
struct Mailbox
{
    // Guards every field below; `multi` itself is set before the network thread starts and does
    // not change afterwards.
    std::mutex mutex;
    CURLM *multi = nullptr;
    bool stopping = false; // no new requests
    bool closed = false;   // the multi handle is gone: nothing more is delivered

    std::deque<std::unique_ptr<CurlTransfer>> adds;
    std::vector<HttpSession::RequestId> cancels;
    std::vector<HttpSession::RequestId> resumes;
    std::vector<std::pair<HttpSession::RequestId, int>> stored;
    bool connectivityChanged = false;

    // Runs `change` under the lock and wakes the network thread. False when closed.
    template <typename Change>
    bool post(Change &&change)
    {
        std::lock_guard lock(mutex);
        if (closed)
            return false;
        change();
        // One of the few multi calls libcurl allows from another thread. A wake-up sent while
        // nobody is polling makes the next curl_multi_poll return at once, so work posted between
        // the swap and the poll does not wait out the time-out.
        curl_multi_wakeup(multi);
        return true;
    }
};

}

class HttpSession::Impl
{
public:
    explicit Impl(HttpSessionConfig config)
        : m_config(std::move(config))
        , m_mailbox(std::make_shared<Mailbox>())
    {
        initCurlOnce();
        m_multi = curl_multi_init();
        m_mailbox->multi = m_multi;
        // With 6 connections per host the idle pool is max(16, 12) = 16, with 24 it is 48. With 0
        // both options stay at libcurl's defaults.
        if (m_config.maxConnectionsPerHost > 0) {
            curl_multi_setopt(m_multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(m_config.maxConnectionsPerHost));
            // Keep enough idle connections around to reuse them all.
            curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, static_cast<long>(std::max(16, 2 * m_config.maxConnectionsPerHost)));
        }
        curl_multi_setopt(m_multi, CURLMOPT_PIPELINING, m_config.multiplex ? CURLPIPE_MULTIPLEX : CURLPIPE_NOTHING);
        if (m_config.waitsForConnectivity) {
            m_gate = m_config.connectivity ? m_config.connectivity : ConnectivityGate::shared();
            // Captures the mailbox and not `this`: a notification may arrive while the session is
            // being destroyed.
            m_observation = m_gate->observe([mailbox = m_mailbox](bool) {
                mailbox->post([&] { mailbox->connectivityChanged = true; });
            });
        }
        // Started last, because run() uses the multi handle, the gate and the config without a
        // lock.
        m_thread = std::thread([this] { run(); });
    }

    // The order matters: stop the notifications, ask the loop to stop, and join it, which lets
    // shutDown() take every easy handle off the multi handle. `closed` is then set under the lock,
    // so no late post() can wake a handle that curl_multi_cleanup has freed.
    ~Impl()
    {
        m_observation.reset();
        m_mailbox->post([this] { m_mailbox->stopping = true; });
        if (m_thread.joinable())
            m_thread.join();
        {
            std::lock_guard lock(m_mailbox->mutex);
            m_mailbox->closed = true;
        }
        curl_multi_cleanup(m_multi);
    }

    const HttpSessionConfig &config() const { return m_config; }
    bool onNetworkThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

    RequestId start(HttpRequest request, Completion completion)
    {
        // fetch_add returns the old value, so the first id is 1.
        const RequestId id = m_nextId.fetch_add(1) + 1;
        {
            std::lock_guard lock(m_mailbox->mutex);
            // Tested under the same lock with which run() takes `adds` and reads `stopping`, so a
            // request accepted here is in a batch that run() still admits before it shuts down.
            if (!m_mailbox->stopping) {
                m_mailbox->adds.push_back(std::make_unique<CurlTransfer>(id, std::move(request), std::move(completion)));
                // A moved-from std::function has an unspecified state; clearing it marks the
                // request as handed over, so the test below cannot run the completion a second
                // time.
                completion = nullptr;
                curl_multi_wakeup(m_multi);
            }
        }
        // Runs on the calling thread and outside the lock, so the completion may itself call
        // start() or cancel() without a deadlock.
        if (completion)
            completion(cancelledResult()); // the session is shutting down
        return id;
    }

    void cancel(RequestId id)
    {
        // Only queues the id. The network thread looks it up later, and an id it no longer knows
        // is dropped there.
        m_mailbox->post([&] { m_mailbox->cancels.push_back(id); });
    }

private:
    // A transfer that libcurl has finished (or that was cancelled) whose sink is
    // still storing the body; it completes once the sink says so.
    struct Storing
    {
        std::unique_ptr<CurlTransfer> transfer;
        std::optional<CURLcode> code; // none: it was cancelled
    };

    // A request held back while the network is down.
    struct Parked
    {
        std::unique_ptr<CurlTransfer> transfer;
        Clock::time_point deadline;
    };

    void run()
    {
        // Linux limits a thread name to 16 bytes with its terminator; Latin-1 keeps one byte per
        // character, so 15 characters fit.
        const QByteArray threadName = m_config.name.left(15).toLatin1();
        pthread_setname_np(pthread_self(), threadName.constData());
        for (;;) {
            std::deque<std::unique_ptr<CurlTransfer>> adds;
            std::vector<RequestId> cancels;
            std::vector<RequestId> resumes;
            std::vector<std::pair<RequestId, int>> stored;
            bool connectivityChanged;
            bool stopping;
            {
                // Takes everything in one short locked step. The work below runs unlocked, since
                // completions and sinks may post to this same non-recursive mutex.
                std::lock_guard lock(m_mailbox->mutex);
                adds.swap(m_mailbox->adds);
                cancels.swap(m_mailbox->cancels);
                resumes.swap(m_mailbox->resumes);
                stored.swap(m_mailbox->stored);
                connectivityChanged = std::exchange(m_mailbox->connectivityChanged, false);
                stopping = m_mailbox->stopping;
            }
            // Adds go before cancels: a request started and cancelled within one pass must already
            // be known when abort() looks for it.
            for (auto &transfer : adds)
                admit(std::move(transfer));
            for (RequestId id : cancels)
                abort(id);
            for (RequestId id : resumes) {
                if (auto it = m_running.find(id); it != m_running.end())
                    it->second->resume();
            }
            for (const auto &[id, posixErrno] : stored)
                storedBody(id, posixErrno);
            // Also runs without a change of connectivity while anything is parked, because that is
            // how expired deadlines are noticed.
            if (connectivityChanged || !m_parked.empty())
                serveParked();
            if (stopping) {
                shutDown();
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
                // Copied before end(), which removes the easy handle from the multi handle; the
                // message is not valid after that.
                const CURLcode code = message->data.result;
                if (transfer)
                    end(transfer->id(), code);
            }
            curl_multi_poll(m_multi, nullptr, 0, pollTimeoutMs(), nullptr);
        }
    }

    int pollTimeoutMs() const
    {
        // An upper bound of one second, shortened when a parked request expires sooner.
        int timeout = 1000;
        const auto now = Clock::now();
        for (const Parked &parked : m_parked) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(parked.deadline - now).count();
            // duration_cast drops the fraction, so 1 ms is added to wake after the deadline and
            // not just before it: 250.4 ms left gives 251. A deadline 5 ms past gives -4, clamped
            // to 0, so the poll returns at once.
            timeout = static_cast<int>(std::clamp<long long>(left + 1, 0, timeout));
        }
        return timeout;
    }

    void admit(std::unique_ptr<CurlTransfer> transfer)
    {
        if (m_gate && !m_gate->isOnline()) {
            // The time-out counts from here, when the network thread takes the request, not from
            // the call to start().
            const auto deadline = Clock::now() + transfer->totalTimeout(m_config);
            m_parked.push_back({std::move(transfer), deadline});
            return;
        }
        begin(std::move(transfer));
    }

    // Starts what waited for the network once it is back; ends what waited longer
    // than its total time-out, as a request that ran out of time.
    void serveParked()
    {
        std::deque<Parked> parked;
        // Emptying the member first lets the loop put back the entries that keep waiting, in their
        // old order, without changing the list it walks.
        parked.swap(m_parked);
        const bool online = !m_gate || m_gate->isOnline();
        const auto now = Clock::now();
        for (Parked &entry : parked) {
            // Tested before the deadline: once the network is back, even an entry whose deadline
            // has just passed is started.
            if (online) {
                begin(std::move(entry.transfer));
            } else if (now >= entry.deadline) {
                HttpResult result = entry.transfer->finishWith(HttpError::make(UrlErrorCode::timedOut));
                complete(std::move(entry.transfer), std::move(result));
            } else {
                m_parked.push_back(std::move(entry));
            }
        }
    }

    void begin(std::unique_ptr<CurlTransfer> transfer)
    {
        // A refused request never reaches the multi handle or m_running, so its completion is run
        // directly.
        if (auto refusal = transfer->prepare(m_config)) {
            HttpResult result = transfer->finishWith(*refusal);
            complete(std::move(transfer), std::move(result));
            return;
        }
        const RequestId id = transfer->id();
        // The sink may ask from another thread, while the transfer may only be resumed on this
        // one. Passing the id instead of a pointer makes a request that comes after the transfer
        // ended harmless: the lookup in run() finds nothing.
        transfer->setResumer([mailbox = m_mailbox, id] { mailbox->post([&] { mailbox->resumes.push_back(id); }); });
        if (curl_multi_add_handle(m_multi, transfer->easy()) != CURLM_OK) {
            HttpResult result = transfer->finishWith(HttpError::make(UrlErrorCode::unknown));
            complete(std::move(transfer), std::move(result));
            return;
        }
        // The map owns the transfer from here. Only the pointer moves, so the object address that
        // run() reads back through CURLINFO_PRIVATE stays the same.
        m_running.emplace(id, std::move(transfer));
    }

    void end(RequestId id, CURLcode code)
    {
        if (std::unique_ptr<CurlTransfer> transfer = takeRunning(id)) {
            transfer->transferEnded(code);
            awaitStore(std::move(transfer), code);
        }
    }

    // Looks among the running transfers first, then the parked ones. A parked transfer was never
    // given to libcurl, so it completes without being removed from the multi handle.
    void abort(RequestId id)
    {
        if (std::unique_ptr<CurlTransfer> transfer = takeRunning(id)) {
            awaitStore(std::move(transfer), std::nullopt);
            return;
        }
        auto parked = std::find_if(m_parked.begin(), m_parked.end(),
                                   [id](const Parked &entry) { return entry.transfer->id() == id; });
        if (parked != m_parked.end()) {
            std::unique_ptr<CurlTransfer> transfer = std::move(parked->transfer);
            m_parked.erase(parked);
            HttpResult result = transfer->finishWith(HttpError::make(UrlErrorCode::cancelled));
            complete(std::move(transfer), std::move(result));
        }
        // A request whose sink is still storing its body ends when that is done.
    }

    // A request counts as done once its body is stored: until then it waits here,
    // off the multi handle, while the other transfers go on.
    void awaitStore(std::unique_ptr<CurlTransfer> transfer, std::optional<CURLcode> code)
    {
        // With no sink involved there is nothing to wait for, and the request completes within
        // this call.
        if (!transfer->bodyWentToSink()) {
            HttpResult result = code ? transfer->finish(*code) : transfer->finishWith(HttpError::make(UrlErrorCode::cancelled));
            complete(std::move(transfer), std::move(result));
            return;
        }
        const RequestId id = transfer->id();
        CurlTransfer *raw = transfer.get();
        // Stored before the callback is registered, and `raw` is taken before the move, because
        // the sink may report from any thread or at once. The report comes back through the
        // mailbox and is handled in a later pass.
        m_storing.emplace(id, Storing{std::move(transfer), code});
        raw->whenBodyStored([mailbox = m_mailbox, id](int posixErrno) {
            mailbox->post([&] { mailbox->stored.emplace_back(id, posixErrno); });
        });
    }

    void storedBody(RequestId id, int posixErrno)
    {
        auto it = m_storing.find(id);
        // A second report for the same id finds no entry and is ignored.
        if (it == m_storing.end())
            return;
        Storing storing = std::move(it->second);
        m_storing.erase(it);
        // The sink's outcome is handed over before finish() builds the result from libcurl's code.
        storing.transfer->bodyStored(posixErrno);
        HttpResult result = storing.code ? storing.transfer->finish(*storing.code)
                                         : storing.transfer->finishWith(HttpError::make(UrlErrorCode::cancelled));
        complete(std::move(storing.transfer), std::move(result));
    }

    // The session is going away: everything ends now, without waiting for the
    // network or for sinks to store what they hold.
    void shutDown()
    {
        // The ids are copied first, because takeRunning() erases from m_running and would
        // invalidate the iterator of a loop over it.
        std::vector<RequestId> ids;
        for (const auto &[id, transfer] : m_running)
            ids.push_back(id);
        for (RequestId id : ids) {
            std::unique_ptr<CurlTransfer> transfer = takeRunning(id);
            HttpResult result = transfer->finishWith(HttpError::make(UrlErrorCode::cancelled));
            complete(std::move(transfer), std::move(result));
        }
        // Entries are emptied in place and cleared after the loop. A completion that calls start()
        // here gets a cancelled result straight away, since `stopping` is already set.
        for (auto &[id, storing] : m_storing) {
            HttpResult result = storing.transfer->finishWith(HttpError::make(UrlErrorCode::cancelled));
            complete(std::move(storing.transfer), std::move(result));
        }
        m_storing.clear();
        for (Parked &parked : m_parked) {
            HttpResult result = parked.transfer->finishWith(HttpError::make(UrlErrorCode::cancelled));
            complete(std::move(parked.transfer), std::move(result));
        }
        m_parked.clear();
    }

    // Takes a running transfer out of the multi handle; none when it already ended.
    std::unique_ptr<CurlTransfer> takeRunning(RequestId id)
    {
        auto it = m_running.find(id);
        if (it == m_running.end())
            return nullptr;
        std::unique_ptr<CurlTransfer> transfer = std::move(it->second);
        m_running.erase(it);
        // Has to happen before the transfer is destroyed, as libcurl requires an easy handle to
        // leave its multi handle first. It also drops a pending "done" message, so a cancelled
        // transfer is not ended again by run().
        curl_multi_remove_handle(m_multi, transfer->easy());
        return transfer;
    }

    static void complete(std::unique_ptr<CurlTransfer> transfer, HttpResult result)
    {
        // Taken out first, because the transfer that holds it is destroyed on the next line.
        Completion completion = transfer->takeCompletion();
        transfer.reset(); // the request's sink and callbacks are released first
        if (completion)
            completion(std::move(result));
    }

    HttpSessionConfig m_config;
    std::shared_ptr<Mailbox> m_mailbox;
    // Used by the network thread once it runs; other threads only wake it, and the destructor
    // frees it after the join.
    CURLM *m_multi = nullptr;
    std::shared_ptr<ConnectivityGate> m_gate;
    std::unique_ptr<ConnectivityGate::Observation> m_observation;
    std::thread m_thread;
    std::atomic<RequestId> m_nextId{0};

    // Network thread only.
    std::unordered_map<RequestId, std::unique_ptr<CurlTransfer>> m_running;
    std::unordered_map<RequestId, Storing> m_storing;
    std::deque<Parked> m_parked;
};

HttpSession::HttpSession(HttpSessionConfig config)
    : d(std::make_shared<Impl>(std::move(config)))
{
}

HttpSession::~HttpSession() = default;

HttpSession &HttpSession::shared()
{
    // Built on first use, in a thread-safe way, and kept until the process exits.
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
    // Shared with the completion: this thread may wake and return while the network thread is
    // still inside notify_all() or releasing the mutex.
    auto waiter = std::make_shared<Waiter>();
    const RequestId id = d->start(std::move(request), [waiter](HttpResult result) {
        std::lock_guard lock(waiter->mutex);
        waiter->result = std::move(result);
        waiter->done.notify_all();
    });
    // Registered after start() because it needs the id. If the stop came in between, the
    // constructor calls the callback at once, so the cancel is not lost.
    std::stop_callback onStop(stop, [impl = d, id] { impl->cancel(id); });
    std::unique_lock lock(waiter->mutex);
    // The predicate covers a completion that ran before this wait began, as well as spurious
    // wake-ups.
    waiter->done.wait(lock, [&] { return waiter->result.has_value(); });
    return std::move(*waiter->result);
}

QCoro::Task<HttpResult> HttpSession::send(HttpRequest request, std::stop_token stop)
{
    if (stop.stop_requested())
        co_return cancelledResult();
    // Keeps the implementation alive in the coroutine frame; after the suspension the HttpSession
    // object itself may be gone.
    std::shared_ptr<Impl> impl = d;
    // std::function needs a copyable callable and QPromise can only be moved, hence the shared
    // pointer.
    auto promise = std::make_shared<QPromise<HttpResult>>();
    QFuture<HttpResult> future = promise->future();
    promise->start();
    const RequestId id = impl->start(std::move(request), [promise](HttpResult result) {
        promise->addResult(std::move(result));
        promise->finish();
    });
    // Lives in the coroutine frame across the co_await, so a stop request works until the result
    // has arrived.
    std::stop_callback onStop(stop, [impl, id] { impl->cancel(id); });
    co_return co_await future;
}
