// The main thread's longest stall while 200 clients hit control.sock at once,
// beside the same main thread idle for as long (the floor), in one run. Each
// client asks "list" of a queue of 2,000 entries, or stays silent, or floods the
// socket without a line feed; the server reads and writes on its own pool, so
// the window's thread should only ever run the commands themselves.
//
//   bench_control_socket_load [clients]    default 200
//
// A stall is the longest gap between two turns of a zero-interval timer on the
// main thread while the clients run. The thread count of the process is printed
// too (the server's own, acceptor and workers): it must not grow with the clients.
#include "control/ClaudeControlCommands.h"
#include "control/ClaudeControlServer.h"
#include "control/ControlledQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class ListedQueue final : public ControlledQueue {
public:
    explicit ListedQueue(int count)
    {
        for (int i = 0; i < count; ++i) {
            const QUuid id = QUuid::createUuid();
            m_entries.append({id, Phase::running,
                              QJsonObject{{QStringLiteral("id"), ControlledQueueText::idText(id)},
                                          {QStringLiteral("tipo"), QStringLiteral("download do Drive")},
                                          {QStringLiteral("nome"), QStringLiteral("arquivo-%1.bin").arg(i)},
                                          {QStringLiteral("progresso"), QStringLiteral("42%")},
                                          {QStringLiteral("status"), QStringLiteral("baixando")}}});
        }
    }
    QList<Entry> entries() const override { return m_entries; }
    void pause(const QUuid &) override {}
    void resume(const QUuid &) override {}
    void cancel(const QUuid &) override {}

private:
    QList<Entry> m_entries;
};

int connectTo(const QByteArray &path)
{
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (::connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

// One client: a request (or silence, or a flood), then the reply to the end.
void client(const QByteArray &path, int kind, std::atomic<int> &answered)
{
    const int descriptor = connectTo(path);
    if (descriptor < 0)
        return;
    if (kind == 0) {
        const char request[] = "{\"command\":\"list\"}\n";
        ::send(descriptor, request, sizeof request - 1, MSG_NOSIGNAL);
    } else if (kind == 2) {
        const std::vector<char> junk(256 * 1024, 'a');
        for (int i = 0; i < 8; ++i)
            if (::send(descriptor, junk.data(), junk.size(), MSG_NOSIGNAL) <= 0)
                break;
    }
    char buffer[65536];
    bool any = false;
    for (;;) {
        pollfd entry{descriptor, POLLIN, 0};
        if (::poll(&entry, 1, 15000) <= 0)
            break;
        const ssize_t got = ::recv(descriptor, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        any = true;
    }
    if (any)
        ++answered;
    ::close(descriptor);
}

// Runs `work` on other threads while the main thread turns; the longest gap in ms.
double longestStall(const std::function<void()> &work, int idleMs = 0)
{
    QElapsedTimer clock;
    double longest = 0;
    qint64 last = 0;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, double(now - last) / 1e6);
        last = now;
    });
    std::atomic<bool> done{false};
    clock.start();
    turn.start();
    std::thread runner([&] {
        if (work)
            work();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(idleMs));
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    runner.join();
    return longest;
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int clients = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    QTemporaryDir folder;
    const QString socketPath = folder.filePath(QStringLiteral("control.sock"));
    ListedQueue downloads(2000);
    ClaudeControlCommands commands({&downloads, nullptr, nullptr, nullptr, nullptr, QDir::homePath()});
    ClaudeControlServer::Limits limits;
    limits.receive = std::chrono::milliseconds(2000);
    ClaudeControlServer server(limits);
    server.setHandler([&commands](QJsonObject request, std::shared_ptr<ControlCaller> caller) {
        return commands.reply(std::move(request), std::move(caller));
    });
    server.setEnabled(true, socketPath);
    const QByteArray path = QFile::encodeName(socketPath);

    std::printf("control socket: %d clients at once, 2,000 queue entries\n", clients);
    std::printf("%-34s %12s %10s %9s\n", "case", "longest ms", "answered", "threads");
    for (const auto &[name, kind] :
         {std::pair{"list requests", 0}, std::pair{"silent clients", 1}, std::pair{"floods without line feed", 2}}) {
        std::atomic<int> answered{0};
        QElapsedTimer took;
        took.start();
        const double busy = longestStall([&, kind = kind] {
            std::vector<std::thread> running;
            for (int i = 0; i < clients; ++i)
                running.emplace_back([&] { client(path, kind, answered); });
            for (std::thread &thread : running)
                thread.join();
        });
        const double idle = longestStall({}, int(took.elapsed()));
        std::printf("%-34s %12.2f %10d %9d\n", name, busy, answered.load(), server.threadCount());
        std::printf("%-34s %12.2f %10s %9s   ratio %.2f\n", "  idle main thread, as long", idle, "-", "-",
                    idle > 0 ? busy / idle : 0.0);
    }
    server.setEnabled(false, socketPath);
    return 0;
}
