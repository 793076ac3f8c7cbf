// The panel's counters and its two summary lines, from task lists built here.
#include "transfers/TransfersSummary.h"

#include <gtest/gtest.h>

namespace {

DownloadTask download(DownloadTask::State state, qint64 received = 0, qint64 total = 0)
{
    DownloadTask task;
    task.id = QUuid::createUuid();
    task.file.name = QStringLiteral("arquivo.bin");
    task.status.state = state;
    if (state == DownloadTask::State::failed)
        task.status.failureMessage = QStringLiteral("falhou");
    task.bytesReceived = received;
    task.totalBytes = total;
    return task;
}

UploadTask upload(UploadTask::State state, qint64 sent = 0, qint64 total = 0)
{
    UploadTask task;
    task.id = QUuid::createUuid();
    task.fileName = QStringLiteral("envio.bin");
    task.status.state = state;
    task.bytesUploaded = sent;
    task.bytesTotal = total;
    return task;
}

}

TEST(TransfersSummary, OnePassCountsEveryStatusOfBothQueues)
{
    using D = DownloadTask::State;
    using U = UploadTask::State;
    const QList<DownloadTask> downloads{download(D::waiting), download(D::downloading, 10, 100),
                                        download(D::downloading, 5, 50), download(D::paused), download(D::done),
                                        download(D::skipped), download(D::cancelled), download(D::failed)};
    const QList<UploadTask> uploads{upload(U::waiting), upload(U::uploading, 7, 70), upload(U::paused),
                                    upload(U::done), upload(U::skipped), upload(U::cancelled), upload(U::failed)};
    const TransfersSummary s = TransfersSummary::compute(downloads, uploads);

    EXPECT_EQ(s.downloadCount, 8);
    EXPECT_EQ(s.waitingDownloads, 1);
    EXPECT_EQ(s.downloadingCount, 2);
    EXPECT_EQ(s.downloadingBytes, 15);
    EXPECT_EQ(s.downloadingTotal, 150);
    EXPECT_EQ(s.pausedDownloads, 1);
    EXPECT_EQ(s.doneDownloads, 1);
    EXPECT_EQ(s.skippedDownloads, 1);
    EXPECT_EQ(s.failedDownloads, 1);
    EXPECT_EQ(s.clearableDownloads, 3);
    EXPECT_EQ(s.historyDownloads, 4);
    EXPECT_EQ(s.activeDownloads(), 4);

    EXPECT_EQ(s.uploadCount, 7);
    EXPECT_EQ(s.waitingUploads, 1);
    EXPECT_EQ(s.uploadingCount, 1);
    EXPECT_EQ(s.uploadingBytes, 7);
    EXPECT_EQ(s.uploadingTotal, 70);
    EXPECT_EQ(s.pausedUploads, 1);
    EXPECT_EQ(s.activeUploads, 3);
    EXPECT_EQ(s.doneUploads, 1);
    EXPECT_EQ(s.skippedUploads, 1);
    EXPECT_EQ(s.failedUploads, 1);
    EXPECT_EQ(s.completedUploads, 3);
    EXPECT_EQ(s.historyUploads, 4);
}

TEST(TransfersSummary, SentenceClausesAndWords)
{
    using D = DownloadTask::State;
    using U = UploadTask::State;
    struct Case {
        const char *name;
        QList<DownloadTask> downloads;
        QList<UploadTask> uploads;
        bool hidden;
        SocialCountsSnapshot social;
        QString expected;
    };
    QList<DownloadTask> manyDone;
    for (int i = 0; i < 1240; ++i)
        manyDone << download(D::done);
    const Case cases[] = {
        {"nothing", {}, {}, false, {}, QStringLiteral("Nada na fila")},
        {"one social item only", {}, {}, false, {1, 0}, QStringLiteral("1 baixando")},
        {"downloading and waiting join", {download(D::downloading), download(D::waiting), download(D::waiting)}, {},
         false, {}, QStringLiteral("3 baixando")},
        {"paused download and paused social item", {download(D::paused)}, {}, false, {0, 1},
         QStringLiteral("2 pausados")},
        {"one failure", {download(D::failed)}, {}, false, {}, QStringLiteral("1 com erro")},
        {"two failures keep the words", {download(D::failed)}, {upload(U::failed)}, false, {},
         QStringLiteral("2 com erro")},
        {"cancelled tasks are in no clause", {download(D::cancelled)}, {upload(U::cancelled)}, false, {},
         QStringLiteral("Nada na fila")},
        {"hidden uploads count nowhere", {download(D::skipped)},
         {upload(U::uploading), upload(U::paused), upload(U::failed), upload(U::skipped), upload(U::done)}, true, {},
         QStringLiteral("1 ignorado")},
        {"thousands grouped", manyDone, {}, false, {}, QStringLiteral("1.240 concluídos")},
        {"the full sentence",
         {download(D::downloading), download(D::waiting), download(D::paused), download(D::failed),
          download(D::failed), download(D::done)},
         {upload(U::uploading), upload(U::failed), upload(U::done)}, false, {},
         QStringLiteral("2 baixando · 1 enviando · 1 pausado · 3 com erro · 2 concluídos")},
    };
    for (const Case &c : cases) {
        const TransfersSummary s = TransfersSummary::compute(c.downloads, c.uploads);
        EXPECT_EQ(transfersSummaryText(s, c.hidden, c.social), c.expected) << c.name;
    }
}

TEST(TransfersSummary, VolumeLineShowsOnlyWhatMovesWithAKnownTotal)
{
    using D = DownloadTask::State;
    using U = UploadTask::State;
    const auto line = [](QList<DownloadTask> d, QList<UploadTask> u, bool hidden) {
        return transfersVolumeLine(TransfersSummary::compute(d, u), hidden);
    };
    EXPECT_EQ(line({}, {}, false), std::nullopt);
    // Uploads moving without a known total give no upload part.
    EXPECT_EQ(line({download(D::downloading, 500, 1000)}, {upload(U::uploading, 10, 0)}, false),
              QStringLiteral("↓ ") + progressBytesText(500, 1000));
    EXPECT_EQ(line({download(D::downloading, 500, 1000)}, {upload(U::uploading, 20, 40)}, false),
              QStringLiteral("↑ ") + progressBytesText(20, 40) + QStringLiteral("  ·  ↓ ") +
                  progressBytesText(500, 1000));
    EXPECT_EQ(line({download(D::downloading, 500, 1000)}, {upload(U::uploading, 20, 40)}, true),
              QStringLiteral("↓ ") + progressBytesText(500, 1000));
    EXPECT_EQ(line({download(D::paused, 500, 1000)}, {}, false), std::nullopt);
}

TEST(TransfersSummary, FormattedCountGroupsThousandsWithAFullStop)
{
    EXPECT_EQ(formattedCount(7), QStringLiteral("7"));
    EXPECT_EQ(formattedCount(1234), QStringLiteral("1.234"));
    EXPECT_EQ(formattedCount(1234567), QStringLiteral("1.234.567"));
}
