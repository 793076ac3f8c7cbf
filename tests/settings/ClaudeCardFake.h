#pragma once

// The outside of the Claude card as a test decides it: what the connector reads
// and answers (a connect can be held until the test lets it go), the control
// socket's switch, a Claude Desktop that runs or not and quits or not, and what
// was opened or revealed. Its functions may be called from the card's workers.
#include "control/ClaudeConnector.h"
#include "settings/ClaudeCardServices.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace kovi::test {

struct ClaudeCardFake {
    using ClientStatus = ClaudeConnector::ClientStatus;
    using Client = ClaudeConnector::Client;

    struct State {
        std::mutex mutex;
        std::condition_variable released;
        QList<ClientStatus> statuses;
        // What the statuses read after a connect or disconnect.
        std::optional<QList<ClientStatus>> statusesAfterChange;
        ClaudeConnector::ConnectResult connectResult = QList<Client>{Client::code, Client::desktop};
        bool connectThrows = false;
        bool holdConnect = false;
        std::optional<ClaudeConnector::Failure> disconnectResult;
        int statusReads = 0;
        int connects = 0;
        int disconnects = 0;
        std::optional<pid_t> desktopPid;
        bool desktopQuits = true;
        QList<pid_t> terminated;
        int launches = 0;
    };

    std::shared_ptr<State> state = std::make_shared<State>();
    QList<bool> controlServer; // each setEnabled, in order
    int persisted = 0;
    QList<QUrl> opened;
    QStringList revealed;

    static QList<ClientStatus> both(bool installed, bool connected, bool outdated = false)
    {
        return {ClientStatus{Client::code, installed, connected, outdated},
                ClientStatus{Client::desktop, installed, connected, outdated}};
    }

    void setStatuses(QList<ClientStatus> statuses)
    {
        std::lock_guard lock(state->mutex);
        state->statuses = std::move(statuses);
    }

    void releaseConnect()
    {
        std::lock_guard lock(state->mutex);
        state->holdConnect = false;
        state->released.notify_all();
    }

    template <typename F>
    auto with(F f)
    {
        std::lock_guard lock(state->mutex);
        return f(*state);
    }

    ClaudeCardServices services()
    {
        ClaudeCardServices services;
        auto s = state;
        services.statuses = [s] {
            std::lock_guard lock(s->mutex);
            ++s->statusReads;
            return s->statuses;
        };
        const auto changed = [s] {
            if (s->statusesAfterChange)
                s->statuses = *s->statusesAfterChange;
        };
        services.connect = [s, changed]() -> ClaudeConnector::ConnectResult {
            std::unique_lock lock(s->mutex);
            ++s->connects;
            s->released.wait(lock, [&] { return !s->holdConnect; });
            if (s->connectThrows)
                throw std::runtime_error("unexpected");
            changed();
            return s->connectResult;
        };
        services.disconnect = [s, changed]() -> std::optional<ClaudeConnector::Failure> {
            std::lock_guard lock(s->mutex);
            ++s->disconnects;
            changed();
            return s->disconnectResult;
        };
        services.setControlServerEnabled = [this](bool on) { controlServer.append(on); };
        services.persistPreferences = [this] { ++persisted; };
        services.runningDesktop = [s] {
            std::lock_guard lock(s->mutex);
            return s->desktopPid;
        };
        services.desktopIsRunning = [s](pid_t pid) {
            std::lock_guard lock(s->mutex);
            return s->desktopPid == pid;
        };
        services.terminateDesktop = [s](pid_t pid) {
            std::lock_guard lock(s->mutex);
            s->terminated.append(pid);
            if (s->desktopQuits)
                s->desktopPid.reset();
        };
        services.launchDesktop = [s] {
            std::lock_guard lock(s->mutex);
            ++s->launches;
        };
        services.openUrl = [this](const QUrl &url) { opened.append(url); };
        services.reveal = [this](const QString &path) { revealed.append(path); };
        services.desktopConfigFolder = QStringLiteral("/home/ana/.config/Claude");
        services.readyNoticeLifetime = std::chrono::milliseconds(300);
        services.desktopQuitWait = std::chrono::milliseconds(300);
        services.desktopQuitPoll = std::chrono::milliseconds(10);
        return services;
    }
};

}
