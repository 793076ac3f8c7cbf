#pragma once

#include <nlohmann/json.hpp>

#include <chrono>

#include <string>

// Client side of the application's control socket: one JSON object and a line
// feed each way per connection.
namespace ControlSocket {

// The longest socket path the application ever creates, in bytes.
inline constexpr size_t longestPath = 103;
inline constexpr size_t readSize = 65536;
// A reply larger than this is not one the application sends.
inline constexpr size_t largestReply = 16 * 1024 * 1024;

enum class Outcome {
    connected,
    unreachable,   // no socket file, or nobody accepts on it
    pathTooLong,   // the path does not fit; never shortened to some other path
    foreignOwner,  // the socket file or the process listening on it is another user's
};

struct Connection
{
    Outcome outcome = Outcome::unreachable;
    int descriptor = -1;
};

// Connects to the socket at `path` after checking that the file is a socket of
// this user, and that the listening process runs as this user (peer
// credentials). Never blocks on a listener whose backlog is full.
Connection connect(const std::string &path);

// Writes the request, reads the reply (the write and the whole reply, however it
// trickles in, wait at most `receiveTimeout`, at least a millisecond), always
// closes the descriptor. Returns the reply object or throws MCPToolError.
nlohmann::json exchange(int descriptor, const nlohmann::json &request, std::chrono::milliseconds receiveTimeout);

} // namespace ControlSocket
