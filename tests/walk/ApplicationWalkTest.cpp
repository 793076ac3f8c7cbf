// A new user's whole path through the application window, built as main() builds
// it, against the loopback Google sign-in and Drive over real libcurl, a real
// keyring daemon on a private session bus and real files: sign in, open a folder,
// download a file and a folder, drop a file on the window to upload it, pause and
// resume one download, cancel another, retry one that failed, follow each state
// in its row and in the summary, and find the finished transfers in the history;
// on the way, preview a starred file from the sidebar, come back to the
// transfers from the Drive to find them on "Todos" whatever chip was left, and
// clear the history to the window's toast.
// Only mouse and keyboard events drive the window; a picture of every step goes
// to <build>/screenshots/walk-*.png. The results are checked where they land: the
// files on disk and the file on the fake Drive, byte for byte.
#include "accounts/AuthManager.h"
#include "browser/BrowserContext.h"
#include "browser/PreviewViewer.h"
#include "downloads/manager/DownloadManager.h"
#include "fakes/FakeBrowser.h"
#include "fakes/FakeDrive.h"
#include "fakes/FakeDriveUploads.h"
#include "fakes/FakeGoogleAuth.h"
#include "fakes/FakeHttpServer.h"
#include "foundation/AppFolders.h"
#include "foundation/CrashReporter.h"
#include "foundation/SettingKeys.h"
#include "foundation/SocialPlatform.h"
#include "foundation/UserDefaults.h"
#include "platform/http/GoogleEndpoints.h"
#include "links/LinkSheetModel.h"
#include "social/LoopbackMediaHost.h"
#include "social/SocialDownloadManager.h"
#include "platform/PortalFolderPicker.h"
#include "shell/desktop/SingleInstance.h"
#include "shell/home/HomeScreenModel.h"
#include "shell/mainwindow/MainWindowState.h"
#include "shell/lifecycle/AppDelegate.h"
#include "shell/startup/ApplicationAssembly.h"
#include "shell/windows/MainWindowController.h"
#include "foundation/PendingTransfer.h"
#include "support/FakeNotificationServer.h"
#include "shell/windows/AppCommands.h"
#include "shell/windows/ProblemReportCenter.h"
#include "support/BuiltPrograms.h"
#include "support/EventLoopWait.h"
#include "support/FakeFileChooserPortal.h"
#include "support/FakeFileManager.h"
#include "support/FileContents.h"
#include "support/KeyringDaemon.h"
#include "support/PrivateSessionBus.h"
#include "support/QmlViewHarness.h"
#include "support/SyntheticInput.h"
#include "support/WholeApplicationFixture.h"
#include "uploads/manager/UploadManager.h"
#include "uploads/manager/UploadService.h"

#include <QDir>
#include <QFile>
#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace kovi::test;

namespace {

constexpr int kTransferWaitMs = 30000;

using DownloadState = DownloadTask::State;

// The Drive the user finds after signing in: a folder of work with one file of
// each fate, and a folder of photos inside it.
struct DriveContent {
    std::shared_ptr<const fakes::ByteSource> report = fakes::patternBytes(300 * 1024, 11);
    std::shared_ptr<const fakes::ByteSource> video = fakes::patternBytes(512 * 1024, 12);
    std::shared_ptr<const fakes::ByteSource> draft = fakes::patternBytes(512 * 1024, 13);
    std::shared_ptr<const fakes::ByteSource> sheet = fakes::patternBytes(200 * 1024, 14);
    std::shared_ptr<const fakes::ByteSource> readMe = fakes::bytesOf("Notas do arquivo morto.\n");
    std::vector<std::pair<std::string, std::shared_ptr<const fakes::ByteSource>>> photos{
        {"praia.jpg", fakes::patternBytes(150 * 1024, 21)},
        {"serra.jpg", fakes::patternBytes(90 * 1024, 22)},
        {"cidade.jpg", fakes::patternBytes(120 * 1024, 23)}};

    void addTo(fakes::FakeDrive &drive) const
    {
        drive.addFolder("projetos", "Projetos", "root");
        drive.addFolder("arquivo-morto", "Arquivo morto", "root");
        drive.addFile("relatorio", "Relatório anual.pdf", "projetos", report);
        drive.addFolder("fotos", "Fotos", "projetos");
        int index = 0;
        for (const auto &[name, bytes] : photos)
            drive.addFile("foto" + std::to_string(++index), name, "fotos", bytes);
        drive.addFile("video", "Vídeo da reunião.mp4", "projetos", video);
        drive.addFile("rascunho", "Rascunho.zip", "projetos", draft);
        drive.addFile("planilha", "Planilha de custos.xlsx", "projetos", sheet);
        auto &notes = drive.addFile("leia-me", "Leia-me.txt", "arquivo-morto", readMe);
        notes.mimeType = "text/plain";
        notes.starred = true;
    }
};

fakes::RequestMatch mediaOf(const std::string &id)
{
    return {"GET", "/drive/v3/files/" + id, {{"alt", "media"}}, std::nullopt};
}

class ApplicationWalk : public WholeApplicationFixture {
protected:
    void SetUp() override
    {
        WholeApplicationFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        content.addTo(drive);

        ASSERT_TRUE(downloadsFolder.isValid());
        UserDefaults::shared().setString(SettingKeys::downloadFolder, downloadsFolder.path());
        // One attempt per download: a refused file fails at once, with no wait
        // before a second attempt.
        UserDefaults::shared().setInteger(SettingKeys::maxDownloadRetries, 1);
        ASSERT_TRUE(uploadsFolder.isValid());
        notes = uploadsFolder.filePath(QStringLiteral("notas da reunião.txt"));
        notesBytes = fakes::patternBytes(260 * 1024, 31)->readAll();
        writeFile(notes, QByteArray::fromStdString(notesBytes));
        ASSERT_EQ(readFile(notes).size(), qint64(notesBytes.size()));
    }

    std::string debugExpression(const QString &text) const
    {
        QQuickItem *area = itemInTree(root(), QStringLiteral("detailArea"));
        if (!area)
            return "no detail area";
        QQmlExpression expression(qmlContext(area), area, text);
        const QVariant value = expression.evaluate();
        return value.toString().toStdString() + (expression.hasError() ? " / " + expression.error().toString().toStdString() : "");
    }

    // A child named `name` of the browser row of Drive item `fileId`.
    QQuickItem *browserRowPart(const QString &fileId, const QString &name) const
    {
        QQuickItem *row = shown(QStringLiteral("row-") + fileId);
        return row ? itemInTree(row, name) : nullptr;
    }

    // Waits until the row of `name` shows `badge`; says what it showed otherwise.
    ::testing::AssertionResult rowShows(const QString &name, const QString &badge, int timeoutMs = kTransferWaitMs)
    {
        if (waitUntil([&] { return badgeOf(name) == badge; }, timeoutMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << name.toStdString() << " shows \"" << badgeOf(name).toStdString()
                                             << "\", not \"" << badge.toStdString() << "\"";
    }

    // Waits until the row of `name` shows a percentage between 1 and 99.
    ::testing::AssertionResult rowShowsPartWay(const QString &name)
    {
        const auto partWay = [&] {
            const QString badge = badgeOf(name);
            if (!badge.endsWith(QLatin1Char('%')))
                return false;
            // A held stream shows the share last published: a single file's
            // row moves every 2 MiB, and a burst followed by a stall can leave it
            // at its first figure.
            const int percent = badge.chopped(1).toInt();
            return percent >= 0 && percent <= 99;
        };
        if (waitUntil(partWay, kTransferWaitMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << name.toStdString() << " shows \"" << badgeOf(name).toStdString()
                                             << "\", not a share of its bytes";
    }

    QString summary() const
    {
        QQuickItem *text = itemInTree(root(), QStringLiteral("summaryText"));
        return text ? text->property("text").toString() : QString();
    }

    ::testing::AssertionResult summaryReads(const QString &expected, int timeoutMs = kTransferWaitMs)
    {
        if (waitUntil([&] { return summary() == expected; }, timeoutMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the summary reads \"" << summary().toStdString() << "\", not \""
                                             << expected.toStdString() << "\"";
    }

    std::optional<DownloadTask> download(const QString &name) const
    {
        for (const DownloadTask &task : DownloadManager::shared().tasks()) {
            if (task.file.name == name)
                return task;
        }
        return std::nullopt;
    }

    void click(const QString &name, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QQuickItem *item = shown(name);
        ASSERT_NE(item, nullptr) << name.toStdString() << " is not on screen";
        clickItem(*app->window(), *item, modifiers);
    }

    void clickTrailing(const QString &rowName, const QString &button)
    {
        QQuickItem *row = transferRow(rowName);
        ASSERT_NE(row, nullptr) << rowName.toStdString() << " has no row";
        QQuickItem *item = itemInTree(row, button);
        ASSERT_TRUE(item && item->isVisible()) << rowName.toStdString() << " offers no " << button.toStdString();
        clickItem(*app->window(), *item);
    }

    void picture(const char *step)
    {
        QGuiApplication::processEvents();
        EXPECT_FALSE(saveWindowScreenshot(*app->window(), QStringLiteral("walk-") + QString::fromLatin1(step)).isEmpty())
            << step;
    }

    std::string localBytes(const QString &relativePath) const
    {
        return readFile(downloadsFolder.filePath(relativePath)).toStdString();
    }

    DriveContent content;
    QTemporaryDir downloadsFolder;
    QTemporaryDir uploadsFolder;
    QString notes;
    std::string notesBytes;
};


TEST_F(ApplicationWalk, ANewUserMovesFilesBothWaysAndFollowsEveryStateToTheHistory)
{
    QQuickWindow &window = launch();

    // Signed out, the window opens on its home; the Drive button of the rail
    // offers the Google sign-in, and the browser comes back signed in to the
    // Drive's root.
    ASSERT_NE(shown(QStringLiteral("railDrive")), nullptr);
    picture("01-home-signed-out");
    click(QStringLiteral("railDrive"));
    ASSERT_NE(app->windowState(), nullptr);
    EXPECT_EQ(app->windowState()->section(), SidebarNav::drive);
    QQuickItem *signIn = shown(QStringLiteral("signInButton"));
    picture("02-sign-in");
    ASSERT_NE(signIn, nullptr);
    clickItem(window, *signIn);
    const bool signedIn = waitUntil([] { return AuthManager::shared().isSignedIn(); }, 20000);
    if (!signedIn)
        picture("02-sign-in-failed");
    ASSERT_TRUE(signedIn) << browserVisits.size() << " browser visits; "
                          << AuthManager::shared().loginError().value_or(QString()).toStdString();
    QQuickItem *projects = shown(QStringLiteral("row-projetos"), 20000);
    picture("03-drive-root");
    ASSERT_NE(projects, nullptr) << "pane: " << (itemInTree(root(), QStringLiteral("browserPane")) != nullptr)
                                 << " placeholder: " << (itemInTree(root(), QStringLiteral("detailPlaceholder")) != nullptr)
                                 << " screen: " << app->windowState()->detailScreen().toStdString()
                                 << " state block: " << (itemInTree(root(), QStringLiteral("stateBlock")) != nullptr)
                                 << " browser: " << (BrowserContext::instance()->browser() != nullptr) << " " << static_cast<void *>(BrowserContext::instance()) << "\n"
                                 << qmlWarnings.join(QLatin1Char('\n')).toStdString() << "\n"
                                 << debugExpression("String(BrowserContext) + ' ' + String(BrowserContext.previewViewer) + ' ' + String(TransfersContext.panel) + ' ' + String(BrowserContext.browser)");

    // A starred file in the sidebar opens in the preview; the section stays.
    QQuickItem *starred = shown(QStringLiteral("favoriteRow-leia-me"));
    ASSERT_NE(starred, nullptr);
    clickItem(window, *starred);
    PreviewViewer *viewer = BrowserContext::instance()->previewViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(waitUntil([&] { return viewer->isShown() && viewer->title() == QStringLiteral("Leia-me.txt"); }));
    EXPECT_EQ(viewer->text(), QStringLiteral("Notas do arquivo morto.\n"));
    EXPECT_EQ(app->windowState()->section(), SidebarNav::drive);
    // The preview's window closes and the main window has the keyboard again.
    viewer->close();
    window.requestActivate();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == &window; }));

    // A double click opens the folder.
    QQuickItem *folderName = browserRowPart(QStringLiteral("projetos"), QStringLiteral("nameColumn"));
    ASSERT_NE(folderName, nullptr);
    doubleClickItem(window, *folderName);
    QQuickItem *reportRow = shown(QStringLiteral("row-relatorio"));
    picture("04-folder-open");
    ASSERT_NE(reportRow, nullptr);

    // A file and a folder: a click, a Ctrl-click, then Ctrl+D. The transfers
    // panel opens on them and both end done, file by file on disk.
    QQuickItem *reportName = browserRowPart(QStringLiteral("relatorio"), QStringLiteral("nameColumn"));
    QQuickItem *photosName = browserRowPart(QStringLiteral("fotos"), QStringLiteral("nameColumn"));
    ASSERT_TRUE(reportName && photosName);
    clickItem(window, *reportName);
    clickItem(window, *photosName, Qt::ControlModifier);
    ASSERT_NE(shown(QStringLiteral("downloadSelected")), nullptr);
    EXPECT_EQ(itemInTree(root(), QStringLiteral("selectionCount"))->property("text").toString(),
              QStringLiteral("2 selecionados"));
    picture("05-file-and-folder-selected");
    pressKey(window, Qt::Key_D, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return app->windowState()->section() == SidebarNav::transfers; }));
    EXPECT_TRUE(rowShows(QStringLiteral("Relatório anual.pdf"), QStringLiteral("Concluído")));
    EXPECT_TRUE(rowShows(QStringLiteral("Fotos"), QStringLiteral("Concluído")));
    EXPECT_TRUE(summaryReads(QStringLiteral("2 concluídos")));
    picture("06-file-and-folder-done");
    EXPECT_EQ(localBytes(QStringLiteral("Relatório anual.pdf")), content.report->readAll());
    for (const auto &[name, bytes] : content.photos)
        EXPECT_EQ(localBytes(QStringLiteral("Fotos/") + QString::fromStdString(name)), bytes->readAll()) << name;

    // Three more from the Drive: the fake holds two of them part way, and refuses
    // the third's bytes until the user retries it.
    server.addFault({mediaOf("video"), 0, -1, {0, {}, {}, {-1, 96 * 1024, 0}, {}}});
    server.addFault({mediaOf("rascunho"), 0, -1, {0, {}, {}, {-1, 64 * 1024, 0}, {}}});
    server.addFault({mediaOf("planilha"), 0, -1, {404, {}, {}, {}, {}}});
    // The panel is left on its errors, which has none to show.
    click(QStringLiteral("chip-Erros"));
    EXPECT_NE(shown(QStringLiteral("emptyState")), nullptr);
    click(QStringLiteral("panelBack"));
    QQuickItem *videoName = browserRowPart(QStringLiteral("video"), QStringLiteral("nameColumn"));
    QQuickItem *draftName = browserRowPart(QStringLiteral("rascunho"), QStringLiteral("nameColumn"));
    QQuickItem *sheetName = browserRowPart(QStringLiteral("planilha"), QStringLiteral("nameColumn"));
    ASSERT_TRUE(videoName && draftName && sheetName);
    clickItem(window, *videoName);
    clickItem(window, *draftName, Qt::ControlModifier);
    clickItem(window, *sheetName, Qt::ControlModifier);
    ASSERT_NE(shown(QStringLiteral("downloadSelected")), nullptr);
    picture("07-three-more-selected");
    click(QStringLiteral("downloadSelected"));
    ASSERT_TRUE(waitUntil([&] { return app->windowState()->section() == SidebarNav::transfers; }));
    // Back on "Todos", with the three just queued among the rows.
    QQuickItem *allChip = shown(QStringLiteral("chip-Todos"));
    ASSERT_NE(allChip, nullptr);
    EXPECT_TRUE(allChip->property("selected").toBool());
    EXPECT_TRUE(waitUntil([&] {
        return transferRow(QStringLiteral("Vídeo da reunião.mp4")) && transferRow(QStringLiteral("Rascunho.zip"))
            && transferRow(QStringLiteral("Planilha de custos.xlsx"));
    }));
    picture("07b-back-on-all");

    // A file dropped from the file manager on the folder's free space (below its
    // rows) goes up into that folder.
    click(QStringLiteral("panelBack"));
    QQuickItem *pane = shown(QStringLiteral("browserPane"));
    ASSERT_NE(pane, nullptr);
    ASSERT_NE(shown(QStringLiteral("row-relatorio")), nullptr);
    EXPECT_TRUE(dropFiles(window, *pane, {QUrl::fromLocalFile(notes)}, QPointF(0.5, 0.9)));
    ASSERT_TRUE(waitUntil([&] { return !app->uploads().manager().tasks().isEmpty(); }));
    picture("08-file-dropped");

    // Every state in its row and in the summary.
    click(QStringLiteral("railTransfers"));
    const QString video = QStringLiteral("Vídeo da reunião.mp4");
    const QString draft = QStringLiteral("Rascunho.zip");
    const QString sheet = QStringLiteral("Planilha de custos.xlsx");
    const QString notesName = QStringLiteral("notas da reunião.txt");
    EXPECT_TRUE(rowShows(notesName, QStringLiteral("Concluído")));
    EXPECT_TRUE(rowShows(sheet, QStringLiteral("Erro")));
    ASSERT_TRUE(waitUntil([&] { return server.bodiesStalled() == 2; }, kTransferWaitMs));
    EXPECT_TRUE(rowShowsPartWay(video));
    EXPECT_TRUE(rowShowsPartWay(draft));
    EXPECT_TRUE(summaryReads(QStringLiteral("2 baixando · 1 com erro · 3 concluídos")));
    picture("09-mixed-states");

    // Pause one: its row and the summary say so.
    clickTrailing(video, QStringLiteral("pauseResumeButton"));
    EXPECT_TRUE(rowShows(video, QStringLiteral("Pausado")));
    EXPECT_TRUE(summaryReads(QStringLiteral("1 baixando · 1 pausado · 1 com erro · 3 concluídos")));
    picture("10-one-paused");

    // The fake lets bytes flow again (the held bodies stay held); cancel the one
    // still hanging, resume the paused one.
    server.clearFaults();
    clickTrailing(draft, QStringLiteral("cancelButton"));
    EXPECT_TRUE(rowShows(draft, QStringLiteral("Cancelado")));
    clickTrailing(video, QStringLiteral("pauseResumeButton"));
    EXPECT_TRUE(rowShows(video, QStringLiteral("Concluído")));
    EXPECT_TRUE(summaryReads(QStringLiteral("1 com erro · 4 concluídos")));
    picture("11-resumed-and-cancelled");

    // The failed row's "Reportar problema" opens the report window on its error.
    QQuickItem *sheetRow = transferRow(sheet);
    ASSERT_NE(sheetRow, nullptr);
    const QString shownError = sheetRow->property("errorMessage").toString();
    EXPECT_FALSE(shownError.isEmpty());
    clickTrailing(sheet, QStringLiteral("reportProblemButton"));
    ASSERT_TRUE(waitUntil([&] { return app->commands().reportProblemOpen(); }));
    QQuickWindow *reportWindow = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWindow *candidate : QGuiApplication::topLevelWindows()) {
            if (candidate->title() == QStringLiteral("Reportar problema") && candidate->isVisible())
                reportWindow = qobject_cast<QQuickWindow *>(candidate);
        }
        return reportWindow != nullptr;
    }));
    QQuickItem *reportError = itemInTree(reportWindow->contentItem(), QStringLiteral("reportErrorText"));
    ASSERT_NE(reportError, nullptr);
    EXPECT_TRUE(reportError->isVisible());
    EXPECT_EQ(reportError->property("text").toString(), shownError.trimmed());
    EXPECT_EQ(ProblemReportCenter::shared().origin(), QStringLiteral("linha_transferencias"));
    EXPECT_EQ(ProblemReportCenter::shared().transferKind(), QStringLiteral("drive"));
    EXPECT_FALSE(saveWindowScreenshot(*reportWindow, QStringLiteral("walk-12-report-problem")).isEmpty());

    // This build sends no report: the window says the report stays on this
    // computer and asks for no reply address. The user describes it and saves;
    // the thanks follow, with the folder of the reporter's outbox, where the
    // report waits with its error without the file name.
    QQuickItem *reportRoot = reportWindow->contentItem();
    QQuickItem *editor = itemInTree(reportRoot, QStringLiteral("messageEditor"));
    QQuickItem *sendButton = itemInTree(reportRoot, QStringLiteral("sendButton"));
    ASSERT_TRUE(editor && sendButton);
    EXPECT_FALSE(itemInTree(reportRoot, QStringLiteral("emailGroup"))->isVisible());
    EXPECT_EQ(sendButton->property("text").toString(), QStringLiteral("Salvar relato"));
    EXPECT_FALSE(sendButton->isEnabled());
    clickItem(*reportWindow, *editor);
    typeText(*reportWindow, QStringLiteral("A planilha não baixa."));
    ASSERT_TRUE(waitUntil([&] { return sendButton->isEnabled(); }));
    EXPECT_FALSE(saveWindowScreenshot(*reportWindow, QStringLiteral("walk-12b-report-typed")).isEmpty());
    clickItem(*reportWindow, *sendButton);
    QQuickItem *thanksText = itemInTree(reportRoot, QStringLiteral("thanksText"));
    ASSERT_NE(thanksText, nullptr);
    ASSERT_TRUE(waitUntil([&] { return thanksText->isVisible(); }));
    EXPECT_EQ(thanksText->property("text").toString(),
              QStringLiteral("Obrigado. O relato foi salvo neste computador e não saiu dele."));
    EXPECT_EQ(itemInTree(reportRoot, QStringLiteral("reportsFolderText"))->property("text").toString(),
              CrashReporter::shared().outboxDirectory());
    EXPECT_FALSE(saveWindowScreenshot(*reportWindow, QStringLiteral("walk-12c-report-thanks")).isEmpty());
    std::optional<CrashEvent> feedback;
    for (const CrashEvent &event : CrashReporter::shared().readOutbox())
        if (event.type == QStringLiteral("feedback"))
            feedback = event;
    ASSERT_TRUE(feedback.has_value());
    EXPECT_TRUE(feedback->message.startsWith(QStringLiteral("A planilha não baixa.\n\nErro mostrado no app: ")));
    EXPECT_FALSE(feedback->message.contains(sheet));
    EXPECT_FALSE(feedback->contactEmail.has_value());
    EXPECT_EQ(feedback->attachmentName, QStringLiteral("relatorio-tecnico.txt"));
    EXPECT_FALSE(QString::fromUtf8(feedback->attachment).contains(sheet));
    clickItem(*reportWindow, *itemInTree(reportRoot, QStringLiteral("closeButton")));
    ASSERT_TRUE(waitUntil([&] { return !app->commands().reportProblemOpen(); }));

    // Retry: the fake now serves it.
    clickTrailing(sheet, QStringLiteral("retryButton"));
    EXPECT_TRUE(rowShows(sheet, QStringLiteral("Concluído")));
    EXPECT_TRUE(summaryReads(QStringLiteral("5 concluídos")));
    picture("13-all-finished");

    // On disk: every finished download byte for byte, nothing of the cancelled
    // one; on the Drive: the dropped file in the folder it was dropped on.
    EXPECT_EQ(localBytes(video), content.video->readAll());
    EXPECT_EQ(localBytes(sheet), content.sheet->readAll());
    EXPECT_FALSE(QFile::exists(downloadsFolder.filePath(draft)));
    ASSERT_TRUE(download(draft).has_value());
    EXPECT_EQ(download(draft)->status.state, DownloadState::cancelled);
    std::optional<fakes::FakeDriveItem> uploaded;
    for (const fakes::FakeDriveItem &item : drive.items()) {
        if (item.name == notesName.toStdString())
            uploaded = item;
    }
    ASSERT_TRUE(uploaded.has_value());
    EXPECT_EQ(uploaded->parents, std::vector<std::string>{"projetos"});
    ASSERT_NE(uploaded->content, nullptr);
    EXPECT_EQ(uploaded->content->readAll(), notesBytes);

    // The history lists every finished transfer.
    click(QStringLiteral("railHistory"));
    QQuickItem *table = shown(QStringLiteral("historyTable"));
    ASSERT_NE(table, nullptr);
    const auto historyNames = [&] {
        QStringList names;
        for (QQuickItem *list : table->findChildren<QQuickItem *>()) {
            if (!list->inherits("QQuickListView"))
                continue;
            auto *rows = list->property("contentItem").value<QQuickItem *>();
            for (QQuickItem *row : rows->childItems()) {
                if (row->property("entryId").isValid())
                    names << row->property("name").toString() + QStringLiteral(" · ")
                                 + row->property("statusLabel").toString();
            }
        }
        names.sort();
        return names;
    };
    const QStringList finished{QStringLiteral("Fotos"), QStringLiteral("Relatório anual.pdf"), video, sheet,
                               notesName};
    EXPECT_TRUE(waitUntil([&] {
        const QStringList names = historyNames();
        for (const QString &name : finished) {
            if (names.filter(name + QStringLiteral(" · ")).isEmpty())
                return false;
        }
        return true;
    })) << historyNames().join(QLatin1Char('\n')).toStdString();
    picture("14-history");

    // "Limpar", confirmed: the history empties and the window says so.
    click(QStringLiteral("clearHistoryButton"));
    click(QStringLiteral("confirmButton"));
    EXPECT_TRUE(waitUntil([&] { return app->windowState()->toastMessage() == QStringLiteral("Histórico limpo"); }))
        << app->windowState()->toastMessage().toStdString();
    EXPECT_NE(shown(QStringLiteral("historyEmptyState")), nullptr);
    picture("15-history-cleared");

    EXPECT_TRUE(qmlWarnings.isEmpty()) << qmlWarnings.join(QLatin1Char('\n')).toStdString();
}

}

// A Drive folder's share link, pasted into "Baixar por link": the sheet reads it
// with the account, two files are picked with a click and a Ctrl-click in the
// size order, and they arrive byte for byte. Then a second launch of the real
// application with a "kovidownloader://link" request hands its link to this
// window, which opens the sheet with it.
// Each walk runs in a process of its own (one suite each): the application's
// process-wide services (the keyring's connection, the file manager's proxy)
// keep the bus of the first window they served, and every walk brings its own.
class LinkSheetWalk : public ApplicationWalk {};
class SocialWalk : public ApplicationWalk {};

// A first launch from a data folder where nothing was chosen yet: no download
// folder, no step of the checklist done.
class HomeScreenWalk : public ApplicationWalk {
protected:
    void SetUp() override
    {
        ApplicationWalk::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const QString &key : {SettingKeys::downloadFolder, SettingKeys::quickStartFirstDownload,
                                   SettingKeys::quickStartOpenedTransfers, SettingKeys::quickStartDismissed})
            UserDefaults::shared().remove(key);
        // Public links are read without an account, with the application's key.
        qputenv("KOVI_GOOGLE_API_KEY", "walk-public-key");
        drive.setApiKey("walk-public-key");
    }

    void TearDown() override
    {
        qunsetenv("KOVI_GOOGLE_API_KEY");
        ApplicationWalk::TearDown();
    }

    QString checklistProgress() const
    {
        QQuickItem *text = itemInTree(root(), QStringLiteral("quickStartProgressText"));
        return text && text->isVisible() ? text->property("text").toString() : QString();
    }
};

TEST_F(LinkSheetWalk, AShareLinkIsPastedPickedAndDownloadedAndASecondLaunchFillsTheSheet)
{
    // An earlier walk of this process may have left its account (of another
    // fake Google) signed in.
    AuthManager::shared().signOutAll();
    QQuickWindow &window = launch();
    click(QStringLiteral("railDrive"));
    QQuickItem *signIn = shown(QStringLiteral("signInButton"));
    ASSERT_NE(signIn, nullptr);
    clickItem(window, *signIn);
    ASSERT_TRUE(waitUntil([] { return AuthManager::shared().isSignedIn(); }, 20000));

    // Ctrl+L opens the sheet, empty; the link comes from the clipboard.
    // A client's folder shared with the account.
    drive.addFolder("1EntregaClienteXyZ", "Entrega do cliente", "root");
    const auto delivered = [&](const char *id, const char *name, const char *mime,
                               std::shared_ptr<const fakes::ByteSource> bytes) {
        drive.addFile(id, name, "1EntregaClienteXyZ", bytes).mimeType = mime;
    };
    delivered("1EntregaVideo0001", "Vídeo final.mp4", "video/mp4", content.video);
    delivered("1EntregaRelatorio1", "Relatório anual.pdf", "application/pdf", content.report);
    delivered("1EntregaPlanilha01", "Planilha de custos.xlsx",
              "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", content.sheet);
    delivered("1EntregaFoto00001", "capa.jpg", "image/jpeg", content.photos.front().second);
    const QString folderLink = QStringLiteral("https://drive.google.com/drive/folders/1EntregaClienteXyZ?usp=sharing");
    pressKey(window, Qt::Key_L, Qt::ControlModifier);
    ASSERT_NE(shown(QStringLiteral("linkSheetWaiting")), nullptr);
    QGuiApplication::clipboard()->setText(folderLink);
    click(QStringLiteral("linkSheetPaste"));
    auto *sheet = qobject_cast<LinkSheetModel *>(app->windowState()->linkSheetModel());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->link(), folderLink);
    ASSERT_TRUE(waitUntil([&] { return sheet->hasPreview(); }, 20000))
        << sheet->error().toStdString() << " resolving: " << sheet->isResolving();
    ASSERT_NE(shown(QStringLiteral("linkSheetFiles")), nullptr);
    EXPECT_EQ(sheet->entryCount(), 4);
    EXPECT_EQ(sheet->selectedCount(), 4);
    picture("link-01-folder-read");

    // Largest first: the video, the report, the sheet, the photo.
    click(QStringLiteral("linkSheetSortMenu"));
    click(QStringLiteral("linkSheetSort-Tamanho"));
    EXPECT_EQ(sheet->sortOrder(), LinkSortOrder::size);
    click(QStringLiteral("linkSheetRow-1EntregaRelatorio1"));
    click(QStringLiteral("linkSheetRow-1EntregaPlanilha01"), Qt::ControlModifier);
    EXPECT_EQ(sheet->selection(), (QSet<QString>{QStringLiteral("1EntregaRelatorio1"), QStringLiteral("1EntregaPlanilha01")}));
    QQuickItem *download = shown(QStringLiteral("linkSheetDownload"));
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(download->property("text").toString(), QStringLiteral("Baixar 2 arquivos"));
    picture("link-02-two-picked");
    clickItem(window, *download);

    // The sheet closes on the transfers, and the two files arrive.
    ASSERT_TRUE(waitUntil([&] { return !app->windowState()->isLinkSheetShown(); }, 10000)) << sheet->error().toStdString();
    EXPECT_EQ(app->windowState()->section(), SidebarNav::transfers);
    ASSERT_TRUE(waitUntil([&] {
        return localBytes(QStringLiteral("Relatório anual.pdf")).size() == std::size_t(content.report->size())
            && localBytes(QStringLiteral("Planilha de custos.xlsx")).size() == std::size_t(content.sheet->size());
    }, kTransferWaitMs));
    EXPECT_EQ(localBytes(QStringLiteral("Relatório anual.pdf")), content.report->readAll());
    EXPECT_EQ(localBytes(QStringLiteral("Planilha de custos.xlsx")), content.sheet->readAll());
    EXPECT_FALSE(QFileInfo::exists(downloadsFolder.filePath(QStringLiteral("Vídeo final.mp4"))));
    picture("link-03-arrived");

    // A second launch with a link: this window, the running instance, takes it.
    SingleInstance instance(bus.connect(QStringLiteral("walk-instance")));
    ASSERT_EQ(instance.claimOrHandOff({}), SingleInstance::Outcome::primary);
    QObject::connect(&instance, &SingleInstance::urlReceived, &app->app(), &KoviRadurevavaApp::handleOpenURL);
    drive.addFolder("1ArquivoMortoAbCd", "Arquivo morto", "root");
    drive.addFile("1ArquivoMortoNota", "Leia-me.txt", "1ArquivoMortoAbCd", content.readMe).mimeType = "text/plain";
    const QString sentLink = QStringLiteral("https://drive.google.com/drive/folders/1ArquivoMortoAbCd");
    QProcess second;
    QProcessEnvironment environment = bus.environment();
    QTemporaryDir secondHome;
    environment.insert(QStringLiteral("HOME"), secondHome.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), secondHome.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    second.setProcessEnvironment(environment);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QString::fromStdString(builtProgram("kovi-radurevava")),
                 {QStringLiteral("kovidownloader://link?url=")
                  + QString::fromLatin1(QUrl::toPercentEncoding(sentLink))});
    ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    ASSERT_TRUE(waitUntil([&] { return app->windowState()->isLinkSheetShown(); }, 20000));
    QQuickItem *field = shown(QStringLiteral("linkSheetField"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->property("text").toString(), sentLink);
    ASSERT_TRUE(waitUntil([&] { return sheet->hasPreview(); }, 20000)) << sheet->error().toStdString();
    EXPECT_EQ(sheet->rootName(), QStringLiteral("Arquivo morto"));
    picture("link-04-second-launch");
    pressKey(window, Qt::Key_Escape);
    EXPECT_FALSE(app->windowState()->isLinkSheetShown());
    EXPECT_TRUE(qmlWarnings.isEmpty()) << qmlWarnings.join(QLatin1Char('\n')).toStdString();
}

// A media link pasted on the social screen, downloaded as MP3 by the real yt-dlp
// and ffmpeg from a loopback web server (slowed so that it can be paused),
// paused and resumed from its row, then shown in the file manager from the
// row's menu.
TEST_F(SocialWalk, AMediaLinkIsQueuedAsMp3PausedResumedAndShownInTheFileManager)
{
    qputenv("no_proxy", "127.0.0.1,localhost");
    qputenv("NO_PROXY", "127.0.0.1,localhost");
    // Today's update check is done: no run reaches for the internet.
    UserDefaults::shared().setDate(SettingKeys::ytdlpLastUpdate, QDateTime::currentDateTimeUtc());
    QTemporaryDir clipFolder;
    const QByteArray clip = makeTestClip(QStringLiteral("/usr/bin/ffmpeg"), clipFolder.path());
    ASSERT_FALSE(clip.isEmpty()) << "ffmpeg made no clip";
    LoopbackMediaHost host;
    host.add("/ao-vivo/musica.mp4", clip, "video/mp4");
    // About eight seconds for the whole body.
    host.server->setBodyFaults(fakes::BodyFaults{-1, -1, std::int64_t(clip.size() / 8)}, -1);
    const QString mediaLink = host.url("/ao-vivo/musica.mp4");

    FakeFileManager fileManager;
    QDBusConnection fileManagerConnection = bus.connect(QStringLiteral("walk-file-manager"));
    ASSERT_TRUE(fileManager.serveOn(fileManagerConnection));

    QQuickWindow &window = launch();
    click(QStringLiteral("railSocial"));
    ASSERT_NE(shown(QStringLiteral("socialView")), nullptr);
    QGuiApplication::clipboard()->setText(mediaLink);
    click(QStringLiteral("socialPasteButton"));
    QQuickItem *field = shown(QStringLiteral("socialLinkField"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->property("text").toString(), mediaLink);
    click(QStringLiteral("socialFormat-MP3"));
    QQuickItem *add = shown(QStringLiteral("socialAddButton"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->property("text").toString(), QStringLiteral("Baixar MP3"));
    EXPECT_EQ(itemInTree(root(), QStringLiteral("socialQualityPicker"))->isVisible(), false);
    picture("social-01-pasted");
    clickItem(window, *add);
    EXPECT_TRUE(waitUntil([&] { return app->windowState()->toastMessage() == QStringLiteral("Adicionado à fila"); }));
    EXPECT_TRUE(field->property("text").toString().isEmpty());

    SocialDownloadManager &queue = SocialDownloadManager::shared();
    ASSERT_FALSE(queue.downloads().isEmpty());
    const SocialDownloadItem queued = queue.downloads().first();
    EXPECT_EQ(queued.url, mediaLink);
    EXPECT_EQ(queued.format, MediaFormat::audioOnly);
    EXPECT_EQ(queued.platform, SocialPlatform::other);
    EXPECT_EQ(queued.destinationPath, downloadsFolder.path()) << "the chosen download folder itself";
    const QString itemId = queued.id.toString(QUuid::WithoutBraces);

    // The row of the item, wherever its list put it.
    const auto row = [&]() -> QQuickItem * {
        QQuickItem *found = nullptr;
        const std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
            for (QQuickItem *child : item->childItems()) {
                if (!found && child->objectName() == QLatin1String("socialRow")
                    && child->property("itemId").toString() == itemId && child->isVisible())
                    found = child;
                visit(child);
            }
        };
        visit(root());
        return found;
    };
    const auto rowStatus = [&] { return row() ? row()->property("status").toString() : QString(); };
    const auto rowPart = [&](const QString &name) -> QQuickItem * {
        QQuickItem *part = row() ? itemInTree(row(), name) : nullptr;
        return part && part->isVisible() ? part : nullptr;
    };

    ASSERT_TRUE(waitUntil([&] { return rowStatus() == QStringLiteral("downloading"); }, 120000))
        << rowStatus().toStdString() << " " << queue.item(queued.id)->status.message.toStdString();
    picture("social-02-downloading");
    ASSERT_NE(rowPart(QStringLiteral("socialPauseResume")), nullptr);
    clickItem(window, *rowPart(QStringLiteral("socialPauseResume")));
    ASSERT_TRUE(waitUntil([&] { return rowStatus() == QStringLiteral("paused"); })) << rowStatus().toStdString();
    ASSERT_NE(rowPart(QStringLiteral("socialRowStatusLine")), nullptr);
    EXPECT_EQ(rowPart(QStringLiteral("socialRowStatusLine"))->property("text").toString(),
              QStringLiteral("Pausado · ao retomar, começa do zero"));
    picture("social-03-paused");

    // Resumed: it starts again and, now at full speed, ends.
    host.server->setBodyFaults(fakes::BodyFaults{}, -1);
    clickItem(window, *rowPart(QStringLiteral("socialPauseResume")));
    ASSERT_TRUE(waitUntil([&] { return rowStatus() == QStringLiteral("completed"); }, 180000))
        << rowStatus().toStdString() << " " << queue.item(queued.id)->status.message.toStdString();
    const std::optional<QString> output = queue.item(queued.id)->outputFilePath;
    ASSERT_TRUE(output.has_value());
    EXPECT_TRUE(output->endsWith(QStringLiteral(".mp3"))) << output->toStdString();
    EXPECT_EQ(QFileInfo(*output).absolutePath(), QFileInfo(downloadsFolder.path()).absoluteFilePath());
    const QByteArray audio = readFile(*output);
    ASSERT_GT(audio.size(), 1000);
    EXPECT_TRUE(audio.startsWith("ID3") || (uchar(audio[0]) == 0xFF && (uchar(audio[1]) & 0xE0) == 0xE0))
        << "an MP3 stream";
    picture("social-04-completed");

    // "Mostrar no gerenciador de arquivos" from the row's menu.
    ASSERT_NE(rowPart(QStringLiteral("socialRowMenuButton")), nullptr);
    clickItem(window, *rowPart(QStringLiteral("socialRowMenuButton")));
    click(QStringLiteral("socialMenu-reveal"));
    EXPECT_TRUE(waitUntil([&] { return !fileManager.shown.isEmpty(); }))
        << app->windowState()->toastMessage().toStdString();
    ASSERT_EQ(fileManager.shown.size(), 1);
    EXPECT_EQ(QUrl(fileManager.shown.first()).toLocalFile(), *output);
    picture("social-05-revealed");

    fileManagerConnection.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("walk-file-manager"));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << qmlWarnings.join(QLatin1Char('\n')).toStdString();
}

// The first launch, signed out: the home screen's box takes a public Drive
// folder's share link (pasted), the sheet reads it without an account and the
// files arrive byte for byte while the window shows the transfers; back home, the
// checklist has ticked two steps and its folder row asks the desktop's chooser for
// the third. Then the Drive card leads to the Google sign-in and to the Drive.
TEST_F(HomeScreenWalk, ANewUserDownloadsAPastedLinkFinishesTheChecklistAndSignsInFromTheDriveCard)
{
    AuthManager::shared().signOutAll();
    drive.addFolder("1PublicoEntregaAbc", "Entrega pública", "root").anyoneWithLink = true;
    drive.addFile("1PublicoRelatorio1", "Relatório anual.pdf", "1PublicoEntregaAbc", content.report).mimeType =
        "application/pdf";
    drive.addFile("1PublicoPlanilha01", "Planilha de custos.xlsx", "1PublicoEntregaAbc", content.sheet).mimeType =
        "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    const QString link = QStringLiteral("https://drive.google.com/drive/folders/1PublicoEntregaAbc?usp=sharing");

    // The desktop's folder chooser answers with the folder the user picks.
    QDBusConnection portalConnection = bus.connect(QStringLiteral("walk-portal"));
    FakeFileChooserPortal portal(portalConnection);
    portal.uris = {QUrl::fromLocalFile(downloadsFolder.path()).toString(QUrl::FullyEncoded)};
    ASSERT_TRUE(portalConnection.registerObject(PortalFolderPicker::objectPath, &portal,
                                                QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(portalConnection.registerService(PortalFolderPicker::serviceName));

    QQuickWindow &window = launch();
    ASSERT_NE(shown(QStringLiteral("homeView")), nullptr);
    EXPECT_EQ(app->windowState()->section(), SidebarNav::home);
    EXPECT_EQ(checklistProgress(), QStringLiteral("0 de 3 concluídos"));
    QQuickItem *driveButton = shown(QStringLiteral("homeDriveButton"));
    ASSERT_NE(driveButton, nullptr);
    EXPECT_EQ(driveButton->property("text").toString(), QStringLiteral("Entrar com Google"));
    picture("home-01-first-launch");

    // "Colar", then "Baixar": the sheet opens on the link and reads the folder.
    QGuiApplication::clipboard()->setText(link);
    click(QStringLiteral("homePasteButton"));
    QQuickItem *field = shown(QStringLiteral("homeLinkField"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->property("text").toString(), link);
    picture("home-02-link-pasted");
    click(QStringLiteral("homeDownloadButton"));
    ASSERT_TRUE(app->windowState()->isLinkSheetShown());
    EXPECT_EQ(app->windowState()->linkSheetInitialLink(), link);
    auto *sheet = qobject_cast<LinkSheetModel *>(app->windowState()->linkSheetModel());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([&] { return sheet->hasPreview(); }, 20000))
        << sheet->error().toStdString() << " resolving: " << sheet->isResolving();
    EXPECT_EQ(sheet->entryCount(), 2);
    EXPECT_GT(drive.apiKeyRequests(), 0) << "read without an account";
    picture("home-03-sheet-read");
    QQuickItem *download = shown(QStringLiteral("linkSheetDownload"));
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(download->property("text").toString(), QStringLiteral("Baixar 2 arquivos"));
    clickItem(window, *download);

    // The sheet closes on the transfers; the files arrive in the default folder.
    ASSERT_TRUE(waitUntil([&] { return !app->windowState()->isLinkSheetShown(); }, 10000)) << sheet->error().toStdString();
    EXPECT_EQ(app->windowState()->section(), SidebarNav::transfers);
    const QDir defaultFolder(AppFolders::downloadDirectory());
    const auto arrived = [&](const char *name, const fakes::ByteSource &bytes) {
        return readFile(defaultFolder.filePath(QString::fromUtf8(name))).size() == qint64(bytes.size());
    };
    ASSERT_TRUE(waitUntil([&] {
        return arrived("Relatório anual.pdf", *content.report) && arrived("Planilha de custos.xlsx", *content.sheet);
    }, kTransferWaitMs)) << defaultFolder.path().toStdString();
    EXPECT_EQ(readFile(defaultFolder.filePath(QStringLiteral("Relatório anual.pdf"))).toStdString(),
              content.report->readAll());
    EXPECT_EQ(readFile(defaultFolder.filePath(QStringLiteral("Planilha de custos.xlsx"))).toStdString(),
              content.sheet->readAll());
    EXPECT_TRUE(rowShows(QStringLiteral("Relatório anual.pdf"), QStringLiteral("Concluído")));
    picture("home-04-transfers");

    // Home again: the download and the transfers are ticked; the folder row asks
    // the chooser, and the list stays up with every row ticked.
    click(QStringLiteral("railHome"));
    ASSERT_NE(shown(QStringLiteral("homeView")), nullptr);
    EXPECT_TRUE(waitUntil([&] { return checklistProgress() == QStringLiteral("2 de 3 concluídos"); }))
        << checklistProgress().toStdString();
    field = shown(QStringLiteral("homeLinkField"));
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->property("text").toString().isEmpty()) << "a new visit starts with an empty box";
    picture("home-05-two-steps-done");
    click(QStringLiteral("quickStartStep-chooseFolder"));
    ASSERT_TRUE(waitUntil([&] { return checklistProgress() == QStringLiteral("3 de 3 concluídos"); }))
        << checklistProgress().toStdString() << "; the chooser was asked " << portal.calls.size() << " time(s); stored: "
        << UserDefaults::shared().string(SettingKeys::downloadFolder).value_or(QStringLiteral("<none>")).toStdString()
        << " at " << (portal.calls.empty() ? std::string() : portal.calls.front().requestPath.toStdString());
    ASSERT_EQ(portal.calls.size(), std::size_t(1));
    EXPECT_EQ(portal.calls.front().options.value(QStringLiteral("accept_label")).toString(),
              QStringLiteral("Usar esta pasta"));
    EXPECT_EQ(UserDefaults::shared().string(SettingKeys::downloadFolder),
              QDir::cleanPath(QFileInfo(downloadsFolder.path()).absoluteFilePath()));
    EXPECT_NE(shown(QStringLiteral("quickStartColumn")), nullptr) << "the ticked list stays up until the next visit";
    picture("home-06-checklist-finished");

    // The Drive card: the Drive section and the Google sign-in, then the Drive.
    click(QStringLiteral("homeDriveButton"));
    EXPECT_EQ(app->windowState()->section(), SidebarNav::drive);
    const bool signedIn = waitUntil([] { return AuthManager::shared().isSignedIn(); }, 20000);
    if (!signedIn)
        picture("home-07-sign-in-failed");
    ASSERT_TRUE(signedIn) << browserVisits.size() << " browser visits; "
                          << AuthManager::shared().loginError().value_or(QString()).toStdString();
    ASSERT_NE(shown(QStringLiteral("row-projetos"), 20000), nullptr);
    picture("home-07-drive-after-sign-in");

    // The next visit of the home: the finished list is gone, the card opens the Drive.
    click(QStringLiteral("railHome"));
    ASSERT_NE(shown(QStringLiteral("homeView")), nullptr);
    QQuickItem *column = itemInTree(root(), QStringLiteral("quickStartColumn"));
    ASSERT_NE(column, nullptr);
    EXPECT_TRUE(waitUntil([&] { return !column->isVisible(); }));
    driveButton = shown(QStringLiteral("homeDriveButton"));
    ASSERT_NE(driveButton, nullptr);
    EXPECT_EQ(driveButton->property("text").toString(), QStringLiteral("Abrir Meu Drive"));
    picture("home-08-signed-in-home");

    portalConnection.unregisterService(PortalFolderPicker::serviceName);
    QDBusConnection::disconnectFromBus(QStringLiteral("walk-portal"));
    EXPECT_TRUE(qmlWarnings.isEmpty()) << qmlWarnings.join(QLatin1Char('\n')).toStdString();
}

namespace {

// The data of one user kept across launches: the settings, the application's
// folder and the caches live below `root`, whichever process runs.
void useDataFolder(const QString &root)
{
    for (const char *name : {"config", "data", "cache"})
        QDir().mkpath(root + QLatin1Char('/') + QLatin1String(name));
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toUtf8());
}

}

// Quitting and closing the window, in the application's own event loop, where
// the quit flush runs as the loop ends (main() returns right after).
class QuitWalk : public ApplicationWalk {
protected:
    void SetUp() override
    {
        // A launch run by the test below keeps its data where the next launch finds it.
        const QString shared = qEnvironmentVariable("KOVI_WALK_DATA");
        if (!shared.isEmpty())
            useDataFolder(shared);
        ApplicationWalk::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        qputenv("no_proxy", "127.0.0.1,localhost");
        qputenv("NO_PROXY", "127.0.0.1,localhost");
        // Today's update check is done: no run reaches for the internet.
        UserDefaults::shared().setDate(SettingKeys::ytdlpLastUpdate, QDateTime::currentDateTimeUtc());
        ASSERT_TRUE(clipFolder.isValid());
        clip = makeTestClip(QStringLiteral("/usr/bin/ffmpeg"), clipFolder.path());
        ASSERT_FALSE(clip.isEmpty()) << "ffmpeg made no clip";
        host.add("/ao-vivo/musica.mp4", clip, "video/mp4");
    }

    void TearDown() override
    {
        // The held Drive bodies and the slowed media end before the application
        // goes (a test that only watched other processes made no queues).
        if (app) {
            DownloadManager::shared().cancelAll();
            SocialDownloadManager::shared().stopChildProcesses();
        }
        server.releaseStalls();
        host.server->setBodyFaults(fakes::BodyFaults{}, -1);
        ApplicationWalk::TearDown();
    }

    // Runs the application's event loop as main() does, with its quit flush,
    // after `first` has run in it. True when the application quit; false when
    // the loop was still running after `timeoutMs`.
    bool runUntilTheApplicationQuits(const std::function<void()> &first, int timeoutMs = 120000)
    {
        QObject scope;
        AppDelegate &delegate = app->app().appDelegate();
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, &scope, [&] { delegate.flushBeforeTermination(); });
        QObject::connect(&delegate, &AppDelegate::flushStepFinished, &scope,
                         [this](const QString &step) { flushSteps << step; });
        QMetaObject::invokeMethod(&scope, first, Qt::QueuedConnection);
        QTimer::singleShot(timeoutMs, &scope, [] { QCoreApplication::exit(9); });
        return QCoreApplication::exec() == 0;
    }

    // Pastes the media link on the social screen and adds it; returns once its
    // row reads "downloading".
    void startSocialDownload(QQuickWindow &window, qint64 bytesPerSecond)
    {
        host.server->setBodyFaults(fakes::BodyFaults{-1, -1, std::int64_t(bytesPerSecond)}, -1);
        click(QStringLiteral("railSocial"));
        ASSERT_NE(shown(QStringLiteral("socialView")), nullptr);
        QGuiApplication::clipboard()->setText(host.url("/ao-vivo/musica.mp4"));
        click(QStringLiteral("socialPasteButton"));
        click(QStringLiteral("socialFormat-MP3"));
        QQuickItem *add = shown(QStringLiteral("socialAddButton"));
        ASSERT_NE(add, nullptr);
        clickItem(window, *add);
        SocialDownloadManager &queue = SocialDownloadManager::shared();
        ASSERT_TRUE(waitUntil([&] { return !queue.downloads().isEmpty(); }));
        socialId = queue.downloads().first().id;
        ASSERT_TRUE(waitUntil(
            [&] { return queue.item(socialId)->status.kind == SocialDownloadStatus::Case::downloading; }, 120000))
            << queue.item(socialId)->status.message.toStdString();
    }

    SocialDownloadStatus::Case socialStatus() const
    {
        const std::optional<SocialDownloadItem> item = SocialDownloadManager::shared().item(socialId);
        return item ? item->status.kind : SocialDownloadStatus::Case::cancelled;
    }

    QTemporaryDir clipFolder;
    QByteArray clip;
    LoopbackMediaHost host;
    QUuid socialId;
    QStringList flushSteps;
};

using DISABLED_QuitWalkFirstLaunch = QuitWalk;

// The first launch of the walk below, in a process of its own: signed in, a
// Drive download held part way and a social download under way, then Ctrl+Q.
// Run only by that walk.
TEST_F(DISABLED_QuitWalkFirstLaunch, CtrlQDuringADriveAndASocialDownload)
{
    drive.addFile("filme", "Filme da viagem.mp4", "projetos", fakes::patternBytes(96 * 1024 * 1024, 15));
    QQuickWindow &window = launch();
    click(QStringLiteral("railDrive"));
    QQuickItem *signIn = shown(QStringLiteral("signInButton"));
    ASSERT_NE(signIn, nullptr);
    clickItem(window, *signIn);
    ASSERT_TRUE(waitUntil([] { return AuthManager::shared().isSignedIn(); }, 20000));
    QQuickItem *projects = shown(QStringLiteral("row-projetos"), 20000);
    ASSERT_NE(projects, nullptr);
    doubleClickItem(window, *browserRowPart(QStringLiteral("projetos"), QStringLiteral("nameColumn")));
    ASSERT_NE(shown(QStringLiteral("row-filme")), nullptr);
    // Slowed, not held: a held stream may leave its row at its first figure,
    // and the row (and its record) must have bytes to show.
    server.addFault({mediaOf("filme"), 0, -1, {0, {}, {}, {-1, -1, 96 * 1024}, {}}});
    clickItem(window, *browserRowPart(QStringLiteral("filme"), QStringLiteral("nameColumn")));
    pressKey(window, Qt::Key_D, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return badgeOf(QStringLiteral("Filme da viagem.mp4")) != QStringLiteral("0%"); },
                          kTransferWaitMs))
        << badgeOf(QStringLiteral("Filme da viagem.mp4")).toStdString();

    startSocialDownload(window, clip.size() / 60);
    if (HasFatalFailure())
        return;
    picture("quit-01-both-running");

    // Ctrl+Q with both running: the application quits, through the flush.
    const bool quit = runUntilTheApplicationQuits([&] { pressKey(window, Qt::Key_Q, Qt::ControlModifier); });
    ASSERT_TRUE(quit) << "Ctrl+Q left the application running";
    EXPECT_EQ(flushSteps.first(), QStringLiteral("downloads"));
    EXPECT_EQ(flushSteps.last(), QStringLiteral("children"));
    std::cout << "quit through the flush: " << flushSteps.join(QLatin1Char(',')).toStdString() << std::endl;
    // main() returns here: nothing of this process may write the files again.
    std::_Exit(HasFailure() ? 1 : 0);
}

TEST_F(QuitWalk, CtrlQDuringTransfersEndsTheProcessThroughTheFlushAndTheNextLaunchOffersBoth)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    QProcess first;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KOVI_WALK_DATA"), data.path());
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    first.setProcessEnvironment(environment);
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=DISABLED_QuitWalkFirstLaunch.*")});
    ASSERT_TRUE(first.waitForStarted());
    QByteArray output;
    const bool ended = waitUntil(
        [&] {
            output += first.readAll();
            return first.state() == QProcess::NotRunning;
        },
        300000);
    output += first.readAll();
    ASSERT_TRUE(ended) << output.toStdString();
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit) << output.toStdString();
    ASSERT_EQ(first.exitCode(), 0) << output.toStdString();
    ASSERT_TRUE(output.contains("quit through the flush: downloads,uploads,pending,social,history,statuses,"
                                "preferences,children"))
        << output.toStdString();

    // What the flush left: the Drive download interrupted with its bytes so far,
    // the social download as it ran.
    const QString support = data.filePath(QStringLiteral("data/KoviRadurevava"));
    QFile pendingFile(support + QStringLiteral("/pending_transfers.json"));
    ASSERT_TRUE(pendingFile.open(QIODevice::ReadOnly));
    const QList<PendingTransfer> pending = PendingTransfers::decode(pendingFile.readAll());
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending.first().fileName, QStringLiteral("Filme da viagem.mp4"));
    EXPECT_EQ(pending.first().status, PendingTransfer::PendingStatus::interrupted);
    EXPECT_GT(pending.first().bytesTransferred, 0);

    // The next launch, the real program on this test's bus with a notification
    // server: it offers the Drive download, and fails the social one as
    // interrupted, which its row offers to try again.
    FakeNotificationServer notifications;
    notifications.connection = bus.connect(QStringLiteral("walk-notifications"));
    ASSERT_TRUE(notifications.connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"),
                                                        &notifications, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(notifications.connection.registerService(QStringLiteral("org.freedesktop.Notifications")));
    QProcess next;
    QProcessEnvironment nextEnvironment = bus.environment();
    nextEnvironment.insert(QStringLiteral("XDG_CONFIG_HOME"), data.filePath(QStringLiteral("config")));
    nextEnvironment.insert(QStringLiteral("XDG_DATA_HOME"), data.filePath(QStringLiteral("data")));
    nextEnvironment.insert(QStringLiteral("XDG_CACHE_HOME"), data.filePath(QStringLiteral("cache")));
    nextEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    nextEnvironment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    next.setProcessEnvironment(nextEnvironment);
    next.setProcessChannelMode(QProcess::MergedChannels);
    next.start(QString::fromStdString(builtProgram("kovi-radurevava")), {});
    ASSERT_TRUE(next.waitForStarted());
    const bool offered = waitUntil(
        [&] {
            for (const FakeNotificationServer::Received &notice : notifications.received) {
                if (notice.body.endsWith(QStringLiteral("1 transferência interrompida. Deseja retomar?")))
                    return true;
            }
            return next.state() == QProcess::NotRunning;
        },
        120000);
    ::kill(pid_t(next.processId()), SIGTERM);
    ASSERT_TRUE(next.waitForFinished(60000));
    const QByteArray nextOutput = next.readAll();
    EXPECT_TRUE(offered && next.exitCode() == 0) << nextOutput.toStdString();
    QFile socialFile(support + QStringLiteral("/social_downloads.json"));
    ASSERT_TRUE(socialFile.open(QIODevice::ReadOnly));
    const QString social = QString::fromUtf8(socialFile.readAll());
    EXPECT_TRUE(social.contains(SocialDownloadManager::interruptedMessage)) << social.toStdString();

    notifications.connection.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("walk-notifications"));
}

// Closing the window during a social download: the window hides and the
// download goes on; a second launch brings the window back; closed again, the
// process ends by itself once the download has finished.
TEST_F(QuitWalk, ClosingDuringASocialDownloadHidesTheWindowAndTheProcessEndsWithTheDownload)
{
    SingleInstance instance(bus.connect(QStringLiteral("walk-instance")));
    ASSERT_EQ(instance.claimOrHandOff({}), SingleInstance::Outcome::primary);
    QQuickWindow &window = launch();
    QObject::connect(&instance, &SingleInstance::activationRequested, app->controller(),
                     [this](const QVariantMap &data) { app->controller()->raise(data); });
    startSocialDownload(window, clip.size() / 60);
    if (HasFatalFailure())
        return;

    window.close();
    EXPECT_FALSE(window.isVisible());
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(socialStatus(), SocialDownloadStatus::Case::downloading) << "the download goes on";

    // Launched again: the running instance shows its window.
    QProcess second;
    QProcessEnvironment environment = bus.environment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    second.setProcessEnvironment(environment);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QString::fromStdString(builtProgram("kovi-radurevava")), {});
    ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    ASSERT_TRUE(waitUntil([&] { return window.isVisible(); }, 20000)) << "the window came back";
    picture("close-01-back");

    // Closed again; the download ends and, with nothing left, so does the process.
    window.close();
    EXPECT_FALSE(window.isVisible());
    host.server->setBodyFaults(fakes::BodyFaults{}, -1);
    EXPECT_TRUE(runUntilTheApplicationQuits([] {}, 240000)) << "the hidden window's process went on";
    EXPECT_EQ(socialStatus(), SocialDownloadStatus::Case::completed);
    const std::optional<QString> output = SocialDownloadManager::shared().item(socialId)->outputFilePath;
    ASSERT_TRUE(output.has_value());
    EXPECT_GT(QFileInfo(*output).size(), 1000);
    EXPECT_EQ(flushSteps.last(), QStringLiteral("children"));
}
