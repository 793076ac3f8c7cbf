#include "platform/RunningProcesses.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ProcessEntry {
    pid_t parent = 0;
    bool named = false;
};

// The state letter and parent of /proc/<pid>/stat; the name in parentheses may
// itself hold spaces and parentheses, so fields are read after the last ')'.
bool readStat(const QString &path, char &state, pid_t &parent)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = file.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = line.mid(close + 1).simplified().split(' ');
    if (fields.size() < 2 || fields[0].isEmpty())
        return false;
    state = fields[0].at(0);
    parent = static_cast<pid_t>(fields[1].toLong());
    return true;
}

// The name the kernel keeps for the process (the file it executed, cut to 15
// bytes): a launcher script shows its own name there while its executable and
// first argument are the shell's.
bool hasProcessName(const QString &processFolder, const QStringList &names)
{
    constexpr qsizetype kept = 15;
    QFile file(processFolder + QStringLiteral("/comm"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray name = file.readLine(64).trimmed();
    if (name.isEmpty())
        return false;
    for (const QString &wanted : names) {
        if (QFile::encodeName(wanted).left(kept) == name)
            return true;
    }
    return false;
}

bool isNamed(const QString &processFolder, const QStringList &names)
{
    if (hasProcessName(processFolder, names))
        return true;
    const QString executable = QFileInfo(processFolder + QStringLiteral("/exe")).symLinkTarget();
    if (!executable.isEmpty() && names.contains(QFileInfo(executable).fileName()))
        return true;
    QFile commandLine(processFolder + QStringLiteral("/cmdline"));
    if (!commandLine.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = commandLine.read(4096);
    const QByteArray first = all.left(all.indexOf('\0'));
    return !first.isEmpty() && names.contains(QFileInfo(QFile::decodeName(first)).fileName());
}

}

namespace RunningProcesses {

std::optional<pid_t> firstNamed(const QStringList &names, const QString &procRoot)
{
    const uid_t me = ::getuid();
    std::map<pid_t, ProcessEntry> found;
    const QStringList entries = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        const pid_t pid = static_cast<pid_t>(entry.toLong(&number));
        if (!number || pid <= 0)
            continue;
        const QString folder = procRoot + QLatin1Char('/') + entry;
        struct stat info {};
        if (::stat(QFile::encodeName(folder).constData(), &info) != 0 || info.st_uid != me)
            continue;
        char state = 0;
        pid_t parent = 0;
        if (!readStat(folder + QStringLiteral("/stat"), state, parent) || state == 'Z' || state == 'X')
            continue;
        if (isNamed(folder, names))
            found[pid] = ProcessEntry{parent, true};
    }
    for (const auto &[pid, entry] : found) {
        if (!found.contains(entry.parent))
            return pid;
    }
    return std::nullopt;
}

bool isAlive(pid_t pid)
{
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH))
        return false;
    char state = 0;
    pid_t parent = 0;
    if (!readStat(QStringLiteral("/proc/%1/stat").arg(pid), state, parent))
        return false;
    return state != 'Z' && state != 'X';
}

bool terminate(pid_t pid)
{
    return pid > 0 && ::kill(pid, SIGTERM) == 0;
}

}
