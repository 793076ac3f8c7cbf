// The transfers panel rendered in each of its states (written to
// <build>/screenshots) and driven by mouse events on the real QML: its chips,
// its pages, a new visit, and the scroll position while the order changes.
#include "TransferFixtures.h"

#include "shell/lifecycle/TransferResumeCoordinator.h"
#include "shell/services/ShellServices.h"
#include "support/QmlViewHarness.h"
#include "support/SyntheticInput.h"
#include "transfers/TransferRowListModel.h"
#include "transfers/TransfersPanelModel.h"

#include <QQuickItem>

#include <gtest/gtest.h>

using namespace kovi::test;
using D = DownloadTask::State;
using U = UploadTask::State;

namespace {

// Members are torn down in reverse order, so the panel goes before the fakes and the coordinator
// it was given. noServices comes before interrupted because the coordinator's constructor takes
// it. Tests fill the fakes first, then call make(), then load().
struct LookFixture {
    FakeTransferSources sources;
    FakeSocialBatch social;
    RecordingDesktop recorder;
    ShellServices noServices;
    TransferResumeCoordinator interrupted{noServices};
    std::unique_ptr<TransfersPanelModel> panel;

    // Builds the panel from whatever the fakes hold at that moment, so queue contents and social
    // counts are set beforehand. The fixture keeps ownership; the returned reference is valid
    // until the next make().
    TransfersPanelModel &make()
    {
        // Both fakes write to one list, which lets a test compare the order of calls across the
        // queues and the social batch.
        social.journal = &sources.calls;
        TransfersPanelModel::Dependencies deps{sources, social};
        deps.interrupted = &interrupted;
        deps.desktop = recorder.desktop();
        // The callback that would end the pause warning is dropped. The warning therefore stays up
        // for screenshots however long the view settles.
        deps.afterWarningDelay = [](std::function<void()>) {};
        panel = std::make_unique<TransfersPanelModel>(std::move(deps));
        return *panel;
    }

    // Needs make() first: without it the view gets a null panel. The view receives a plain
    // pointer, so in the tests the harness is declared after the fixture and is destroyed before
    // the panel.
    QQuickItem *load(QmlViewHarness &harness, QSize size = QSize(900, 640))
    {
        QQuickItem *view = harness.loadItem(QStringLiteral("TransfersPanel"),
                                            {{QStringLiteral("panel"), QVariant::fromValue<QObject *>(panel.get())},
                                             {QStringLiteral("hasBack"), true}},
                                            size);
        harness.settle(120);
        return view;
    }
};

void fillMixed(FakeTransferSources &sources)
{
    DownloadTask running = makeDownload(D::downloading, "Apresentação final.key");
    // The figures agree with each other: 420 of 1000 million bytes is 0.42, and the remaining 580
    // million at 12.5 million a second take about 46 seconds.
    running.progress = 0.42;
    running.bytesReceived = 420'000'000;
    running.totalBytes = 1'000'000'000;
    running.speed = 12'500'000;
    running.eta = 46;
    running.phaseMessage = QStringLiteral("Baixando");
    DownloadTask waiting = makeDownload(D::waiting, "dados-brutos.csv");
    DownloadTask paused = makeDownload(D::paused, "backup-servidor.tar.gz");
    paused.progress = 0.63;
    paused.bytesReceived = 630'000'000;
    paused.totalBytes = 1'000'000'000;
    DownloadTask done = makeDownload(D::done, "contrato assinado.pdf");
    done.bytesReceived = 2'400'000;
    // The finished download carries the path of its file, while the cancelled one below has just a
    // destination folder.
    done.localPath = QStringLiteral("/home/ana/Downloads/contrato assinado.pdf");
    DownloadTask cancelled = makeDownload(D::cancelled, "antigo.zip");
    cancelled.destinationFolder = QStringLiteral("/home/ana/Downloads");
    UploadTask uploading = makeUpload(U::uploading, "Relatório trimestral.pdf");
    uploading.progress = 0.18;
    uploading.bytesUploaded = 18'000'000;
    uploading.bytesTotal = 100'000'000;
    uploading.speed = 3'200'000;
    UploadTask failed = makeUpload(U::failed, "planilha-orcamento.xlsx");
    UploadTask sent = makeUpload(U::done, "foto-equipe.jpg");
    sent.bytesTotal = 3'800'000;
    sent.remoteLink = QStringLiteral("https://drive.google.com/file/d/abc/view");
    sources.downloadList = {running, waiting, paused, done, cancelled};
    sources.uploadList = {uploading, failed, sent};
}

}

// Both queues are empty, so what is drawn is the empty state, first under the initial filter and
// then under "Erros". The chip is found by object name and clicked with the mouse, and the model
// must report the new filter.
TEST(TransfersPanelLook, EmptyPanelForEachFilter)
{
    LookFixture f;
    f.make();
    QmlViewHarness harness;
    QQuickItem *view = f.load(harness);
    ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
    harness.saveScreenshot(QStringLiteral("transfers-empty"));
    QQuickItem *errorsChip = itemInTree(view, QStringLiteral("chip-Erros"));
    ASSERT_NE(errorsChip, nullptr);
    clickItem(*harness.window(), *errorsChip);
    harness.settle(80);
    EXPECT_EQ(f.panel->selectedFilter(), TransferFilter::errors);
    harness.saveScreenshot(QStringLiteral("transfers-empty-errors"));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

TEST(TransfersPanelLook, OnlySocialItemsShowTheLineThatLeadsToTheirScreen)
{
    // Each size gets its own fixture, panel and harness, so the signal counter starts at 0 in both
    // passes and nothing is left over from the smaller window.
    for (const QSize size : {QSize(900, 600), QSize(1440, 900)}) {
        LookFixture f;
        // One social item with both queues empty: the list has no rows, yet the panel must not
        // claim that nothing is being transferred.
        f.social.pausableItems = 1;
        f.make();
        int requested = 0;
        QObject::connect(f.panel.get(), &TransfersPanelModel::socialDownloadsRequested, f.panel.get(), [&requested] { ++requested; });
        QmlViewHarness harness;
        QQuickItem *view = f.load(harness, size);
        ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
        QQuickItem *line = itemInTree(view, QStringLiteral("socialElsewhereLine"));
        ASSERT_NE(line, nullptr);
        EXPECT_TRUE(line->isVisible());
        // A count of 1 takes the singular "está"; the plural wording is covered by the panel model
        // tests.
        EXPECT_EQ(itemInTree(view, QStringLiteral("socialElsewhereText"))->property("text").toString(),
                  QStringLiteral("1 item de redes sociais está na tela Redes sociais."));
        EXPECT_FALSE(itemInTree(view, QStringLiteral("emptyState"))->isVisible());
        harness.saveScreenshot(QStringLiteral("transfers-social-only-%1x%2").arg(size.width()).arg(size.height()));
        QQuickItem *open = itemInTree(view, QStringLiteral("openSocialDownloads"));
        ASSERT_NE(open, nullptr);
        clickItem(*harness.window(), *open);
        EXPECT_EQ(requested, 1);
        // And by keyboard: Tab reaches it, Space opens.
        open->forceActiveFocus(Qt::TabFocusReason);
        // The key goes to the window, which passes it to the item with active focus, hence the
        // forced focus just before. The counter moves from 1 to 2, so one press means exactly one
        // request.
        pressKey(*harness.window(), Qt::Key_Space);
        EXPECT_EQ(requested, 2);
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
    }
}

// Follows a click from a row's button to the queue, then switches to the uploads chip. The row
// click comes first, while downloads are still listed.
TEST(TransfersPanelLook, MixedStatesAndTheRowButtons)
{
    LookFixture f;
    fillMixed(f.sources);
    f.make();
    QmlViewHarness harness;
    QQuickItem *view = f.load(harness, QSize(980, 700));
    ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
    harness.saveScreenshot(QStringLiteral("transfers-mixed"));

    // The first row's cancel button reaches the queue with that row's id.
    QQuickItem *cancel = itemInTree(view, QStringLiteral("cancelButton"));
    // The click below dereferences the pointer, so a missing button has to end the test here.
    ASSERT_NE(cancel, nullptr);
    clickItem(*harness.window(), *cancel);
    // first() must not be called on an empty list, so this check is fatal and the next one is not.
    ASSERT_FALSE(f.sources.calls.isEmpty());
    EXPECT_TRUE(f.sources.calls.first().startsWith(QStringLiteral("cancelDownload ")));

    QQuickItem *uploadsChip = itemInTree(view, QStringLiteral("chip-Uploads"));
    ASSERT_NE(uploadsChip, nullptr);
    clickItem(*harness.window(), *uploadsChip);
    harness.settle(80);
    harness.saveScreenshot(QStringLiteral("transfers-mixed-uploads"));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

// The test never opens the file list itself: the row must arrive expanded because some of its
// files failed. One click on the expand button then has to close it, although the failures are
// still there.
TEST(TransfersPanelLook, FailedFolderWithItsFileListOpen)
{
    LookFixture f;
    DownloadTask folder = makeFolderDownload(D::failed, "Fotos da viagem");
    folder.status.failureMessage = QStringLiteral("2 arquivos não puderam ser baixados");
    folder.destinationFolder = QStringLiteral("/home/ana/Downloads");
    using S = SubFileProgress::Status;
    // The seven files mix finished, failed, running, skipped and waiting states. The fourth is
    // running with 0 of 0 bytes, a case where no fraction can be computed from the sizes.
    folder.subFiles = {makeSubFile(S::done, "IMG_0001.jpg", 2'100'000, 2'100'000),
                       makeSubFile(S::failed, "IMG_0002.jpg"),
                       makeSubFile(S::uploading, "IMG_0003.jpg", 800'000, 3'200'000),
                       makeSubFile(S::uploading, "IMG_0004.jpg", 0, 0),
                       makeSubFile(S::skipped, "IMG_0005.jpg"),
                       makeSubFile(S::failed, "IMG_0006.jpg"),
                       makeSubFile(S::waiting, "IMG_0007.jpg")};
    // Index 1 is IMG_0002.jpg. The other failed file, IMG_0006.jpg at index 5, gets no message
    // here, so the screenshot can show both kinds.
    folder.subFiles[1].errorMessage = QStringLiteral("O Drive recusou o pedido (403): acesso negado ao arquivo");
    folder.subFiles[6].fileSize = QStringLiteral("4,1 MB");
    f.sources.downloadList = {folder};
    f.make();
    QmlViewHarness harness;
    QQuickItem *view = f.load(harness, QSize(900, 620));
    ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
    // The model knows rows by the id without braces; the same form is needed in each lookup.
    EXPECT_TRUE(f.panel->rowModel().isExpanded(folder.id.toString(QUuid::WithoutBraces)));
    EXPECT_NE(itemInTree(view, QStringLiteral("subFileListView")), nullptr);
    harness.saveScreenshot(QStringLiteral("transfers-failed-folder-open"));

    QQuickItem *expand = itemInTree(view, QStringLiteral("expandButton"));
    ASSERT_NE(expand, nullptr);
    clickItem(*harness.window(), *expand);
    harness.settle(250);
    EXPECT_FALSE(f.panel->rowModel().isExpanded(folder.id.toString(QUuid::WithoutBraces)));
    harness.saveScreenshot(QStringLiteral("transfers-failed-folder-closed"));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

// One fixture serves three parts of the view: 420 finished downloads plus a running one give 421
// rows for the pager, two pausable social items cause the warning, and three pending transfers
// bring up the banner.
TEST(TransfersPanelLook, InterruptedBannerPauseWarningAndPager)
{
    LookFixture f;
    for (int i = 0; i < 420; ++i) {
        // The number is padded to three digits, so i = 7 gives "arquivo-007.dat".
        DownloadTask done = makeDownload(D::done, QStringLiteral("arquivo-%1.dat").arg(i, 3, 10, QLatin1Char('0')));
        done.bytesReceived = 1000 * (i + 1);
        f.sources.downloadList << done;
    }
    DownloadTask running = makeDownload(D::downloading, "grande.iso");
    running.progress = 0.1;
    running.bytesReceived = 100'000'000;
    running.totalBytes = 1'000'000'000;
    // The running download is what makes the batch button offer a pause; with finished ones alone
    // there would be nothing to pause.
    f.sources.downloadList.prepend(running);
    f.social.pausableItems = 2;
    f.interrupted.setPendingCount(3);
    f.make();
    QmlViewHarness harness;
    QQuickItem *view = f.load(harness, QSize(900, 640));
    ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
    harness.saveScreenshot(QStringLiteral("transfers-interrupted-banner"));

    QQuickItem *batch = itemInTree(view, QStringLiteral("batchButton"));
    ASSERT_NE(batch, nullptr);
    clickItem(*harness.window(), *batch);
    harness.settle(80);
    // The 2 comes from pausableItems, not from the queues: the running download can be resumed and
    // is left out of the sentence.
    EXPECT_EQ(f.panel->pauseWarningText(), QStringLiteral("2 itens de redes sociais vão começar do zero ao retomar."));
    harness.saveScreenshot(QStringLiteral("transfers-pause-warning"));

    // The pager at the end of the page.
    auto *list = qobject_cast<QQuickItem *>(itemInTree(view, QStringLiteral("transferRows")));
    ASSERT_NE(list, nullptr);
    // A page holds 200 rows, far more than fit in 640 pixels of height. The list is scrolled so
    // that the pager is on screen when the mouse click is sent.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    harness.settle(80);
    harness.saveScreenshot(QStringLiteral("transfers-pager"));
    QQuickItem *next = itemInTree(view, QStringLiteral("nextPage"));
    ASSERT_NE(next, nullptr);
    clickItem(*harness.window(), *next);
    harness.settle(80);
    // Pages count from 0 and the label from 1: page 1 starts after 200 rows, so it shows 201 to
    // 400 of the 421.
    EXPECT_EQ(f.panel->effectivePage(), 1);
    EXPECT_EQ(f.panel->pageLabel(), QStringLiteral("201–400 de 421"));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

// Asking, dismissing and confirming are separate steps, and the queues may be touched by the last
// one alone. The button is clicked in the view, while the answer is given through the model.
TEST(TransfersPanelLook, CancelAllAsksFirstAndTheAlertCanBeShownAgain)
{
    LookFixture f;
    fillMixed(f.sources);
    f.make();
    QmlViewHarness harness;
    QQuickItem *view = f.load(harness, QSize(980, 700));
    ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
    QQuickItem *cancelAll = itemInTree(view, QStringLiteral("cancelAllButton"));
    ASSERT_NE(cancelAll, nullptr);

    // The second round is the point of the loop: an alert that opens once and then ignores the
    // button would pass a single round.
    for (int round = 0; round < 2; ++round) {
        clickItem(*harness.window(), *cancelAll);
        harness.settle(150);
        EXPECT_TRUE(f.panel->showCancelAllConfirmation());
        if (round == 0)
            harness.saveScreenshot(QStringLiteral("transfers-cancel-all-alert"));
        f.panel->dismissConfirmations();
        harness.settle(150);
    }
    // Two questions and two dismissals must leave the shared journal empty. This also lets the
    // comparison below cover the whole journal.
    EXPECT_TRUE(f.sources.calls.isEmpty());
    f.panel->askCancelAll();
    harness.settle(150);
    f.panel->confirmCancelAll();
    // Downloads, uploads and the social batch are cancelled in this order, each once.
    EXPECT_EQ(f.sources.calls, (QStringList{"cancelAllDownloads", "cancelAllUploads", "socialCancelAll"}));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

// The rows on screen have to stay put when a row above them moves to the end. The test notes the
// top row by name, changes the queue, and looks for the same name at the top.
TEST(TransfersPanelLook, ChangesOfOrderKeepTheScrollPosition)
{
    LookFixture f;
    for (int i = 0; i < 60; ++i) {
        DownloadTask task = makeDownload(D::downloading, QStringLiteral("lote-%1.dat").arg(i, 2, 10, QLatin1Char('0')));
        // Progress follows the bytes: for i = 42 it is 0.42, with 42 of 100 million received. The
        // first download is at 0 and is the one that finishes later.
        task.progress = 0.01 * i;
        task.bytesReceived = 1'000'000 * i;
        task.totalBytes = 100'000'000;
        f.sources.downloadList << task;
    }
    f.make();
    QmlViewHarness harness;
    QQuickItem *view = f.load(harness, QSize(900, 640));
    ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
    auto *list = itemInTree(view, QStringLiteral("transferRows"));
    ASSERT_NE(list, nullptr);
    // With content less than twice the height of the view, scrolling to the middle could run into
    // an end of the list and the comparison would prove little.
    ASSERT_GT(list->property("contentHeight").toDouble(), 2 * list->height());

    // The name of the first row whose bottom is below the top of the view.
    const auto rowAtTop = [&] {
        // A ListView places its delegates under contentItem, in content coordinates, so their y
        // can be compared directly with contentY.
        auto *content = list->property("contentItem").value<QQuickItem *>();
        const double top = list->property("contentY").toDouble();
        QString name;
        // Starts above any real position, so the first matching row replaces it.
        double best = 1e12;
        for (QQuickItem *row : content->childItems()) {
            // contentItem can have children that are not rows, and those lack a rowId. Hidden rows
            // are passed over too, since they are not on screen.
            if (!row->property("rowId").isValid() || !row->isVisible())
                continue;
            // With contentY at 100 and rows 40 high at y 80 and 120, both end below the top edge;
            // the smaller y wins, so the partly cut row at 80 is the answer.
            if (row->y() + row->height() > top && row->y() < best) {
                best = row->y();
                name = row->property("name").toString();
            }
        }
        return name;
    };

    // Halfway down the list.
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 30), Q_ARG(int, 1 /* ListView.Beginning */));
    harness.settle(80);
    const QString topName = rowAtTop();
    // An empty name means no row matched. Two empty names would compare equal at the end and the
    // test would pass without checking anything.
    ASSERT_FALSE(topName.isEmpty());
    // Shows that the list really left its start. The first row is also the one about to move, so
    // it cannot serve as the reference.
    ASSERT_NE(topName, QStringLiteral("lote-00.dat"));
    harness.saveScreenshot(QStringLiteral("transfers-scrolled-before-reorder"));

    // The first download finishes (it leaves the active rows above the view for
    // the finished part below) and another is queued: the rows on screen stay.
    const qint64 resets = f.panel->rowModel().resetCount();
    // The task is changed inside the fake and the panel hears of it through publish(), so both
    // changes reach it as one update.
    f.sources.downloadList[0].status.state = D::done;
    f.sources.downloadList << makeDownload(D::waiting, "novo.dat");
    f.sources.publish();
    harness.settle(120);
    // A model reset makes the view rebuild its rows and lose its place, so the change has to
    // arrive as moves and inserts.
    EXPECT_EQ(f.panel->rowModel().resetCount(), resets);
    // Of the 61 rows, 59 are still downloading and the new one waits; the finished download goes
    // behind them all, from index 0 to index 60.
    EXPECT_EQ(f.panel->rowModel().rows().last().name, QStringLiteral("lote-00.dat"));
    // Compared by name because the offset may rightly change once a row above the view is gone.
    EXPECT_EQ(rowAtTop(), topName) << "the list moved to " << list->property("contentY").toDouble();
    harness.saveScreenshot(QStringLiteral("transfers-scrolled-after-reorder"));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

// The panel object outlives the view, so its filter and warning would carry over to the next visit
// unless startVisit() puts them back.
TEST(TransfersPanelLook, ANewVisitStartsOnAllWithoutTheLastWarning)
{
    LookFixture f;
    fillMixed(f.sources);
    f.social.pausableItems = 2;
    f.make();
    {
        // The inner scope destroys the first view and its harness while the panel lives on. What
        // the second view shows can then come from the panel alone.
        QmlViewHarness harness;
        QQuickItem *view = f.load(harness, QSize(980, 700));
        ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
        clickItem(*harness.window(), *itemInTree(view, QStringLiteral("batchButton")));
        clickItem(*harness.window(), *itemInTree(view, QStringLiteral("chip-Erros")));
        harness.settle(80);
        EXPECT_EQ(f.panel->selectedFilter(), TransferFilter::errors);
        // Changing the chip must not clear the warning; otherwise the check after startVisit()
        // would have nothing to prove.
        EXPECT_FALSE(f.panel->pauseWarningText().isEmpty());
        harness.saveScreenshot(QStringLiteral("transfers-before-leaving"));
    }
    // The window builds the panel again for the next visit of the section.
    f.panel->startVisit();
    QmlViewHarness harness;
    QQuickItem *view = f.load(harness, QSize(980, 700));
    ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
    EXPECT_EQ(f.panel->selectedFilter(), TransferFilter::all);
    EXPECT_TRUE(itemInTree(view, QStringLiteral("chip-Todos"))->property("selected").toBool());
    // The delay callback never runs in this fixture, so it is startVisit() that removed the
    // warning.
    EXPECT_FALSE(itemInTree(view, QStringLiteral("pauseWarning"))->isVisible());
    // All five downloads and three uploads are back, so the rows follow the reset filter and not
    // just the chip.
    EXPECT_EQ(f.panel->rowModel().rowCount(), 8);
    harness.saveScreenshot(QStringLiteral("transfers-revisit"));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}
