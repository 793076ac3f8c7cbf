/*
 * Drives BulkConflictSheetModel without any QML, against a real coordinator that has a coroutine
 * waiting for the bulk answer. A list goes from the fixture to the coordinator, the model loads it
 * once it is pending, and the test then edits choices by row, by selection or for the whole list.
 * Confirming, skipping, cancelling or closing the sheet resumes the coroutine, which stores the
 * resulting list in the shared optional. The answer may be read only after waiting for that
 * optional to fill.
 */
#include "conflicts/ConflictCoordinator.h"
#include "foundation/UserDefaults.h"
#include "shell/conflictsheets/BulkConflictSheetModel.h"

#include "support/EventLoopWait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using kovi::test::waitUntil;
using R = ConflictResolution;

namespace {

// Suspends inside the coordinator until the list is answered. It holds its own share of the
// optional, so a test may give the fixture a new one without disturbing a request already made.
QCoro::Task<void> waitForBulk(ConflictCoordinator *coordinator, QList<ConflictInfo> conflicts,
                              std::shared_ptr<std::optional<QList<ConflictInfo>>> answer)
{
    *answer = co_await coordinator->requestBulkResolution(std::move(conflicts));
}

// The bulk list over a real coordinator with an operation waiting for it.
class BulkConflictSheetModelTest : public ::testing::Test {
protected:
    // Publishes count conflicts named from 0 and returns with the model loaded but nothing
    // answered. Loading comes after the wait because the model can only take over a list the
    // coordinator already holds. A failed assertion here leaves this helper only, not the calling
    // test.
    void ask(int count)
    {
        QList<ConflictInfo> conflicts;
        for (int i = 0; i < count; ++i) {
            ConflictInfo info;
            info.id = QUuid::createUuid();
            info.fileName = QStringLiteral("arquivo %1.mp4").arg(i);
            conflicts.append(info);
        }
        waitForBulk(&coordinator, conflicts, answer);
        ASSERT_TRUE(waitUntil([&] { return coordinator.hasPendingBulkConflicts(); }));
        model.loadConflicts();
    }

    // Precondition: the answer has arrived, since both the pointer and the optional are
    // dereferenced unchecked. The choices keep the order of the answered list, so tests can
    // compare them row by row.
    QList<R> answered() const
    {
        QList<R> list;
        for (const ConflictInfo &info : **answer)
            list.append(info.resolution);
        return list;
    }

    // Declaration order matters: each of these objects is built from the one before it, and
    // destruction in reverse takes the model down before the coordinator it refers to.
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    ConflictCoordinator coordinator{defaults};
    BulkConflictSheetModel model{coordinator};
    std::shared_ptr<std::optional<QList<ConflictInfo>>> answer = std::make_shared<std::optional<QList<ConflictInfo>>>();
};

TEST_F(BulkConflictSheetModelTest, CountText)
{
    // Zero takes the plural wording; only a count of exactly one is singular.
    EXPECT_EQ(model.countText(), QStringLiteral("0 arquivos já existem no destino"));
    ask(1);
    EXPECT_EQ(model.countText(), QStringLiteral("1 arquivo já existe no destino"));
    model.cancel();
    ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }));
    // The optional is shared by both requests here, so the first answer is cleared; otherwise a
    // check for the second would already find a value.
    answer->reset();
    ask(30);
    EXPECT_EQ(model.rowCount(), 30);
    EXPECT_EQ(model.countText(), QStringLiteral("30 arquivos já existem no destino"));
    model.cancel();
}

TEST_F(BulkConflictSheetModelTest, SelectedRowsAllRowsAndSingleRowsTakeChoices)
{
    ask(4);
    // The choices build up in layers: all four rows become rename, the selected rows 1 and 3
    // become replace, and row 0 becomes ignore. The two rejected calls leave that as it is, giving
    // ignore, replace, rename, replace.
    model.setAllResolutions(QStringLiteral("rename"));
    model.setSelected(1, true);
    model.setSelected(3, true);
    EXPECT_TRUE(model.hasSelection());
    model.setSelectedResolutions(QStringLiteral("replace"));
    model.setResolution(0, QStringLiteral("ignore"));
    model.setResolution(0, QStringLiteral("ask"));  // not offered
    model.setResolution(9, QStringLiteral("replace")); // no such row
    model.confirm();
    ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }));
    EXPECT_EQ(answered(), (QList<R>{R::ignore, R::replace, R::rename, R::replace}));
    EXPECT_FALSE(coordinator.hasPendingBulkConflicts());
}

TEST_F(BulkConflictSheetModelTest, SizeLineLeavesOutWhatIsUnknownOrTheSame)
{
    // Sizes use decimal units and a comma, so 3'500'000 reads 3,5 MB. Zero and negative sizes both
    // count as unknown: an unknown existing size shows a question mark, an unknown incoming one
    // drops its half of the line. The last case has equal sizes without matching hashes and still
    // shows both, so it is the hash flag that hides the incoming half.
    const struct {
        qint64 existing;
        qint64 incoming;
        bool hashesMatch;
        const char *expected;
    } cases[] = {
        {2'000'000, 3'500'000, false, "Existente: 2 MB \u00B7 Novo: 3,5 MB"},
        {2'000'000, 2'000'000, true, "Existente: 2 MB"},         // identical: nothing new to say
        {2'000'000, 0, false, "Existente: 2 MB"},                // incoming size unknown (social path)
        {2'000'000, -1, false, "Existente: 2 MB"},
        {0, 3'500'000, false, "Existente: ? \u00B7 Novo: 3,5 MB"},
        {-5, 0, false, "Existente: ?"},
        {1, 1, false, "Existente: 1 byte \u00B7 Novo: 1 byte"},
    };
    QList<ConflictInfo> conflicts;
    for (const auto &c : cases) {
        ConflictInfo info;
        info.id = QUuid::createUuid();
        info.fileName = QStringLiteral("video.mp4");
        info.existingSize = c.existing;
        info.incomingSize = c.incoming;
        info.hashesMatch = c.hashesMatch;
        conflicts.append(info);
    }
    waitForBulk(&coordinator, conflicts, answer);
    ASSERT_TRUE(waitUntil([&] { return coordinator.hasPendingBulkConflicts(); }));
    model.loadConflicts();
    // The row number indexes the case table below, so a differing count has to stop the test
    // first.
    ASSERT_EQ(model.rowCount(), int(std::size(cases)));
    for (int row = 0; row < model.rowCount(); ++row) {
        SCOPED_TRACE(cases[row].expected);
        EXPECT_EQ(model.data(model.index(row), BulkConflictSheetModel::SizesRole).toString(),
                  QString::fromUtf8(cases[row].expected));
    }
    model.cancel();
}

TEST_F(BulkConflictSheetModelTest, SelectAllTogglesAndSkipAllAnswersIgnore)
{
    ask(3);
    model.toggleSelectAll();
    EXPECT_TRUE(model.data(model.index(2), BulkConflictSheetModel::SelectedRole).toBool());
    // Leaves rows 1 and 2 selected. Toggling from such a partial selection clears it instead of
    // completing it.
    model.setSelected(0, false);
    model.toggleSelectAll();
    EXPECT_FALSE(model.hasSelection());
    // A choice made by hand on one row must not survive skipping everything.
    model.setResolution(1, QStringLiteral("replace"));
    model.skipAll();
    ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }));
    EXPECT_EQ(answered(), (QList<R>{R::ignore, R::ignore, R::ignore}));
}

TEST_F(BulkConflictSheetModelTest, CancelAnswersAnEmptyList)
{
    ask(2);
    // Cancelling discards these choices: the operation receives an empty list, not two replace
    // entries and not two ignores.
    model.setAllResolutions(QStringLiteral("replace"));
    model.cancel();
    ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }));
    EXPECT_TRUE((*answer)->isEmpty());
}


TEST_F(BulkConflictSheetModelTest, SheetShowsWhileAListWaitsAndClosingItAnswersAsCancelled)
{
    EXPECT_FALSE(model.isShown());
    model.sheetClosed(); // nothing published: nothing to answer
    ask(3);
    EXPECT_TRUE(model.isShown());
    // Choices already made do not count when the sheet is closed without confirming, so the list
    // still comes back empty.
    model.setAllResolutions(QStringLiteral("replace"));
    model.sheetClosed();
    ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }));
    EXPECT_TRUE((*answer)->isEmpty());
    EXPECT_FALSE(model.isShown());

    // Closing after a footer button has answered changes nothing more.
    answer = std::make_shared<std::optional<QList<ConflictInfo>>>();
    ask(2);
    model.skipAll();
    ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }));
    // If this late close answered again as a cancellation, the list would be empty; the two
    // ignores show that the first answer stands.
    model.sheetClosed();
    EXPECT_EQ(answered(), (QList<R>{R::ignore, R::ignore}));
}

}
