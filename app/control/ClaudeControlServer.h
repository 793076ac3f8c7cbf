#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The per-user control socket (control.sock) through which kovi-mcp drives the
// queues. Programs of other users are cut off without a byte; each connection
// carries one request and one reply (ControlWire), read and written on a small
// fixed pool of worker threads while the command itself runs on the main
// thread. A command that does not answer in time is answered for it and its
// late result is dropped, so a caller is never told one thing while another
// happens. Connections beyond what the pool holds are told the application is
// busy. A second instance of the application never takes over a running
// instance's socket. Start and stop are called on the main thread.
class ClaudeControlServer : public QObject {
    Q_OBJECT
public:
    // Runs one request on the main thread. `callerWaits` turns false once the
    // caller has been answered without this result (its wait ran out): a
    // command that would still act (queue uploads, say) must not.
    using Handler = std::function<QCoro::Task<QJsonObject>(QJsonObject request, std::function<bool()> callerWaits)>;

    struct Limits {
        int workers = 8;
        // Connections read or waiting for a worker at once; more are told "busy".
        int waitingConnections = 32;
        std::chrono::milliseconds receive{10'000};
        std::chrono::milliseconds commandWait{30'000};
        // An upload waits for the user's confirmation in the window.
        std::chrono::milliseconds uploadWait{150'000};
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

    // Starts (on) or stops (off) the socket at `socketPath` and returns when done.
    // A running server keeps its socket whatever path is given. A failed start
    // leaves a breadcrumb and the server stopped.
    void setEnabled(bool on, const QString &socketPath);
    bool isRunning() const;
    // Threads the server runs besides the main thread (acceptor and workers).
    int threadCount() const;

private:
    struct PendingReply;

    bool start(const QString &socketPath);
    void stop();
    void acceptLoop();
    void admit(int descriptor);
    void workLoop();
    void handleConnection(int descriptor);
    QJsonObject runOnMainThread(const QJsonObject &request);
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
    int m_wakeFD = -1;
    std::thread m_acceptor;

    // Requests waiting for the main thread, run one per turn of its event loop.
    struct QueuedCommand {
        QJsonObject request;
        std::shared_ptr<PendingReply> pending;
    };
    std::mutex m_mainMutex;
    std::deque<QueuedCommand> m_mainQueue;
    bool m_drainScheduled = false;

    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::deque<int> m_waiting;
    bool m_closing = false;
    std::vector<std::thread> m_workers;
};
