#pragma once

#include "WaitClock.h"

#include <nlohmann/json.hpp>

#include <chrono>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The one server object of kovi-mcp: answers JSON-RPC lines and runs the ten
// tools against the application's control socket, its two JSON files, its URL
// scheme and the desktop's file manager. It keeps no state between calls.
class KoviMCPServer
{
public:
    using Json = nlohmann::json;
    // Runs a program (argv, program first) to its end; returns its exit status or -1.
    using Opener = std::function<int(const std::vector<std::string> &)>;
    // Starts the application (its path first, then its arguments) detached and
    // watches it for `settle`; false when it could not start or failed by then.
    using Launcher = std::function<bool(const std::vector<std::string> &arguments, std::chrono::milliseconds settle)>;
    using ControlPreference = std::function<std::optional<bool>()>;

    KoviMCPServer(std::string appSupport, std::string appPath, Opener opener, double replyWait,
                  double launchWait, ControlPreference controlPreference, Launcher launcher);

    static KoviMCPServer makeFromEnvironment(const std::map<std::string, std::string> &environment,
                                             const std::string &executablePath);
    // The application installed beside kovi-mcp, when there is one.
    static std::optional<std::string> enclosingAppPath(const std::string &executablePath);

    // JSON-RPC layer.
    std::optional<std::string> handleLine(const std::string &line);
    std::optional<Json> handleMessage(const Json &message);

    // Tool catalogue and results.
    static const Json &toolCatalog();
    // The input schema of the tool of this name, or null when there is none.
    static const Json *inputSchemaOf(const std::string &name);
    Json callTool(const std::string &name, const Json &arguments);
    Json toolResult(const std::string &name, const Json &arguments);

    // Tools.
    Json downloadLink(const Json &arguments);
    Json requestStatus(const Json &arguments);
    Json history(const Json &arguments);
    Json revealInFinder(const Json &arguments);
    Json transferCommand(const std::string &command, const Json &arguments);
    Json sendToDrive(const Json &arguments);

    // Application link.
    Json controlRequest(const Json &request, std::chrono::milliseconds receiveTimeout);
    void openURL(const std::string &url);
    std::optional<std::string> awaitRequestStatus(const std::string &requestId);
    std::vector<Json> readJSONFile(const std::string &fileName) const;
    bool isKnownLocalPath(const std::string &resolvedPath) const;

    std::string appSupport;
    std::string appPath;
    Opener opener;
    double replyWait;
    double launchWait;
    ControlPreference controlPreference;
    Launcher launcher;
    // Limit of each read of a control reply; every tool uses this value.
    std::chrono::milliseconds controlReplyTimeout{std::chrono::seconds(10)};
    // Limit of the reply to an upload. The application answers one within 20 s:
    // with its result, or, while its user has not answered the window's question,
    // with word that the request waits there. With the 20 s the application may
    // take to start, every call is answered well within the 60 s that Claude's
    // clients wait for one.
    std::chrono::milliseconds uploadReplyTimeout{std::chrono::seconds(25)};
    // How long a start that hands a URL to the application is watched: a second
    // start passes the URL to the running instance over D-Bus and ends; one that
    // runs on past this has become the instance and takes the URL itself.
    std::chrono::milliseconds urlHandOffWait{std::chrono::seconds(10)};
    // Clock and sleep of the waits for the application (start, status entry).
    WaitClock clock;
};
