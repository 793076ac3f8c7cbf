#pragma once

#include "foundation/ReporterFixture.h"
#include "foundation/UserDefaults.h"
#include "social/BundledToolsManager.h"
#include "social/MediaToolPaths.h"
#include "support/EventLoopWait.h"
#include "support/ProcessProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include <sys/stat.h>

using MediaToolPaths::ffmpeg;
using MediaToolPaths::ytDlp;

namespace kovi::test {

// One started child process, as the manager announced it.
struct ToolLaunch {
    QString path;
    QStringList arguments;
    ToolPriority priority = ToolPriority::normal;
};

// A private world for the media tools: a managed folder, a folder of bundled
// copies (the build's real ones unless a test writes its own), an empty system
// folder, the settings in a file of their own, a wall clock the test sets, short
// limits and a record of every child process started. Stand-in tools are small
// shell scripts that append their pid (and that of anything they leave behind)
// to `pids`, so a test can check the process table afterwards.
class MediaToolsFixture : public ReporterFixture {
protected:
    void SetUp() override
    {
        ReporterFixture::SetUp();
        ASSERT_TRUE(root.isValid());
        for (const char *folder : {"managed", "bundled", "system", "settings"})
            QDir(root.path()).mkpath(QLatin1String(folder));
        QFile::setPermissions(managedFolder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        defaults = std::make_unique<UserDefaults>(settingsFile());
    }

    void TearDown() override
    {
        manager.reset();
        EXPECT_EQ(livingRecordedProcesses(), 0) << "a tool's process outlived its run";
        defaults.reset();
        ReporterFixture::TearDown();
    }

    QString managedFolder() const { return root.filePath(QStringLiteral("managed")); }
    QString ownBundledFolder() const { return root.filePath(QStringLiteral("bundled")); }
    QString systemFolder() const { return root.filePath(QStringLiteral("system")); }
    QString settingsFile() const { return root.filePath(QStringLiteral("settings/settings.json")); }
    QString pidsFile() const { return root.filePath(QStringLiteral("pids")); }
    QString managed(const QString &tool) const { return QDir(managedFolder()).filePath(tool); }

    // The build's bundled copies, found as the application finds them.
    static QString realBundledFolder() { return BundledToolsManager::defaultSetup().bundledFolder; }

    BundledToolsManager::Setup setup(const QString &bundledFolder)
    {
        BundledToolsManager::Setup made;
        made.managedFolder = managedFolder();
        made.bundledFolder = bundledFolder;
        made.systemFolders = {systemFolder()};
        made.appBuild = appBuild;
        made.defaults = defaults.get();
        made.now = [this] { return now; };
        made.limits.versionRun = std::chrono::seconds(60);
        made.limits.toolVersion = std::chrono::seconds(60);
        made.limits.updateCommand = std::chrono::seconds(60);
        made.limits.stopping.afterTerminate = std::chrono::milliseconds(300);
        made.limits.stopping.afterKill = std::chrono::milliseconds(300);
        made.replacementWait = std::chrono::milliseconds(200);
        made.onLaunch = [this](const QString &path, const QStringList &arguments, ToolPriority priority) {
            std::lock_guard lock(launchesMutex);
            launches.push_back({path, arguments, priority});
        };
        return made;
    }

    BundledToolsManager &start(BundledToolsManager::Setup made)
    {
        manager = std::make_unique<BundledToolsManager>(std::move(made));
        return *manager;
    }
    BundledToolsManager &startWithRealTools() { return start(setup(realBundledFolder())); }
    BundledToolsManager &startWithOwnTools() { return start(setup(ownBundledFolder())); }

    // The same files and settings seen by a new process.
    BundledToolsManager &relaunch(BundledToolsManager::Setup made)
    {
        manager.reset();
        defaults->flushSynchronously();
        defaults = std::make_unique<UserDefaults>(settingsFile());
        made.defaults = defaults.get();
        clearLaunches();
        return start(std::move(made));
    }

    std::vector<ToolLaunch> recordedLaunches()
    {
        std::lock_guard lock(launchesMutex);
        return launches;
    }
    void clearLaunches()
    {
        std::lock_guard lock(launchesMutex);
        launches.clear();
    }

    // A shell script at `path` (mode 0755) whose body runs with $PIDS naming
    // the file of pids.
    void writeScript(const QString &path, const QString &body) const
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("#!/bin/sh\nPIDS='%1'\necho $$ >> \"$PIDS\"\n").arg(pidsFile()).toUtf8());
        file.write(body.toUtf8());
        file.close();
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                        | QFileDevice::ExeOther);
    }

    static int modeOf(const QString &path)
    {
        struct stat attributes {};
        return ::stat(QFile::encodeName(path).constData(), &attributes) == 0 ? int(attributes.st_mode & 07777) : -1;
    }

    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Processes that the stand-ins recorded and that still run or were never
    // reaped (a zombie child of the test counts as left behind).
    int livingRecordedProcesses() const
    {
        int living = 0;
        for (const QByteArray &line : contents(pidsFile()).split('\n')) {
            bool ok = false;
            const int pid = line.trimmed().toInt(&ok);
            if (ok && pid > 0 && processLeftBehind(pid))
                ++living;
        }
        return living;
    }

    QTemporaryDir root;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<BundledToolsManager> manager;
    QString appBuild = QStringLiteral("0.1.0+1");
    QDateTime now = QDateTime(QDate(2025, 3, 10), QTime(12, 0), Qt::UTC);

private:
    std::mutex launchesMutex;
    std::vector<ToolLaunch> launches;
};

}
