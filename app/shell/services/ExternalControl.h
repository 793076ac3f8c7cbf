#pragma once

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

// The control socket through which kovi-mcp drives the queues. Main thread.
class ControlServer {
public:
    virtual ~ControlServer() = default;
    // Starts or stops the socket at `socketPath`; a failed start is logged by the
    // server and leaves it stopped.
    virtual void setEnabled(bool on, const QString &socketPath) = 0;
};

// The handler of URLs of the application's own scheme (cloud links to the link
// sheet, media links to the social queue). One call per delivered URL, awaited
// on the main thread; it never fails and shows nothing for a refused URL.
class UrlIntake {
public:
    virtual ~UrlIntake() = default;
    virtual QCoro::Task<> handleOpenURL(QUrl url) = 0;
};
