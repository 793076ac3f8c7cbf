/*
 * Hands fixed lists of names to the process and desktop-entry helpers to find, end or open the
 * program, and keeps no state of its own between calls.
 */
#include "control/ClaudeDesktopLocator.h"

#include "platform/DesktopEntries.h"
#include "platform/RunningProcesses.h"

namespace ClaudeDesktopLocator {

QStringList processNames()
{
    // Never "claude": that is Claude Code's command-line program.
    return {QStringLiteral("claude-desktop"), QStringLiteral("Claude"), QStringLiteral("claude-desktop-bin")};
}

QStringList desktopEntryIds()
{
    return {QStringLiteral("claude-desktop"), QStringLiteral("Claude"), QStringLiteral("com.anthropic.claudefordesktop")};
}

std::optional<pid_t> running() { return RunningProcesses::firstNamed(processNames()); }

bool isRunning(pid_t pid) { return RunningProcesses::isAlive(pid); }

bool terminate(pid_t pid) { return RunningProcesses::terminate(pid); }

bool launch()
{
    const std::optional<QString> entry = DesktopEntries::find(desktopEntryIds());
    // The left side guards the dereference: with no entry found, nothing is launched and the
    // result is false.
    return entry && DesktopEntries::launch(*entry);
}

}
