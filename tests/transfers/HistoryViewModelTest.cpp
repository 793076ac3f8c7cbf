// The history section over a real history store in a temporary folder:
// filters, search, the clear flow with its failure, reveal and the empty states.
#include "TransferFixtures.h"

#include "foundation/HistoryStore.h"
#include "transfers/HistoryEntryListModel.h"
#include "transfers/HistoryViewModel.h"
#include "support/AwaitTask.h"
#include "support/EventLoopWait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kovi::test;

namespace {

// Drives HistoryViewModel over a real HistoryStore and records toasts, reveals and opened folders
// instead of reaching a desktop. HistoryFixture owns the store and the recorder, and make() builds
// a view model whose callbacks point back into the fixture, so the fixture has to outlive it; the
// tests declare f before view for that reason. Entries added before or after make() both reach the
// view. Clearing finishes later, through the event loop, so the tests that clear wait for its
// toast or its error before they check the outcome.
struct HistoryFixture {
    // First among the members: the store takes its path from it, and the reverse order of
    // destruction keeps the folder in place until the store is gone.
    QTemporaryDir folder;
    HistoryStore store{folder.path(), std::chrono::milliseconds(10)};
    RecordingDesktop recorder;
    QStringList toasts;
    bool uploadsHidden = false;

    // Waits for the initial load, so that no test adds entries while it is still running.
    HistoryFixture() { awaitTask(store.waitUntilLoaded()); }

    std::unique_ptr<HistoryViewModel> make()
    {
        HistoryViewModel::Dependencies deps;
        deps.store = &store;
        deps.uploadsHidden = [this] { return uploadsHidden; };
        deps.showToast = [this](const QString &text) { toasts << text; };
        // Only a path: the folder itself is not created here, and opening it is still expected to
        // pass the path on.
        deps.downloadFolder = [this] { return folder.filePath(QStringLiteral("Baixados")); };
        deps.desktop = recorder.desktop();
        return std::make_unique<HistoryViewModel>(std::move(deps));
    }

    // Newest first: the store puts each new entry at the top.
    void fill()
    {
        store.add(QStringLiteral("relatório.pdf"), EntryType::driveDownload(), EntryStatus::completed);
        store.add(QStringLiteral("clipe.mp4"), EntryType::social(SocialPlatform::other), EntryStatus::failed);
        store.add(QStringLiteral("planilha velha.xlsx"), EntryType::driveUpload(), EntryStatus::cancelled);
        store.add(QStringLiteral("foto.png"), EntryType::driveUpload(), EntryStatus::completed);
        store.add(QStringLiteral("musica.mp3"), EntryType::social(SocialPlatform::youtube), EntryStatus::completed);
        store.add(QStringLiteral("dropbox.zip"), EntryType::dropboxDownload(), EntryStatus::cancelled);
    }
};

// Reads the rows after filtering, in display order, so one comparison checks both the selection
// and the order.
QStringList shownNames(HistoryViewModel &view)
{
    QStringList names;
    for (const HistoryEntry &entry : view.entryModel().entries())
        names << entry.name;
    return names;
}

}

TEST(HistoryViewModel, TabsStatusAndSearchFilterInTheStoresOrder)
{
    HistoryFixture f;
    f.fill();
    auto view = f.make();
    EXPECT_EQ(shownNames(*view).first(), QStringLiteral("dropbox.zip"));
    EXPECT_EQ(view->filterTabs(), (QStringList{"Todos", "Downloads", "Uploads", "Social"}));

    struct Case {
        const char *tab;
        const char *status;
        const char *search;
        QStringList expected;
    };
    // The search text is not trimmed: a single space finds the one name that contains a space.
    // Case is ignored but accents count, so "RELATÓRIO" finds "relatório.pdf" and "relatorio"
    // finds nothing. "Downloads" takes in Dropbox but not the social entries.
    const Case cases[] = {
        {"Downloads", "Todos", "", {"dropbox.zip", "relatório.pdf"}},
        {"Uploads", "Cancelado", "", {"planilha velha.xlsx"}},
        {"Social", "Todos", "", {"musica.mp3", "clipe.mp4"}},
        {"Todos", "Falhou", "", {"clipe.mp4"}},
        {"Todos", "Todos", " ", {"planilha velha.xlsx"}},
        {"Todos", "Todos", "RELATÓRIO", {"relatório.pdf"}},
        {"Todos", "Todos", "relatorio", {}},
    };
    // One view serves all cases, so each sets all three filters and nothing carries over from the
    // case before. The last one leaves "relatorio" in the search, and the checks after the loop
    // rely on that.
    for (const Case &c : cases) {
        view->setFilterTab(QString::fromUtf8(c.tab));
        view->setFilterStatus(QString::fromUtf8(c.status));
        view->setSearchText(QString::fromUtf8(c.search));
        EXPECT_EQ(shownNames(*view), c.expected) << c.tab << "/" << c.status << "/" << c.search;
        EXPECT_EQ(view->isEmpty(), c.expected.isEmpty());
    }
    EXPECT_TRUE(view->hasActiveFilters());
    EXPECT_EQ(view->emptyState().value("title").toString(), QStringLiteral("Nenhum resultado"));
    view->clearFilters();
    EXPECT_FALSE(view->hasActiveFilters());
    EXPECT_EQ(shownNames(*view).size(), 6);
}

TEST(HistoryViewModel, EmptyStatesFollowFiltersAndTheUploadPermission)
{
    HistoryFixture f;
    // Set before make(), so the view has no uploads tab from the start and the empty text speaks
    // of downloads alone.
    f.uploadsHidden = true;
    auto view = f.make();
    EXPECT_EQ(view->filterTabs(), (QStringList{"Todos", "Downloads", "Social"}));
    EXPECT_EQ(view->emptyState().value("title").toString(), QStringLiteral("Nenhum histórico ainda"));
    EXPECT_EQ(view->emptyState().value("text").toString(), QStringLiteral("Seus downloads aparecerão aqui"));
    EXPECT_FALSE(view->emptyState().value("showsClearFilters").toBool());
    // The history is still empty; the active filter alone is enough to offer the clear button.
    view->setFilterStatus(QStringLiteral("Falhou"));
    EXPECT_TRUE(view->emptyState().value("showsClearFilters").toBool());
    view->clearFilters();
    EXPECT_EQ(view->emptyState().value("title").toString(), QStringLiteral("Nenhum histórico ainda"));
}

TEST(HistoryViewModel, ClearingShowsTheToastAndANewEntryAppearsAtOnce)
{
    HistoryFixture f;
    auto view = f.make();
    view->setShowClearConfirm(true);
    view->clearHistory(); // an empty history is cleared too
    // The confirmation closes within the call itself, before the clearing has reported back.
    EXPECT_FALSE(view->showClearConfirm());
    ASSERT_TRUE(waitUntil([&] { return !f.toasts.isEmpty(); }));
    EXPECT_EQ(f.toasts, QStringList{"Histórico limpo"});
    EXPECT_FALSE(view->isClearing());

    f.store.add(QStringLiteral("novo.txt"), EntryType::driveDownload(), EntryStatus::completed);
    // No wait in between: add() has to reach the view before it returns.
    EXPECT_EQ(shownNames(*view), QStringList{"novo.txt"});
}

TEST(HistoryViewModel, AFailedClearShowsTheStoresErrorUntilDismissed)
{
    HistoryFixture f;
    f.fill();
    auto view = f.make();
    // A folder where the history file goes: the write cannot replace it, whoever runs the test.
    QFile::remove(f.folder.filePath(QStringLiteral("history.json")));
    // mkpath would fail if a plain file of that name were still there, hence the removal first.
    // The inner folder keeps history.json from being empty, so a plain delete cannot clear it out
    // of the way either.
    ASSERT_TRUE(QDir(f.folder.path()).mkpath(QStringLiteral("history.json/bloqueio")));

    view->clearHistory();
    ASSERT_TRUE(waitUntil([&] { return !view->clearError().isEmpty() && !view->isClearing(); }));
    EXPECT_EQ(view->clearError(), HistoryStore::clearFailedMessage);
    EXPECT_TRUE(f.toasts.isEmpty());
    // The rows are gone although the write failed; the error text is what tells the user.
    EXPECT_TRUE(view->isEmpty());
    view->dismissClearError();
    EXPECT_EQ(view->clearError(), QString());
}

TEST(HistoryViewModel, RevealOnlyForFilesThatExistAndAToastWhenTheyAreGone)
{
    HistoryFixture f;
    const QString present = f.folder.filePath(QStringLiteral("presente.txt"));
    QFile file(present);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    f.store.add(QStringLiteral("presente.txt"), EntryType::driveDownload(), EntryStatus::completed, std::nullopt,
                present);
    f.store.add(QStringLiteral("sumiu.txt"), EntryType::driveDownload(), EntryStatus::completed, std::nullopt,
                f.folder.filePath(QStringLiteral("sumiu/sumiu.txt")));
    f.store.add(QStringLiteral("sem-caminho.txt"), EntryType::driveDownload(), EntryStatus::failed);
    auto view = f.make();
    HistoryEntryListModel &rows = view->entryModel();
    ASSERT_EQ(rows.rowCount(), 3);
    // Rows run newest first, the reverse of the adds: row 0 has no path, row 1 points to a file
    // that does not exist, and row 2 is the file created above.
    const auto canReveal = [&](int row) { return rows.data(rows.index(row), HistoryEntryListModel::CanRevealRole).toBool(); };
    EXPECT_FALSE(canReveal(0));
    EXPECT_FALSE(canReveal(1));
    EXPECT_TRUE(canReveal(2));

    view->revealEntry(rows.entries().at(2).id);
    EXPECT_EQ(f.recorder.revealed, QStringList{present});
    EXPECT_TRUE(f.toasts.isEmpty());
    // With the recorder answering false, revealing the missing file has to end in a toast. The
    // entry is asked for directly, although its row says it cannot be revealed.
    f.recorder.revealAnswer = false;
    view->revealEntry(rows.entries().at(1).id);
    EXPECT_EQ(f.toasts, QStringList{"Arquivo não encontrado — foi movido ou apagado"});

    view->openDownloadFolder();
    EXPECT_EQ(f.recorder.foldersOpened, QList<QUrl>{QUrl::fromLocalFile(f.folder.filePath(QStringLiteral("Baixados")))});
}
