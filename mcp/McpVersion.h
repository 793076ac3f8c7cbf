#pragma once

namespace McpVersion {
inline constexpr const char *text = KOVI_VERSION;
}
