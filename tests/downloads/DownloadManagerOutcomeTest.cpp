/*
 * Runs the manager against a fake Drive and a fake link host and checks what each way of ending a
 * download leaves behind: task state, file on disk, history entry, notice, pending record, name
 * reservation and error report. Each test first sets the knobs its run will meet (retry limit,
 * stored conflict answer, token, gate hold, hooks), enqueues a file and takes its id with
 * lastTaskID() before enqueueing another. It then waits for a state or for the queue to go idle
 * and only afterwards reads the traces. Where timing matters, the host's gate or a hook places the
 * event at a fixed point of the run.
 */
#include "DownloadManagerFixture.h"
#include "DownloadQueueHost.h"
#include "downloads/engine/DownloadFormatters.h"
#include "downloads/manager/DownloadExportError.h"

#include <QThread>

#include <map>

using namespace kovi::test;

// Adds Drive items that have no bytes of their own, only exports, to what the shared fixture
// offers.
class DownloadManagerOutcomeTest : public DownloadManagerFixture {
protected:
    // Registers the item with the fake Drive and returns the matching description for the manager.
    // The exports are keyed by MIME type, and an empty map makes a document that cannot be
    // exported. The returned file carries no size, so the manager has to cope with an unknown one.
    DriveFile nativeFile(const std::string &id, const std::string &name, const std::string &mime,
                         std::map<std::string, std::shared_ptr<const fakes::ByteSource>> exports)
    {
        fakes::FakeDriveItem item;
        item.id = id;
        item.name = name;
        item.mimeType = mime;
        item.parents = {"root"};
        item.exports = std::move(exports);
        drive.addItem(item);
        DriveFile file;
        file.id = QString::fromStdString(id);
        file.name = QString::fromStdString(name);
        file.mimeType = QString::fromStdString(mime);
        return file;
    }
};

// One history entry and at most one notice per outcome, as each outcome says;
// the pending record goes with the task.
TEST_F(DownloadManagerOutcomeTest, EachOutcomeLeavesItsHistoryAndNotice)
{
    // With a single attempt no failure below enters a retry wait. That matters because a task also
    // shows the failed state between attempts, so waiting for failed would otherwise catch a
    // passing one.
    defaults->setInteger(SettingKeys::maxDownloadRetries, 1);

    // Completed Drive file.
    const auto bytes = fakes::patternBytes(300'000, 3);
    manager->enqueueFile(driveFile("f-ok", "pronto.bin", bytes), destination(), account);
    const QUuid completed = lastTaskID();
    ASSERT_TRUE(waitForState(completed, DownloadTask::State::done));
    EXPECT_EQ(readFile(destinationFile(QStringLiteral("pronto.bin"))).toStdString(), bytes->readAll());
    // This has to be an ASSERT: first() on the next line must not run on an empty list. The same
    // guard stands before the other first() calls on entries that are counted.
    ASSERT_EQ(historyOf(QStringLiteral("pronto.bin")).size(), 1);
    const PersistedEntry done = historyOf(QStringLiteral("pronto.bin")).first();
    EXPECT_EQ(done.statusRaw, QStringLiteral("completed"));
    EXPECT_EQ(done.typeRaw, QStringLiteral("driveDownload"));
    EXPECT_EQ(done.localPath, destinationFile(QStringLiteral("pronto.bin")));
    EXPECT_EQ(done.accountEmail, account);
    EXPECT_TRUE(done.duration.has_value());
    EXPECT_EQ(noticesFor(QStringLiteral("pronto.bin")), 1);
    // front() is this task's notice because nothing else has been enqueued yet in this test.
    EXPECT_TRUE(notices.front().completed);
    EXPECT_EQ(manager->task(completed)->localPath, destinationFile(QStringLiteral("pronto.bin")));

    // A Drive file that is not there: a final failure, reported once.
    DriveFile missing;
    // This id was never added to the fake Drive, so the request is answered with 404. The size of
    // 100 is only what the list claims, and no bytes back it.
    missing.id = QStringLiteral("nao-existe");
    missing.name = QStringLiteral("sumiu.bin");
    missing.mimeType = QStringLiteral("application/octet-stream");
    missing.size = QStringLiteral("100");
    manager->enqueueFile(missing, destination(), account);
    const QUuid failed = lastTaskID();
    ASSERT_TRUE(waitForState(failed, DownloadTask::State::failed));
    // The failed state may be visible before the run has finished its bookkeeping, so the history,
    // the notice and the record are read only once the queue is idle.
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(manager->task(failed)->status.failureMessage.isEmpty());
    ASSERT_EQ(historyOf(QStringLiteral("sumiu.bin")).size(), 1);
    EXPECT_EQ(historyOf(QStringLiteral("sumiu.bin")).first().statusRaw, QStringLiteral("failed"));
    EXPECT_EQ(noticesFor(QStringLiteral("sumiu.bin")), 1);
    EXPECT_FALSE(store->find(failed).has_value());
    // One report in total also shows that the completed download above sent none.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.first(), QStringLiteral("drive_download:KoviRadurevava.DownloadHTTPStatusError:404:404"));

    // A shared link of Dropbox, cancelled in the middle of its body.
    host.addFile("meio.bin", std::string(200'000, 'm'));
    // The host stops in the middle of the body, so the cancel meets a transfer that has begun and
    // cannot finish first.
    host.setHold(DownloadQueueHost::Hold::midBody);
    manager->enqueueFile(linkFile(host, "meio.bin", 200'000), destination());
    const QUuid cancelled = lastTaskID();
    ASSERT_TRUE(waitUntil([&] { return host.gate().waiting() >= 1; }));
    manager->cancel(cancelled);
    // Opened only after the cancel. The held response can then end, and whatever it still sends
    // arrives at a task that is already cancelled.
    host.gate().open();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(manager->task(cancelled)->status.state, DownloadTask::State::cancelled);
    ASSERT_EQ(historyOf(QStringLiteral("meio.bin")).size(), 1);
    EXPECT_EQ(historyOf(QStringLiteral("meio.bin")).first().statusRaw, QStringLiteral("cancelled"));
    EXPECT_EQ(historyOf(QStringLiteral("meio.bin")).first().typeRaw, QStringLiteral("dropboxDownload"));
    // A cancel is written to the history but raises no notice, unlike a completion or a failure.
    EXPECT_EQ(noticesFor(QStringLiteral("meio.bin")), 0);
    // Links are enqueued without an account, so no request to their host may carry the account's
    // token. The loop covers everything the host has received so far, including the cancelled
    // request.
    for (const fakes::RecordedRequest &request : host.server.requests())
        EXPECT_FALSE(request.hasHeader("Authorization")) << request.target;

    // A OneDrive link is recorded as such.
    host.setHold(DownloadQueueHost::Hold::none);
    host.addFile("od.bin", std::string(1000, 'o'));
    // The host is the same as for the link before; the added last argument is what turns the
    // recorded type from dropboxDownload into oneDriveDownload.
    manager->enqueueFile(linkFile(host, "od.bin", 1000, QStringLiteral("OneDrive")), destination());
    ASSERT_TRUE(waitForState(lastTaskID(), DownloadTask::State::done));
    EXPECT_EQ(historyOf(QStringLiteral("od.bin")).first().typeRaw, QStringLiteral("oneDriveDownload"));
    // One entry for each of the four tasks: completed, failed, cancelled and the OneDrive link. A
    // duplicate under any name would raise the count.
    EXPECT_EQ(history->entries().size(), 4);
}

// Without a token the task fails with "Sessão expirada" and one notice; its
// record stays for a later sign-in, and nothing goes to the history or reporter.
TEST_F(DownloadManagerOutcomeTest, AMissingTokenGivesSessaoExpiradaAndKeepsTheRecord)
{
    // Only the token is taken away. The file itself exists in the fake Drive, so the failure can
    // come from nothing but the sign-in.
    tokens.set(account, std::nullopt);
    manager->enqueueFile(driveFile("f-tok", "sessao.bin", fakes::bytesOf("abc")), destination(), account);
    const QUuid id = lastTaskID();
    ASSERT_TRUE(waitForState(id, DownloadTask::State::failed));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(manager->task(id)->status.failureMessage, QStringLiteral("Sessão expirada"));
    EXPECT_EQ(manager->task(id)->phaseMessage, QString());
    EXPECT_TRUE(store->find(id).has_value());
    EXPECT_TRUE(history->entries().isEmpty());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_FALSE(notices.front().completed);
    EXPECT_EQ(notices.front().text, QStringLiteral("Sessão expirada"));
    EXPECT_TRUE(reports.isEmpty());
    // The run stops at the token and never asks the Drive for the file's bytes.
    EXPECT_EQ(drive.mediaRequests(), 0);
}

// A pause or cancel that lands once the file is installed does not undo the
// finished download: the task is done, its history says completed, the file stays.
TEST_F(DownloadManagerOutcomeTest, AControlLandingAfterTheInstallRecordsDone)
{
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "pause");
        const std::string name = cancel ? "tarde-cancelar.bin" : "tarde-pausar.bin";
        // The control is issued from the install hook, the moment at which the file already has
        // its final name. The hook holds the loop's variable by reference, so the round must not
        // end before the run does; the wait for idle below sees to that.
        onInstalled = [&](const QUuid &id, const QString &) {
            if (cancel)
                manager->cancel(id);
            else
                manager->pause(id);
        };
        // Each round has its own id and name. Otherwise the second round would meet the first
        // one's file as a conflict and its history count would be two.
        manager->enqueueFile(driveFile(cancel ? "f-tarde-cancelar" : "f-tarde-pausar", name, fakes::patternBytes(5000, 9)), destination(), account);
        const QUuid id = lastTaskID();
        ASSERT_TRUE(waitIdle());
        const QString qname = QString::fromStdString(name);
        EXPECT_EQ(manager->task(id)->status.state, DownloadTask::State::done);
        EXPECT_EQ(manager->task(id)->progress, 1.0);
        EXPECT_TRUE(QFileInfo::exists(destinationFile(qname)));
        ASSERT_EQ(historyOf(qname).size(), 1);
        EXPECT_EQ(historyOf(qname).first().statusRaw, QStringLiteral("completed"));
        // A record left behind as paused would let a later restore bring back a download that is
        // already complete.
        EXPECT_FALSE(store->find(id).has_value());
        EXPECT_TRUE(manager->destinationReservations().isEmpty());
    }
}

// An existing file is replaced only on a replace answer. A file that appears
// after the check, or that a failed check did not see, is kept and the download
// takes a free name; an ignore answer skips the download.
TEST_F(DownloadManagerOutcomeTest, AnExistingFileIsReplacedOnlyWhenTheAnswerSaysSo)
{
    // One row per way an existing file and a download can meet. The stored answer is applied only
    // when a check really reports a conflict, which is why it can differ from the outcome.
    struct Case {
        const char *label;
        const char *storedAnswer; // kovi.conflictResolution.default
        bool checkFails;          // the check reports nothing
        bool fileAppearsLater;    // created after the check
        // Empty when the download must write nothing.
        QString expectedName;
        bool existingKept;
        DownloadTask::State state;
    };
    // In the failed check row the stored answer is replace, yet the old file survives: the check
    // reported no conflict, so no replace answer was given, and the install moves to "doc (2).bin"
    // instead of overwriting.
    const std::vector<Case> cases = {
        {"replace", "replace", false, false, QStringLiteral("doc.bin"), false, DownloadTask::State::done},
        {"rename", "rename", false, false, QStringLiteral("doc (2).bin"), true, DownloadTask::State::done},
        {"ignore", "ignore", false, false, QString(), true, DownloadTask::State::skipped},
        {"failed check", "replace", true, false, QStringLiteral("doc (2).bin"), true, DownloadTask::State::done},
        {"appears later", "rename", false, true, QStringLiteral("doc (2).bin"), true, DownloadTask::State::done},
    };
    const auto remote = fakes::patternBytes(4000, 5);
    DriveFile file = driveFile("f-doc", "doc.bin", remote);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from an empty folder. A "doc (2).bin" left by the rename case would
        // otherwise occupy the name that the later cases expect to get.
        QDir(destination()).removeRecursively();
        QDir().mkpath(destination());
        const QByteArray existing("o que já estava aqui");
        if (!c.fileAppearsLater)
            writeFile(destinationFile(QStringLiteral("doc.bin")), existing);
        defaults->setString(SettingKeys::conflictResolutionDefault, QString::fromLatin1(c.storedAnswer));
        // Removes the override of the case before, so that replace, rename and ignore go through
        // the real check.
        conflictCheckOverride = nullptr;
        if (c.checkFails) {
            // An empty result is the same answer as for a free name, so the run goes on towards
            // "doc.bin" and meets the file only when it installs.
            conflictCheckOverride = [](const DriveFile &, const QString &, const QString &) {
                return std::optional<ConflictInfo>();
            };
        } else if (c.fileAppearsLater) {
            // The flag sits behind a shared pointer because a lambda that is not mutable cannot
            // change its own captures, and because copies of the callable then still share one
            // flag.
            conflictCheckOverride = [&, first = std::make_shared<bool>(true)](const DriveFile &, const QString &folder,
                                                                             const QString &name) {
                if (*first) {
                    *first = false;
                    // The file is created inside the check, which then denies seeing it. That
                    // places its appearance exactly between the check and the install.
                    writeFile(folder + QLatin1Char('/') + name, existing);
                    return std::optional<ConflictInfo>();
                }
                // From the second call on the real checker answers. It finds the new file, and the
                // stored rename answer leads to "doc (2).bin".
                return checker.checkDownloadConflictBlocking(DriveFile{}, folder, name);
            };
        }
        manager->enqueueFile(file, destination(), account);
        const QUuid id = lastTaskID();
        ASSERT_TRUE(waitForState(id, c.state));
        ASSERT_TRUE(waitIdle());
        // Only the replace case skips this; there the check of the expected name shows that
        // "doc.bin" now holds the remote bytes.
        if (c.existingKept) {
            EXPECT_EQ(readFile(destinationFile(QStringLiteral("doc.bin"))), existing);
        }
        if (!c.expectedName.isEmpty()) {
            EXPECT_EQ(readFile(destinationFile(c.expectedName)).toStdString(), remote->readAll());
            EXPECT_EQ(manager->task(id)->localPath, destinationFile(c.expectedName));
        }
        // A skipped download ends for good: its record goes as it does for a finished one, and
        // only the phase text tells why.
        if (c.state == DownloadTask::State::skipped) {
            EXPECT_EQ(manager->task(id)->phaseMessage, QStringLiteral("Ignorado"));
            EXPECT_FALSE(store->find(id).has_value());
        }
        EXPECT_TRUE(manager->destinationReservations().isEmpty());
        manager->clearFinished();
    }
}

// A file that keeps appearing at the destination is asked about again, three
// times; then the task fails with a text that says so, its notice and its
// history entry, its record and its name's reservation go, and every file that
// appeared is left as it was.
TEST_F(DownloadManagerOutcomeTest, ADestinationThatKeepsBeingTakenFailsTheTask)
{
    defaults->setString(SettingKeys::conflictResolutionDefault, QStringLiteral("rename"));
    const std::string content(300'000, 'd');
    host.addFile("ocupado.bin", content);
    // Each attempt stops halfway through its body, when its local name is already chosen but not
    // yet installed. That is the window in which the loop takes the name.
    host.setHold(DownloadQueueHost::Hold::midBody);
    manager->enqueueFile(linkFile(host, "ocupado.bin", qint64(content.size())), destination());
    const QUuid id = lastTaskID();
    // What was written under each name, kept to prove at the end that no attempt touched it.
    std::map<QString, QByteArray> appeared;
    // Round 0 takes the first name, and rounds 1 to 3 take the names chosen after each of the
    // three new checks. Losing the fourth name leaves no further check, so the task fails.
    for (int taken = 0; taken < 4; ++taken) {
        ASSERT_TRUE(waitUntil([&] { return host.gate().waiting() == 1; })) << taken;
        const QString name = manager->task(id)->resolvedLocalName.value_or(QString());
        ASSERT_FALSE(name.isEmpty());
        // Every attempt must come with a name not used before. A repeated one would make the write
        // below replace an earlier file and spoil the final comparison.
        ASSERT_EQ(appeared.count(name), 0u) << name.toStdString();
        appeared[name] = QByteArray("apareceu ") + QByteArray::number(taken);
        writeFile(destinationFile(name), appeared[name]);
        host.gate().open();
        // Without the event loop the run cannot begin its next attempt meanwhile.
        while (host.gate().waiting() > 0)
            QThread::msleep(1);
        // Closed before the loop waits again, so the next attempt is held at the same point and
        // its new name can be read.
        host.gate().close();
    }
    ASSERT_TRUE(waitForState(id, DownloadTask::State::failed));
    ASSERT_TRUE(waitIdle());
    const QString message = manager->task(id)->status.failureMessage;
    EXPECT_TRUE(message.contains(QStringLiteral("continuou aparecendo no destino"))) << message.toStdString();
    EXPECT_TRUE(manager->task(id)->phaseMessage.isEmpty());
    ASSERT_EQ(noticesFor(QStringLiteral("ocupado.bin")), 1);
    EXPECT_FALSE(notices.back().completed);
    EXPECT_EQ(notices.back().text, message);
    ASSERT_EQ(historyOf(QStringLiteral("ocupado.bin")).size(), 1);
    EXPECT_EQ(historyOf(QStringLiteral("ocupado.bin")).first().statusRaw, QStringLiteral("failed"));
    EXPECT_FALSE(store->find(id).has_value());
    EXPECT_TRUE(manager->destinationReservations().isEmpty());
    EXPECT_EQ(registry.count(), 0);
    for (const auto &[name, bytes] : appeared)
        EXPECT_EQ(readFile(destinationFile(name)), bytes) << name.toStdString();
    // The hidden working files may disappear shortly after the queue is idle, so this polls
    // instead of looking once. QDir::Hidden is needed because names with a leading dot are not
    // listed without it.
    EXPECT_TRUE(waitUntil([&] {
        return QDir(destination()).entryList({QStringLiteral(".kovi*")}, QDir::AllEntries | QDir::Hidden).isEmpty();
    }, 3000));
    expectNoTaskWithoutARun();
}

// Google-native documents go out as exports whose type has "+" encoded; a
// native type without an export fails at once, without a request or a retry.
TEST_F(DownloadManagerOutcomeTest, ExportsEncodeTheirTypeAndUnexportableTypesFailAtOnce)
{
    // Chosen for the plus sign in its type, which the request check below depends on.
    const std::string svg = "image/svg+xml";
    const std::string docx = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
    manager->enqueueFile(nativeFile("desenho1", "Desenho", "application/vnd.google-apps.drawing",
                                    {{svg, fakes::bytesOf("<svg/>")}}),
                         destination(), account);
    const QUuid drawing = lastTaskID();
    manager->enqueueFile(
        nativeFile("doc1", "Relatório", "application/vnd.google-apps.document", {{docx, fakes::bytesOf("PK-docx")}}),
        destination(), account);
    const QUuid document = lastTaskID();
    ASSERT_TRUE(waitForState(drawing, DownloadTask::State::done));
    ASSERT_TRUE(waitForState(document, DownloadTask::State::done));
    // The local name is the title plus the extension of the export type. The content is six bytes
    // long, the figure the size check on the history uses.
    EXPECT_EQ(readFile(destinationFile(QStringLiteral("Desenho.svg"))), QByteArray("<svg/>"));
    EXPECT_EQ(readFile(destinationFile(QStringLiteral("Relatório.docx"))), QByteArray("PK-docx"));
    bool sawEncodedPlus = false;
    for (const fakes::RecordedRequest &request : server.requests()) {
        if (request.path == "/drive/v3/files/desenho1/export") {
            // In a query a bare plus is commonly read as a space, so image/svg+xml has to travel
            // as image%2Fsvg%2Bxml.
            EXPECT_NE(request.target.find("mimeType=image%2Fsvg%2Bxml"), std::string::npos) << request.target;
            sawEncodedPlus = true;
        }
    }
    // Without the flag the loop would also pass if no export request had been made at all.
    EXPECT_TRUE(sawEncodedPlus);
    // The size on disk stands in for the unknown size of an export.
    EXPECT_EQ(historyOf(QStringLiteral("Desenho")).first().size, DownloadFormatters::sizeText(6));

    const int before = server.requestCount();
    // The retry limit is not lowered in this test, so the empty list of pauses further down shows
    // that this failure was not considered worth retrying.
    manager->enqueueFile(nativeFile("form1", "Pesquisa", "application/vnd.google-apps.form", {}), destination(),
                         account);
    const QUuid form = lastTaskID();
    ASSERT_TRUE(waitForState(form, DownloadTask::State::failed));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(manager->task(form)->status.failureMessage,
              DownloadExportError::notExportable(QStringLiteral("application/vnd.google-apps.form")).description);
    EXPECT_EQ(server.requestCount(), before);
    EXPECT_TRUE(sleeper.requests().empty()); // no pause before another attempt
    EXPECT_EQ(historyOf(QStringLiteral("Pesquisa")).size(), 1);
}

// Retryable failures are retried with growing pauses and numbered attempts; a
// checksum mismatch on the last attempt earns one more.
TEST_F(DownloadManagerOutcomeTest, RetriesWaitAndCountTheirAttempts)
{
    // Three attempts in all: two meet a 503 and the third succeeds, so the limit is reached
    // without being exceeded.
    defaults->setInteger(SettingKeys::maxDownloadRetries, 3);
    const auto bytes = fakes::patternBytes(10'000, 4);
    DriveFile file = driveFile("f-retry", "de-novo.bin", bytes);
    fakes::RequestMatch media;
    // A prefix match, so the failures hit whichever request for this file comes first, with or
    // without a query or a longer path.
    media.pathPrefix = "/drive/v3/files/f-retry";
    server.addStatusSequence(media, {503, 503});
    QStringList failures;
    // The failed state between two attempts is short-lived and could be missed by polling, so it
    // is collected on each change. The signal can fire several times for one attempt, hence the
    // test for texts already seen.
    QObject::connect(manager.get(), &DownloadManager::tasksChanged, manager.get(), [&] {
        for (const DownloadTask &task : manager->tasks()) {
            if (task.status.state == DownloadTask::State::failed && !failures.contains(task.status.failureMessage))
                failures.append(task.status.failureMessage);
        }
    });
    manager->enqueueFile(file, destination(), account);
    const QUuid id = lastTaskID();
    ASSERT_TRUE(waitForState(id, DownloadTask::State::done));
    ASSERT_TRUE(waitIdle());
    // Comparing the whole list fixes the order too, and shows that the third attempt never
    // appeared as failed.
    EXPECT_EQ(failures, (QStringList{QStringLiteral("Tentativa 1/3 falhou — tentando novamente…"),
                                     QStringLiteral("Tentativa 2/3 falhou — tentando novamente…")}));
    const std::vector<ManualSleeper::Request> waits = sleeper.requests();
    ASSERT_GE(waits.size(), 2u);
    // The first pause is one second and the second is two.
    EXPECT_EQ(waits[0].duration, std::chrono::seconds(1));
    EXPECT_EQ(waits[1].duration, std::chrono::seconds(2));
    EXPECT_EQ(readFile(destinationFile(QStringLiteral("de-novo.bin"))).toStdString(), bytes->readAll());
    // Three attempts are still one download: the failures in between leave no entries of their
    // own.
    EXPECT_EQ(historyOf(QStringLiteral("de-novo.bin")).size(), 1);
    // No checksum differed here, so no extra attempt may remain noted for the task.
    EXPECT_TRUE(manager->checksumRetryGranted().isEmpty());
}
