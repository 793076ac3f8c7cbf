#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fakes {

// A loopback TCP server that answers every connection with fixed bytes, whatever
// was asked: for replies no HTTP library would produce (broken status lines,
// headers with line breaks, bodies that disagree with Content-Length).
class ScriptedSocketServer
{
public:
    enum class After { close, holdOpen };

    ScriptedSocketServer(std::string reply, After after = After::close);
    ~ScriptedSocketServer();
    ScriptedSocketServer(const ScriptedSocketServer &) = delete;
    ScriptedSocketServer &operator=(const ScriptedSocketServer &) = delete;

    bool start();
    void stop();
    int port() const { return m_port; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int connectionsAccepted() const { return m_accepted; }

private:
    void acceptLoop();
    void serve(int socket);

    std::string m_reply;
    After m_after;
    int m_listener = -1;
    int m_port = 0;
    int m_wakePipe[2] = {-1, -1};
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_accepted{0};
    std::thread m_acceptThread;
    std::mutex m_mutex;
    std::vector<std::thread> m_connections;
};

}
