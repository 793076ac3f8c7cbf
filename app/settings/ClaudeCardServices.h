#pragma once

#include "control/ClaudeConnector.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>

// What the Claude card does outside itself: read, connect and disconnect Claude
// (each call blocks; the card runs it on a worker, and each builds a connector of
// its own), switch the control socket, find, stop and open Claude Desktop, and
// open or reveal things. The application gives the standard set; tests give
// their own. A missing function does nothing (a read answers nothing).
struct ClaudeCardServices {
    std::function<QList<ClaudeConnector::ClientStatus>()> statuses;
    std::function<ClaudeConnector::ConnectResult()> connect;
    std::function<std::optional<ClaudeConnector::Failure>()> disconnect;

    // Starts or stops the control socket before it returns.
    std::function<void(bool on)> setControlServerEnabled;
    // Makes the stored preference reach the file at once (kovi-mcp reads it).
    std::function<void()> persistPreferences;

    std::function<std::optional<pid_t>()> runningDesktop;
    std::function<bool(pid_t)> desktopIsRunning;
    std::function<void(pid_t)> terminateDesktop;
    std::function<void()> launchDesktop;

    std::function<void(const QUrl &)> openUrl;
    std::function<void(const QString &path)> reveal;
    // Claude Desktop's configuration folder, shown by "Mostrar no gerenciador de arquivos".
    QString desktopConfigFolder;

    std::chrono::milliseconds readyNoticeLifetime{4000};
    std::chrono::milliseconds desktopQuitWait{10000};
    std::chrono::milliseconds desktopQuitPoll{200};

    // The application's set: connectors over the user's home with this copy's
    // kovi-mcp, the shared control server on `socketPath`, the real Claude
    // Desktop, the desktop's URL handler and file manager.
    static ClaudeCardServices standard(std::optional<QString> helperPath, QString socketPath);
};

// The address of the Claude Desktop download page; the support link when the
// address cannot be read as a web address.
const QUrl &claudeDesktopDownloadURL();
