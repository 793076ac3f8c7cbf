// The bulk conflict sheet over a real coordinator with a list of 30 files
// (picture in <build>/screenshots), answered by clicks on the real QML.
#include "conflicts/ConflictCoordinator.h"
#include "foundation/UserDefaults.h"
#include "shell/conflictsheets/BulkConflictSheetModel.h"
#include "support/EventLoopWait.h"
#include "support/QmlViewHarness.h"
#include "support/SyntheticInput.h"

#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kovi::test::QmlViewHarness;
using kovi::test::waitUntil;

namespace {

// The answer travels through a shared pointer taken by value, so the coroutine's own copy keeps
// the optional alive however long it stays suspended; the coordinator is a bare pointer and must
// outlive the wait. An empty optional means no answer yet, while an empty list inside it is an
// answer.
QCoro::Task<void> waitForBulkAnswer(ConflictCoordinator *coordinator, QList<ConflictInfo> conflicts,
                                    std::shared_ptr<std::optional<QList<ConflictInfo>>> answer)
{
    *answer = co_await coordinator->requestBulkResolution(std::move(conflicts));
}

TEST(BulkConflictSheetLook, ThirtyFilesThenSkipAll)
{
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    ConflictCoordinator coordinator{defaults};
    BulkConflictSheetModel bulk{coordinator};
    QList<ConflictInfo> conflicts;
    for (int i = 0; i < 30; ++i) {
        ConflictInfo info;
        info.id = QUuid::createUuid();
        info.fileName = QStringLiteral("Gravação da reunião semanal %1 (versão final).mp4").arg(i + 1);
        // Every kind of size line in turn: identical files, two known sizes, an
        // unknown incoming size, an unknown existing size.
        const int kind = i % 4;
        // The first four rows come out as 1 MB against 1 MB with matching hashes, 2 MB against 3
        // MB, 3 MB against an unknown 0, and an unknown 0 against 6 MB.
        info.existingSize = kind == 3 ? 0 : 1'000'000LL * (i + 1);
        info.incomingSize = kind == 2 ? 0 : kind == 0 ? info.existingSize : 1'500'000LL * (i + 1);
        info.hashesMatch = kind == 0;
        conflicts.append(info);
    }
    auto answer = std::make_shared<std::optional<QList<ConflictInfo>>>();
    waitForBulkAnswer(&coordinator, conflicts, answer);
    // The request must be pending before the sheet loads, or there would be no list for it to
    // show.
    ASSERT_TRUE(waitUntil([&] { return coordinator.hasPendingBulkConflicts(); }));

    QmlViewHarness harness;
    QQuickItem *sheet = harness.loadItem(QStringLiteral("BulkConflictSheet"),
                                         {{QStringLiteral("bulk"), QVariant::fromValue<QObject *>(&bulk)}},
                                         QSize(580, 560));
    ASSERT_NE(sheet, nullptr) << harness.warningText().toStdString();
    harness.settle();
    EXPECT_EQ(bulk.rowCount(), 30);
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("bulk-conflict-sheet-30")).isEmpty());
    // The selection only serves the second picture: skipping below must answer for the whole list,
    // whether or not rows are selected.
    bulk.toggleSelectAll();
    harness.settle();
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("bulk-conflict-sheet-30-selected")).isEmpty());

    kovi::test::clickItem(*harness.window(), *sheet->findChild<QQuickItem *>(QStringLiteral("bulkSkipAll")));
    // This stops the test on a timeout, because the lines below dereference the optional.
    ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }));
    ASSERT_EQ((*answer)->size(), 30);
    for (const ConflictInfo &info : **answer)
        EXPECT_EQ(info.resolution, ConflictResolution::ignore);
    // Checked last, so that warnings raised by selecting and clicking count as well as those from
    // loading.
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

}
