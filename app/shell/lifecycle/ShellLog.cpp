#include "shell/lifecycle/ShellLog.h"

Q_LOGGING_CATEGORY(koviShellLog, "com.brenvald.KoviRadurevava.lifecycle", QtInfoMsg)
