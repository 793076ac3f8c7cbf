// The panel as a whole: refreshes, chips and pages, the batch controls with
// their warning, the toolbar, the confirmations and the copied report.
#include "TransferFixtures.h"

#include "transfers/TransferRowListModel.h"
#include "transfers/TransfersPanelModel.h"



#include <gtest/gtest.h>

using namespace kovi::test;
using D = DownloadTask::State;
using U = UploadTask::State;

namespace {

// Replaces the clock and the warning delay, so no test here waits for real time. The panel refers
// back to this fixture, which is why each test declares the fixture first and lets the panel be
// destroyed before it.
struct PanelFixture {
    FakeTransferSources sources;
    FakeSocialBatch social;
    RecordingDesktop recorder;
    QList<std::function<void()>> warningChecks;
    QStringList journal;

    // The new panel reads the fakes as they are now. Later edits to their fields go unnoticed
    // until refresh() or publish() is called.
    std::unique_ptr<TransfersPanelModel> make()
    {
        // Social calls join those of the queues in sources.calls, so one comparison covers the
        // order among all of them.
        social.journal = &sources.calls;
        TransfersPanelModel::Dependencies deps{sources, social};
        deps.desktop = recorder.desktop();
        // A fixed UTC time makes the date line of the technical report predictable.
        deps.now = [] { return QDateTime(QDate(2026, 12, 16), QTime(18, 0), Qt::UTC); };
        // Each delayed check is kept instead of scheduled. Tests run them by index, in the order
        // in which the warnings were raised.
        deps.afterWarningDelay = [this](std::function<void()> check) { warningChecks << std::move(check); };
        return std::make_unique<TransfersPanelModel>(std::move(deps));
    }
};

// Names in display order, limited to the current page, because the row model never holds the other
// pages.
QStringList rowNames(TransfersPanelModel &panel)
{
    QStringList names;
    for (const AnyTransferRow &row : panel.rowModel().rows())
        names << row.name;
    return names;
}

}

// The waiting downloads are added last but must be listed first, so order and paging are checked
// together. The 450 rows fill pages of 200, 200 and 50.
TEST(TransfersPanelModel, PagesChipsAndLabelOver450Downloads)
{
    PanelFixture f;
    for (int i = 0; i < 420; ++i)
        f.sources.downloadList << makeDownload(D::done, QStringLiteral("done-%1").arg(i));
    for (int i = 0; i < 30; ++i)
        f.sources.downloadList << makeDownload(D::waiting, QStringLiteral("wait-%1").arg(i));
    auto panel = f.make();

    EXPECT_EQ(panel->rowModel().rowCount(), 200);
    EXPECT_EQ(rowNames(*panel).first(), QStringLiteral("wait-0"));
    // The 30 waiting rows take indexes 0 to 29, which puts the first finished one at 30.
    EXPECT_EQ(rowNames(*panel).at(30), QStringLiteral("done-0"));
    EXPECT_EQ(panel->pageLabel(), QStringLiteral("1–200 de 450"));
    EXPECT_TRUE(panel->showsPager());
    EXPECT_FALSE(panel->canShowPrevious());
    EXPECT_TRUE(panel->canShowNext());

    panel->showNextPage();
    panel->showNextPage();
    EXPECT_EQ(panel->effectivePage(), 2);
    // Page 2 starts at overall index 400. Taking off the 30 waiting rows leaves done-370, and the
    // last index, 449, gives done-419.
    EXPECT_EQ(rowNames(*panel).first(), QStringLiteral("done-370"));
    EXPECT_EQ(rowNames(*panel).last(), QStringLiteral("done-419"));
    EXPECT_EQ(panel->pageLabel(), QStringLiteral("401–450 de 450"));
    EXPECT_FALSE(panel->canShowNext());

    // A chip goes back to page 0; its count is plain digits.
    panel->selectFilter(QStringLiteral("Concluídos"));
    EXPECT_EQ(panel->effectivePage(), 0);
    const QVariantList chips = panel->chips();
    // The size check is fatal because at(4) below needs five entries.
    ASSERT_EQ(chips.size(), 5);
    EXPECT_EQ(chips.at(0).toMap().value("count").toString(), QStringLiteral("450"));
    EXPECT_EQ(chips.at(4).toMap().value("count").toString(), QStringLiteral("420"));
    EXPECT_TRUE(chips.at(4).toMap().value("selected").toBool());
    // The filter matches 420 downloads but rows are built for the visible page alone, which keeps
    // the cost of a refresh bounded.
    EXPECT_EQ(panel->lastBuiltRowCount(), 200);
}

// The page asked for and the page shown are kept apart, so a shrinking queue never leaves the user
// on an empty page.
TEST(TransfersPanelModel, RowsLeftBehindAPageShowTheLastPageAndPreviousGoesToZero)
{
    PanelFixture f;
    for (int i = 0; i < 250; ++i)
        f.sources.downloadList << makeDownload(D::done);
    auto panel = f.make();
    panel->showNextPage();
    EXPECT_EQ(panel->effectivePage(), 1);
    // Page 1 holds what is left of 250 after the first 200.
    EXPECT_EQ(panel->rowModel().rowCount(), 50);
    // Rows go away: the requested page stays, the page shown is the last one.
    f.sources.downloadList.resize(150);
    panel->refresh();
    // 150 rows fit on a single page, so the last page is page 0 and the pager has no use.
    EXPECT_EQ(panel->effectivePage(), 0);
    EXPECT_EQ(panel->requestedPage(), 1);
    EXPECT_FALSE(panel->showsPager());
}

// A burst of queue signals must cost one refresh, and a change of progress must update its row
// without a reset. Counters are read before the change because building the panel has already
// raised them.
TEST(TransfersPanelModel, QueueChangesRefreshOncePerTurnAndProgressUpdatesRowsInPlace)
{
    PanelFixture f;
    f.sources.downloadList = {makeDownload(D::downloading, "a"), makeDownload(D::downloading, "b")};
    auto panel = f.make();
    const qint64 resets = panel->rowModel().resetCount();
    const qint64 refreshes = panel->refreshCount();

    f.sources.downloadList[1].progress = 0.5;
    f.sources.publish();
    f.sources.publish();
    f.sources.publish();
    // The refresh is left to the event loop. Running the loop once after three signals shows
    // whether they were merged.
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->refreshCount(), refreshes + 1);
    EXPECT_EQ(panel->rowModel().resetCount(), resets);
    // Only "b" has new progress. Row "a" is compared and found equal, so it is not reported as
    // changed.
    EXPECT_EQ(panel->rowModel().changedRowCount(), 1);
    EXPECT_EQ(panel->rowModel().rows().at(1).status.text, QStringLiteral("50%"));
}

// The same failed upload is in the queue throughout; only its visibility changes. Once hidden, it
// counts neither for the colour nor for the sentence.
TEST(TransfersPanelModel, HeaderSentenceTurnsRedOnAVisibleFailureOnly)
{
    PanelFixture f;
    f.sources.uploadList = {makeUpload(U::failed)};
    auto panel = f.make();
    EXPECT_TRUE(panel->hasVisibleFailure());
    EXPECT_EQ(panel->summaryText(), QStringLiteral("1 com erro"));
    f.sources.hidden = true;
    // Setting the flag on the fake sends no signal, so the panel is refreshed by hand.
    panel->refresh();
    EXPECT_FALSE(panel->hasVisibleFailure());
    EXPECT_EQ(panel->summaryText(), QStringLiteral("Nada na fila"));
}

TEST(TransfersPanelModel, EmptyStatePerFilter)
{
    PanelFixture f;
    auto panel = f.make();
    // Each pair holds the chip label, which is also the argument of selectFilter(), and the title
    // shown when that filter has no rows.
    const QList<std::pair<QString, QString>> expected{
        {"Todos", "Nenhuma transferência"},   {"Downloads", "Nenhum download"}, {"Uploads", "Nenhum upload"},
        {"Erros", "Nenhum erro"},             {"Concluídos", "Nada concluído ainda"}};
    for (const auto &[chip, title] : expected) {
        panel->selectFilter(chip);
        // No refresh() comes in between: choosing a filter updates the empty state at once.
        EXPECT_EQ(panel->emptyState().value("title").toString(), title);
        EXPECT_EQ(panel->rowModel().rowCount(), 0);
    }
    EXPECT_EQ(panel->volumeLine(), QString());
    // This fixture passes no interrupted-transfer coordinator, and the count then stays at 0.
    EXPECT_EQ(panel->interruptedCount(), 0);
}

// Social items are part of the totals but have no rows here. The line pointing to their own screen
// takes the place of the empty state, and opening it just emits a signal for the window to handle.
TEST(TransfersPanelModel, SocialItemsCountedButNotListedGetOneLineSayingWhereTheyAre)
{
    PanelFixture f;
    auto panel = f.make();
    EXPECT_TRUE(panel->socialElsewhereLine().isEmpty());
    EXPECT_TRUE(panel->showsEmptyState());

    // Only a social download runs: the sentence counts it, the list is empty.
    struct Case {
        // Running and paused items are added together: 2 and 1 give "3 itens", while 1 and 0 or 0
        // and 1 both give the singular sentence.
        int pausable;
        int paused;
        const char *line;
    };
    const Case cases[] = {
        {1, 0, "1 item de redes sociais está na tela Redes sociais."},
        {0, 1, "1 item de redes sociais está na tela Redes sociais."},
        {2, 1, "3 itens de redes sociais estão na tela Redes sociais."},
    };
    for (const Case &c : cases) {
        f.social.pausableItems = c.pausable;
        f.social.pausedItems = c.paused;
        panel->refresh();
        EXPECT_EQ(panel->socialElsewhereLine(), QString::fromUtf8(c.line));
        EXPECT_EQ(panel->rowModel().rowCount(), 0);
        EXPECT_FALSE(panel->showsEmptyState()) << "\"Nenhuma transferência\" under \"1 baixando\" would contradict it";
    }

    int requested = 0;
    QObject::connect(panel.get(), &TransfersPanelModel::socialDownloadsRequested, panel.get(), [&requested] { ++requested; });
    panel->openSocialDownloads();
    EXPECT_EQ(requested, 1);
}

// The warning names how many social items will restart from zero. Each one starts its own delay,
// and a delay that ends late must not remove a newer warning with different text.
TEST(TransfersPanelModel, PauseAllGoesSocialFirstAndWarnsUntilItsOwnTimerEnds)
{
    PanelFixture f;
    f.sources.downloadList = {makeDownload(D::downloading)};
    f.sources.uploadList = {makeUpload(U::uploading)};
    f.social.pausableItems = 3;
    auto panel = f.make();
    EXPECT_EQ(panel->batchButton(), QStringLiteral("pause"));

    panel->pauseAll();
    // The social batch is paused before both queues. The shared journal is what makes this order
    // visible.
    EXPECT_EQ(f.sources.calls, (QStringList{"socialPauseAll", "pauseAllDownloads", "pauseAllUploads"}));
    const QString notice = QStringLiteral("3 itens de redes sociais vão começar do zero ao retomar.");
    EXPECT_EQ(panel->pauseWarningText(), notice);

    // A second pause with the same text: the first timer clears it.
    f.social.pausableItems = 3;
    panel->pauseAll();
    // Repeating the same text still starts a second delay, so two checks are now waiting.
    ASSERT_EQ(f.warningChecks.size(), 2);
    // The check goes by the text on display, which is equal for both pauses, so the older one may
    // clear it.
    f.warningChecks.at(0)();
    EXPECT_EQ(panel->pauseWarningText(), QString());

    // A warning with another text is cleared only by its own timer.
    f.social.pausableItems = 1;
    panel->pauseAll();
    // The second check belongs to the "3 itens" warning and finds "1 item" on display, so it
    // leaves the text alone.
    f.warningChecks.at(1)();
    EXPECT_EQ(panel->pauseWarningText(), QStringLiteral("1 item de redes sociais vai começar do zero ao retomar."));
    f.warningChecks.at(2)();
    EXPECT_EQ(panel->pauseWarningText(), QString());

    // Nothing social paused: no warning, and no timer.
    f.sources.calls.clear();
    panel->pauseAll();
    // The previous pause used up the fake's pausable items and the count was not set again, so the
    // number of checks stays at three.
    EXPECT_EQ(f.warningChecks.size(), 3);
}

// One running transfer is enough for "pause", even beside a paused one. "resume" appears when
// paused ones alone remain, and an empty queue gives an empty string.
TEST(TransfersPanelModel, BatchButtonPrefersPauseThenResumeThenNothing)
{
    PanelFixture f;
    f.sources.downloadList = {makeDownload(D::downloading), makeDownload(D::paused)};
    auto panel = f.make();
    EXPECT_EQ(panel->batchButton(), QStringLiteral("pause"));
    f.sources.downloadList[0].status.state = D::paused;
    panel->refresh();
    EXPECT_EQ(panel->batchButton(), QStringLiteral("resume"));
    panel->resumeAll();
    // Resuming runs the queues first and the social batch last, the reverse of pausing. The
    // uploads are called even though none are queued.
    EXPECT_EQ(f.sources.calls, (QStringList{"resumeAllDownloads", "resumeAllUploads", "socialResumeAll"}));
    f.sources.downloadList.clear();
    panel->refresh();
    EXPECT_EQ(panel->batchButton(), QString());
    EXPECT_FALSE(panel->toolbar().value("cancelAll").toBool());
    EXPECT_FALSE(panel->toolbar().value("copyReportEnabled").toBool());
}

// The upload queue holds a running, a failed and a finished task, which would turn on cancelling,
// retrying and clearing if they were visible. Hiding them must switch off those entries and keep
// each batch operation away from that queue.
TEST(TransfersPanelModel, HiddenUploadsAreLeftAloneByEveryBatchOperation)
{
    PanelFixture f;
    f.sources.hidden = true;
    f.sources.downloadList = {makeDownload(D::downloading)};
    f.sources.uploadList = {makeUpload(U::uploading), makeUpload(U::failed), makeUpload(U::done)};
    auto panel = f.make();

    panel->pauseAll();
    panel->resumeAll();
    panel->askCancelAll();
    EXPECT_TRUE(panel->showCancelAllConfirmation());
    // The question leaves out "envios", since hidden uploads will not be cancelled.
    EXPECT_EQ(panel->cancelAllMessage(),
              QStringLiteral("Downloads e redes sociais em andamento ou pausados serão interrompidos."));
    panel->confirmCancelAll();
    EXPECT_FALSE(panel->showCancelAllConfirmation());
    // The upload operations have "Upload" in their journal names and the social ones do not, so a
    // search for that word is enough.
    for (const QString &call : f.sources.calls)
        EXPECT_FALSE(call.contains(QStringLiteral("Upload"))) << call.toStdString();
    // Without this check an empty journal would pass the loop above.
    EXPECT_TRUE(f.sources.calls.contains(QStringLiteral("cancelAllDownloads")));

    const QVariantMap toolbar = panel->toolbar();
    EXPECT_FALSE(toolbar.value("clearUploads").toBool());
    EXPECT_FALSE(toolbar.value("retryUploads").toBool());
    EXPECT_FALSE(toolbar.value("cancelUploads").toBool());

    // With only hidden uploads active there is neither a batch button nor "Cancelar todos".
    f.sources.downloadList.clear();
    // The uploading task is still in the queue, but being hidden it gives the batch button nothing
    // to act on.
    panel->refresh();
    EXPECT_EQ(panel->batchButton(), QString());
    EXPECT_FALSE(panel->toolbar().value("cancelAll").toBool());
}

// Nothing is running, yet all six entries are on: a cancelled download can be cleared, and
// transfers that are merely paused can still be cancelled.
TEST(TransfersPanelModel, ToolbarEntriesAndConfirmations)
{
    PanelFixture f;
    f.sources.downloadList = {makeDownload(D::cancelled)};
    f.sources.uploadList = {makeUpload(U::failed), makeUpload(U::paused), makeUpload(U::skipped)};
    auto panel = f.make();
    const QVariantMap toolbar = panel->toolbar();
    for (const char *key : {"clearDownloads", "copyReportEnabled", "clearUploads", "retryUploads", "cancelUploads",
                            "cancelAll"})
        EXPECT_TRUE(toolbar.value(QString::fromLatin1(key)).toBool()) << key;
    EXPECT_EQ(panel->cancelAllMessage(),
              QStringLiteral("Downloads, envios e redes sociais em andamento ou pausados serão interrompidos."));

    // Asking and then dismissing must leave no call behind, which is why the journal is checked
    // before the question is put again.
    panel->askCancelUploads();
    panel->dismissConfirmations();
    EXPECT_TRUE(f.sources.calls.isEmpty());
    panel->askCancelUploads();
    panel->confirmCancelUploads();
    panel->clearFinishedDownloads();
    panel->clearFinishedUploads();
    panel->retryFailedUploads();
    // cancelAllUploads appears once, from the confirmed question. Clearing and retrying go to the
    // queues directly, without a confirmation.
    EXPECT_EQ(f.sources.calls, (QStringList{"cancelAllUploads", "clearFinishedDownloads", "clearFinishedUploads",
                                            "retryAllFailedUploads"}));
}

// The report reads the queues themselves, not the rows on display, so hiding the uploads does not
// shorten it.
TEST(TransfersPanelModel, CopiedTechnicalReportIsTheReportOfBothQueues)
{
    PanelFixture f;
    f.sources.hidden = true;
    f.sources.uploadList = {makeUpload(U::waiting, "oculto.pdf")};
    auto panel = f.make();
    panel->copyTechnicalReport();
    ASSERT_EQ(f.recorder.copied.size(), 1);
    // Just the heading is compared; its time is the fixed clock of the fixture.
    EXPECT_TRUE(f.recorder.copied.at(0).startsWith(
        QStringLiteral("KOVI Radurevava - relatorio tecnico\nGerado em: 2026-12-16T18:00:00Z\n")));
    // Hidden uploads are still in the report.
    EXPECT_TRUE(f.recorder.copied.at(0).contains(QStringLiteral("- oculto.pdf")));
}

// A row action is looked up by row id and action name, and trigger() tells whether that row offers
// it. Problem reports take the same id and leave through a signal with kind, message and source.
TEST(TransfersPanelModel, RowActionsAndProblemReportsGoThroughTheModel)
{
    PanelFixture f;
    DownloadTask link = makeDownload(D::failed, "link.zip");
    link.file.directDownloadURL = QStringLiteral("https://www.dropbox.com/s/abc/link.zip");
    f.sources.downloadList = {link};
    f.sources.uploadList = {makeUpload(U::failed, "up.pdf")};
    auto panel = f.make();
    QList<QVariantList> reports;
    QObject::connect(panel.get(), &TransfersPanelModel::problemReportRequested,
                     [&reports](const QString &kind, const QString &message, const QString &source) {
                         reports << QVariantList{kind, message, source};
                     });

    const QString downloadId = link.id.toString(QUuid::WithoutBraces);
    // The failed download offers "retry" but not "pause", and an unknown id finds no row. The
    // refused calls return false and, as the journal shows, reach no queue.
    EXPECT_TRUE(panel->rowModel().trigger(downloadId, QStringLiteral("retry")));
    EXPECT_FALSE(panel->rowModel().trigger(downloadId, QStringLiteral("pause")));
    EXPECT_FALSE(panel->rowModel().trigger(QStringLiteral("nada"), QStringLiteral("retry")));
    EXPECT_EQ(f.sources.calls, QStringList{"retryDownload " + downloadId});

    panel->reportProblem(downloadId);
    panel->reportProblem(f.sources.uploadList.at(0).id.toString(QUuid::WithoutBraces));
    ASSERT_EQ(reports.size(), 2);
    // A download with a direct address is reported as "link", and its source is cut down to the
    // host name. The upload below has no address, so its source is empty.
    EXPECT_EQ(reports.at(0), (QVariantList{"link", "Falha de rede", "www.dropbox.com"}));
    EXPECT_EQ(reports.at(1), (QVariantList{"upload", "Cota excedida", ""}));
}

// What a failed row hands to the problem-report window leaves its secrets here:
// upload session addresses, signed links and tokens in a message or a source.
TEST(TransfersPanelModel, ProblemReportsCarryNoSecretOfTheRow)
{
    // Pairs a failure message with the part of it that must not appear in the report.
    struct Case {
        const char *error;
        const char *secret;
    };
    // The secrets come in different shapes: parameters of an address, a header value, a key with
    // its value, and a bare token inside a sentence.
    const Case cases[] = {
        {"Falha ao enviar para https://www.googleapis.com/upload/drive/v3/files?uploadType=resumable&upload_id=ADPycdv9x",
         "ADPycdv9x"},
        {"HTTP 403 em https://doc-0s-1c.googleusercontent.com/download/storage/v1/b/x/o/y?sig=AbCdEf123&expires=9",
         "AbCdEf123"},
        {"Authorization: Bearer ya29.a0AfB_segredo rejeitado", "ya29.a0AfB_segredo"},
        {"token recusado: access_token=ya29.segredo2&x=1", "segredo2"},
        {"refresh falhou para 1//0gSegredoDeRefresh", "0gSegredoDeRefresh"},
    };
    for (const Case &c : cases) {
        PanelFixture f;
        DownloadTask link = makeDownload(D::failed, "link.zip");
        link.status.failureMessage = QString::fromUtf8(c.error);
        // The link has a token of its own in each case, so the source is tested along with the
        // message.
        link.file.directDownloadURL = QStringLiteral("https://host.example/arquivo.zip?token=segredo3");
        f.sources.downloadList = {link};
        auto panel = f.make();
        QStringList sent;
        QObject::connect(panel.get(), &TransfersPanelModel::problemReportRequested,
                         [&sent](const QString &, const QString &message, const QString &source) {
                             sent << message << source;
                         });
        panel->reportProblem(link.id.toString(QUuid::WithoutBraces));
        ASSERT_EQ(sent.size(), 2) << c.error;
        // Removing the whole message would also remove the secret; some text has to remain for the
        // report to be of use.
        EXPECT_FALSE(sent.at(0).isEmpty()) << c.error;
        // Message and source are joined so that a secret found in either one fails the test.
        EXPECT_FALSE(sent.join(QLatin1Char(' ')).contains(QString::fromUtf8(c.secret))) << sent.join(QStringLiteral(" | ")).toStdString();
        EXPECT_FALSE(sent.join(QLatin1Char(' ')).contains(QStringLiteral("segredo3")));
    }
}

// Works on the row model without a panel, feeding it rows made by the builder. A list opens by
// itself when a failure turns up; after that it closes only when toggled.
TEST(TransferRowListModel, FolderListsOpenWhenAFileFailsAndStayOpen)
{
    FakeTransferSources sources;
    RecordingDesktop recorder;
    TransferRowsBuilder builder(sources, recorder.desktop());
    TransferRowListModel model;

    DownloadTask folder = makeFolderDownload(D::downloading);
    folder.subFiles = {makeSubFile(SubFileProgress::Status::uploading, "a"),
                       makeSubFile(SubFileProgress::Status::waiting, "b")};
    const QString id = folder.id.toString(QUuid::WithoutBraces);
    model.setRows({builder.activeDownloadRow(folder)});
    EXPECT_FALSE(model.isExpanded(id));

    // The folder keeps its id, so the model treats the next rows as an update of the same row and
    // can notice the new failure.
    folder.subFiles[1].status = SubFileProgress::Status::failed;
    model.setRows({builder.activeDownloadRow(folder)});
    EXPECT_TRUE(model.isExpanded(id));
    EXPECT_EQ(model.resetCount(), 1); // only the first list was a reset

    folder.subFiles[1].status = SubFileProgress::Status::done;
    model.setRows({builder.activeDownloadRow(folder)});
    // The failure is gone but the list stays open, so it does not fold up while someone is reading
    // it.
    EXPECT_TRUE(model.isExpanded(id));
    model.toggleExpanded(id);
    EXPECT_FALSE(model.isExpanded(id));

    // A row that arrives with failed files is open from the start.
    DownloadTask failedFolder = makeFolderDownload(D::failed);
    failedFolder.subFiles = {makeSubFile(SubFileProgress::Status::failed, "x")};
    // This folder has a new id and no earlier state to compare with, so its failed file alone
    // decides that it starts open.
    model.setRows({builder.finishedDownloadRow(failedFolder)});
    EXPECT_TRUE(model.isExpanded(failedFolder.id.toString(QUuid::WithoutBraces)));

    // The expanded row hands its files to the view as a list model.
    const QVariant files = model.data(model.index(0), TransferRowListModel::SubFilesRole);
    auto *list = qobject_cast<QAbstractItemModel *>(files.value<QObject *>());
    // The cast gives null if the role holds anything but an item model, and the row count below
    // needs a valid pointer.
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->rowCount(), 1);
}
