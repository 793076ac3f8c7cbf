#pragma once

#include <memory>

class ConflictCoordinator;
class DriveAboutService;
class DriveService;
class ShellContext;
class SignInState;
class UserDefaults;

// Builds the main window's state and its helpers over the application's shared
// services and hands them to the shell context, so that the window shows the
// sections. Lives as long as the window; the services outlive it.
class MainWindowAssembly {
public:
    struct Services {
        SignInState *signIn = nullptr;
        UserDefaults *defaults = nullptr;
        ConflictCoordinator *conflicts = nullptr;
        DriveService *drive = nullptr;
        DriveAboutService *about = nullptr;
        // Whether the window loads the Drive root, quota and shared drives when
        // someone is signed in (at once and at every sign-in).
        bool loadsDriveOnAppear = true;
    };

    MainWindowAssembly(const Services &services, ShellContext &context);
    ~MainWindowAssembly();
    MainWindowAssembly(const MainWindowAssembly &) = delete;
    MainWindowAssembly &operator=(const MainWindowAssembly &) = delete;

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
    ShellContext &m_context;
};
