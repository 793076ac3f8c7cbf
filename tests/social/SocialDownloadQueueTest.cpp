// The social queue over a scripted engine: three runs at once, newest first,
// the controls at every stage, the run's steps (information, name, conflict
// answers, progress, completion, failures, the YouTube retry), the status
// entries of outside requests, the restore at launch and the engine repair.
#include "SocialQueueFixture.h"

#include "social/YtDlpFailureText.h"
#include "support/AwaitTask.h"

using namespace kovi::test;
using Case = SocialDownloadStatus::Case;

namespace {

// Adds nothing to the shared fixture. The tests drive two sides by hand: the manager, through its
// controls, and the scripted engine, whose downloads stay open until a test finishes, fails or
// stops them. Each state in between therefore holds still long enough to be checked. settle waits
// for something that must happen, while drain comes before checks that something did not happen.
class SocialDownloadQueueTest : public SocialQueueFixture {};

TEST_F(SocialDownloadQueueTest, ThreeRunAtOnceAndAFreedSlotGoesToTheNewestQueuedItem)
{
    // The engine's default probe answers clip_abc.mp4 for every item without a custom name, so
    // links running side by side would compete for one file. Tests about slots ask for names from
    // the links to keep conflicts out of the way.
    useNamesFromLinks();
    const QUuid a = add(QStringLiteral("https://example.org/a"));
    const QUuid b = add(QStringLiteral("https://example.org/b"));
    const QUuid c = add(QStringLiteral("https://example.org/c"));
    const QUuid d = add(QStringLiteral("https://example.org/d"));
    const QUuid e = add(QStringLiteral("https://example.org/e"));
    // a, b and c find free slots as they arrive, which leaves d and e queued. The drain that
    // follows gives a wrongly started fourth run the chance to show up before the counts are read.
    ASSERT_TRUE(settle([&] { return engine->waitingCount() == 3; }));
    drain();
    EXPECT_EQ(manager->runningCount(), 3);
    EXPECT_EQ(statusOf(d), Case::queued);
    EXPECT_EQ(statusOf(e), Case::queued);
    // Pausable covers queued items as well as running ones: 3 downloading + 2 queued = 5.
    EXPECT_EQ(counts->pausable(), 5);

    // One of the three ends: the newest queued item (e, at the top) takes its slot.
    engine->finish(b);
    // Waiting on e itself, not on a count of three, is what proves the order: d was queued
    // earlier, and if it had taken the slot the count would be three as well.
    ASSERT_TRUE(settle([&] { return engine->waiting(e) != nullptr; }));
    EXPECT_EQ(statusOf(b), Case::completed);
    EXPECT_EQ(statusOf(d), Case::queued);
    EXPECT_EQ(manager->runningCount(), 3);
    for (const QUuid &id : {a, c, e})
        EXPECT_EQ(statusOf(id), Case::downloading);
}

// The order inside pauseAll matters. If a running item were paused while others were still queued,
// its freed slot could go to one of them, and a download would start in the middle of a pause.
TEST_F(SocialDownloadQueueTest, PauseAllTakesQueuedItemsFirstAndStartsNothingMeanwhile)
{
    useNamesFromLinks();
    const QUuid a = add(QStringLiteral("https://example.org/a"));
    const QUuid b = add(QStringLiteral("https://example.org/b"));
    const QUuid c = add(QStringLiteral("https://example.org/c"));
    const QUuid d = add(QStringLiteral("https://example.org/d"));
    ASSERT_TRUE(settle([&] { return engine->waitingCount() == 3; }));
    // Added after the three runs are up and followed directly by pauseAll, so e is still queued
    // when the pause comes.
    const QUuid e = add(QStringLiteral("https://example.org/e"));
    // List, newest first: [e queued, d queued, c, b, a downloading].
    const QList<QUuid> paused = manager->pauseAll();
    // With this list, "queued before running" and "newest first" give the same sequence, so the
    // check holds the two rules together and does not tell them apart.
    EXPECT_EQ(paused, (QList<QUuid>{e, d, c, b, a}));
    drain();
    // The engine's list keeps ended runs too, so a size of 3 means that no fourth run was started,
    // not even one that was stopped again at once.
    EXPECT_EQ(engine->downloads.size(), 3) << "no queued item started while the others were paused";
    for (const QUuid &id : {a, b, c, d, e})
        EXPECT_EQ(statusOf(id), Case::paused);
    // Pausing has to reach the engine through the stop token: the stop callback wakes the run's
    // answer with a cancellation, and only then does waitingCount stop counting it. A status
    // change alone would leave this at 3.
    EXPECT_EQ(engine->waitingCount(), 0) << "every run was stopped";
    EXPECT_EQ(counts->pausable(), 0);
    EXPECT_EQ(counts->paused(), 5);

    // Resume all: from zero, three start again.
    EXPECT_EQ(manager->resumeAll().size(), 5);
    // All five are accepted by resumeAll, but the limit of three still applies, so the other two
    // go back to waiting for a slot.
    ASSERT_TRUE(settle([&] { return engine->waitingCount() == 3; }));
    EXPECT_EQ(manager->item(a)->progress, 0.0);
}

TEST_F(SocialDownloadQueueTest, ControlsActOnlyInTheStatusesTheyAccept)
{
    useNamesFromLinks();
    const QUuid running = add(QStringLiteral("https://example.org/run"));
    ASSERT_TRUE(settle([&] { return engine->waiting(running) != nullptr; }));
    // Progress is a fraction from 0 to 1 despite the event's field being called percent: 0.4 sent
    // here is 0.4 on the item.
    engine->progress(running, 0.4);
    drain();
    EXPECT_DOUBLE_EQ(manager->item(running)->progress, 0.4);

    // Retry of a downloading item stops its run and queues it from zero; it starts again.
    manager->retry(running);
    // Both halves are needed. The size of 2 shows that a second run was started, and
    // waiting(running) shows that this newer run is open, since the first one is already woken and
    // is skipped.
    ASSERT_TRUE(settle([&] { return engine->downloads.size() == 2 && engine->waiting(running); }));
    EXPECT_TRUE(engine->downloads.first()->stopped);
    EXPECT_EQ(manager->item(running)->progress, 0.0);

    const QString path = engine->finish(running);
    // finish writes the file and wakes the run, but the item turns completed only once the
    // manager's own coroutine has resumed, hence the wait.
    ASSERT_TRUE(settle([&] { return statusOf(running) == Case::completed; }));
    // A finished download stays finished: pause, resume, retry and cancel leave it alone.
    manager->pause(running);
    manager->resume(running);
    manager->retry(running);
    manager->cancel(running);
    manager->cancelAll();
    drain();
    EXPECT_EQ(statusOf(running), Case::completed);
    EXPECT_EQ(manager->item(running)->outputFilePath, path);
    EXPECT_TRUE(QFile::exists(path));

    // Cancel reaches a paused item, cancelAll a paused one too; retry brings a cancelled one back.
    const QUuid paused = add(QStringLiteral("https://example.org/p"));
    // Paused right after being added, without waiting for a run. The status is checked on the next
    // line with no settle, so pause must change it before returning.
    manager->pause(paused);
    EXPECT_EQ(statusOf(paused), Case::paused);
    manager->cancelAll();
    EXPECT_EQ(statusOf(paused), Case::cancelled);
    manager->retry(paused);
    ASSERT_TRUE(settle([&] { return engine->waiting(paused) != nullptr; }));
    manager->cancel(paused);
    EXPECT_EQ(statusOf(paused), Case::cancelled);
    // The item reads cancelled as soon as cancel returns, while the end of the engine's run is
    // waited for separately.
    ASSERT_TRUE(settle([&] { return engine->waiting(paused) == nullptr; }));

    // remove keeps what has not ended.
    const QUuid queued = add(QStringLiteral("https://example.org/q"));
    manager->pause(queued);
    // Called without an id, remove clears the ended items: the completed one and the cancelled one
    // go, and the paused one stays because it can still be resumed. That leaves 1 of 3.
    manager->remove();
    ASSERT_EQ(manager->downloads().size(), 1);
    EXPECT_EQ(manager->downloads().first().id, queued);
}

TEST_F(SocialDownloadQueueTest, AnUnknownTitleIsFetchedFirstAndAFetchFailureAsksForARepair)
{
    const QUuid named = add(QStringLiteral("https://example.org/named"), QStringLiteral("Já tem título"));
    ASSERT_TRUE(settle([&] { return engine->waiting(named) != nullptr; }));
    // A title given at add time makes the information run unnecessary. The count goes from 0 to 1
    // only with the next item, whose title is empty.
    EXPECT_EQ(engine->infoRuns, 0);

    const QUuid link = add(QStringLiteral("example.org/sem-esquema"), {});
    ASSERT_TRUE(settle([&] { return engine->waiting(link) != nullptr; }));
    EXPECT_EQ(engine->infoRuns, 1);
    EXPECT_EQ(manager->item(link)->title, QStringLiteral("Título de example.org/sem-esquema"));
    EXPECT_EQ(manager->item(link)->videoID, QStringLiteral("vid"));
    EXPECT_EQ(manager->item(link)->platform, SocialPlatform::other) << "a link typed without its scheme";

    engine->info = [](const QString &) {
        return YtDlpResult<MediaInfo>(YtDlpError::notInstalled());
    };
    // The two earlier items are still downloading and hold two slots, so this one runs in the
    // third and fails at its information step, before any download exists.
    const QUuid broken = add(QStringLiteral("https://example.org/broken"), {});
    ASSERT_TRUE(settle([&] { return statusOf(broken) == Case::failed; }));
    EXPECT_EQ(messageOf(broken), QStringLiteral("Motor de mídia indisponível. Clique em Reparar e tentar de novo."));
    EXPECT_TRUE(manager->engineRepairSuggested());
    // Also relies on the two earlier downloads being left open: finishing either would add a
    // history entry of its own.
    EXPECT_TRUE(history.empty()) << "a failure before the download writes no history";
}

TEST_F(SocialDownloadQueueTest, ProgressThenCompletionGiveTheFileTheHistoryAndTheNotice)
{
    useNamesFromLinks();
    const QUuid id = add(QStringLiteral("https://www.youtube.com/watch?v=abc"), QStringLiteral("Clipe"));
    ASSERT_TRUE(settle([&] { return engine->waiting(id) != nullptr; }));
    engine->progress(id, 0.5);
    // The engine reporting 1.0 is not the end of the run, because the file may still have to be
    // put in place. The manager holds the value at 0.99, and 1.0 appears only together with the
    // completed status.
    engine->progress(id, 1.0);
    drain();
    EXPECT_DOUBLE_EQ(manager->item(id)->progress, 0.99) << "progress stays below 1 until the file is there";
    EXPECT_EQ(manager->item(id)->speed, QStringLiteral("1.0MiB/s"));
    const QString path = engine->finish(id);
    ASSERT_TRUE(settle([&] { return statusOf(id) == Case::completed; }));
    EXPECT_DOUBLE_EQ(manager->item(id)->progress, 1.0);
    EXPECT_EQ(manager->item(id)->outputFilePath, path);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].typeRaw, QStringLiteral("social:YouTube"));
    EXPECT_TRUE(history[0].completed);
    EXPECT_EQ(history[0].localPath, path);
    EXPECT_EQ(notices, QStringList{QStringLiteral("Clipe · MP4")});
}

TEST_F(SocialDownloadQueueTest, YouTubeRefusalIsRetriedOnceAndOtherPlatformsFailAtOnce)
{
    const QString refusal = QStringLiteral("O YouTube recusou temporariamente o download. Tente de novo.");
    // Guards the premise. If this text were no longer recognised as a temporary refusal, the retry
    // below would be missing for a reason unrelated to the queue.
    ASSERT_TRUE(YtDlpFailureText::isYouTubeTemporaryRefusal(refusal, SocialPlatform::youtube));
    const QUuid tube = add(QStringLiteral("https://youtu.be/x"), QStringLiteral("Vídeo"));
    ASSERT_TRUE(settle([&] { return engine->waiting(tube) != nullptr; }));
    engine->fail(tube, refusal);
    ASSERT_TRUE(settle([&] { return engine->downloads.size() == 2 && engine->waiting(tube); }))
        << "queued again and started again";
    engine->fail(tube, refusal);
    ASSERT_TRUE(settle([&] { return statusOf(tube) == Case::failed; }));
    EXPECT_EQ(messageOf(tube), refusal);
    // Two runs failed but there is one entry: the first refusal leads to a retry and is not
    // recorded, only the final failure is.
    ASSERT_EQ(history.size(), 1u);
    EXPECT_FALSE(history[0].completed);

    const QUuid insta = add(QStringLiteral("https://www.instagram.com/p/1"), QStringLiteral("Post"));
    ASSERT_TRUE(settle([&] { return engine->waiting(insta) != nullptr; }));
    engine->fail(insta, refusal);
    ASSERT_TRUE(settle([&] { return statusOf(insta) == Case::failed; }));
    // Two runs for the YouTube item plus one for Instagram. A retry of the same text on the other
    // platform would make it 4.
    EXPECT_EQ(engine->downloads.size(), 3);
}

TEST_F(SocialDownloadQueueTest, PausingDuringTheRetryWaitKeepsThePause)
{
    // A minute is far longer than the test takes, so the pause is sure to land inside the wait.
    // The delay is set before launch so that the relaunched manager works with it.
    retryDelay = std::chrono::milliseconds(60000);
    launch();
    const QUuid tube = add(QStringLiteral("https://youtu.be/x"), QStringLiteral("Vídeo"));
    ASSERT_TRUE(settle([&] { return engine->waiting(tube) != nullptr; }));
    engine->fail(tube, QStringLiteral("unable to download video data: HTTP Error 403"));
    drain();
    EXPECT_EQ(statusOf(tube), Case::downloading) << "it waits in its slot";
    manager->pause(tube);
    drain();
    EXPECT_EQ(statusOf(tube), Case::paused);
    // Still the single run that failed: the pause ended the wait without a second run being
    // started.
    EXPECT_EQ(engine->downloads.size(), 1);
}

TEST_F(SocialDownloadQueueTest, ConflictAnswersSkipRenameOrReplaceWithoutLosingTheOldFile)
{
    const QString existing = QDir(folder()).filePath(QStringLiteral("clip_abc.mp4"));
    writeFile(existing, "old");

    // ignore: skipped, the old file untouched, no history.
    defaults->setString(QStringLiteral("kovi.conflictResolution.default"), QStringLiteral("ignore"));
    const QUuid skipped = add(QStringLiteral("https://example.org/1"));
    // The skip is decided after the name is probed and before the engine is asked to download, so
    // the item ends as cancelled, not failed, and the download list stays empty.
    ASSERT_TRUE(settle([&] { return statusOf(skipped) == Case::cancelled; }));
    EXPECT_EQ(contents(existing), QByteArray("old"));
    EXPECT_TRUE(engine->downloads.isEmpty());

    // rename: a free name, stored on the item and written by the download.
    defaults->setString(QStringLiteral("kovi.conflictResolution.default"), QStringLiteral("rename"));
    const QUuid renamed = add(QStringLiteral("https://example.org/2"));
    ASSERT_TRUE(settle([&] { return engine->waiting(renamed) != nullptr; }));
    // clip_abc.mp4 is on disk, so the first free name is number 2. Unlike the hidden name used for
    // replace, this one is stored on the item, and the engine must receive the same name or the
    // file would land elsewhere.
    EXPECT_EQ(manager->item(renamed)->customOutputName, QStringLiteral("clip_abc (2).mp4"));
    EXPECT_EQ(engine->waiting(renamed)->item.customOutputName, QStringLiteral("clip_abc (2).mp4"));

    // replace: written under a hidden name; a failure keeps the old file.
    defaults->setString(QStringLiteral("kovi.conflictResolution.default"), QStringLiteral("replace"));
    const QUuid failing = add(QStringLiteral("https://example.org/3"));
    ASSERT_TRUE(settle([&] { return engine->waiting(failing) != nullptr; }));
    const QString hidden = *engine->waiting(failing)->item.customOutputName;
    EXPECT_TRUE(hidden.startsWith(QStringLiteral(".kovi-incoming-"))) << hidden.toStdString();
    EXPECT_TRUE(hidden.endsWith(QStringLiteral(".mp4")));
    // Were the hidden name stored on the item, a later retry would take it for the user's chosen
    // file name.
    EXPECT_FALSE(manager->item(failing)->customOutputName) << "the hidden name is the run's, not the item's";
    EXPECT_EQ(contents(existing), QByteArray("old")) << "nothing deleted before the download";
    engine->fail(failing, QStringLiteral("Falhou no meio."));
    ASSERT_TRUE(settle([&] { return statusOf(failing) == Case::failed; }));
    EXPECT_EQ(contents(existing), QByteArray("old"));

    // replace that completes: the new bytes under the old name, no hidden file left.
    const QUuid replacing = add(QStringLiteral("https://example.org/4"));
    ASSERT_TRUE(settle([&] { return engine->waiting(replacing) != nullptr; }));
    // The engine writes to the hidden name and reports that path. The manager then moves the file
    // over the old one, which is why the item's path is the existing file and not the one the
    // engine returned.
    engine->finish(replacing, "new bytes");
    ASSERT_TRUE(settle([&] { return statusOf(replacing) == Case::completed; }));
    EXPECT_EQ(manager->item(replacing)->outputFilePath, existing);
    EXPECT_EQ(contents(existing), QByteArray("new bytes"));
    // QDir::Hidden is needed because names starting with a dot are otherwise left out of the
    // listing, and a leftover working file would go unnoticed. The renamed download from above is
    // still open and has written nothing, so one name is expected.
    const QStringList left = QDir(folder()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, (QStringList{QStringLiteral("clip_abc.mp4")})) << left.join(u',').toStdString();
}

TEST_F(SocialDownloadQueueTest, TheSameLinkTwiceAndTwoRenamesNeverShareAFile)
{
    // Nothing is on disk yet, so a check of the folder alone would find the name free for both.
    // The runs must also take into account names held by other live runs.
    const QUuid first = add(QStringLiteral("https://example.org/same"));
    const QUuid second = add(QStringLiteral("https://example.org/same"));
    ASSERT_TRUE(settle([&] { return engine->waitingCount() == 2; }));
    // One keeps yt-dlp's own name, the other is handed the next free one.
    const QSet<QString> names{engine->waiting(first)->item.customOutputName.value_or(QStringLiteral("clip_abc.mp4")),
                              engine->waiting(second)->item.customOutputName.value_or(QStringLiteral("clip_abc.mp4"))};
    // Compared as a set because either run may reach the name first; what matters is that the two
    // differ.
    EXPECT_EQ(names, (QSet<QString>{QStringLiteral("clip_abc.mp4"), QStringLiteral("clip_abc (2).mp4")}));
    EXPECT_FALSE(manager->item(first)->customOutputName) << "the held name is the run's, not the item's";
    EXPECT_FALSE(manager->item(second)->customOutputName);
    manager->cancelAll();
    ASSERT_TRUE(settle([&] { return engine->waitingCount() == 0; }));

    // Two renames at once for one existing name get two different free names.
    writeFile(QDir(folder()).filePath(QStringLiteral("clip_abc.mp4")), "old");
    defaults->setString(QStringLiteral("kovi.conflictResolution.default"), QStringLiteral("rename"));
    const QUuid one = add(QStringLiteral("https://example.org/r1"));
    const QUuid two = add(QStringLiteral("https://example.org/r2"));
    // Both runs must be open together before either finishes. Run one after the other, the second
    // would see the first one's file on disk and the clash would not be tested.
    ASSERT_TRUE(settle([&] { return engine->waiting(one) && engine->waiting(two); }));
    EXPECT_NE(manager->item(one)->customOutputName, manager->item(two)->customOutputName);
    const QString a = engine->finish(one, "1");
    const QString b = engine->finish(two, "2");
    ASSERT_TRUE(settle([&] { return statusOf(one) == Case::completed && statusOf(two) == Case::completed; }));
    EXPECT_NE(a, b);
    EXPECT_EQ(contents(a), QByteArray("1"));
    EXPECT_EQ(contents(b), QByteArray("2"));
}

TEST_F(SocialDownloadQueueTest, PausingWhileTheConflictQuestionIsShownAnswersItAndWritesNothing)
{
    writeFile(QDir(folder()).filePath(QStringLiteral("clip_abc.mp4")), "old");
    const QUuid id = add(QStringLiteral("https://example.org/ask"), QStringLiteral("Pergunta"), QStringLiteral("req-1"));
    // The run is suspended on the user's answer here. Pausing must settle that question too, or
    // the run would stay blocked on a dialog for an item that is no longer active.
    ASSERT_TRUE(settle([&] { return conflicts->hasPendingConflict(); }));
    EXPECT_EQ(statusOf(id), Case::fetchingInfo);
    manager->pause(id);
    drain();
    EXPECT_EQ(statusOf(id), Case::paused);
    EXPECT_EQ(entry(QStringLiteral("req-1"))->status, QStringLiteral("paused"));
    EXPECT_TRUE(engine->downloads.isEmpty());
}

TEST_F(SocialDownloadQueueTest, TheStatusEntryFollowsTheRequestAndAFinishedOneIsNeverCancelled)
{
    manager->pauseAll();
    for (int i = 0; i < 3; ++i)
        add(QStringLiteral("https://example.org/busy%1").arg(i));
    const QUuid id = add(QStringLiteral("https://www.youtube.com/watch?v=1"), {}, QStringLiteral("req-7"));
    // Read with no wait after add, so the entry exists from the moment the request is accepted,
    // before a slot is free.
    EXPECT_EQ(entry(QStringLiteral("req-7"))->status, QStringLiteral("queued")) << "three slots are taken";
    const QString received = entry(QStringLiteral("req-7"))->receivedAt;
    manager->cancelAll();
    manager->retry(id);
    ASSERT_TRUE(settle([&] { return engine->waiting(id) != nullptr; }));
    // Cancel and retry update the same entry: the time of arrival is kept and the count stays at
    // 1. The three busy items carry no request id and so have no entry.
    EXPECT_EQ(entry(QStringLiteral("req-7"))->receivedAt, received);
    EXPECT_EQ(statuses->statuses().size(), 1);
    EXPECT_EQ(entry(QStringLiteral("req-7"))->status, QStringLiteral("downloading"));
    EXPECT_EQ(entry(QStringLiteral("req-7"))->title, QStringLiteral("Título de https://www.youtube.com/watch?v=1"));
    EXPECT_EQ(entry(QStringLiteral("req-7"))->source, QStringLiteral("claude"));
    const QString path = engine->finish(id);
    ASSERT_TRUE(settle([&] { return statusOf(id) == Case::completed; }));
    // A cancel that arrives after completion must not overwrite the result an outside program may
    // still be reading; the entry copied next is expected to keep its path and full progress.
    manager->cancel(id);
    const ChromeBridgeDownloadStatus done = *entry(QStringLiteral("req-7"));
    EXPECT_EQ(done.status, QStringLiteral("completed"));
    EXPECT_EQ(done.localPath, path);
    EXPECT_EQ(done.progress, 1.0);
    EXPECT_EQ(done.platform, QStringLiteral("YouTube"));
    EXPECT_EQ(done.format, QStringLiteral("MP4"));
}

TEST_F(SocialDownloadQueueTest, AQuitAndRelaunchFailsWhatRanKeepsThePausedAndStartsNothing)
{
    useNamesFromLinks();
    const QUuid running = add(QStringLiteral("https://example.org/run"), QStringLiteral("Rodando"), QStringLiteral("r1"));
    const QUuid paused = add(QStringLiteral("https://example.org/paused"), QStringLiteral("Pausado"), QStringLiteral("r2"));
    ASSERT_TRUE(settle([&] { return engine->waitingCount() == 2; }));
    engine->progress(running, 0.4);
    manager->pause(paused);
    const QUuid done = add(QStringLiteral("https://example.org/done"), QStringLiteral("Feito"));
    ASSERT_TRUE(settle([&] { return engine->waiting(done) != nullptr; }));
    engine->finish(done);
    ASSERT_TRUE(settle([&] { return statusOf(done) == Case::completed; }));

    // Stands for a quit with one item running, one paused and one completed. The saved list is all
    // the new manager has to go by, and each of the three states is restored differently.
    launch();
    ASSERT_EQ(manager->downloads().size(), 3);
    EXPECT_EQ(statusOf(running), Case::failed);
    EXPECT_EQ(messageOf(running), SocialDownloadManager::interruptedMessage);
    EXPECT_EQ(manager->item(running)->progress, 0.0);
    EXPECT_TRUE(manager->item(running)->speed.isEmpty());
    EXPECT_EQ(statusOf(paused), Case::paused);
    EXPECT_EQ(statusOf(done), Case::completed);
    drain();
    // Three downloads were recorded before the relaunch, so an empty list also shows that the
    // engine is a fresh one.
    EXPECT_TRUE(engine->downloads.isEmpty()) << "nothing starts by itself";
    EXPECT_EQ(entry(QStringLiteral("r1"))->status, QStringLiteral("failed"));
    EXPECT_EQ(entry(QStringLiteral("r1"))->error, SocialDownloadManager::interruptedMessage);
    EXPECT_EQ(entry(QStringLiteral("r2"))->status, QStringLiteral("paused"));
    // The restore has already brought the entries in line with the items, so a later pass over
    // interrupted requests finds nothing left to change.
    EXPECT_EQ(statuses->markInterrupted(manager->activeExternalRequestIDs()), 0);
}

TEST_F(SocialDownloadQueueTest, RepairRetriesTheItemsThatAskedForItOrKeepsTheBanner)
{
    engine->info = [](const QString &) { return YtDlpResult<MediaInfo>(YtDlpError::notInstalled()); };
    QList<QUuid> broken;
    for (int i = 0; i < 4; ++i)
        broken.append(add(QStringLiteral("https://example.org/%1").arg(i), {}));
    // With three slots, the fourth item gets its turn only after an earlier one has failed, so the
    // wait is for all four to be candidates.
    ASSERT_TRUE(settle([&] { return manager->repairRetryCandidates().size() == 4; }));
    const QUuid other = add(QStringLiteral("https://example.org/other"), QStringLiteral("Outro"));
    ASSERT_TRUE(settle([&] { return engine->waiting(other) != nullptr; }));
    engine->fail(other, QStringLiteral("Sem conexão"));
    ASSERT_TRUE(settle([&] { return statusOf(other) == Case::failed; }));

    // ffmpeg still missing after the repair: nothing retried, the banner stays.
    engine->ffmpegAvailable = false;
    // yt-dlp is available and ffmpeg is not, which is enough for the repair to count as failed:
    // both tools are required.
    std::optional<QString> text = awaitTask(manager->repairEngine());
    EXPECT_EQ(text, QStringLiteral("O motor não respondeu ao reparo. Reinstale o Kovi Radurevava pelo site e tente de novo."));
    EXPECT_TRUE(manager->engineRepairSuggested());
    EXPECT_EQ(manager->repairRetryCandidates().size(), 4);

    engine->ffmpegAvailable = true;
    // Restores the default answer by copying it from a temporary engine. The function captures
    // nothing, so it stays valid after the temporary is gone.
    engine->info = ScriptedSocialEngine().info;
    text = awaitTask(manager->repairEngine());
    EXPECT_EQ(text, QStringLiteral("Motor reparado. Tentando 4 downloads de novo."));
    EXPECT_FALSE(manager->engineRepairSuggested());
    ASSERT_TRUE(settle([&] { return engine->waitingCount() == 3; }));
    EXPECT_EQ(statusOf(other), Case::failed) << "a failure without the repair phrase is not retried";
    int queued = 0;
    for (const QUuid &id : broken)
        queued += statusOf(id) == Case::queued ? 1 : 0;
    // Four are retried and three fit: 4 - 3 = 1 left in the queue.
    EXPECT_EQ(queued, 1);
    // The four items have left the failed state and the other failure does not count, so there is
    // nothing to retry and the message carries no number.
    EXPECT_EQ(awaitTask(manager->repairEngine()), QStringLiteral("Motor de mídia reparado."));
}

}
