#pragma once

#include "KoviMCPServer.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace McpTest {

// A private folder, removed with everything in it at the end of the test.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    const std::string &path() const { return folder; }
    std::string file(const std::string &name) const { return folder + "/" + name; }

private:
    std::string folder;
};

void writeFile(const std::string &path, const std::string &content);
std::string readFile(const std::string &path);

// A loopback stand-in for the application's control socket: records every
// request line and answers as the test scripts it.
class FakeControlServer
{
public:
    enum class Behaviour {
        replyWhole,            // the reply in one write
        replyInChunks,         // the reply split into three writes with pauses
        replyThenCloseNoNewline, // the reply without a line feed, then close
        neverAnswer,           // accepts, reads, keeps the connection open
        neverRead,             // accepts and keeps the connection open unread
        trickle,               // reads, then sends a blank every 50 ms, never a whole reply
    };

    explicit FakeControlServer(std::string socketPath, std::string reply = R"({"ok":true,"result":{}})",
                               Behaviour behaviour = Behaviour::replyWhole);
    ~FakeControlServer();

    std::vector<std::string> requests() const;

private:
    void serve();
    void answer(int connection);

    std::string socketPath;
    std::string reply;
    Behaviour behaviour;
    int listener = -1;
    int stopPipe[2] = {-1, -1};
    mutable std::mutex lock;
    std::vector<std::string> received;
    std::vector<int> heldOpen;
    std::thread thread;
};

// Time that passes only when the server sleeps: waits of seconds cost no real
// time, and what happens "meanwhile" is played by `onSleep`.
struct VirtualClock
{
    std::chrono::steady_clock::duration elapsed{};
    std::vector<std::chrono::steady_clock::duration> sleeps;
    // Runs after every sleep, with `elapsed` already moved on.
    std::function<void()> onSleep;
};

// Records what the server asks of the desktop and of the application.
struct Recorder
{
    VirtualClock clock;
    std::vector<std::vector<std::string>> commands;
    // Each start of the application: its command line (the application first).
    std::vector<std::vector<std::string>> launches;
    int commandStatus = 0;
    bool launchSucceeds = true;
    std::optional<bool> preference = true;
    // Runs on every command, e.g. to play the application's part.
    std::function<void(const std::vector<std::string> &)> onCommand;
    std::function<void()> onLaunch;
};

// A server on `dataFolder` whose desktop, launcher, preference and clock are the
// recorder's; a control reply may take 2 s per read.
KoviMCPServer makeServer(const std::string &dataFolder, const std::shared_ptr<Recorder> &recorder);

// Parses the text of a tool result; fails the test when it is not JSON.
nlohmann::json resultJson(const nlohmann::json &toolResult);
std::string resultText(const nlohmann::json &toolResult);
bool isError(const nlohmann::json &toolResult);

} // namespace McpTest
