#include "control/ClaudeControlServer.h"

#include "control/ControlWire.h"
#include "foundation/AppFolders.h"
#include "foundation/CrashReporter.h"
#include "foundation/HandledErrorReporter.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(koviControlLog, "kovi.control")

namespace {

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

bool peerIsThisUser(int descriptor)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

}

// The meeting point of a worker waiting for a command and the main thread running it.
struct ClaudeControlServer::PendingReply {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<QJsonObject> reply;
    bool abandoned = false;

    void deliver(QJsonObject value)
    {
        {
            std::lock_guard lock(mutex);
            if (abandoned || reply)
                return;
            reply = std::move(value);
        }
        answered.notify_all();
    }
    bool callerWaits()
    {
        std::lock_guard lock(mutex);
        return !abandoned;
    }
};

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
    if (!next.pending->callerWaits())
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
    std::function<bool()> callerWaits = [pending] { return pending->callerWaits(); };
    QJsonObject reply = co_await handler(std::move(request), std::move(callerWaits));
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

ClaudeControlServer::ClaudeControlServer(Limits limits, QObject *parent) : QObject(parent), m_limits(limits) {}

ClaudeControlServer::~ClaudeControlServer()
{
    stop();
    {
        std::lock_guard lock(m_queueMutex);
        m_closing = true;
    }
    m_queueChanged.notify_all();
    // Workers waiting on a command are released by their own wait limit; the
    // commands posted to this object are dropped with it.
    for (std::thread &worker : m_workers)
        worker.join();
    for (int descriptor : m_waiting)
        ::close(descriptor);
}

void ClaudeControlServer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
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
    return static_cast<int>(m_workers.size()) + (m_acceptor.joinable() ? 1 : 0);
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
    const bool ready = bound && ::chmod(path.constData(), 0600) == 0 && ::listen(listenFD, 4) == 0;
    if (!ready) {
        closeDescriptor(listenFD);
        if (bound)
            ::unlink(path.constData());
        closeDescriptor(lockFD);
        qCWarning(koviControlLog, "control socket failed to start: %s", std::strerror(errno));
        leaveStartFailedBreadcrumb();
        return false;
    }

    m_wakeFD = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_listenFD = listenFD;
    m_lockFD = lockFD;
    m_socketPath = socketPath;
    m_running = true;
    if (m_workers.empty())
        startWorkers();
    m_acceptor = std::thread([this] { acceptLoop(); });
    return true;
}

void ClaudeControlServer::stop()
{
    std::thread acceptor;
    {
        std::lock_guard lock(m_stateMutex);
        if (m_wakeFD >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(m_wakeFD, &one, sizeof one);
        }
        acceptor = std::move(m_acceptor);
    }
    if (acceptor.joinable())
        acceptor.join();
    std::lock_guard lock(m_stateMutex);
    closeDescriptor(m_listenFD);
    closeDescriptor(m_wakeFD);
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

void ClaudeControlServer::acceptLoop()
{
    const int listenFD = m_listenFD;
    const int wakeFD = m_wakeFD;
    for (;;) {
        pollfd entries[2]{{listenFD, POLLIN, 0}, {wakeFD, POLLIN, 0}};
        const int ready = ::poll(entries, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (entries[1].revents & POLLIN))
            return;
        for (;;) {
            const int descriptor = ::accept4(listenFD, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (descriptor < 0)
                break;
            if (!peerIsThisUser(descriptor)) {
                ::close(descriptor);
                continue;
            }
            admit(descriptor);
        }
    }
}

void ClaudeControlServer::admit(int descriptor)
{
    {
        std::lock_guard lock(m_queueMutex);
        if (static_cast<int>(m_waiting.size()) < m_limits.waitingConnections) {
            m_waiting.push_back(descriptor);
            m_queueChanged.notify_one();
            return;
        }
    }
    // Never blocks the acceptor: a reply this short fits in any socket buffer.
    ControlWire::writeAll(descriptor, ControlWire::encodeReply(ControlWire::failure(ControlWire::busy)),
                          std::chrono::milliseconds(0));
    ::close(descriptor);
}

void ClaudeControlServer::workLoop()
{
    for (;;) {
        int descriptor = -1;
        {
            std::unique_lock lock(m_queueMutex);
            m_queueChanged.wait(lock, [this] { return m_closing || !m_waiting.empty(); });
            if (m_waiting.empty())
                return;
            descriptor = m_waiting.front();
            m_waiting.pop_front();
        }
        handleConnection(descriptor);
    }
}

void ClaudeControlServer::handleConnection(int descriptor)
{
    const QByteArray received = ControlWire::readRequest(descriptor, m_limits.receive);
    QJsonObject reply = ControlWire::failure(ControlWire::invalidRequest);
    if (const std::optional<QJsonObject> request = ControlWire::parseRequest(ControlWire::requestLine(received)))
        reply = runOnMainThread(*request);
    ControlWire::writeAll(descriptor, ControlWire::encodeReply(reply));
    ::close(descriptor);
}

QJsonObject ClaudeControlServer::runOnMainThread(const QJsonObject &request)
{
    auto pending = std::make_shared<PendingReply>();
    bool startDrain = false;
    {
        std::lock_guard lock(m_mainMutex);
        m_mainQueue.push_back({request, pending});
        startDrain = !std::exchange(m_drainScheduled, true);
    }
    if (startDrain)
        QMetaObject::invokeMethod(this, [this] { runNextCommand(); }, Qt::QueuedConnection);

    const bool upload = request.value(QStringLiteral("command")).toString() == QLatin1String("upload");
    const auto limit = upload ? m_limits.uploadWait : m_limits.commandWait;
    std::unique_lock lock(pending->mutex);
    if (!pending->answered.wait_for(lock, limit, [&] { return pending->reply.has_value(); })) {
        pending->abandoned = true;
        qCWarning(koviControlLog, "control command did not finish in time; the caller was told so");
        return ControlWire::failure(ControlWire::couldNotRun);
    }
    return *pending->reply;
}

#include "moc_ClaudeControlServer.cpp"
