#include "LineLoop.h"

#include "KoviMCPServer.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace LineLoop {
namespace {

bool writeAll(int output, const std::string &text)
{
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(output, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += static_cast<size_t>(count);
    }
    return true;
}

} // namespace

int run(KoviMCPServer &server, int input, int output, size_t lineLimit)
{
    std::string pending;
    bool skippingLongLine = false;
    char buffer[65536];

    auto answer = [&](const std::string &line) {
        if (auto reply = server.handleLine(line))
            return writeAll(output, *reply + "\n");
        return true;
    };

    for (;;) {
        const ssize_t count = ::read(input, buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        size_t start = 0;
        for (size_t index = 0; index < static_cast<size_t>(count); ++index) {
            if (buffer[index] != '\n')
                continue;
            if (skippingLongLine) {
                skippingLongLine = false;
            } else {
                pending.append(buffer + start, index - start);
                if (!answer(pending))
                    return 1;
            }
            pending.clear();
            start = index + 1;
        }
        if (!skippingLongLine)
            pending.append(buffer + start, static_cast<size_t>(count) - start);
        if (pending.size() > lineLimit) {
            pending.clear();
            skippingLongLine = true;
            // Not JSON we can read: the same answer as any other invalid line.
            if (!answer("\x01"))
                return 1;
        }
    }
    if (!skippingLongLine && !answer(pending))
        return 1;
    return 0;
}

} // namespace LineLoop
