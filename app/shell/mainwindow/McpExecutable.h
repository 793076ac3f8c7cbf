#pragma once

#include <QString>

#include <optional>

// The path of this copy's kovi-mcp: the executable of that name beside the
// application's own (the build folder and the installed bin folder both hold
// the pair). None when there is no such executable file.
std::optional<QString> mcpExecutablePath();
std::optional<QString> mcpExecutablePathIn(const QString &applicationFolder);
