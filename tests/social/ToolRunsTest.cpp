/*
 * Runs small shell scripts in place of yt-dlp and ffmpeg and checks what ToolRuns makes of their
 * exit codes, output, hangs and file permissions. The fixture writes each script into the system
 * folder and gives a context with limits of a second or less, so that a hang is cut in test time.
 * Calls that could block run on a watchdog thread, and afterwards no recorded process may still be
 * alive. Reading a version out of raw bytes needs no process, so that table runs without the
 * fixture.
 */
#include "MediaToolsFixture.h"

#include "social/ToolRuns.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace kovi::test;
using namespace std::chrono_literals;

namespace {

// Runs `call` on a thread and gives its value, failing the test (instead of
// hanging it) when the call has not returned after a minute.
template <typename Call>
auto returnsInTime(Call call) -> std::optional<decltype(call())>
{
    // An exception thrown by the call is stored in the future and comes out of get() on the test's
    // own thread, where gtest can report it.
    std::packaged_task<decltype(call())()> task(std::move(call));
    auto future = task.get_future();
    // Detached because a join would wait for the very hang being tested. The future of a
    // packaged_task does not block when destroyed, unlike one from std::async, so the early return
    // really returns.
    std::thread(std::move(task)).detach();
    if (future.wait_for(60s) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

// A tool whose child lingers in its process group after it: `"$0" --linger`.
const QString lingerBranch = QStringLiteral("case \"$1\" in --linger) trap '' TERM; while :; do sleep 1; done;; esac\n");

class ToolRunsTest : public kovi::test::MediaToolsFixture {
protected:
    // One second plus two stop waits of 300 ms make 1.6 s, far below the watchdog's 60 s, so a
    // watchdog failure means a limit was not kept and not that the machine was slow.
    ToolRunContext context() const
    {
        ToolRunContext made;
        made.limits.versionRun = 1s;
        made.limits.toolVersion = 1s;
        made.limits.updateCommand = 1s;
        made.limits.stopping.afterTerminate = 300ms;
        made.limits.stopping.afterKill = 300ms;
        return made;
    }

    // The linger branch comes first, so a script that calls itself with --linger loops there and
    // never reaches its body, while other arguments fall through to it. The same name gives the
    // same path again.
    QString tool(const QString &name, const QString &body)
    {
        const QString path = QDir(systemFolder()).filePath(name);
        writeScript(path, lingerBranch + body);
        return path;
    }
};

}

TEST(ToolVersionOutput, TheFirstNonBlankLineOrFfmpegsThirdWord)
{
    // In "ffmpeg  version 5.1" the two blanks give the pieces "ffmpeg", "", "version" and "5.1",
    // so the third is "version". "ffmpeg 5.1" has only two pieces and keeps its whole line. The
    // last row ends in a UTF-8 lead byte with nothing after it, which is invalid text and gives no
    // version at all.
    const struct {
        const char *tool;
        QByteArray output;
        std::optional<QString> version;
    } cases[] = {
        {"yt-dlp", "2023.03.04\n", QStringLiteral("2023.03.04")},
        {"yt-dlp", "\n \t\n  2024.01.01 \t\nsegunda\n", QStringLiteral("2024.01.01")},
        {"ffmpeg", "ffmpeg version 5.1.9-0+deb12u1 Copyright (c) 2000-2026\n", QStringLiteral("5.1.9-0+deb12u1")},
        // Split on single blanks, keeping empty pieces.
        {"ffmpeg", "ffmpeg  version 5.1\n", QStringLiteral("version")},
        {"ffmpeg", "ffmpeg 5.1\n", QStringLiteral("ffmpeg 5.1")},
        // Prints nothing: empty text, which is a version, not the lack of one.
        {"yt-dlp", "", QString()},
        {"yt-dlp", " \n\t\n", QString()},
        {"yt-dlp", "vers\xc3\n", std::nullopt},
    };
    for (const auto &testCase : cases)
        EXPECT_EQ(ToolRuns::versionFromOutput(QLatin1String(testCase.tool), testCase.output), testCase.version)
            << testCase.tool << " " << testCase.output.toStdString();
}

TEST_F(ToolRunsTest, MisbehavingToolsNeverOutliveTheirLimits)
{
    // Printing "1.0" is not enough: a run that is cut off or exits with 2 has no version. The
    // grandchild keeps the pipe open after its parent's exit, so waiting for end of file would
    // hang. The 3000000 bytes overfill a pipe, so the tool can only reach its exit 0 if its output
    // is read while it runs.
    const struct {
        const char *name;
        QString body;
        bool runs;
        std::optional<QString> version;
    } cases[] = {
        {"hangs with its output open", QStringLiteral("echo 1.0\nsleep 600\n"), false, std::nullopt},
        {"ignores SIGTERM", QStringLiteral("trap '' TERM\necho 1.0\nwhile :; do sleep 1; done\n"), false, std::nullopt},
        {"leaves a grandchild holding the pipe", QStringLiteral("\"$0\" --linger &\necho 1.0\nexit 0\n"), true,
         QStringLiteral("1.0")},
        {"writes far more than a pipe holds", QStringLiteral("echo 1.0\nhead -c 3000000 /dev/zero\nexit 0\n"), true,
         QStringLiteral("1.0")},
        {"fails", QStringLiteral("echo 1.0\nexit 2\n"), false, std::nullopt},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QString path = tool(QStringLiteral("yt-dlp"), testCase.body);
        const ToolRunContext limits = context();
        const auto runs = returnsInTime(
            [&] { return ToolRuns::runsSuccessfully(path, QStringLiteral("yt-dlp"), ToolPriority::normal, limits); });
        ASSERT_TRUE(runs.has_value()) << "the version run hung";
        EXPECT_EQ(*runs, testCase.runs);
        const auto version = returnsInTime([&] { return ToolRuns::toolVersion(path, QStringLiteral("yt-dlp"), limits); });
        ASSERT_TRUE(version.has_value()) << "reading the version hung";
        EXPECT_EQ(*version, testCase.version);
        // The lingering child ignores SIGTERM, so a count of zero needs a kill that reaches beyond
        // the tool itself.
        EXPECT_EQ(livingRecordedProcesses(), 0);
    }
}

TEST_F(ToolRunsTest, TheUpdateCommandKeepsBothStreamsInOrderAndEndsAtItsLimit)
{
    // The stderr line stands between two stdout lines, so collecting the streams apart and joining
    // them later would misplace "dois". Exit code 4 still counts as exited, with the code in
    // status.
    const QString path = tool(QStringLiteral("yt-dlp"),
                              QStringLiteral("echo \"args: $*\"\necho 'dois' >&2\necho três\nexit 4\n"));
    const UpdateCommandOutcome failed =
        ToolRuns::runUpdateCommand(path, {QStringLiteral("--update-to"), QStringLiteral("nightly")}, context());
    EXPECT_EQ(failed.ending, UpdateCommandOutcome::Ending::exited);
    EXPECT_EQ(failed.status, 4);
    EXPECT_EQ(failed.output, QStringLiteral("args: --update-to nightly\ndois\ntrês\n"));

    // An ignored signal stays ignored in started programs, so neither the sleep nor the lingering
    // child ends on SIGTERM.
    const QString hanging = tool(QStringLiteral("hanging"), QStringLiteral("trap '' TERM\n\"$0\" --linger &\nsleep 600\n"));
    const auto timedOut = returnsInTime([&] { return ToolRuns::runUpdateCommand(hanging, {}, context()); });
    ASSERT_TRUE(timedOut.has_value());
    EXPECT_EQ(timedOut->ending, UpdateCommandOutcome::Ending::timedOut);
    EXPECT_EQ(timedOut->status, -1);
    EXPECT_EQ(livingRecordedProcesses(), 0);

    // Ten minutes puts the time limit out of reach: only the stop request after 200 ms can end
    // this run before the watchdog gives up.
    ToolRunContext stopping = context();
    stopping.limits.updateCommand = 10min;
    std::stop_source stop;
    stopping.stop = stop.get_token();
    // Declared after the stop source, so it is joined before the source is destroyed, also when an
    // assertion leaves the test early.
    std::jthread stopper([&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    const auto stopped = returnsInTime([&] { return ToolRuns::runUpdateCommand(hanging, {}, stopping); });
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(stopped->ending, UpdateCommandOutcome::Ending::stopped);
    EXPECT_EQ(livingRecordedProcesses(), 0);

    const UpdateCommandOutcome missing =
        ToolRuns::runUpdateCommand(QDir(systemFolder()).filePath(QStringLiteral("nada")), {}, context());
    EXPECT_EQ(missing.ending, UpdateCommandOutcome::Ending::launchFailed);
    EXPECT_EQ(missing.status, -1);
    EXPECT_EQ(missing.launchError, QStringLiteral("Não foi possível iniciar o programa nada."));
}

TEST_F(ToolRunsTest, OnlyTrustedFilesAreRun)
{
    // The same file is accepted first, so the refusals below come from the changed permissions
    // alone.
    const QString path = tool(QStringLiteral("ffmpeg"), QStringLiteral("echo 'ffmpeg version 5.1 x'\n"));
    EXPECT_TRUE(ToolRuns::runsSuccessfully(path, QStringLiteral("ffmpeg"), ToolPriority::normal, context()));

    // A folder that others may write to: someone else could have put the file there.
    QFile::setPermissions(systemFolder(), QFile::permissions(systemFolder()) | QFileDevice::WriteOther);
    std::vector<ToolLaunch> started;
    ToolRunContext watched = context();
    watched.onLaunch = [&](const QString &program, const QStringList &arguments, ToolPriority priority) {
        started.push_back({program, arguments, priority});
    };
    EXPECT_FALSE(ToolRuns::runsSuccessfully(path, QStringLiteral("ffmpeg"), ToolPriority::normal, watched));
    EXPECT_EQ(ToolRuns::toolVersion(path, QStringLiteral("ffmpeg"), watched), std::nullopt);
    // Put back before the file's own permissions are changed, so that each refusal has a single
    // cause.
    QFile::setPermissions(systemFolder(), QFile::permissions(systemFolder()) & ~QFileDevice::WriteOther);

    // A file that others may write to, and one this user may not execute.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteGroup);
    EXPECT_FALSE(ToolRuns::runsSuccessfully(path, QStringLiteral("ffmpeg"), ToolPriority::normal, watched));
    // Replaces the whole set of permissions: group writing goes away together with execution,
    // leaving the lack of execution as the only reason to refuse.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_FALSE(ToolRuns::runsSuccessfully(path, QStringLiteral("ffmpeg"), ToolPriority::normal, watched));
    // One list gathers the launches of all the refused runs, so an empty one shows that the
    // refusal comes before the launch and not from a failed start.
    EXPECT_TRUE(started.empty());
}
