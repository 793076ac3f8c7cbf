#pragma once

#include "shell/startup/KoviRadurevavaApp.h"

#include <memory>

class AppCommands;
class MainWindowController;
class MainWindowState;
class QQmlApplicationEngine;
class QQuickWindow;
class TransfersAssembly;
class UploadService;
struct ShellServices;

// The running application as main() puts it together once the process knows it
// is the only instance: the start-up sequence over the shared services, the
// shell's context and the main window's state, both transfer queues in the
// shell's slots, the Drive browser, the transfers panel and the history, then the
// QML engine with the main window, its dialogs and its controller. One assembly
// serves main() and the tests that drive the whole window (those point the shared
// services at loopback servers before they build it), so both run the same wiring.
// Main thread only; lives until the event loop has ended.
class ApplicationAssembly {
public:
    struct Options {
        // Handed to the start-up sequence (the logind bus, the update service...).
        KoviRadurevavaApp::Options app;
    };

    // Runs the start-up sequence and builds everything but the window.
    explicit ApplicationAssembly(Options options);
    ~ApplicationAssembly();
    ApplicationAssembly(const ApplicationAssembly &) = delete;
    ApplicationAssembly &operator=(const ApplicationAssembly &) = delete;

    // Loads the main window and hosts the queues' dialogs over it; false when the
    // window could not be made (the views failed to load).
    bool loadWindow();

    KoviRadurevavaApp &app();
    AppCommands &commands();
    ShellServices &services();
    // Null until loadWindow() succeeded.
    QQuickWindow *window() const;
    MainWindowController *controller() const;
    QQmlApplicationEngine *engine() const;
    MainWindowState *windowState() const;
    UploadService &uploads();
    TransfersAssembly &transfers();

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};
