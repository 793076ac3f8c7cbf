#include "control/ClaudeControlServer.h"

#include "control/ControlConnections.h"
#include "control/ControlWire.h"
#include "foundation/AppFolders.h"
#include "foundation/CrashReporter.h"
#include "foundation/HandledErrorReporter.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(koviControlLog, "kovi.control")

namespace {

using Clock = std::chrono::steady_clock;

void leaveStartFailedBreadcrumb()
{
    CrashBreadcrumb breadcrumb;
    breadcrumb.level = ReportLevel::info;
    breadcrumb.category = ClaudeControlServer::breadcrumbCategory;
    breadcrumb.message = HandledErrorReporter::redact(ClaudeControlServer::startFailedMessage);
    CrashReporter::shared().addBreadcrumb(std::move(breadcrumb));
}

void closeDescriptor(int &descriptor)
{
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

}

// What the workers share with each other, with the connection loop and with the
// commands still running: whole requests to parse, replies to encode, and the
// callers whose command runs.
struct ClaudeControlServer::Board {
    std::mutex mutex;
    std::condition_variable changed;
    struct Request {
        int descriptor;
        QByteArray received;
    };
    std::deque<Request> requests;
    struct Reply {
        int descriptor;
        QJsonObject reply;
    };
    std::deque<Reply> toWrite;
    std::vector<std::shared_ptr<PendingReply>> pending;
    std::chrono::milliseconds questionWait;
    bool closing = false;

    // Under `mutex`: the caller's reply goes to the writers, once.
    void answer(const std::shared_ptr<PendingReply> &caller, QJsonObject reply);
};

// One caller waiting for its command. Every change happens under the board's mutex.
struct ClaudeControlServer::PendingReply final : ControlCaller, std::enable_shared_from_this<PendingReply> {
    PendingReply(std::shared_ptr<Board> board, int descriptor, Clock::time_point deadline)
        : board(std::move(board)), descriptor(descriptor), deadline(deadline)
    {
    }

    bool waits() const override
    {
        std::lock_guard lock(board->mutex);
        return !answered;
    }

    bool replyMeanwhile(QJsonObject reply) override
    {
        {
            std::lock_guard lock(board->mutex);
            if (answered)
                return false;
            meanwhile = std::move(reply);
            // The command is alive and waits for the user: its caller waits this long from now.
            deadline = Clock::now() + board->questionWait;
        }
        board->changed.notify_all();
        return true;
    }

    // From the main thread: the command's result, unless its caller was answered already.
    void deliver(QJsonObject reply)
    {
        {
            std::lock_guard lock(board->mutex);
            if (answered)
                return;
            board->answer(shared_from_this(), std::move(reply));
        }
        board->changed.notify_one();
    }

    const std::shared_ptr<Board> board;
    const int descriptor;
    Clock::time_point deadline;
    std::optional<QJsonObject> meanwhile;
    bool answered = false;
};

void ClaudeControlServer::Board::answer(const std::shared_ptr<PendingReply> &caller, QJsonObject reply)
{
    caller->answered = true;
    pending.erase(std::remove(pending.begin(), pending.end(), caller), pending.end());
    if (closing)
        ::close(caller->descriptor);
    else
        toWrite.push_back({caller->descriptor, std::move(reply)});
}

void ClaudeControlServer::runNextCommand()
{
    // One command per turn of the event loop: a burst of requests never holds the
    // window's thread for more than one command at a time.
    QueuedCommand next;
    bool more = false;
    {
        std::lock_guard lock(m_mainMutex);
        if (m_mainQueue.empty()) {
            m_drainScheduled = false;
            return;
        }
        next = std::move(m_mainQueue.front());
        m_mainQueue.pop_front();
        more = !m_mainQueue.empty();
        m_drainScheduled = more;
    }
    if (more)
        QTimer::singleShot(0, this, [this] { runNextCommand(); });
    if (!next.pending->waits())
        return; // answered already: not run at all
    if (!m_handler) {
        next.pending->deliver(ControlWire::failure(ControlWire::couldNotRun));
        return;
    }
    Handler handler = m_handler;
    runCommand(std::move(handler), std::move(next.request), std::move(next.pending));
}

// Named locals only: temporaries built inside a co_await expression are not
// safe with every compiler.
QCoro::Task<> ClaudeControlServer::runCommand(Handler handler, QJsonObject request,
                                             std::shared_ptr<PendingReply> pending)
{
    std::shared_ptr<ControlCaller> caller = pending;
    QJsonObject reply = co_await handler(std::move(request), std::move(caller));
    pending->deliver(std::move(reply));
}

QString ClaudeControlServer::defaultSocketPath()
{
    return QDir(AppFolders::applicationSupportDirectory()).filePath(QStringLiteral("control.sock"));
}

ClaudeControlServer &ClaudeControlServer::shared()
{
    // Lives as long as the process: connections may still be answered while it ends.
    static auto *server = new ClaudeControlServer(Limits{});
    return *server;
}

ClaudeControlServer::ClaudeControlServer(Limits limits, QObject *parent)
    : QObject(parent), m_limits(limits), m_board(std::make_shared<Board>())
{
    m_board->questionWait = limits.questionWait;
    const std::shared_ptr<Board> board = m_board;
    m_connections = std::make_unique<ControlConnections>(
        ControlConnections::Limits{limits.waitingConnections, limits.receive, ControlWire::sendTime},
        [board](int descriptor, QByteArray received) {
            {
                std::lock_guard lock(board->mutex);
                if (board->closing) {
                    ::close(descriptor);
                    return;
                }
                board->requests.push_back({descriptor, std::move(received)});
            }
            board->changed.notify_one();
        },
        [board] {
            std::lock_guard lock(board->mutex);
            return static_cast<int>(board->requests.size());
        });
}

ClaudeControlServer::~ClaudeControlServer()
{
    stop();
    {
        std::lock_guard lock(m_board->mutex);
        m_board->closing = true;
    }
    m_board->changed.notify_all();
    for (std::thread &worker : m_workers)
        worker.join();
    // The loop closes what it holds; nothing is handed to it any more.
    m_connections.reset();
    // Nobody answers these any more; a command still running finds its caller answered.
    std::lock_guard lock(m_board->mutex);
    for (const Board::Request &request : m_board->requests)
        ::close(request.descriptor);
    m_board->requests.clear();
    for (const Board::Reply &reply : m_board->toWrite)
        ::close(reply.descriptor);
    m_board->toWrite.clear();
    while (!m_board->pending.empty())
        m_board->answer(m_board->pending.front(), {});
}

void ClaudeControlServer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

void ClaudeControlServer::setQuestionWait(std::chrono::milliseconds wait)
{
    std::lock_guard lock(m_board->mutex);
    m_board->questionWait = wait;
}

void ClaudeControlServer::setEnabled(bool on, const QString &socketPath)
{
    if (on)
        start(socketPath);
    else
        stop();
}

bool ClaudeControlServer::isRunning() const
{
    std::lock_guard lock(m_stateMutex);
    return m_running;
}

int ClaudeControlServer::threadCount() const
{
    std::lock_guard lock(m_stateMutex);
    return static_cast<int>(m_workers.size()) + m_connections->threadCount();
}

bool ClaudeControlServer::start(const QString &socketPath)
{
    std::lock_guard lock(m_stateMutex);
    if (m_running)
        return true;
    const QByteArray path = QFile::encodeName(socketPath);
    if (path.isEmpty() || path.size() > longestPath)
        return false;

    // Writing to a client that went away must fail, not end the process.
    ::signal(SIGPIPE, SIG_IGN);
    QDir().mkpath(QFileInfo(socketPath).absolutePath());

    // Only the instance that holds the lock may replace the socket file: a
    // second copy of the application started without the single-instance bus
    // would otherwise unlink the first one's socket and take its requests.
    const QByteArray lockPath = path + ".lock";
    int lockFD = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFD < 0 || ::flock(lockFD, LOCK_EX | LOCK_NB) != 0) {
        closeDescriptor(lockFD);
        qCWarning(koviControlLog, "control socket not started: another instance holds it");
        leaveStartFailedBreadcrumb();
        return false;
    }

    ::unlink(path.constData());
    int listenFD = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFD < 0) {
        closeDescriptor(lockFD);
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    // The socket file takes its mode from the socket itself (less the umask): set
    // it first, so the file is never open to others, without touching the
    // process-wide umask that other threads create files under.
    const bool bound = ::fchmod(listenFD, 0600) == 0
        && ::bind(listenFD, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    const bool ready = bound && ::chmod(path.constData(), 0600) == 0 && ::listen(listenFD, 4) == 0
        && m_connections->listenOn(listenFD);
    if (!ready) {
        closeDescriptor(listenFD);
        if (bound)
            ::unlink(path.constData());
        closeDescriptor(lockFD);
        qCWarning(koviControlLog, "control socket failed to start: %s", std::strerror(errno));
        leaveStartFailedBreadcrumb();
        return false;
    }

    m_listenFD = listenFD;
    m_lockFD = lockFD;
    m_socketPath = socketPath;
    m_running = true;
    if (m_workers.empty())
        startWorkers();
    return true;
}

void ClaudeControlServer::stop()
{
    std::lock_guard lock(m_stateMutex);
    // Connections accepted before stay in the loop and get their reply.
    m_connections->listenOn(-1);
    closeDescriptor(m_listenFD);
    if (m_running)
        ::unlink(QFile::encodeName(m_socketPath).constData());
    // The lock goes last: another instance may take the socket only once it is gone.
    closeDescriptor(m_lockFD);
    m_running = false;
}

void ClaudeControlServer::startWorkers()
{
    for (int i = 0; i < m_limits.workers; ++i)
        m_workers.emplace_back([this] { workLoop(); });
}

// Each turn takes one job, most finished first: a reply to send, a caller whose
// time has come, a whole request to parse. No job waits for a client: the
// connection loop reads and writes.
void ClaudeControlServer::workLoop()
{
    Board &board = *m_board;
    std::unique_lock lock(board.mutex);
    for (;;) {
        if (!board.toWrite.empty()) {
            Board::Reply job = std::move(board.toWrite.front());
            board.toWrite.pop_front();
            lock.unlock();
            m_connections->reply(job.descriptor, ControlWire::encodeReply(job.reply));
            lock.lock();
            continue;
        }
        const auto due = std::min_element(board.pending.begin(), board.pending.end(),
                                          [](const auto &a, const auto &b) { return a->deadline < b->deadline; });
        if (due != board.pending.end() && (*due)->deadline <= Clock::now()) {
            const std::shared_ptr<PendingReply> caller = *due;
            QJsonObject reply = caller->meanwhile.value_or(ControlWire::failure(ControlWire::couldNotRun));
            if (!caller->meanwhile)
                qCWarning(koviControlLog, "control command did not start in time; the caller was told so");
            board.answer(caller, std::move(reply));
            continue;
        }
        if (!board.requests.empty()) {
            Board::Request request = std::move(board.requests.front());
            board.requests.pop_front();
            lock.unlock();
            takeRequest(request.descriptor, request.received);
            lock.lock();
            continue;
        }
        if (board.closing)
            return;
        if (due != board.pending.end()) {
            // A copy: the caller may be answered and gone while this waits.
            const Clock::time_point until = (*due)->deadline;
            board.changed.wait_until(lock, until);
        } else {
            board.changed.wait(lock);
        }
    }
}

void ClaudeControlServer::takeRequest(int descriptor, const QByteArray &received)
{
    const std::optional<QJsonObject> request = ControlWire::parseRequest(ControlWire::requestLine(received));
    if (!request) {
        m_connections->reply(descriptor, ControlWire::encodeReply(ControlWire::failure(ControlWire::invalidRequest)));
        return;
    }
    auto pending = std::make_shared<PendingReply>(m_board, descriptor, Clock::now() + m_limits.commandWait);
    {
        std::lock_guard lock(m_board->mutex);
        m_board->pending.push_back(pending);
    }
    m_board->changed.notify_one();
    bool startDrain = false;
    {
        std::lock_guard lock(m_mainMutex);
        m_mainQueue.push_back({*request, std::move(pending)});
        startDrain = !std::exchange(m_drainScheduled, true);
    }
    if (startDrain)
        QMetaObject::invokeMethod(this, [this] { runNextCommand(); }, Qt::QueuedConnection);
}

#include "moc_ClaudeControlServer.cpp"
