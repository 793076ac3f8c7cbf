#pragma once

#include "accounts/AccessTokenProvider.h"
#include "drive/DriveService.h"
#include "drive/DriveTransport.h"
#include "fakes/FakeDrive.h"
#include "fakes/FakeHttpServer.h"
#include "foundation/concurrency/WakeOnce.h"
#include "platform/http/HttpSession.h"
#include "platform/http/UrlPolicy.h"
#include "support/AwaitTask.h"
#include "support/EventLoopWait.h"
#include "support/ManualSleeper.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kovi::test {

// The token source of a Drive client under test: one fixed token, or none (signed
// out). Counts how often it was asked.
class FixedTokens final : public AccessTokenProvider
{
public:
    std::optional<QString> token = QStringLiteral("token-de-teste");
    int calls = 0;

    QCoro::Task<std::optional<QString>> validAccessToken(QString, bool, std::stop_token) override
    {
        ++calls;
        // A local, never the member itself: g++ 12 moves from a member named in
        // co_return.
        std::optional<QString> given = token;
        co_return given;
    }
    QCoro::Task<std::optional<QString>> validAccessToken(bool, std::stop_token) override
    {
        ++calls;
        std::optional<QString> given = token;
        co_return given;
    }
};

// The real session to the fake, with a hand on the replies: the reply of a request
// whose target contains a chosen text can be held back from the client until the
// test releases it, so that a test decides what happens while it is in flight
// (another navigation, an account change) without waiting any real time.
class HeldReplies
{
public:
    // Holds the replies of the next `count` requests whose encoded target contains
    // `fragment`.
    void holdNext(std::string fragment, int count = 1)
    {
        std::lock_guard lock(m_mutex);
        for (int i = 0; i < count; ++i)
            m_patterns.push_back(fragment);
    }
    int heldNow() const
    {
        std::lock_guard lock(m_mutex);
        return int(m_held.size());
    }
    // Lets the reply held longest reach the client.
    void releaseOldest()
    {
        std::shared_ptr<Async::WakeOnce<bool>> oldest;
        {
            std::lock_guard lock(m_mutex);
            if (m_held.empty())
                return;
            oldest = m_held.front();
            m_held.erase(m_held.begin());
        }
        oldest->wake(true);
    }
    // Lets every held reply reach the client.
    void releaseAll()
    {
        std::vector<std::shared_ptr<Async::WakeOnce<bool>>> held;
        {
            std::lock_guard lock(m_mutex);
            held.swap(m_held);
        }
        for (auto &wake : held)
            wake->wake(true);
    }
    // Requests sent through the transport, and the most in flight at once.
    int sent() const
    {
        std::lock_guard lock(m_mutex);
        return m_sent;
    }
    int mostInFlight() const
    {
        std::lock_guard lock(m_mutex);
        return m_mostInFlight;
    }

    DriveTransport transport(HttpSession &session)
    {
        return [this, &session](HttpRequest request, std::stop_token stop) -> QCoro::Task<HttpResult> {
            return send(session, std::move(request), std::move(stop));
        };
    }

private:
    QCoro::Task<HttpResult> send(HttpSession &session, HttpRequest request, std::stop_token stop)
    {
        const std::string target = request.url.toEncoded().toStdString();
        bool hold = false;
        {
            std::lock_guard lock(m_mutex);
            ++m_sent;
            m_mostInFlight = std::max(m_mostInFlight, ++m_inFlight);
            for (auto it = m_patterns.begin(); it != m_patterns.end(); ++it) {
                if (target.find(*it) != std::string::npos) {
                    m_patterns.erase(it);
                    hold = true;
                    break;
                }
            }
        }
        HttpResult result = co_await session.send(std::move(request), stop);
        if (hold) {
            auto wake = std::make_shared<Async::WakeOnce<bool>>();
            {
                std::lock_guard lock(m_mutex);
                m_held.push_back(wake);
            }
            co_await *wake;
        }
        {
            std::lock_guard lock(m_mutex);
            --m_inFlight;
        }
        co_return result;
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_patterns;
    std::vector<std::shared_ptr<Async::WakeOnce<bool>>> m_held;
    int m_sent = 0;
    int m_inFlight = 0;
    int m_mostInFlight = 0;
};

// A Drive client over real libcurl against the loopback Drive fake.
class DriveFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UrlPolicy::setLoopbackHttpAllowed(true);
        ASSERT_TRUE(server.start());
        client = makeClient();
    }

    void TearDown() override
    {
        held.releaseAll();
        client.reset();
        // Let coroutines that were stopped by the client's end unwind.
        waitUntil([] { return false; }, 20);
        server.stop();
        manualTime.reset();
        UrlPolicy::setLoopbackHttpAllowed(false);
    }

    QUrl base() const { return QUrl(QString::fromStdString(server.baseUrl() + "/drive/v3")); }

    std::unique_ptr<DriveService> makeClient()
    {
        return std::make_unique<DriveService>(DriveService::Services{
            base(),
            tokens,
            [this] { return canWrite; },
            held.transport(session),
            held.transport(session),
            nullptr,
        });
    }

    // Starts `task` and tells when it has ended, for tests that act while it runs.
    static std::shared_ptr<bool> started(QCoro::Task<void> task)
    {
        auto done = std::make_shared<bool>(false);
        detail::markDone(std::move(task), done);
        return done;
    }
    template <typename T>
    static std::shared_ptr<std::optional<T>> started(QCoro::Task<T> task)
    {
        auto result = std::make_shared<std::optional<T>>();
        detail::storeResult(std::move(task), result);
        return result;
    }

    // Requests of the fake under a path, in the order they came.
    std::vector<fakes::RecordedRequest> requestsTo(const std::string &method, const std::string &path) const
    {
        std::vector<fakes::RecordedRequest> matching;
        for (const auto &request : server.requests()) {
            if (request.method == method && request.path == path)
                matching.push_back(request);
        }
        return matching;
    }
    std::vector<fakes::RecordedRequest> listRequests() const { return requestsTo("GET", "/drive/v3/files"); }
    // How many listings asked a query containing `fragment` ("'root' in parents", "starred").
    int listingsWhoseQueryHas(const std::string &fragment) const
    {
        int count = 0;
        for (const auto &request : listRequests()) {
            const auto query = request.params.find("q");
            count += query != request.params.end() && query->second.find(fragment) != std::string::npos ? 1 : 0;
        }
        return count;
    }

    // The parameter names of a request in the order they were sent.
    static std::vector<std::string> parameterOrder(const fakes::RecordedRequest &request)
    {
        std::vector<std::string> names;
        const std::string target = request.target;
        const std::size_t question = target.find('?');
        if (question == std::string::npos)
            return names;
        const QUrlQuery query(QString::fromStdString(target.substr(question + 1)));
        for (const auto &[name, value] : query.queryItems())
            names.push_back(name.toStdString());
        return names;
    }
    static std::string param(const fakes::RecordedRequest &request, const std::string &name)
    {
        const auto it = request.params.find(name);
        return it == request.params.end() ? std::string("<absent>") : it->second;
    }

    static QStringList ids(const QList<DriveFile> &files)
    {
        QStringList list;
        for (const DriveFile &file : files)
            list.append(file.id);
        return list;
    }

    // `count` files named "arquivo-00001" ... in `parent`, added in name order.
    void addFiles(const std::string &parent, int count, const std::string &prefix = "arquivo-")
    {
        for (int i = 1; i <= count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%s%05d", prefix.c_str(), i);
            drive.addFile(parent + "-" + name, name, parent, fakes::bytesOf(name));
        }
    }

    // The search pause then passes only when the test advances the clock.
    void useManualTime() { manualTime.emplace(sleeper); }

    // Outlives the client, whose stopped waits may still reach it on the way out.
    ManualSleeper sleeper;
    std::optional<Async::ScopedSleeper> manualTime;
    fakes::FakeHttpServer server;
    fakes::FakeDrive drive{server};
    HttpSession session;
    FixedTokens tokens;
    HeldReplies held;
    bool canWrite = true;
    std::unique_ptr<DriveService> client;
};

}
