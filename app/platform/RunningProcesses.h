#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <optional>

// This user's running programs found by the name they run under, read from
// procfs: the stand-in for the platform's list of running applications, which
// Linux does not keep. A program started through a launcher script or a
// runtime (an Electron build) shows its name in the executable's file name, in
// its first argument or in the process name the kernel keeps (a script run by a
// shell: the script's name); all three are compared.
namespace RunningProcesses {

// The main process of the first program of this user (lowest process id) whose
// executable, first argument or process name is one of `names`; a process whose parent
// matches too is one of its helpers and is skipped. `procRoot` is for tests.
std::optional<pid_t> firstNamed(const QStringList &names, const QString &procRoot = QStringLiteral("/proc"));

// True while the process exists and has not ended (a zombie has ended).
bool isAlive(pid_t pid);

// The polite request to quit (SIGTERM). False when the signal could not be sent.
bool terminate(pid_t pid);

}
