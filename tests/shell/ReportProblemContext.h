#pragma once

// The shell context the problem-report window binds to, with a signed-out state
// and no release notes: what the window needs of the application around it.
#include "foundation/CrashReporter.h"
#include "shell/services/NullServices.h"
#include "shell/services/SignInState.h"
#include "shell/windows/ShellContext.h"

struct ReportContext {
    ReportContext() { ShellContext::setCurrent(&context); }
    ~ReportContext() { ShellContext::setCurrent(nullptr); }

    StaticSignInState signIn;
    NullReleaseNotes releaseNotes;
    UpdaterService updater{UpdaterService::Config{}, CrashReporter::shared()};
    AppCommands commands{updater, releaseNotes, QString()};
    ContentViewModel content{signIn};
    ShellContext context{commands, content, signIn, updater};
};
