#pragma once

#include <QString>

#include <optional>

// What the diagnosis found for one tool: the file that ran (or, when none did,
// the file that would be run) and its version. No version: the tool does not run.
struct ToolHealth {
    QString tool;
    QString path;
    std::optional<QString> version;

    bool operator==(const ToolHealth &) const = default;
};
