// scripts/run.sh, the newcomer's one command, in a copy of the project's layout
// with a stand-in `cmake` on PATH that records what it was asked: the build is
// configured when its folder is new, unfinished or older than the presets, and
// a later launch with nothing changed goes straight to the build.
#include "support/FileContents.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace kovi::test;

namespace {

// Configures by writing the cache and the Ninja file (or fails while
// "configure-fails" exists), builds by writing a program that says it started.
const char *const standInCMake = R"(#!/bin/sh
echo "$*" >> "$KOVI_TEST_CALLS"
case "$1" in
  --preset)
    [ -e configure-fails ] && exit 1
    mkdir -p build/run && : > build/run/CMakeCache.txt && : > build/run/build.ninja ;;
  --build)
    printf '#!/bin/sh\necho started\n' > build/run/kovi-radurevava && chmod +x build/run/kovi-radurevava ;;
esac
)";

// Public: the table's steps act on it from outside the test body.
class RunScript : public ::testing::Test {
public:
    // Runs before each test body. A failed fatal assertion here keeps the body from running, so no
    // launch is tried on a half-built project.
    void SetUp() override
    {
        ASSERT_TRUE(project.isValid());
        const QString source = qEnvironmentVariable("KOVI_SOURCE_DIR");
        ASSERT_FALSE(source.isEmpty());
        QDir().mkpath(project.filePath(QStringLiteral("scripts")));
        QDir().mkpath(project.filePath(QStringLiteral("deps")));
        QDir().mkpath(project.filePath(QStringLiteral("bin")));
        // The real scripts are copied out of the source tree named by KOVI_SOURCE_DIR, so the test
        // exercises them as they are while their effects stay in the temporary project.
        for (const char *script : {"run.sh", "install-deps.sh", "compiler-cache-env.sh"}) {
            const QString name = QStringLiteral("scripts/") + QString::fromLatin1(script);
            ASSERT_TRUE(QFile::copy(source + QLatin1Char('/') + name, project.filePath(name))) << script;
        }
        // Nothing to install: the step only looks.
        writeFile(project.filePath(QStringLiteral("deps/none.txt")), QByteArray());
        writeFile(project.filePath(QStringLiteral("CMakePresets.json")), QByteArray("{}\n"));
        const QString cmake = project.filePath(QStringLiteral("bin/cmake"));
        writeFile(cmake, QByteArray(standInCMake));
        QFile::setPermissions(cmake, QFile::permissions(cmake) | QFileDevice::ExeOwner);
    }

    struct Launch {
        // Stays -1 when the script times out or crashes, so neither can pass for a successful
        // launch.
        int exitCode = -1;
        QString output;
        QStringList cmakeCalls;
    };

    Launch launch()
    {
        const QString calls = project.filePath(QStringLiteral("calls.log"));
        QFile::remove(calls);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PATH"),
                           project.filePath(QStringLiteral("bin")) + QLatin1Char(':') + environment.value("PATH"));
        environment.insert(QStringLiteral("KOVI_TEST_CALLS"), calls);
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(project.path());
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("/bin/bash"), {project.filePath(QStringLiteral("scripts/run.sh"))});
        Launch result;
        if (!process.waitForFinished(60000))
            return result;
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.output = QString::fromUtf8(process.readAll());
        result.cmakeCalls = QString::fromUtf8(readFile(calls)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return result;
    }

    // Everything in the build folder an hour old, and `relativePath` changed now.
    void changedSinceTheBuild(const QString &relativePath)
    {
        QDirIterator files(project.filePath(QStringLiteral("build/run")), QDir::Files | QDir::Hidden);
        while (files.hasNext()) {
            QFile file(files.next());
            // Setting a file's time needs it open, and ReadWrite keeps the contents where
            // WriteOnly alone would truncate them.
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            // Launches follow each other quickly, so the hour makes the age difference clear
            // whatever the resolution of the file times.
            ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        }
        QFile changed(project.filePath(relativePath));
        ASSERT_TRUE(changed.open(QIODevice::ReadWrite));
        ASSERT_TRUE(changed.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime));
    }

    QTemporaryDir project;
};

}

// The rows are one continuous story in a single project folder: each starts from what the previous
// launch left, so reordering or removing one changes what the later ones mean.
TEST_F(RunScript, ConfiguresOnlyANewUnfinishedOrOutdatedBuildFolder)
{
    const struct {
        const char *situation;
        std::function<void(RunScript &)> before;
        bool succeeds;
        // Whether a configure was attempted, not whether it worked: the failing row expects true
        // here and false for success.
        bool configures;
    } launches[] = {
        {"a fresh clone", [](RunScript &) {}, true, true},
        {"nothing changed", [](RunScript &) {}, true, false},
        {"nothing changed, again", [](RunScript &) {}, true, false},
        {"the presets changed",
         [](RunScript &test) { test.changedSinceTheBuild(QStringLiteral("CMakePresets.json")); }, true, true},
        {"a CMakeLists.txt changed (the build step configures by itself)",
         [](RunScript &test) { writeFile(test.project.filePath(QStringLiteral("CMakeLists.txt")), QByteArray("#\n")); },
         true, false},
        {"the Ninja file is gone",
         [](RunScript &test) { QFile::remove(test.project.filePath(QStringLiteral("build/run/build.ninja"))); }, true,
         true},
        {"a configure that fails",
         [](RunScript &test) {
             test.changedSinceTheBuild(QStringLiteral("CMakePresets.json"));
             writeFile(test.project.filePath(QStringLiteral("configure-fails")), QByteArray());
         },
         false, true},
        {"the launch after a failed configure",
         [](RunScript &test) { QFile::remove(test.project.filePath(QStringLiteral("configure-fails"))); }, true, true},
        {"and the one after that", [](RunScript &) {}, true, false},
    };
    for (const auto &step : launches) {
        step.before(*this);
        const Launch result = launch();
        // The match is against a whole entry, so the build call, which also contains "--preset
        // run", does not count as a configure.
        const bool configured = result.cmakeCalls.contains(QStringLiteral("--preset run"));
        EXPECT_EQ(configured, step.configures) << step.situation << "\n" << result.output.toStdString();
        EXPECT_EQ(result.exitCode == 0, step.succeeds) << step.situation << "\n" << result.output.toStdString();
        if (step.succeeds) {
            EXPECT_TRUE(result.cmakeCalls.contains(QStringLiteral("--build --preset run --target kovi-radurevava kovi-mcp")))
                << step.situation;
            // The built program prints this, so having it last shows that the script went on to
            // start the program after building.
            EXPECT_TRUE(result.output.endsWith(QStringLiteral("started\n"))) << step.situation;
        }
    }
}
