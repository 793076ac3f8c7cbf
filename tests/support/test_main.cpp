// The test runner: every test program starts here. Each run gets a private home
// (XDG folders in a fresh temporary folder), so that no test reads or writes the
// files of the person running it, and a QGuiApplication on the offscreen platform.
// Temporary folders go inside that home too, so that a child process a test kills
// (the crash and restart tests do) leaves nothing behind: the parent's home, with
// the child's folders in it, is removed when the parent ends.
#include "foundation/CrashReporter.h"
#include "support/RunnerGuard.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

#include <cstdlib>

Q_IMPORT_QML_PLUGIN(KoviPlugin)

int main(int argc, char **argv)
{
    // First, before any thread or child exists: the guard must be the one parent
    // whatever this program starts can fall back to.
    kovi::test::runUnderGuard();

    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    const QByteArray root = home.path().toUtf8();
    ::setenv("HOME", root.constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
    ::setenv("XDG_CACHE_HOME", (root + "/cache").constData(), 1);
    ::setenv("XDG_DOWNLOAD_DIR", (root + "/Downloads").constData(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root + "/runtime").constData(), 1);
    ::setenv("TMPDIR", (root + "/tmp").constData(), 1);
    ::unsetenv("KOVI_APP_SUPPORT");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QDir().mkpath(home.path() + QStringLiteral("/runtime"));
    QDir().mkpath(home.path() + QStringLiteral("/tmp"));
    QFile::setPermissions(home.path() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kovi Radurevava"));
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // As the application's main does: tests started the shared reporter, and its
    // watchdog or a worker must not report while the runner tears down.
    CrashReporter::shared().close();
    return status;
}
