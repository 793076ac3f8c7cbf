#pragma once

#include <cstdlib>
#include <string>

namespace kovi::test {

// A program of this build (kovi-mcp, kovi-fake-server, ...), found through the
// build folder that the test environment names. Paths are not compiled into the
// tests, so that a compiler cache filled by one clone serves another.
inline std::string builtProgram(const char *name)
{
    const char *binaryDir = std::getenv("KOVI_BINARY_DIR");
    return std::string(binaryDir ? binaryDir : ".") + "/" + name;
}

}
