#pragma once

#include "settings/SettingsContext.h"

#include <functional>
#include <memory>

class HttpSession;
class UserDefaults;

// The settings views' parts as the application runs them: the preferences over
// the shared store (switching notifications on asks the notification service
// again; the folder row asks the desktop's folder chooser), the media tools of the
// shared tools manager, the account manager, the quota service and the speed
// diagnostic (one per process). Installed in
// SettingsContext while this lives. Main thread only.
class SettingsAssembly
{
public:
    struct Services {
        UserDefaults &defaults;
        AuthManager &auth;
        DriveAboutService &about;
        HttpSession &http;
        std::function<void(const ProblemReportDraft &)> openReportProblem;
        ClaudeCardServices claude;
    };

    explicit SettingsAssembly(Services services);
    ~SettingsAssembly();
    SettingsAssembly(const SettingsAssembly &) = delete;
    SettingsAssembly &operator=(const SettingsAssembly &) = delete;

    SettingsPreferences &preferences();

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};
