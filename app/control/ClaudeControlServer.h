#pragma once

#include "control/ControlCaller.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ControlConnections;

// The per-user control socket (control.sock) through which kovi-mcp drives the
// queues. Programs of other users are cut off without a byte; each connection
// carries one request and one reply (ControlWire). One thread polls every
// connection (ControlConnections): a client that sends slowly or reads slowly
// holds no worker. A small fixed pool of worker threads parses whole requests
// and encodes replies; the command itself runs on the main thread, and while it
// runs no worker waits for it, so a command that waits
// for the user (an upload's question) never keeps list, status, pause, resume or
// cancel from being served. Every caller is answered within the answer time:
// with the command's result, with the reply the command left for that moment
// (an upload: "it waits for your confirmation in the window"), or that the
// command could not run, in which case it never acts afterwards. Connections
// beyond those the server lets wait for their request are told at once that
// the application is busy. A second
// instance of the application never takes over a running instance's socket.
// Start and stop are called on the main thread.
class ClaudeControlServer : public QObject {
    Q_OBJECT
public:
    // Runs one request on the main thread for `caller`.
    using Handler = std::function<QCoro::Task<QJsonObject>(QJsonObject request, std::shared_ptr<ControlCaller> caller)>;

    struct Limits {
        int workers = 8;
        // Connections whose request is arriving or waiting for a worker at once;
        // more are told "busy".
        int waitingConnections = 32;
        std::chrono::milliseconds receive{10'000};
        // A command that has neither answered nor left a reply for its caller by
        // then (the main thread is stuck) is answered that it could not run: it
        // never starts after that, and one already running may no longer act.
        std::chrono::milliseconds commandWait{20'000};
        // How long a command that waits for the user keeps its caller waiting
        // before the caller gets the reply the command left for that moment.
        // kovi-mcp waits 25 s for an upload's reply and its caller 60 s.
        std::chrono::milliseconds questionWait{20'000};
    };

    // The longest socket path kovi-mcp connects to, in bytes.
    static constexpr qsizetype longestPath = 103;
    static inline const QString breadcrumbCategory = QStringLiteral("claude-control");
    static inline const QString startFailedMessage = QStringLiteral("Claude control socket failed to start");

    static ClaudeControlServer &shared();
    // "control.sock" in the application's data folder, where kovi-mcp looks.
    static QString defaultSocketPath();

    explicit ClaudeControlServer(Limits limits, QObject *parent = nullptr);
    ClaudeControlServer() : ClaudeControlServer(Limits{}) {}
    ~ClaudeControlServer() override;

    // Without a handler every request is answered "Não foi possível executar o pedido.".
    void setHandler(Handler handler);
    // For tests of the running application: waits of seconds cost them no time.
    void setQuestionWait(std::chrono::milliseconds wait);

    // Starts (on) or stops (off) the socket at `socketPath` and returns when done.
    // A running server keeps its socket whatever path is given. A failed start
    // leaves a breadcrumb and the server stopped.
    void setEnabled(bool on, const QString &socketPath);
    bool isRunning() const;
    // Threads the server runs besides the main thread (connection loop and workers).
    int threadCount() const;

private:
    struct Board;
    struct PendingReply;

    bool start(const QString &socketPath);
    void stop();
    void workLoop();
    void takeRequest(int descriptor, const QByteArray &received);
    void runNextCommand();
    static QCoro::Task<> runCommand(Handler handler, QJsonObject request, std::shared_ptr<PendingReply> pending);
    void startWorkers();

    const Limits m_limits;
    Handler m_handler;

    mutable std::mutex m_stateMutex;
    bool m_running = false;
    QString m_socketPath;
    int m_listenFD = -1;
    int m_lockFD = -1;

    // Requests waiting for the main thread, run one per turn of its event loop.
    struct QueuedCommand {
        QJsonObject request;
        std::shared_ptr<PendingReply> pending;
    };
    std::mutex m_mainMutex;
    std::deque<QueuedCommand> m_mainQueue;
    bool m_drainScheduled = false;

    // Shared with the workers, the connection loop and the commands still
    // running, which may outlive the server.
    std::shared_ptr<Board> m_board;
    std::vector<std::thread> m_workers;
    std::unique_ptr<ControlConnections> m_connections;
};
