// The build's bundled yt-dlp (a zip application made from Debian's module) and
// Debian's ffmpeg, run for real.
#include "MediaToolsFixture.h"

#include "foundation/SettingKeys.h"
#include "social/ToolVerificationFingerprint.h"
#include "support/AwaitTask.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace kovi::test;

namespace {


// No route to any server: yt-dlp's requests go to a closed local port, the
// same on a machine with network as on one without.
class WithoutNetwork {
public:
    // Changes this process's own environment, which child processes inherit by default. The object
    // therefore has to exist before the tool that should be offline is started, and stay alive
    // while it runs.
    WithoutNetwork()
    {
        for (const char *name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY"}) {
            // Saved before it is overwritten on the next line. Keeping the bare pointer is fine
            // because the names are string literals, which live as long as the program.
            saved.emplace_back(name, qgetenv(name));
            qputenv(name, "http://127.0.0.1:9");
        }
    }
    // Puts the variables back, so that later tests in the same process see the environment they
    // would have had.
    ~WithoutNetwork()
    {
        for (const auto &[name, value] : saved) {
            // qgetenv returns a null array for a variable that was not set; such a variable is
            // removed again instead of being left behind as an empty one.
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }

private:
    std::vector<std::pair<const char *, QByteArray>> saved;
};

// What yt-dlp's own updater thinks of a copy of its module: the variant it
// detects and the reason it gives for refusing to update ("None" when it would
// update). Asked of the system's Python, the interpreter the copy runs on.
QStringList updaterVerdict(const QString &moduleLocation)
{
    QProcess python;
    // Python's errors go straight to the test's own error stream, which keeps standard output down
    // to the two lines that are parsed.
    python.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // With -I, Python ignores its environment variables and the user's own packages, so a private
    // yt_dlp cannot answer instead. A given location goes to the front of the search path and wins
    // over the installed module; an empty one leaves the path alone and asks the installed module.
    // The repr keeps the reason on a single line even if it contains line breaks.
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-I"), QStringLiteral("-c"),
                  QStringLiteral("import sys\n"
                                 "if sys.argv[1]: sys.path.insert(0, sys.argv[1])\n"
                                 "import yt_dlp.update as u\n"
                                 "print(u.detect_variant())\n"
                                 "print(repr(u.is_non_updateable() or None))\n"),
                  moduleLocation});
    // The single-element answer cannot equal a two-line verdict, so a failed run does not look
    // like one.
    if (!python.waitForFinished(120'000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        return {QStringLiteral("python3 failed")};
    // Without the trim, the final newline would add a third, empty element.
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
}

class RealMediaToolsTest : public MediaToolsFixture {
protected:
    void SetUp() override
    {
        MediaToolsFixture::SetUp();
        // With an empty folder, bundled() would name files relative to the working directory. A
        // fatal failure here also keeps the test body from running.
        ASSERT_FALSE(realBundledFolder().isEmpty()) << "the build has no bundled tools folder";
    }

    QString bundled(const QString &tool) const { return QDir(realBundledFolder()).filePath(tool); }

    // Reads the stored settings and not the manager's memory, so it shows what the next launch
    // will find.
    ToolFingerprintCache fingerprints() const
    {
        return ToolFingerprintCacheJson::decode(defaults->data(SettingKeys::toolsVerificationV1).value_or(QByteArray()));
    }

    // What a launch does before the update check: provisioning, then verification.
    BundledToolsManager &launch()
    {
        // Destroys the manager of the previous launch, so references returned earlier must not be
        // used afterwards. The launch record is cleared as well, which makes recordedLaunches()
        // count from this launch on. The first call works too, since there is simply no manager to
        // destroy.
        BundledToolsManager &tools = relaunch(setup(realBundledFolder()));
        tools.provisionToolsIfNeeded();
        tools.verifyTools();
        return tools;
    }
};

}

TEST_F(RealMediaToolsTest, TheToolsAreProvisionedProvenAndRememberedSoASecondLaunchRunsNoVersionCheck)
{
    // A data folder made under a umask of 002.
    ASSERT_EQ(::chmod(QFile::encodeName(managedFolder()).constData(), 0775), 0);
    BundledToolsManager &tools = launch();
    for (const QString &tool : {ytDlp, ffmpeg}) {
        SCOPED_TRACE(tool.toStdString());
        EXPECT_EQ(contents(managed(tool)), contents(bundled(tool)));
        EXPECT_EQ(modeOf(managed(tool)), 0755);
        EXPECT_EQ(tools.cachedVerifiedPath(tool), managed(tool));
        EXPECT_EQ(tools.toolPath(tool), managed(tool));
        // The stored entry must equal one computed now from the same file and app build; a change
        // to either side after the proof would show here.
        EXPECT_EQ(fingerprints().at(tool), ToolVerificationFingerprint::make(managed(tool), appBuild));
    }
    // Counted before the toolVersion calls below, so that any process they start is not included.
    EXPECT_EQ(recordedLaunches().size(), 2u) << "one version run per tool, no warm-up";
    // The folder was set to 0775 above, so the launch must have taken away all access for group
    // and others.
    EXPECT_EQ(modeOf(managedFolder()), 0700);

    const std::optional<QString> ytDlpVersion = tools.toolVersion(managed(ytDlp), ytDlp);
    ASSERT_TRUE(ytDlpVersion);
    // The end of the pattern is open: 2025.03.10 matches, and so does the same date with a suffix.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}\\.\\d{2}\\.\\d{2}")).match(*ytDlpVersion).hasMatch())
        << ytDlpVersion->toStdString();
    const std::optional<QString> ffmpegVersion = tools.toolVersion(managed(ffmpeg), ffmpeg);
    ASSERT_TRUE(ffmpegVersion);
    // Accepts both 5.1.9 and n6.1, with whatever suffix the distribution adds.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^n?\\d+\\.\\d+")).match(*ffmpegVersion).hasMatch())
        << ffmpegVersion->toStdString();

    // From here on `tools` refers to a destroyed manager. Files, settings and app build are
    // unchanged, so the remembered fingerprints still hold and both paths count as verified
    // without a version run.
    BundledToolsManager &second = launch();
    const std::vector<ToolLaunch> started = recordedLaunches();
    // Fatal, because front() on an empty vector is undefined.
    ASSERT_EQ(started.size(), 1u) << "only the warm-up";
    EXPECT_EQ(started.front().path, managed(ytDlp));
    EXPECT_EQ(started.front().priority, ToolPriority::background);
    EXPECT_EQ(second.cachedVerifiedPath(ytDlp), managed(ytDlp));
    EXPECT_EQ(second.cachedVerifiedPath(ffmpeg), managed(ffmpeg));
}

TEST_F(RealMediaToolsTest, ADamagedManagedCopyIsRepairedFromTheBundledCopy)
{
    // Each kind of damage shows in a different place: the file is missing, its content is a third
    // of the size, or the bytes are intact and only the mode is wrong.
    const struct {
        const char *name;
        std::function<void(const QString &)> damage;
    } damages[] = {
        {"deleted", [](const QString &path) { QFile::remove(path); }},
        {"cut short", [](const QString &path) { QFile(path).resize(QFileInfo(path).size() / 3); }},
        {"no longer executable",
         [](const QString &path) { QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner); }},
    };
    // Starts from proven copies, so each damage meets a fingerprint that was already stored.
    launch();
    for (const QString &tool : {ytDlp, ffmpeg}) {
        for (const auto &damage : damages) {
            SCOPED_TRACE(tool.toStdString() + " " + damage.name);
            damage.damage(managed(tool));
            // The repair also resets the scene: the next kind of damage begins with a whole copy
            // again.
            BundledToolsManager &tools = launch();
            EXPECT_EQ(contents(managed(tool)), contents(bundled(tool)));
            EXPECT_EQ(modeOf(managed(tool)), 0755);
            EXPECT_EQ(tools.cachedVerifiedPath(tool), managed(tool)); // proven by a run
        }
    }
    // Covers all six rounds, two tools with three kinds of damage each: a successful repair
    // reports no event.
    EXPECT_TRUE(events().empty());
}

TEST_F(RealMediaToolsTest, WithoutNetworkTheUpdateFailsAndTheOldCopyStillRuns)
{
    BundledToolsManager &tools = launch();
    const QByteArray before = contents(managed(ytDlp));
    // Has to be a named object, since a temporary would restore the variables at once. It lives to
    // the end of the test, so the run of the restored copy below is offline too.
    const WithoutNetwork offline;
    const YtDlpUpdateResult result = tools.updateYtDlp(true);
    ASSERT_EQ(result.kind, YtDlpUpdateResult::Kind::failed) << result.describe().toStdString();
    EXPECT_TRUE(result.message.contains(QStringLiteral("ERROR"))) << result.message.toStdString();
    EXPECT_EQ(contents(managed(ytDlp)), before);
    // The backup must be gone once the old copy is back in place.
    EXPECT_FALSE(QFileInfo::exists(managed(ytDlp) + QStringLiteral(".last-known-good")));
    EXPECT_TRUE(tools.runsSuccessfully(managed(ytDlp), ytDlp));
    // A failed attempt is dated as well. The fixture's clock stands still, so the exact comparison
    // holds.
    EXPECT_EQ(defaults->date(SettingKeys::ytdlpLastUpdate), now);

    const std::vector<CrashEvent> reported = events();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported.front().message, QStringLiteral("Falha ao atualizar yt-dlp; versão anterior restaurada"));
    // A missing or non-numeric value converts to 0, so this also demands that the status was
    // recorded.
    EXPECT_NE(reported.front().extras.value(QStringLiteral("status")).toInt(), 0);
    EXPECT_TRUE(reported.front().extras.value(QStringLiteral("errorLine")).toString().startsWith(QStringLiteral("ERROR")));
}

TEST_F(RealMediaToolsTest, TheDiagnosisReportsEveryStepAndRestoresAMissingCopy)
{
    BundledToolsManager &tools = launch();
    // Both versions are read before ffmpeg is deleted, because the expected report quotes them.
    const QString ytDlpVersion = tools.toolVersion(managed(ytDlp), ytDlp).value_or(QString());
    const QString ffmpegVersion = tools.toolVersion(managed(ffmpeg), ffmpeg).value_or(QString());
    // Deleted with the manager still running and no new launch after it, so only the diagnosis can
    // bring the copy back.
    QFile::remove(managed(ffmpeg));

    const WithoutNetwork offline;
    const std::optional<QString> report = awaitTask(tools.diagnoseAndRepair(), 10 * 60 * 1000);
    ASSERT_TRUE(report.has_value());
    // The report is compared line by line, blank lines included. Step 1 is expected to fail for
    // lack of network, and the steps after it must still run and succeed.
    EXPECT_EQ(report->split(QLatin1Char('\n')),
              (QStringList{
                  QStringLiteral("Iniciando diagnóstico e reparo..."),
                  QString(),
                  QStringLiteral("[1/4] Atualizando o motor do YouTube..."),
                  QStringLiteral("❌ Não foi possível atualizar; a versão anterior foi preservada."),
                  QString(),
                  QStringLiteral("[2/4] Restaurando arquivos internos..."),
                  QStringLiteral("   Arquivos restaurados."),
                  QString(),
                  QStringLiteral("[3/4] Verificando se as ferramentas funcionam..."),
                  QStringLiteral("✅ yt-dlp funcionando (") + ytDlpVersion + QStringLiteral(")."),
                  QStringLiteral("✅ ffmpeg funcionando (") + ffmpegVersion + QStringLiteral(")."),
                  QString(),
                  QStringLiteral("[4/4] Validando origem do motor de download..."),
                  QStringLiteral("✅ Motor gerenciado pelo Kovi Radurevava."),
                  QStringLiteral("   Atualizações diárias usam o canal nightly oficial do yt-dlp."),
                  QString(),
                  QStringLiteral("=== Diagnóstico concluído ==="),
              }));
    EXPECT_EQ(contents(managed(ffmpeg)), contents(bundled(ffmpeg)));
    EXPECT_EQ(tools.cachedVerifiedPath(ffmpeg), managed(ffmpeg));
    EXPECT_EQ(fingerprints().size(), 2u);
}

// The managed copy must be able to replace itself with yt-dlp's own updater:
// the bundled zip is the "zip" form, which the updater replaces in place.
// Debian's module, which the zip is built from, refuses (a package manager's
// copy): the same question asked of it shows that the answer is the build's.
TEST_F(RealMediaToolsTest, TheBundledYtDlpIsTheSelfUpdatingZipFormAndDebiansModuleIsNot)
{
    // None without quotes is Python's own None, meaning no objection to updating; a reason in text
    // would be printed with quotes.
    EXPECT_EQ(updaterVerdict(bundled(ytDlp)), (QStringList{QStringLiteral("zip"), QStringLiteral("None")}));
    const QStringList debian = updaterVerdict(QString());
    // This check carries weight: the one-line answer of a failed Python run would satisfy both
    // comparisons below.
    ASSERT_EQ(debian.size(), 2);
    EXPECT_NE(debian.front(), QStringLiteral("zip"));
    EXPECT_NE(debian.back(), QStringLiteral("None")) << "Debian's module would update itself";
}
