#include "McpVersion.h"

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("kovi-mcp %s\n", McpVersion::text);
        return 0;
    }
    return 0;
}
