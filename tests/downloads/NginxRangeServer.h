#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A real nginx on a loopback port, serving the files of its own folder with real
// Range, If-Range, If-Match, 412 and 416 answers; "/slow/" serves the same files
// at a per-connection rate. Started with a private configuration in a temporary
// folder, as an unprivileged user (nobody when the tests run as root), and
// stopped when this goes.
class NginxRangeServer
{
public:
    NginxRangeServer();
    ~NginxRangeServer();

    // The nginx program, or empty when it is not installed.
    static QString program();

    // Starts it; false with the reason in error() when it cannot be started.
    bool start(int slowBytesPerSecond = 256 * 1024);
    QString error() const { return m_error; }

    // Where files to serve go.
    QString root() const;
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_process;
    int m_port = 0;
    QString m_error;
};
