/*
 * The make functions build task values with a random id and a few fixed fields, and a test sets
 * the rest before using them. FakeTransferSources serves such values from its public lists and
 * turns each operation into a line of text without touching the lists, so a test changes task
 * states itself. FakeSocialBatch can write into the same list through its journal pointer, which
 * then shows the order of calls across both. RecordingDesktop hands out callbacks that write into
 * its own members, so it must outlive whatever holds them.
 */
#pragma once

// Task values and a recording stand-in for the two queues, shared by the
// transfers tests. The stand-in holds plain task lists (the panel reads nothing
// else) and writes every queue operation it receives into `calls`.
#include "transfers/SocialBatchControl.h"
#include "transfers/TransferDesktop.h"
#include "transfers/TransferSources.h"

#include <QStringList>
#include <QUrl>

namespace kovi::test {

inline DownloadTask makeDownload(DownloadTask::State state, const QString &name = QStringLiteral("arquivo.bin"))
{
    DownloadTask task;
    task.id = QUuid::createUuid();
    // The first eight hex digits of the task's id are reused here, so a file id can be traced back
    // to its task.
    task.file.id = QStringLiteral("file-") + task.id.toString(QUuid::WithoutBraces).left(8);
    task.file.name = name;
    task.file.mimeType = QStringLiteral("application/octet-stream");
    task.status.state = state;
    // Only a failed task gets a message; in the other states failureMessage keeps its default.
    if (state == DownloadTask::State::failed)
        task.status.failureMessage = QStringLiteral("Falha de rede");
    return task;
}

// The MIME type alone makes this a folder. subFiles stays empty, like a folder whose files are not
// listed yet, and a test that needs files adds them.
inline DownloadTask makeFolderDownload(DownloadTask::State state, const QString &name = QStringLiteral("Fotos"))
{
    DownloadTask task = makeDownload(state, name);
    task.file.mimeType = QStringLiteral("application/vnd.google-apps.folder");
    return task;
}

// The path need not exist on disk. For a folder upload a test sets isFolderUpload itself, since no
// MIME type marks it here.
inline UploadTask makeUpload(UploadTask::State state, const QString &name = QStringLiteral("envio.pdf"))
{
    UploadTask task;
    task.id = QUuid::createUuid();
    task.fileName = name;
    task.filePath = QStringLiteral("/home/ana/Documentos/") + name;
    task.folderID = QStringLiteral("root");
    task.destinationFolderName = QStringLiteral("Meu Drive");
    task.status.state = state;
    if (state == UploadTask::State::failed)
        task.status.failureMessage = QStringLiteral("Cota excedida");
    return task;
}

// With the default total of 0 the size counts as unknown, and a running file then has no fraction
// to show.
inline SubFileProgress makeSubFile(SubFileProgress::Status status, const QString &name, qint64 received = 0,
                                   qint64 total = 0)
{
    SubFileProgress file;
    file.id = QUuid::createUuid();
    file.fileName = name;
    file.status = status;
    file.bytesReceived = received;
    file.totalBytes = total;
    return file;
}

class FakeTransferSources final : public TransferSources {
public:
    QList<DownloadTask> downloadList;
    QList<UploadTask> uploadList;
    // This changes only the answer of uploadsHidden(). uploads() still returns the full list, so
    // leaving uploads out is up to the code under test.
    bool hidden = false;
    QStringList calls;

    // Both lists are returned by reference, so an edit shows at the next read, but no signal
    // announces it until publish() is called.
    const QList<DownloadTask> &downloads() const override { return downloadList; }
    const QList<UploadTask> &uploads() const override { return uploadList; }
    bool uploadsHidden() const override { return hidden; }

    void publish() { Q_EMIT changed(); }

    void pauseDownload(const QUuid &id) override { record("pauseDownload", id); }
    void resumeDownload(const QUuid &id) override { record("resumeDownload", id); }
    void cancelDownload(const QUuid &id) override { record("cancelDownload", id); }
    void retryDownload(const QUuid &id) override { record("retryDownload", id); }
    void prioritizeDownload(const QUuid &id) override { record("prioritizeDownload", id); }
    void pauseAllDownloads() override { calls << QStringLiteral("pauseAllDownloads"); }
    void resumeAllDownloads() override { calls << QStringLiteral("resumeAllDownloads"); }
    void cancelAllDownloads() override { calls << QStringLiteral("cancelAllDownloads"); }
    void clearFinishedDownloads() override { calls << QStringLiteral("clearFinishedDownloads"); }

    void pauseUpload(const QUuid &id) override { record("pauseUpload", id); }
    void resumeUpload(const QUuid &id) override { record("resumeUpload", id); }
    void cancelUpload(const QUuid &id) override { record("cancelUpload", id); }
    void retryUpload(const QUuid &id) override { record("retryUpload", id); }
    void prioritizeUpload(const QUuid &id) override { record("prioritizeUpload", id); }
    void pauseAllUploads() override { calls << QStringLiteral("pauseAllUploads"); }
    void resumeAllUploads() override { calls << QStringLiteral("resumeAllUploads"); }
    void cancelAllUploads() override { calls << QStringLiteral("cancelAllUploads"); }
    void clearFinishedUploads() override { calls << QStringLiteral("clearFinishedUploads"); }
    void retryAllFailedUploads() override { calls << QStringLiteral("retryAllFailedUploads"); }

private:
    // The id has no braces, and expected strings in the tests must be built the same way: name,
    // one space, id. Queue-wide operations are written as the bare name.
    void record(const char *operation, const QUuid &id)
    {
        calls << QString::fromLatin1(operation) + QLatin1Char(' ') + id.toString(QUuid::WithoutBraces);
    }
};

class FakeSocialBatch final : public SocialBatchControl {
public:
    int pausableItems = 0;
    int pausedItems = 0;
    // Not owned, and it must outlive this object when set. While it is null, calls are not
    // recorded but the counts still change.
    QStringList *journal = nullptr;

    int pausable() const override { return pausableItems; }
    int paused() const override { return pausedItems; }
    QList<QString> pauseAll() override
    {
        // The ids are made before the counter is cleared, because the loop runs up to it. With 2
        // pausable and 1 paused, this returns social-0 and social-1 and leaves 0 pausable and 3
        // paused.
        note("socialPauseAll");
        QList<QString> ids;
        for (int i = 0; i < pausableItems; ++i)
            ids << QStringLiteral("social-%1").arg(i);
        pausedItems += pausableItems;
        pausableItems = 0;
        return ids;
    }
    // Unlike pauseAll(), resuming and cancelling leave both counts as they are.
    void resumeAll() override { note("socialResumeAll"); }
    void cancelAll() override { note("socialCancelAll"); }

private:
    void note(const char *what)
    {
        if (journal)
            *journal << QString::fromLatin1(what);
    }
};

// A desktop whose reveal, open and clipboard calls are recorded; `copyText`
// goes to the real clipboard when `realClipboard` is set.
struct RecordingDesktop {
    QStringList revealed;
    QList<QUrl> opened;
    QList<QUrl> foldersOpened;
    QStringList copied;
    bool revealAnswer = true;

    TransferDesktop desktop()
    {
        TransferDesktop d;
        // The callbacks capture this object's address, so a copy of the struct would not receive
        // their records. revealAnswer is read at each call and can be changed after desktop() has
        // returned.
        d.reveal = [this](const QString &path) {
            revealed << path;
            return revealAnswer;
        };
        d.openWebPage = [this](const QUrl &url) { opened << url; };
        d.openFolder = [this](const QUrl &url) { foldersOpened << url; };
        d.copyText = [this](const QString &text) { copied << text; };
        return d;
    }
};

}
