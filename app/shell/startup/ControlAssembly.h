#pragma once

#include <functional>
#include <memory>

class ClaudeControlServer;
class DownloadManager;
class QQmlEngine;
class QQuickWindow;
class UploadConfirmationPrompt;
class UploadManager;
class ControlledQueue;

// The control socket's commands over the running application's queues: the
// download and upload queues, the signed-in account and the Drive browser's
// folder, and the window's confirmation of uploads asked from outside. Built
// once both queues exist; the commands reach the server from then on, and stop
// reaching it when this goes. Main thread only.
class ControlAssembly {
public:
    ControlAssembly(ClaudeControlServer &server, DownloadManager &downloads, UploadManager &uploads);
    ~ControlAssembly();
    ControlAssembly(const ControlAssembly &) = delete;
    ControlAssembly &operator=(const ControlAssembly &) = delete;

    // The social queue's controls, once it is there.
    void setSocialQueue(ControlledQueue *social);
    // Puts the upload confirmation over the window; `raise` brings the window to
    // the front when a question arrives.
    void hostDialogIn(QQmlEngine &engine, QQuickWindow &window, std::function<void()> raise);
    // The question "send these files?" asked from outside; it waits for the user.
    UploadConfirmationPrompt &uploadConfirmation();

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};
