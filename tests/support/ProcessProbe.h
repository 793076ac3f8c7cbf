#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <optional>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

namespace kovi::test {

// What /proc says of one process: its state letter, parent, process group and session.
struct ProcessEntry {
    char state = '?';
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
};

inline std::optional<ProcessEntry> processEntry(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // The command name may hold spaces and parentheses: the fields follow the last ')'.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size())
        return std::nullopt;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 4 || fields.at(0).isEmpty())
        return std::nullopt;
    return ProcessEntry{fields.at(0).at(0), pid_t(fields.at(1).toInt()), pid_t(fields.at(2).toInt()),
                        pid_t(fields.at(3).toInt())};
}

inline bool isRunning(const ProcessEntry &entry)
{
    return entry.state != 'Z' && entry.state != 'X';
}

// A process that a run left behind: one that still runs, or a zombie child of
// this test process, which nobody reaped. A zombie of another parent is that
// parent's to reap (the system's, for an orphan) and is no longer there.
inline bool isLeftBehind(const ProcessEntry &entry)
{
    return isRunning(entry) || (entry.state == 'Z' && entry.parent == ::getpid());
}

// Whether a process still lives: present in /proc and not a zombie.
inline bool processAlive(pid_t pid)
{
    const std::optional<ProcessEntry> entry = processEntry(pid);
    return entry && isRunning(*entry);
}

// Whether a process is left behind (see isLeftBehind): the check of every
// "leaves no process behind", since it also shows that the child was reaped.
inline bool processLeftBehind(pid_t pid)
{
    const std::optional<ProcessEntry> entry = processEntry(pid);
    return entry && isLeftBehind(*entry);
}

// Every process in /proc that `wanted` picks.
template <typename Wanted>
std::vector<pid_t> processesWhere(Wanted wanted)
{
    std::vector<pid_t> found;
    for (const QString &name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const int pid = name.toInt(&numeric);
        if (!numeric)
            continue;
        const std::optional<ProcessEntry> entry = processEntry(pid);
        if (entry && wanted(*entry))
            found.push_back(pid);
    }
    return found;
}

template <typename Counts>
int countGroupMembers(pid_t group, Counts counts)
{
    return int(processesWhere([&](const ProcessEntry &entry) { return entry.group == group && counts(entry); }).size());
}

// Live processes whose process group is `group`.
inline int liveMembersOfGroup(pid_t group)
{
    return countGroupMembers(group, isRunning);
}

// Processes of group `group` left behind: running, or unreaped children of this process.
inline int membersOfGroupLeftBehind(pid_t group)
{
    return countGroupMembers(group, isLeftBehind);
}

}
