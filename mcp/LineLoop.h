#pragma once

#include <cstddef>

class KoviMCPServer;

namespace LineLoop {

// A line longer than this is not a message we can take; it is answered as
// invalid JSON and skipped, so a runaway sender cannot exhaust memory.
inline constexpr size_t longestLine = 64 * 1024 * 1024;

// Reads lines from `input` until it ends; each reply is written to `output` as
// one line before the next line is read. Returns 0 at the end of the input, 1
// when the output can no longer be written.
int run(KoviMCPServer &server, int input, int output, size_t lineLimit = longestLine);

} // namespace LineLoop
