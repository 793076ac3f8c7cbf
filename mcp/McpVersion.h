#pragma once

// What kovi-mcp tells a client about itself. The MCP server keeps its own
// version, independent of the application's build number, because Claude's
// configuration and the connector compare against it.
namespace McpVersion {
inline constexpr const char *serverName = "kovi-downloader";
inline constexpr const char *serverVersion = "2.0.0";
inline constexpr const char *versionLine = "kovi-downloader 2.0.0";
}
