// The yt-dlp runner against a stand-in yt-dlp that plays scripted answers:
// information, name probe and download, the Instagram retries, the permit, the
// limits and stops with children that ignore SIGTERM or hold the pipes, the
// child's environment, and output cut anywhere between reads.
#include "FakeYtDlp.h"
#include "MediaToolsFixture.h"

#include "foundation/SettingKeys.h"
#include "social/YtDlpFailureText.h"
#include "social/YtDlpOptionSupport.h"
#include "social/YtDlpService.h"
#include "support/AwaitTask.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>

using namespace kovi::test;

namespace {

class YtDlpServiceTest : public MediaToolsFixture {
protected:
    void SetUp() override
    {
        MediaToolsFixture::SetUp();
        // Both tools are put in place before startWithOwnTools(), so the manager finds them from
        // its first look.
        fake = std::make_unique<FakeYtDlp>(systemFolder());
        writeScript(QDir(systemFolder()).filePath(QStringLiteral("ffmpeg")), standinFfmpeg());
        home = root.filePath(QStringLiteral("home"));
        // A percent sign, a space and an accented letter in one folder name. `%` opens a field in
        // yt-dlp's output templates, so a folder passed there unescaped would be misread.
        destination = root.filePath(QStringLiteral("Downloads/100% Música"));
        QDir().mkpath(destination);
        startWithOwnTools();
        YtDlpOptionSupport::resetForTesting();
    }

    void TearDown() override
    {
        // The service goes first: it holds plain pointers to the manager, the defaults and the
        // permit, and the count below must see what remains once it is gone.
        service.reset();
        EXPECT_EQ(livingPids(), 0) << "a yt-dlp or its child outlived its run";
        MediaToolsFixture::TearDown();
    }

    static QString standinFfmpeg() { return QStringLiteral("echo 'ffmpeg version 5.1'\n"); }

    // The time limits are copied into the setup on the first call. A test that wants others must
    // assign `infoTimeout` or `downloadTimeout` before it; later changes do not reach the existing
    // service.
    YtDlpService &runner()
    {
        if (!service) {
            YtDlpService::Setup setup;
            setup.tools = manager.get();
            setup.defaults = defaults.get();
            setup.cookieFolders = [this] { return BrowserCookies::Folders{home, home + QStringLiteral("/.config")}; };
            // The test owns the permit, so it can take the seat itself or check that a run has
            // given it back.
            setup.metadataPermit = &permit;
            setup.infoFetchTimeout = infoTimeout;
            setup.instagramInfoFetchTimeout = infoTimeout;
            setup.downloadTimeout = downloadTimeout;
            setup.instagramDownloadTimeout = downloadTimeout;
            setup.runLimits.exitGrace = std::chrono::seconds(1);
            setup.runLimits.outputDrain = std::chrono::milliseconds(500);
            // Half a second after SIGTERM and half a second after SIGKILL, so that tests with
            // children that ignore SIGTERM still end quickly.
            setup.runLimits.stopping.afterTerminate = std::chrono::milliseconds(500);
            setup.runLimits.stopping.afterKill = std::chrono::milliseconds(500);
            // The pid of the started process also serves as the id of its process group, which the
            // group check uses later.
            setup.onStarted = [this](pid_t pid, const QString &) { started.fetch_add(1); lastGroup = pid; };
            service = std::make_unique<YtDlpService>(setup);
        }
        return *service;
    }

    void allowCookiesWithFirefox()
    {
        defaults->setBool(SettingKeys::allowBrowserCookies, true);
        const QString profile = home + QStringLiteral("/.mozilla/firefox/a1.default-release");
        QDir().mkpath(profile);
        QFile store(profile + QStringLiteral("/cookies.sqlite"));
        // Opening for writing creates the file; the destructor closes it.
        store.open(QIODevice::WriteOnly);
    }

    // The platform is detected from the link, as the Instagram rules and the reports depend on it.
    SocialDownloadItem item(const QString &url, MediaFormat format = MediaFormat::video)
    {
        SocialDownloadItem made;
        made.url = url;
        made.title = url;
        made.platform = SocialPlatforms::detect(url);
        made.format = format;
        made.destinationPath = destination;
        return made;
    }

    // Counts the recorded pids that are still around. The piece after the last line break, or a
    // line that is not a number, fails the conversion and is skipped.
    int livingPids() const
    {
        int living = 0;
        for (const QByteArray &line : contents(fake->pidsFile()).split('\n')) {
            bool ok = false;
            const int pid = line.trimmed().toInt(&ok);
            if (ok && processLeftBehind(pid))
                ++living;
        }
        return living;
    }

    // Runs a task to its end, or to the time limit. On a time-out it records a failure and returns
    // a default value, so the test goes on to its other checks instead of reading an empty
    // optional; T must therefore be default-constructible.
    template <typename T>
    T await(QCoro::Task<T> task, int timeoutMs = 30000)
    {
        std::optional<T> value = awaitTask(std::move(task), timeoutMs);
        EXPECT_TRUE(value.has_value()) << "the run did not end";
        return value ? std::move(*value) : T{};
    }

    // Ends the object with a line break, since the output is read line by line.
    static QByteArray json(const char *object) { return QByteArray(object) + '\n'; }

    std::unique_ptr<FakeYtDlp> fake;
    QString home;
    QString destination;
    // One seat, so information and name runs exclude one another. Declared before the service, and
    // so destroyed after it.
    AsyncSemaphore permit{1};
    // Short enough to end a stuck test and long enough not to interfere with the others; the
    // time-out tests lower these to two seconds.
    std::chrono::seconds infoTimeout{30};
    std::chrono::seconds downloadTimeout{30};
    std::unique_ptr<YtDlpService> service;
    std::atomic<int> started{0};
    std::atomic<pid_t> lastGroup{0};
};

// A success gives a placeholder text, so a comparison with an expected message fails readably
// instead of throwing.
QString errorText(const YtDlpResult<MediaInfo> &result)
{
    const YtDlpError *error = std::get_if<YtDlpError>(&result);
    return error ? error->description() : QStringLiteral("<no error>");
}

}

TEST_F(YtDlpServiceTest, InformationIsReadFromTheFirstObjectAndFailuresGiveTheirMessages)
{
    // Answers are used up in order, one per run. The first prints two lines that are not JSON
    // before the object, and it names a `channel` but no uploader, so the channel has to fill that
    // field.
    fake->setAnswers(QStringLiteral("info"),
                     {FakeAnswer().out("[generic] noise\nnot json\n").out(json(R"({"title":"Vídeo 🎬","id":"v1",)"
                                                                                   R"("duration":61,"channel":"C"})")),
                      FakeAnswer().err("ERROR: [generic] v: HTTP Error 429: Too Many Requests\n").exits(1)});
    const YtDlpResult<MediaInfo> found = await(runner().fetchInfo(QStringLiteral("https://example.com/v")));
    ASSERT_TRUE(std::holds_alternative<MediaInfo>(found)) << errorText(found).toStdString();
    EXPECT_EQ(std::get<MediaInfo>(found).title, QStringLiteral("Vídeo 🎬"));
    EXPECT_EQ(std::get<MediaInfo>(found).duration, 61);
    EXPECT_EQ(std::get<MediaInfo>(found).uploader, QStringLiteral("C"));

    const YtDlpResult<MediaInfo> limited = await(runner().fetchInfo(QStringLiteral("https://example.com/v")));
    // The expected text comes from the classifier itself, fed with the bare status: the prefix and
    // the wording around 429 must not change the message.
    EXPECT_EQ(errorText(limited), YtDlpFailureText::classifyError(QStringLiteral("HTTP Error 429"), {}));

    // A refused link fails before yt-dlp is looked for or started.
    const YtDlpResult<MediaInfo> refused = await(runner().fetchInfo(QStringLiteral("-x https://a.b")));
    // Started with this text, yt-dlp would take `-x` for an option.
    EXPECT_EQ(errorText(refused), QStringLiteral("Link inválido. Confira se copiou o endereço inteiro."));
    const std::vector<QStringList> runs = fake->argumentsOf(QStringLiteral("info"));
    // Three calls but two runs: the refused link did not use up a start.
    ASSERT_EQ(runs.size(), 2u);
    // Everything after `--` is taken as a target, so a link cannot be read as an option.
    EXPECT_EQ(runs[0].mid(runs[0].size() - 2), (QStringList{QStringLiteral("--"), QStringLiteral("https://example.com/v")}));
}

// A yt-dlp that passed its version run and was then opened to the group (a
// replaced script, say) is not run again: not for information, not for a download.
TEST_F(YtDlpServiceTest, AYtDlpOpenedToOthersAfterItsVerificationIsNeverRun)
{
    // Verifies first, so that the later refusal cannot be explained by a tool that was never
    // accepted.
    manager->verifyTools();
    ASSERT_EQ(manager->cachedVerifiedPath(ytDlp), fake->path());
    fake->setAnswers(QStringLiteral("info"), {FakeAnswer().out(json(R"({"title":"V"})"))});
    ASSERT_TRUE(std::holds_alternative<MediaInfo>(await(runner().fetchInfo(QStringLiteral("https://example.com/v")))));
    const int runsBefore = started.load();
    const size_t callsBefore = fake->calls().size();

    // Adds the group's write permission to the existing ones. Contents and execute permission stay
    // the same, so the permission is the sole reason to refuse.
    QFile::setPermissions(fake->path(), QFile::permissions(fake->path()) | QFileDevice::WriteGroup);
    const YtDlpResult<MediaInfo> refused = await(runner().fetchInfo(QStringLiteral("https://example.com/v")));
    // The user sees the same message as for an absent yt-dlp.
    EXPECT_EQ(errorText(refused), YtDlpError::notInstalled().description());
    const YtDlpResult<QString> download =
        await(runner().download(item(QStringLiteral("https://example.com/v")), [](const YtDlpProgress &) {}));
    EXPECT_TRUE(std::holds_alternative<YtDlpError>(download));
    EXPECT_EQ(started.load(), runsBefore);
    EXPECT_EQ(fake->calls().size(), callsBefore) << "the opened copy ran";
}

TEST_F(YtDlpServiceTest, AFailedSearchIsAFailureNotAMadeUpResult)
{
    // The first answer is empty and ends normally, the second fails with an extractor error.
    // Neither may become a MediaInfo with the search text as its title.
    fake->setAnswers(QStringLiteral("info"),
                     {FakeAnswer(), FakeAnswer().err("ERROR: [youtube:search] gatos: Unable to extract data\n").exits(1)});
    const YtDlpResult<MediaInfo> nothing = await(runner().fetchInfo(QStringLiteral("gatos fofos")));
    EXPECT_EQ(errorText(nothing), YtDlpFailureText::genericMessage);
    const YtDlpResult<MediaInfo> failed = await(runner().fetchInfo(QStringLiteral("gatos fofos")));
    // The message for a broken extractor must carry the signal that offers a repair, unlike the
    // generic one above.
    EXPECT_TRUE(YtDlpFailureText::carriesRepairSignal(errorText(failed))) << errorText(failed).toStdString();
    // Text that is not a link becomes a search for one result.
    EXPECT_EQ(fake->argumentsOf(QStringLiteral("info")).at(0).constLast(), QStringLiteral("ytsearch1:gatos fofos"));
}

TEST_F(YtDlpServiceTest, InstagramRunsAgainWithoutCookiesOnlyWhenTheCookiesCouldNotBeRead)
{
    allowCookiesWithFirefox();
    FakeAnswer cookieFailure;
    cookieFailure.err("ERROR: could not find firefox cookies database in /x\n").exits(1);
    // This error names `--cookies-from-browser` too. The retry must tell cookies that could not be
    // read from a login that is required, and not go by the option's name.
    FakeAnswer loginRequired;
    loginRequired.err("ERROR: [instagram] C1: login required. Use --cookies-from-browser\n").exits(1);
    fake->setAnswers(QStringLiteral("info"), {cookieFailure, FakeAnswer().out(json(R"({"title":"Post"})")),
                                              loginRequired});
    const QString post = QStringLiteral("https://www.instagram.com/p/C1/");
    const YtDlpResult<MediaInfo> retried = await(runner().fetchInfo(post));
    EXPECT_EQ(std::get<MediaInfo>(retried).title, QStringLiteral("Post"));
    std::vector<QStringList> runs = fake->argumentsOf(QStringLiteral("info"));
    ASSERT_EQ(runs.size(), 2u);
    // The first run asks Firefox for cookies; the second leaves the option out altogether.
    EXPECT_TRUE(runs[0].contains(QStringLiteral("--cookies-from-browser")));
    EXPECT_EQ(runs[0].at(runs[0].indexOf(QStringLiteral("--cookies-from-browser")) + 1), QStringLiteral("firefox"));
    EXPECT_FALSE(runs[1].contains(QStringLiteral("--cookies-from-browser")));
    // The retry leaves one event although the call as a whole succeeded.
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].message, QStringLiteral("yt-dlp info fetch retry without browser cookies"));
    EXPECT_EQ(events()[0].extras.value(QStringLiteral("operation")), QStringLiteral("info_fetch"));

    // A site that wants a login is not asked again.
    const YtDlpResult<MediaInfo> login = await(runner().fetchInfo(post));
    EXPECT_TRUE(errorText(login).startsWith(QStringLiteral("Instagram exigiu login")));
    // Two runs from the first call and one from this one, so there was no retry.
    EXPECT_EQ(fake->argumentsOf(QStringLiteral("info")).size(), 3u);
}

TEST_F(YtDlpServiceTest, TheNameProbeReadsAnyPrintedNameAndRetriesInstagramWithoutCookiesAfterATimeOut)
{
    allowCookiesWithFirefox();
    // Set before runner() builds the service. The first answer sleeps 20 seconds and so runs into
    // this limit.
    infoTimeout = std::chrono::seconds(2);
    FakeAnswer hangs;
    hangs.sleepAtEnd = 20;
    FakeAnswer printsDespiteError;
    // Prints a name, yet exits with 1. The name counts whatever the status, with the blanks around
    // it trimmed.
    printsDespiteError.out("  Post_C1.mp4\n").err("WARNING: x\n").exits(1);
    fake->setAnswers(QStringLiteral("probe"), {hangs, printsDespiteError, FakeAnswer()});
    SocialDownloadItem post = item(QStringLiteral("https://www.instagram.com/p/C1/"));
    EXPECT_EQ(await(runner().probeFileName(post)), QStringLiteral("Post_C1.mp4"));
    const std::vector<QStringList> runs = fake->argumentsOf(QStringLiteral("probe"));
    ASSERT_EQ(runs.size(), 2u);
    QStringList expected = runs[0];
    // Removes the option and its value, two entries. What remains must equal the second run
    // exactly, so the retry changes nothing but the cookies.
    expected.remove(expected.indexOf(QStringLiteral("--cookies-from-browser")), 2);
    EXPECT_EQ(runs[1], expected);
    EXPECT_EQ(runs[1].mid(runs[1].size() - 4),
              (QStringList{QStringLiteral("--socket-timeout"), QStringLiteral("20"), QStringLiteral("--"),
                           QStringLiteral("https://www.instagram.com/p/C1/")}));
    ASSERT_FALSE(events().empty());
    // The time-out is the first event, and its limit is reported as text.
    EXPECT_EQ(events()[0].message, QStringLiteral("yt-dlp filename_probe timeout"));
    EXPECT_EQ(events()[0].extras.value(QStringLiteral("timeoutSeconds")), QStringLiteral("2"));

    EXPECT_EQ(await(runner().probeFileName(post)), std::nullopt) << "an empty output is no name";
    // A refused link gives no name, rather than an error of its own.
    EXPECT_EQ(await(runner().probeFileName(item(QStringLiteral("-rf")))), std::nullopt);
}

TEST_F(YtDlpServiceTest, InformationAndNameRunsWaitForOneAnotherAndACancelledWaitGivesNothing)
{
    FakeAnswer slow;
    slow.out(json(R"({"title":"A"})"));
    // One second of life after the output is printed. The second run would overlap with it if it
    // did not wait for the exit.
    slow.sleepAtEnd = 1;
    fake->setAnswers(QStringLiteral("info"), {slow});
    fake->setAnswers(QStringLiteral("probe"), {FakeAnswer().out("name.mp4\n")});
    auto first = std::make_shared<std::optional<YtDlpResult<MediaInfo>>>();
    // The outer optional says whether the call has ended; the inner one is its answer, which may
    // itself be empty.
    auto second = std::make_shared<std::optional<std::optional<QString>>>();
    // The lambda has no captures on purpose. It is a temporary that dies at the end of this
    // statement, while the coroutine goes on; parameters are copied into the coroutine's frame,
    // captures would be left behind with the lambda.
    [](YtDlpService &service, auto out) -> QCoro::Task<void> {
        *out = co_await service.fetchInfo(QStringLiteral("https://example.com/a"));
    }(runner(), first);
    [](YtDlpService &service, SocialDownloadItem made, auto out) -> QCoro::Task<void> {
        *out = co_await service.probeFileName(made);
    }(runner(), item(QStringLiteral("https://example.com/b")), second);
    ASSERT_TRUE(waitUntil([&] { return first->has_value() && second->has_value(); }, 30000));
    EXPECT_EQ(**second, QStringLiteral("name.mp4"));
    const std::vector<QJsonObject> calls = fake->calls();
    // A start and an end for each of the two runs. Their order proves that they did not overlap:
    // with both running at once, the second entry would be another start.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].value(QStringLiteral("event")).toString(), QStringLiteral("start"));
    EXPECT_EQ(calls[1].value(QStringLiteral("event")).toString(), QStringLiteral("end"))
        << "the second run started before the first ended";

    // A wait stopped before its turn never starts yt-dlp.
    AsyncSemaphore::Permit held = permit.acquireBlocking();
    std::stop_source stop;
    auto waiting = std::make_shared<std::optional<YtDlpResult<MediaInfo>>>();
    [](YtDlpService &service, std::stop_token token, auto out) -> QCoro::Task<void> {
        *out = co_await service.fetchInfo(QStringLiteral("https://example.com/c"), token);
    }(runner(), stop.get_token(), waiting);
    stop.request_stop();
    ASSERT_TRUE(waitUntil([&] { return waiting->has_value(); }));
    EXPECT_TRUE(std::get<YtDlpError>(**waiting).isCancellation());
    // Still the one run from the first half: the cancelled call did not reach yt-dlp.
    EXPECT_EQ(fake->argumentsOf(QStringLiteral("info")).size(), 1u);
}

TEST_F(YtDlpServiceTest, ARunPastItsLimitEndsWithItsWholeGroupEvenWhenTermIsIgnoredAndTheSeatIsFree)
{
    infoTimeout = std::chrono::seconds(2);
    // Ignores SIGTERM and leaves a grandchild with the output open, so neither a polite stop nor
    // the end of the leader is enough to close the run.
    FakeAnswer stubborn;
    stubborn.ignoreTerm = true;
    stubborn.grandchildHoldsOutput = true;
    stubborn.sleepAtEnd = 60;
    fake->setAnswers(QStringLiteral("info"), {stubborn});
    QElapsedTimer clock;
    clock.start();
    const YtDlpResult<MediaInfo> timedOut = await(runner().fetchInfo(QStringLiteral("https://youtu.be/x")));
    EXPECT_LT(clock.elapsed(), 15000);
    // The number in the message comes from the limit set above, and the site's name from the link.
    EXPECT_EQ(errorText(timedOut),
              QStringLiteral("O YouTube demorou mais de 2 segundos para responder e o download não começou. Clique "
                             "em Reparar e tentar de novo."));
    EXPECT_EQ(livingPids(), 0);
    // Asks the system for the group as a whole, which also finds a member that did not write its
    // pid to the file.
    EXPECT_EQ(membersOfGroupLeftBehind(lastGroup.load()), 0);
    // The seat must be given back after a time-out, or later information runs would wait for ever.
    EXPECT_EQ(permit.inUse(), 0);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0].message, QStringLiteral("yt-dlp info_fetch timeout"));
}

TEST_F(YtDlpServiceTest, StoppingTheCallerEndsEachKindOfRunAndItsChildrenPromptly)
{
    FakeAnswer lingering;
    lingering.ignoreTerm = true;
    lingering.grandchildHoldsOutput = true;
    lingering.out("PROG: 1%|1KiB/s|10:00\n");
    lingering.sleepAtEnd = 60;
    fake->setAnswers(QStringLiteral("info"), {lingering});
    fake->setAnswers(QStringLiteral("probe"), {lingering});
    fake->setAnswers(QStringLiteral("download"), {lingering});

    for (const char *kind : {"info", "probe", "download"}) {
        SCOPED_TRACE(kind);
        std::stop_source stop;
        auto done = std::make_shared<bool>(false);
        // The counter runs on through the three kinds, so each round compares with its own
        // starting value.
        const int before = started.load();
        const SocialDownloadItem made = item(QStringLiteral("https://example.com/v"));
        if (QLatin1String(kind) == QLatin1String("info"))
            [](YtDlpService &s, std::stop_token t, auto d) -> QCoro::Task<void> {
                co_await s.fetchInfo(QStringLiteral("https://example.com/v"), t);
                *d = true;
            }(runner(), stop.get_token(), done);
        else if (QLatin1String(kind) == QLatin1String("probe"))
            [](YtDlpService &s, SocialDownloadItem i, std::stop_token t, auto d) -> QCoro::Task<void> {
                co_await s.probeFileName(i, t);
                *d = true;
            }(runner(), made, stop.get_token(), done);
        else
            [](YtDlpService &s, SocialDownloadItem i, std::stop_token t, auto d) -> QCoro::Task<void> {
                co_await s.download(i, {}, t);
                *d = true;
            }(runner(), made, stop.get_token(), done);
        ASSERT_TRUE(waitUntil([&] { return started.load() > before && livingPids() >= 2; }, 30000));
        QElapsedTimer clock;
        clock.start();
        stop.request_stop();
        ASSERT_TRUE(waitUntil([&] { return *done; }, 10000));
        // SIGTERM is ignored: the group is killed after the 0.5 s this test allows.
        EXPECT_LT(clock.elapsed(), 4000);
        EXPECT_EQ(livingPids(), 0);
        EXPECT_EQ(permit.inUse(), 0);
    }
    // Hidden entries are included because the working folder's name begins with a dot.
    EXPECT_TRUE(QDir(destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
        << "the stopped download left its working folder behind";
}

TEST_F(YtDlpServiceTest, ADownloadReportsEveryProgressLineInOrderAndTrustsThePrintedPathCutAnywhere)
{
    const QString finalPath = QDir(destination).filePath(QStringLiteral("Título 🎬_id.mp4"));
    const QByteArray pathLine = (QStringLiteral("__KOVI_FILEPATH__:") + finalPath + QStringLiteral("\n")).toUtf8();
    // Two bytes into the emoji's four, so the path line is split inside one character. Decoding
    // each read by itself would damage the file name; the bytes have to be joined into a line
    // first.
    const qsizetype inEmoji = pathLine.indexOf("\xF0\x9F") + 2;
    FakeAnswer answer;
    // The first piece ends in `PR` and the next begins with `OG:`, so one progress line is also
    // spread over two reads, with a warning on the other stream after it.
    answer.out("__KOVI_TARGET__:" + finalPath.toUtf8() + "\nPROG:  2.5%| Unknown B/s|Unknown\nPR")
        .out("OG: 50.0%|  1.00MiB/s|00:03\n", 0.05)
        .err("WARNING: a warning\n")
        .out("PROG:100.0%| 2.00MiB/s|00:00\n")
        .out(pathLine.left(inEmoji), 0.05)
        .out(pathLine.mid(inEmoji), 0.05);
    answer.createFiles = {QStringLiteral("Título 🎬_id.mp4")};
    fake->setAnswers(QStringLiteral("download"), {answer});

    std::vector<YtDlpProgress> seen;
    const YtDlpResult<QString> result = await(runner().download(
        item(QStringLiteral("https://example.com/v")), [&](const YtDlpProgress &progress) { seen.push_back(progress); }));
    ASSERT_TRUE(std::holds_alternative<QString>(result)) << std::get<YtDlpError>(result).description().toStdString();
    EXPECT_EQ(std::get<QString>(result), finalPath);
    // Three progress lines and one last report for the printed path; the target and warning lines
    // add none.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_DOUBLE_EQ(seen[0].percent, 0.025);
    EXPECT_EQ(seen[1].speed, QStringLiteral("1.00MiB/s"));
    // yt-dlp says 100% here, but the report stops at 0.99. The full 1.0 comes with the printed
    // path, when the file is known, so that nobody takes the download for finished too early.
    EXPECT_DOUBLE_EQ(seen[2].percent, 0.99);
    EXPECT_DOUBLE_EQ(seen[3].percent, 1.0);
    EXPECT_EQ(seen[3].filePath, finalPath);

    // The child's environment is the minimal one and the target follows "--".
    const std::vector<QJsonObject> calls = fake->calls();
    const QJsonObject environment = calls.front().value(QStringLiteral("env")).toObject();
    EXPECT_EQ(environment.value(QStringLiteral("PATH")).toString(), MediaToolPaths::toolPATH);
    EXPECT_EQ(environment.value(QStringLiteral("PYTHONNOUSERSITE")).toString(), QStringLiteral("1"));
    // Either variable could load foreign code into the child, so they must not be inherited.
    EXPECT_FALSE(environment.contains(QStringLiteral("PYTHONPATH")));
    EXPECT_FALSE(environment.contains(QStringLiteral("LD_PRELOAD")));
    const QStringList arguments = fake->argumentsOf(QStringLiteral("download")).front();
    // yt-dlp runs in the item's working folder and is told no folder at all.
    EXPECT_FALSE(arguments.contains(QStringLiteral("-P")));
    const QString cwd = calls.front().value(QStringLiteral("cwd")).toString();
    // The working folder lies directly inside the destination, under a hidden name.
    EXPECT_EQ(QFileInfo(cwd).absolutePath(), destination);
    EXPECT_TRUE(QFileInfo(cwd).fileName().startsWith(QStringLiteral(".kovi-"))) << cwd.toStdString();
    // Afterwards the finished file is the only entry: it has been moved out and the working folder
    // removed.
    EXPECT_EQ(QDir(destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Título 🎬_id.mp4")});
    EXPECT_FALSE(arguments.contains(QStringLiteral("--color"))) << "the stand-in's help lists no --color";
}

TEST_F(YtDlpServiceTest, AFinishedRunWithoutItsFileFailsAndNeverTakesAnotherRunsFile)
{
    {
        // Another run's newer file in the shared folder.
        FakeAnswer other;
        // Announces Mine_a.mp4 but creates Other_b.mp4. The announced name is what identifies the
        // run's own file; picking the newest one in the folder would return the wrong download.
        other.out("__KOVI_TARGET__:" + QDir(destination).filePath(QStringLiteral("Mine_a.mp4")).toUtf8() + "\n");
        other.createFiles = {QStringLiteral("Other_b.mp4")};
        // Same output, but now the announced file exists. No final path line is printed, so the
        // announced target alone has to lead to it.
        FakeAnswer own = other;
        own.createFiles = {QStringLiteral("Mine_a.mp4")};
        FakeAnswer failing;
        failing.err("WARNING: w\nERROR: [generic] v: Requested format is not available\n").exits(1);
        fake->setAnswers(QStringLiteral("download"), {other, own, failing});
    }
    const YtDlpResult<QString> missing = await(runner().download(item(QStringLiteral("https://example.com/v")), {}));
    ASSERT_TRUE(std::holds_alternative<YtDlpError>(missing));
    EXPECT_EQ(std::get<YtDlpError>(missing).description(),
              QStringLiteral("Download concluído, mas o arquivo final não foi localizado. Verifique a pasta de destino "
                             "e tente novamente."));

    const YtDlpResult<QString> found = await(runner().download(item(QStringLiteral("https://example.com/v")), {}));
    EXPECT_EQ(std::get<QString>(found), QDir(destination).filePath(QStringLiteral("Mine_a.mp4")));

    const YtDlpResult<QString> failed = await(runner().download(item(QStringLiteral("https://example.com/v")), {}));
    // The message is chosen by the ERROR line, not by the warning printed before it.
    EXPECT_EQ(std::get<YtDlpError>(failed).description(),
              QStringLiteral("Esse formato não está disponível para o link. Tente baixar em outra qualidade ou no modo "
                             "MP3."));
}

TEST_F(YtDlpServiceTest, ADownloadThatOutlivesItsSilenceLimitIsATimeOutWhateverItsStatus)
{
    downloadTimeout = std::chrono::seconds(2);
    FakeAnswer talksThenStalls;
    // Four lines at 0.8 second steps take 3.2 seconds, more than the limit of 2. Reporting all
    // four shows that the limit counts from the last output and not from the start; the sleep
    // afterwards is what breaks it.
    for (int i = 1; i <= 4; ++i)
        talksThenStalls.out(QStringLiteral("PROG: %1%|x|y\n").arg(i).toUtf8(), 0.8);
    talksThenStalls.sleepAtEnd = 30;
    fake->setAnswers(QStringLiteral("download"), {talksThenStalls});
    // Hides the fixture's events() within this test, which is why the reports below are fetched
    // through `this`.
    int events = 0;
    const YtDlpResult<QString> result =
        await(runner().download(item(QStringLiteral("https://example.com/v")), [&](const YtDlpProgress &) { ++events; }));
    EXPECT_EQ(events, 4) << "progress that keeps coming is not cut by the limit";
    EXPECT_EQ(std::get<YtDlpError>(result).description(),
              QStringLiteral("O download demorou mais de 2 segundos e foi interrompido. Clique em Reparar e tentar de "
                             "novo."));
    const std::vector<CrashEvent> reports = this->events();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].message, QStringLiteral("yt-dlp download timeout"));
    // A link from no known platform is reported as `Web`.
    EXPECT_EQ(reports[0].extras.value(QStringLiteral("platform")), QStringLiteral("Web"));
}

TEST_F(YtDlpServiceTest, MissingToolsAndRefusedLinksEndADownloadBeforeAnythingStarts)
{
    // Both tools are still present here, so the blank link alone explains the refusal.
    const YtDlpResult<QString> refused = await(runner().download(item(QStringLiteral("   ")), {}));
    EXPECT_EQ(std::get<YtDlpError>(refused).description(), QStringLiteral("Cole um link de vídeo para baixar."));
    // The tools are removed one after the other, ffmpeg first, so that its message can be told
    // apart from that of an absent yt-dlp.
    QFile::remove(QDir(systemFolder()).filePath(QStringLiteral("ffmpeg")));
    const YtDlpResult<QString> noFfmpeg = await(runner().download(item(QStringLiteral("https://example.com/v")), {}));
    EXPECT_EQ(std::get<YtDlpError>(noFfmpeg).description(),
              QStringLiteral("Conversor de mídia indisponível. Clique em Reparar e tentar de novo."));
    QFile::remove(fake->path());
    const YtDlpResult<QString> noYtDlp = await(runner().download(item(QStringLiteral("https://example.com/v")), {}));
    // ffmpeg is still gone at this point, yet yt-dlp is the one named: its absence is judged
    // first.
    EXPECT_EQ(std::get<YtDlpError>(noYtDlp).kind, YtDlpError::Case::notInstalled);
    EXPECT_EQ(errorText(await(runner().fetchInfo(QStringLiteral("ftp://x.y/z")))),
              QStringLiteral("Link não suportado (x.y): use um endereço que comece com http ou https."))
        << "the link is judged before the tool is looked for";
    // Covers every call above: none of them got as far as starting a process.
    EXPECT_EQ(started.load(), 0);
}
