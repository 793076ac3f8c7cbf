// Which tasks each filter shows, in which order and on which page, and what
// every kind of row offers, built from task lists with a recording queue.
#include "TransferFixtures.h"

#include "transfers/TransferRowsBuilder.h"
#include "transfers/TransferRowTexts.h"

#include <gtest/gtest.h>

using namespace kovi::test;
using D = DownloadTask::State;
using U = UploadTask::State;

namespace {

// Member order matters: builder is initialised from sources and recorder, so both must be declared
// before it. The desktop callbacks also hold the recorder's address, so a fixture should be used
// in place and not copied.
struct RowsFixture {
    FakeTransferSources sources;
    RecordingDesktop recorder;
    TransferRowsBuilder builder{sources, recorder.desktop()};

    // Computed anew on each call, so it matches the lists as the test has left them. A summary
    // kept from before an edit would no longer describe them.
    TransfersSummary summary() const { return TransfersSummary::compute(sources.downloadList, sources.uploadList); }

    // Returns active names followed by finished ones. The offset applies to the active part only
    // and the limit to each part separately, so up to twice the limit can come back; this is not
    // one page of the panel.
    QStringList names(TransferFilter filter, int offset = 0, int limit = 200)
    {
        const TransfersSummary s = summary();
        QStringList result;
        for (const AnyTransferRow &row : builder.activeRows(s, filter, offset, limit).rows)
            result << row.name;
        for (const AnyTransferRow &row : builder.historyRows(s, filter, 0, limit).rows)
            result << row.name;
        return result;
    }
};

}

// The lists mix finished and active tasks on purpose, so the expected order can only come from
// grouping: active before finished, and downloads before uploads inside each group.
TEST(TransferRows, EachFilterShowsItsTasksActiveFirstDownloadsBeforeUploads)
{
    RowsFixture f;
    f.sources.downloadList = {makeDownload(D::done, "d-done"), makeDownload(D::downloading, "d-run"),
                              makeDownload(D::cancelled, "d-cancel"), makeDownload(D::failed, "d-fail"),
                              makeDownload(D::skipped, "d-skip"), makeDownload(D::paused, "d-pause")};
    f.sources.uploadList = {makeUpload(U::failed, "u-fail"), makeUpload(U::waiting, "u-wait"),
                            makeUpload(U::done, "u-done")};

    struct Case {
        TransferFilter filter;
        QStringList expected;
    };
    // Inside a group the order of the task list is kept, so d-done comes before d-cancel. Paused
    // and waiting tasks count as active. Errors takes failed tasks only, leaving out cancelled and
    // skipped ones, and completed takes only those that are done.
    const Case cases[] = {
        {TransferFilter::all,
         {"d-run", "d-pause", "u-wait", "d-done", "d-cancel", "d-fail", "d-skip", "u-fail", "u-done"}},
        {TransferFilter::downloads, {"d-run", "d-pause", "d-done", "d-cancel", "d-fail", "d-skip"}},
        {TransferFilter::uploads, {"u-wait", "u-fail", "u-done"}},
        {TransferFilter::errors, {"d-fail", "u-fail"}},
        {TransferFilter::completed, {"d-done", "u-done"}},
    };
    // The second argument says whether uploads are hidden. Each count must equal the number of
    // rows listed, or a filter's number would disagree with what it shows.
    const QMap<TransferFilter, int> counts = TransferRowsBuilder::filterCounts(f.summary(), false);
    for (const Case &c : cases) {
        EXPECT_EQ(f.names(c.filter), c.expected) << transferFilterRawValue(c.filter).toStdString();
        EXPECT_EQ(counts.value(c.filter), c.expected.size()) << transferFilterRawValue(c.filter).toStdString();
    }
}

// The upload list stays filled, with one running, one failed and one done, so a leak of any of the
// three would show up in a name list or in a count.
TEST(TransferRows, HiddenUploadsAreNeitherListedNorCountedNorOffered)
{
    RowsFixture f;
    f.sources.hidden = true;
    f.sources.downloadList = {makeDownload(D::downloading, "d-run"), makeDownload(D::done, "d-done")};
    f.sources.uploadList = {makeUpload(U::uploading, "u-run"), makeUpload(U::failed, "u-fail"),
                            makeUpload(U::done, "u-done")};
    EXPECT_EQ(visibleTransferFilters(true),
              (QList<TransferFilter>{TransferFilter::all, TransferFilter::downloads, TransferFilter::errors,
                                     TransferFilter::completed}));
    EXPECT_EQ(f.names(TransferFilter::all), (QStringList{"d-run", "d-done"}));
    EXPECT_TRUE(f.names(TransferFilter::uploads).isEmpty());
    // The only failed task is an upload, so the errors filter ends up empty while completed still
    // has its download.
    EXPECT_TRUE(f.names(TransferFilter::errors).isEmpty());
    EXPECT_EQ(f.names(TransferFilter::completed), QStringList{"d-done"});
    // filterCounts() is static and cannot ask the sources, so the caller must pass the hidden flag
    // along. Of the five tasks only the two downloads are counted.
    const QMap<TransferFilter, int> counts = TransferRowsBuilder::filterCounts(f.summary(), true);
    EXPECT_EQ(counts.value(TransferFilter::all), 2);
    // QMap::value() gives 0 for an absent key too, so these checks hold whether a filter is left
    // out or stored as zero.
    EXPECT_EQ(counts.value(TransferFilter::uploads), 0);
    EXPECT_EQ(counts.value(TransferFilter::errors), 0);
}

TEST(TransferRows, PageWalksSkipWithoutBuildingAndCarryTheOffsetAcrossQueues)
{
    RowsFixture f;
    for (int i = 0; i < 3; ++i)
        f.sources.downloadList << makeDownload(D::waiting, QStringLiteral("d%1").arg(i));
    for (int i = 0; i < 3; ++i)
        f.sources.uploadList << makeUpload(U::waiting, QStringLiteral("u%1").arg(i));
    const TransfersSummary s = f.summary();

    auto names = [](const TransferRowsBuilder::Slice &slice) {
        QStringList result;
        for (const AnyTransferRow &row : slice.rows)
            result << row.name;
        return result;
    };
    // Offset 2 skips d0 and d1, d2 fills the first of three places, and the uploads start at their
    // own first row for the other two. The total stays 6 because it counts all matching rows, not
    // those in the slice.
    const TransferRowsBuilder::Slice middle = f.builder.activeRows(s, TransferFilter::all, 2, 3);
    EXPECT_EQ(names(middle), (QStringList{"d2", "u0", "u1"}));
    EXPECT_EQ(middle.total, 6);

    // An offset equal to the total lies one past the last row and yields an empty slice, not an
    // error.
    const TransferRowsBuilder::Slice beyond = f.builder.activeRows(s, TransferFilter::all, 6, 10);
    EXPECT_TRUE(beyond.rows.isEmpty());
    EXPECT_EQ(beyond.total, 6);
    // A limit of 0 is a normal request: TransferPageWindow asks for no active rows on a page that
    // lies wholly in the finished part. The total must still be right then.
    const TransferRowsBuilder::Slice none = f.builder.activeRows(s, TransferFilter::all, 0, 0);
    EXPECT_TRUE(none.rows.isEmpty());
    EXPECT_EQ(none.total, 6);
    // Under errors and completed no active row shows at all.
    EXPECT_EQ(f.builder.activeRows(s, TransferFilter::errors, 0, 200).total, 0);
}

// Whether an action is offered is expressed by its callback being set, so the checks read
// callbacks as booleans. The rows are then used to trigger the actions.
TEST(TransferRows, ActiveRowsOfferWhatTheirStateAllows)
{
    RowsFixture f;
    const DownloadTask waitingFile = makeDownload(D::waiting, "file");
    const DownloadTask waitingFolder = makeFolderDownload(D::waiting, "folder");
    DownloadTask paused = makeDownload(D::paused, "paused");
    paused.progress = 0.5;
    paused.bytesReceived = 500;
    paused.totalBytes = 1000;
    DownloadTask running = makeDownload(D::downloading, "running");
    running.progress = 0.25;
    running.eta = 90000; // a day or more shows no estimate

    const AnyTransferRow fileRow = f.builder.activeDownloadRow(waitingFile);
    EXPECT_FALSE(fileRow.isActive);
    // A waiting download can be paused although it is not active in the row's sense: isActive is
    // false until it runs.
    EXPECT_TRUE(fileRow.onPause && fileRow.onCancel && fileRow.onPrioritize);
    EXPECT_FALSE(fileRow.onResume || fileRow.onRetry || fileRow.onReveal || fileRow.onCopyReport);
    EXPECT_EQ(fileRow.status.text, QStringLiteral("Aguardando"));

    const AnyTransferRow folderRow = f.builder.activeDownloadRow(waitingFolder);
    EXPECT_TRUE(folderRow.isFolder);
    // A waiting file can be put first in the queue, but a waiting folder cannot.
    EXPECT_FALSE(folderRow.onPrioritize);

    const AnyTransferRow pausedRow = f.builder.activeDownloadRow(paused);
    EXPECT_TRUE(pausedRow.isPaused);
    EXPECT_TRUE(pausedRow.onResume);
    EXPECT_FALSE(pausedRow.onPause);
    // The expected text comes from the same helper, so this checks which values are passed on, not
    // how they are worded.
    EXPECT_EQ(pausedRow.pausedMeta, TransferRowTexts::pausedProgress(0.5, 500, 1000));

    const AnyTransferRow runningRow = f.builder.activeDownloadRow(running);
    EXPECT_TRUE(runningRow.isActive);
    // 90000 seconds are 25 hours, just over the 86400 of a day.
    EXPECT_TRUE(runningRow.eta.isEmpty());
    EXPECT_EQ(runningRow.status.text, QStringLiteral("25%"));
    EXPECT_FALSE(runningRow.pausedMeta);

    // The actions reach the queue with the task's id.
    fileRow.onPrioritize();
    // Three different rows are triggered in turn, so the comparison below shows that each callback
    // kept its own task's id and that the calls arrived in order.
    pausedRow.onResume();
    runningRow.onCancel();
    EXPECT_EQ(f.sources.calls,
              (QStringList{"prioritizeDownload " + waitingFile.id.toString(QUuid::WithoutBraces),
                           "resumeDownload " + paused.id.toString(QUuid::WithoutBraces),
                           "cancelDownload " + running.id.toString(QUuid::WithoutBraces)}));
}

TEST(TransferRows, PausedFoldersCountTheirFinishedFiles)
{
    RowsFixture f;
    // A paused folder without listed files shows the plain word, since a count of 0 of 0 would say
    // nothing.
    DownloadTask listing = makeFolderDownload(D::paused);
    EXPECT_EQ(f.builder.activeDownloadRow(listing).pausedMeta, QStringLiteral("Pausado"));

    DownloadTask folder = makeFolderDownload(D::paused);
    // Files 0 and 1 are done, file 2 is skipped and files 3 to 9 wait. Skipped counts as finished,
    // which gives 3 of 10.
    for (int i = 0; i < 10; ++i) {
        const auto status = i < 2 ? SubFileProgress::Status::done
                                  : (i == 2 ? SubFileProgress::Status::skipped : SubFileProgress::Status::waiting);
        folder.subFiles << makeSubFile(status, QStringLiteral("f%1").arg(i));
    }
    EXPECT_EQ(f.builder.activeDownloadRow(folder).pausedMeta, TransferRowTexts::pausedFiles(3, 10));

    UploadTask upload = makeUpload(U::paused);
    // For uploads this flag marks a folder, in place of the MIME type used for downloads, and the
    // count then follows the same rule.
    upload.isFolderUpload = true;
    upload.subFiles = folder.subFiles;
    EXPECT_EQ(f.builder.activeUploadRow(upload).pausedMeta, TransferRowTexts::pausedFiles(3, 10));
}

TEST(TransferRows, FinishedRowsOfferRetryRevealReportAndLinks)
{
    RowsFixture f;
    DownloadTask failed = makeDownload(D::failed, "quebrado.zip");
    // The destination folder is what makes reveal possible for this download; the cancelled one
    // below has none and gets no reveal action.
    failed.destinationFolder = QStringLiteral("/home/ana/Downloads");
    DownloadTask nowhere = makeDownload(D::cancelled, "sem-lugar");
    UploadTask done = makeUpload(U::done, "feito.pdf");
    done.remoteLink = QStringLiteral("https://drive.google.com/file/d/abc/view");
    done.bytesTotal = 2000;
    UploadTask doneWithBadLink = makeUpload(U::done, "estranho.pdf");
    doneWithBadLink.remoteLink = QStringLiteral("file:///etc/passwd");

    const AnyTransferRow failedRow = f.builder.finishedDownloadRow(failed);
    EXPECT_EQ(failedRow.errorMessage, QStringLiteral("Falha de rede"));
    // An assertion is used because the next lines call a callback, so the test has to stop here if
    // one is missing.
    ASSERT_TRUE(failedRow.onRetry && failedRow.onReveal && failedRow.onCopyReport);
    failedRow.onReveal();
    EXPECT_EQ(f.recorder.revealed, QStringList{"/home/ana/Downloads"});
    EXPECT_EQ(failedRow.reportSource, QStringLiteral("Google Drive"));
    EXPECT_EQ(failedRow.reportKind, QStringLiteral("drive"));

    EXPECT_FALSE(f.builder.finishedDownloadRow(nowhere).onReveal);

    const AnyTransferRow doneRow = f.builder.finishedUploadRow(done);
    EXPECT_TRUE(doneRow.isCompleted);
    EXPECT_TRUE(doneRow.onReveal);
    // A completed upload has nothing to retry, report or cancel, but its remote link brings the
    // two link actions checked next.
    EXPECT_FALSE(doneRow.onRetry || doneRow.onCopyReport || doneRow.onCancel);
    ASSERT_TRUE(doneRow.onOpenDrive && doneRow.onCopyLink);
    doneRow.onOpenDrive();
    doneRow.onCopyLink();
    EXPECT_EQ(f.recorder.opened, QList<QUrl>{QUrl(*done.remoteLink)});
    EXPECT_EQ(f.recorder.copied, QStringList{*done.remoteLink});

    // A link of another scheme is never handed to the desktop.
    const AnyTransferRow oddRow = f.builder.finishedUploadRow(doneWithBadLink);
    // The action is still offered for this link, and the refusal happens only when it is called.
    // The size stays at 1 from the https link opened above.
    ASSERT_TRUE(oddRow.onOpenDrive);
    oddRow.onOpenDrive();
    EXPECT_EQ(f.recorder.opened.size(), 1);
}

TEST(TransferRows, DownloadOriginNamesTheServiceTheHostOrTheDrive)
{
    struct Case {
        std::optional<QString> service;
        std::optional<QString> link;
        QString origin;
        QString kind;
    };
    // The cases go in order of preference: a named service wins over the link's host, then the
    // host, then a fixed text when the link has none, and Google Drive when there is no link. The
    // kind follows the link alone, so it is link in the first three cases.
    const Case cases[] = {
        {QStringLiteral("dropbox"), QStringLiteral("https://www.dropbox.com/s/x"), "dropbox", "link"},
        {std::nullopt, QStringLiteral("https://1drv.ms/u/s!abc"), "1drv.ms", "link"},
        {std::nullopt, QStringLiteral("sem host"), "link direto", "link"},
        {std::nullopt, std::nullopt, "Google Drive", "drive"},
    };
    RowsFixture f;
    for (const Case &c : cases) {
        DownloadTask task = makeDownload(D::done);
        task.file.sourceService = c.service;
        task.file.directDownloadURL = c.link;
        const AnyTransferRow row = f.builder.finishedDownloadRow(task);
        EXPECT_EQ(row.reportSource, c.origin);
        EXPECT_EQ(row.reportKind, c.kind);
    }
}

TEST(TransferRows, FilterTitlesRoundTripAndNothingElseParses)
{
    // The loop runs over allTransferFilters(), so a filter added to that list is covered without a
    // change here.
    for (TransferFilter filter : allTransferFilters())
        EXPECT_EQ(transferFilterFromRaw(transferFilterRawValue(filter)), filter);
    // Unknown text gives an empty optional instead of some default filter, so a caller can tell
    // that it did not match.
    EXPECT_EQ(transferFilterFromRaw(QStringLiteral("todos")), std::nullopt);
    EXPECT_EQ(transferFilterFromRaw(QStringLiteral("Concluidos")), std::nullopt);
}
