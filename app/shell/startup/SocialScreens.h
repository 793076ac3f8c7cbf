#pragma once

#include "social/views/SocialScreenServices.h"

#include <memory>

class PortalFolderPicker;

// The social downloads screens of the window, joined to the application: the
// shared queue, the managed media tools, the settings, the window's toast, the
// file manager, the problem-report and settings windows and the desktop's folder
// chooser. The
// screens made from QML take these while this object lives.
class SocialScreens {
public:
    struct Hooks {
        std::function<void(const QString &message)> showToast;
        std::function<void(const QString &errorMessage, const QString &source)> reportProblem;
        std::function<void()> openSettings;
    };

    explicit SocialScreens(Hooks hooks);
    ~SocialScreens();
    SocialScreens(const SocialScreens &) = delete;
    SocialScreens &operator=(const SocialScreens &) = delete;

    // The services of the application (what the constructor installs).
    static SocialScreenServices applicationServices(Hooks hooks, PortalFolderPicker *picker);

private:
    std::unique_ptr<PortalFolderPicker> m_folderPicker;
};
