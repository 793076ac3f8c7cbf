#include "NginxRangeServer.h"

#include "support/FileContents.h"

#include <QDir>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

NginxRangeServer::NginxRangeServer()
    : m_dir(std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/kovi-nginx-XXXXXX")))
{
}

NginxRangeServer::~NginxRangeServer()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

QString NginxRangeServer::program()
{
    QString found = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return found;
}

QString NginxRangeServer::root() const
{
    return m_dir->filePath(QStringLiteral("www"));
}

QString NginxRangeServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

bool NginxRangeServer::start(int slowBytesPerSecond)
{
    const QString nginx = program();
    if (nginx.isEmpty()) {
        m_error = QStringLiteral("nginx is not installed (deps/downloads.txt)");
        return false;
    }
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) {
            m_error = QStringLiteral("no free loopback port");
            return false;
        }
        m_port = probe.serverPort();
    }
    const QString base = m_dir->path();
    QDir().mkpath(root());
    for (const char *folder : {"temp/body", "temp/proxy", "temp/fastcgi", "temp/uwsgi", "temp/scgi", "logs"})
        QDir().mkpath(base + QLatin1Char('/') + QLatin1String(folder));
    const QString config = QStringLiteral(R"(daemon off;
master_process off;
worker_processes 1;
pid %1/nginx.pid;
error_log %1/logs/error.log warn;
events { worker_connections 128; }
http {
    access_log off;
    client_body_temp_path %1/temp/body;
    proxy_temp_path %1/temp/proxy;
    fastcgi_temp_path %1/temp/fastcgi;
    uwsgi_temp_path %1/temp/uwsgi;
    scgi_temp_path %1/temp/scgi;
    default_type application/octet-stream;
    server {
        listen 127.0.0.1:%2;
        root %3;
        location /slow/ {
            alias %3/;
            limit_rate %4;
        }
    }
}
)")
                               .arg(base)
                               .arg(m_port)
                               .arg(root())
                               .arg(slowBytesPerSecond);
    kovi::test::writeFile(base + QStringLiteral("/nginx.conf"), config.toUtf8());

    QStringList arguments{QStringLiteral("-p"), base, QStringLiteral("-e"), base + QStringLiteral("/logs/error.log"),
                          QStringLiteral("-c"), base + QStringLiteral("/nginx.conf")};
    QString command = nginx;
    if (::geteuid() == 0) {
        // Never serve as root: nobody may read the folder, and nginx runs as nobody.
        for (const QString &path : {base, root(), base + QStringLiteral("/temp"), base + QStringLiteral("/logs")})
            ::chmod(QFile::encodeName(path).constData(), 0777);
        for (const char *folder : {"/temp/body", "/temp/proxy", "/temp/fastcgi", "/temp/uwsgi", "/temp/scgi"})
            ::chmod(QFile::encodeName(base + QLatin1String(folder)).constData(), 0777);
        arguments = QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                QStringLiteral("--clear-groups"), nginx}
            + arguments;
        command = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (command.isEmpty()) {
            m_error = QStringLiteral("setpriv is missing; nginx will not run as root");
            return false;
        }
    }
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(command, arguments);
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("nginx did not start: ") + m_process.errorString();
        return false;
    }
    for (int i = 0; i < 200; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(m_port));
        if (socket.waitForConnected(100))
            return true;
        if (m_process.state() == QProcess::NotRunning)
            break;
        QThread::msleep(25);
    }
    m_error = QStringLiteral("nginx did not listen: ") + QString::fromLocal8Bit(m_process.readAll())
        + QString::fromLocal8Bit(kovi::test::readFile(base + QStringLiteral("/logs/error.log")));
    return false;
}
