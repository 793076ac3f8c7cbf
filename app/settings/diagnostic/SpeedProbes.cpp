/*
 * Times small requests and measures download speed, returning plain values that the diagnostic
 * turns into rows. measureLatency awaits one request on the caller's session.
 * measureDownloadBandwidth blocks while a private session feeds a sink that only counts; that sink
 * and a timer thread can both end the transfer. They share a mutex-guarded BandwidthState, where
 * stoppedByProbe records that the end was deliberate, so that the resulting error is not reported
 * as a network failure.
 */
#include "settings/diagnostic/SpeedProbes.h"

#include "foundation/concurrency/Sleeper.h"
#include "platform/http/GoogleEndpoints.h"
#include "platform/http/HttpBodySink.h"
#include "platform/http/HttpSession.h"

#include <QUrlQuery>

#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>

namespace SpeedProbes {
namespace {

using Clock = std::chrono::steady_clock;

// What the bandwidth transfer's callbacks (network thread) and the time limit
// (a timer thread) share.
struct BandwidthState {
    std::mutex mutex;
    std::int64_t received = 0;
    int statusCode = 0;
    bool stoppedByProbe = false;
};

// Counts the body without keeping it, and ends the transfer once the byte budget
// or the time is used up: the refused piece stops libcurl at once.
class CountingSink final : public HttpBodySink
{
public:
    CountingSink(std::shared_ptr<BandwidthState> state, std::int64_t byteLimit, std::chrono::milliseconds duration,
                 Clock::time_point started)
        : m_state(std::move(state)), m_byteLimit(byteLimit), m_duration(duration), m_started(started)
    {
    }

    SinkVerdict write(const char *, std::size_t size) override
    {
        std::lock_guard lock(m_state->mutex);
        // Only the part of a piece that fits the budget is counted: with a limit of 10, 8 received
        // and a piece of 5, left is 2 and the total stops at 10. That last piece is counted and
        // then refused.
        const std::int64_t left = std::max<std::int64_t>(0, m_byteLimit - m_state->received);
        m_state->received += std::min<std::int64_t>(left, static_cast<std::int64_t>(size));
        if (m_state->received < m_byteLimit && Clock::now() - m_started < m_duration)
            return SinkVerdict::accepted();
        m_state->stoppedByProbe = true;
        return SinkVerdict::failed(ECANCELED);
    }

private:
    std::shared_ptr<BandwidthState> m_state;
    std::int64_t m_byteLimit;
    std::chrono::milliseconds m_duration;
    Clock::time_point m_started;
};

}

Addresses Addresses::production()
{
    QUrl about = GoogleEndpoints::production().drive(QStringLiteral("about"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("fields"), QStringLiteral("user"));
    about.setQuery(query);
    return Addresses{about, QUrl(QStringLiteral("https://www.dropbox.com/robots.txt")),
                     QUrl(QStringLiteral("https://storage.googleapis.com/gcp-public-data-landsat/index.csv.gz"))};
}

QCoro::Task<LatencyOutcome> measureLatency(HttpSession &session, QUrl url, std::optional<QString> token,
                                           std::chrono::milliseconds timeout)
{
    HttpRequest request;
    request.url = std::move(url);
    if (token)
        request.headers.set(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token->toUtf8());
    request.totalTimeout = timeout;
    // Rounded up to whole seconds, so the idle limit never falls below the total one: 1500 ms
    // becomes 2 s.
    request.idleTimeout = std::chrono::ceil<std::chrono::seconds>(timeout);
    const Clock::time_point started = Clock::now();
    const HttpResult result = co_await session.send(std::move(request));
    LatencyOutcome outcome;
    outcome.milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    if (result.ok())
        outcome.status = result.response.status;
    else
        outcome.errorDescription = result.error->message;
    co_return outcome;
}

BandwidthProbeSample measureDownloadBandwidth(const QUrl &url, std::int64_t byteLimit,
                                              std::chrono::milliseconds maximumDuration,
                                              std::chrono::milliseconds sessionMargin)
{
    // A session of its own: its connection is not shared with the API calls, and
    // it goes when the measurement ends.
    HttpSessionConfig config;
    config.name = QStringLiteral("speed-test");
    config.maxConnectionsPerHost = 1;
    // Longer than the probe's own limit, so that the timer below normally ends a slow transfer
    // first: 12 s and 5 s make 17 s.
    config.totalTimeout = maximumDuration + sessionMargin;
    config.idleTimeout = std::chrono::ceil<std::chrono::seconds>(maximumDuration + sessionMargin);
    HttpSession session(config);

    auto state = std::make_shared<BandwidthState>();
    const Clock::time_point started = Clock::now();
    HttpRequest request;
    request.url = url;
    request.totalTimeout = config.totalTimeout;
    request.sink = std::make_shared<CountingSink>(state, byteLimit, maximumDuration, started);
    // The status is stored before the verdict, so a refused reply still reports its code. Refusing
    // it here keeps the body of an error page out of the byte count.
    request.onResponseHead = [state](const HttpResponseHead &head) {
        std::lock_guard lock(state->mutex);
        state->statusCode = head.status;
        return HttpHeadVerdict(head.status >= 200 && head.status < 300);
    };

    // A transfer that stalls sends no piece to the sink: the time limit stops it.
    std::stop_source stopper;
    // The thread refers to stopper on this stack, so it must end before stopper does; declaring it
    // later and joining it below ensure that.
    std::jthread limit([&stopper, state, maximumDuration](std::stop_token cancelled) {
        if (!Async::sleepForBlocking(maximumDuration, cancelled))
            return;
        {
            std::lock_guard lock(state->mutex);
            // Set before the stop is requested, so the error that perform then returns is already
            // marked as the probe's own.
            state->stoppedByProbe = true;
        }
        stopper.request_stop();
    });
    const HttpResult result = session.perform(std::move(request), stopper.get_token());
    // Wakes the timer when the transfer ended early; without this the join would wait out the rest
    // of the duration.
    limit.request_stop();
    limit.join();

    BandwidthProbeSample sample;
    // Counted from before the request, so connecting is part of the time; the floor keeps later
    // divisions away from zero.
    sample.elapsed = std::max(std::chrono::duration<double>(Clock::now() - started).count(), 0.001);
    std::lock_guard lock(state->mutex);
    sample.bytesReceived = state->received;
    sample.statusCode = state->statusCode;
    if (result.error && !state->stoppedByProbe)
        sample.errorDescription = result.error->message;
    return sample;
}

}
