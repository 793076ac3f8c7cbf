#include "McpTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace McpTest {

TempFolder::TempFolder()
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kovi-mcp-test-XXXXXX";
    if (char *made = mkdtemp(pattern.data()))
        folder = made;
    else
        ADD_FAILURE() << "mkdtemp failed: " << std::strerror(errno);
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

void writeFile(const std::string &path, const std::string &content)
{
    std::ofstream output(path, std::ios::binary | std::ios::trunc);
    output << content;
    ASSERT_TRUE(output.good()) << path;
}

std::string readFile(const std::string &path)
{
    std::ifstream input(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
}

FakeControlServer::FakeControlServer(std::string socketPath, std::string reply, Behaviour behaviour)
    : socketPath(std::move(socketPath)), reply(std::move(reply)), behaviour(behaviour)
{
    listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (this->socketPath.size() >= sizeof(address.sun_path)) {
        ADD_FAILURE() << "socket path too long for the fake: " << this->socketPath;
        return;
    }
    std::memcpy(address.sun_path, this->socketPath.data(), this->socketPath.size());
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0
        || ::listen(listener, 16) != 0) {
        ADD_FAILURE() << "cannot listen on " << this->socketPath << ": " << std::strerror(errno);
        return;
    }
    if (pipe2(stopPipe, O_CLOEXEC) != 0)
        ADD_FAILURE() << "pipe failed";
    thread = std::thread([this] { serve(); });
}

FakeControlServer::~FakeControlServer()
{
    if (thread.joinable()) {
        const char stop = 1;
        (void)!::write(stopPipe[1], &stop, 1);
        thread.join();
    }
    for (int fd : heldOpen)
        ::close(fd);
    for (int fd : stopPipe)
        if (fd >= 0)
            ::close(fd);
    if (listener >= 0)
        ::close(listener);
    ::unlink(socketPath.c_str());
}

std::vector<std::string> FakeControlServer::requests() const
{
    std::lock_guard guard(lock);
    return received;
}

void FakeControlServer::serve()
{
    for (;;) {
        pollfd watched[2] = {{listener, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0 && errno != EINTR)
            return;
        if (watched[1].revents)
            return;
        if (watched[0].revents & POLLIN) {
            const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0)
                answer(connection);
        }
    }
}

void FakeControlServer::answer(int connection)
{
    if (behaviour == Behaviour::neverRead) {
        heldOpen.push_back(connection);
        return;
    }
    std::string request;
    char buffer[4096];
    while (request.empty() || request.back() != '\n') {
        const ssize_t got = ::recv(connection, buffer, sizeof(buffer), 0);
        if (got <= 0)
            break;
        request.append(buffer, static_cast<size_t>(got));
    }
    {
        std::lock_guard guard(lock);
        received.push_back(request);
    }
    switch (behaviour) {
    case Behaviour::replyWhole:
        (void)!::send(connection, (reply + "\n").data(), reply.size() + 1, MSG_NOSIGNAL);
        break;
    case Behaviour::replyInChunks: {
        const std::string whole = reply + "\n";
        const size_t third = whole.size() / 3;
        for (const auto &chunk : {whole.substr(0, third), whole.substr(third, third), whole.substr(2 * third)}) {
            (void)!::send(connection, chunk.data(), chunk.size(), MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        break;
    }
    case Behaviour::replyThenCloseNoNewline:
        (void)!::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
        break;
    case Behaviour::trickle:
        // Until the client gives up and closes (or a minute has gone by).
        for (int beat = 0; beat < 1200 && ::send(connection, " ", 1, MSG_NOSIGNAL) == 1; ++beat)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        break;
    case Behaviour::neverAnswer:
    case Behaviour::neverRead:
        heldOpen.push_back(connection);
        return;
    }
    ::close(connection);
}

KoviMCPServer makeServer(const std::string &dataFolder, const std::shared_ptr<Recorder> &recorder)
{
    KoviMCPServer server(
        dataFolder, "/opt/kovi/kovi-radurevava",
        [recorder](const std::vector<std::string> &command) {
            recorder->commands.push_back(command);
            if (recorder->onCommand)
                recorder->onCommand(command);
            return recorder->commandStatus;
        },
        1, 2, [recorder] { return recorder->preference; },
        [recorder](const std::vector<std::string> &arguments, std::chrono::milliseconds) {
            recorder->launches.push_back(arguments);
            if (recorder->onLaunch)
                recorder->onLaunch();
            return recorder->launchSucceeds;
        });
    server.controlReplyTimeout = std::chrono::seconds(2);
    server.uploadReplyTimeout = std::chrono::seconds(2);
    const auto start = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
    server.clock.now = [recorder, start] { return start + recorder->clock.elapsed; };
    server.clock.sleep = [recorder](std::chrono::steady_clock::duration wait) {
        recorder->clock.elapsed += wait;
        recorder->clock.sleeps.push_back(wait);
        if (recorder->clock.onSleep)
            recorder->clock.onSleep();
    };
    return server;
}

std::string resultText(const nlohmann::json &toolResult)
{
    return toolResult.at("content").at(0).at("text").get<std::string>();
}

nlohmann::json resultJson(const nlohmann::json &toolResult)
{
    const auto parsed = nlohmann::json::parse(resultText(toolResult), nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << resultText(toolResult);
    return parsed;
}

bool isError(const nlohmann::json &toolResult)
{
    return toolResult.value("isError", false);
}

} // namespace McpTest
