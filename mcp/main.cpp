#include "KoviMCPServer.h"
#include "LineLoop.h"
#include "LocalPaths.h"
#include "McpVersion.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    for (int index = 0; index < argc; ++index) {
        if (std::strcmp(argv[index], "--version") == 0) {
            std::printf("%s\n", McpVersion::versionLine);
            return 0;
        }
    }

    // Standard output belongs to JSON-RPC alone: keep a private copy for the
    // replies and send anything else that writes to it to standard error.
    const int replies = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (replies < 0)
        return 1;
    if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0 || dup2(null, STDOUT_FILENO) < 0)
            return 1;
        close(null);
    }
    // A client that goes away ends the loop through a failed write instead.
    std::signal(SIGPIPE, SIG_IGN);

    KoviMCPServer server = KoviMCPServer::makeFromEnvironment(LocalPaths::processEnvironment(),
                                                              LocalPaths::runningExecutable());
    const int status = LineLoop::run(server, STDIN_FILENO, replies);
    close(replies);
    return status;
}
