// The interrupted-transfers banner over the real resume coordinator and the
// real pending-transfer store: what "Descartar" drops and what it keeps.
#include "TransferFixtures.h"

#include "shell/ShellFakes.h"
#include "shell/lifecycle/TransferResumeCoordinator.h"
#include "support/AwaitTask.h"
#include "transfers/TransfersPanelModel.h"

#include <gtest/gtest.h>

using namespace kovi::test;

namespace {

// Stores records of different statuses, lets a TransferResumeCoordinator count the leftovers, and
// has a TransfersPanelModel show and discard them. The panel holds a pointer to the coordinator,
// so the coordinator is declared first and outlives it. In the first test the count must be
// refreshed before the panel is read; the second sets the count by hand and checks only the title.
PendingTransfer record(PendingTransfer::PendingStatus status, const QString &name)
{
    PendingTransfer r;
    r.id = QUuid::createUuid();
    r.type = PendingTransfer::TransferType::download;
    r.fileName = name;
    r.localPath = QStringLiteral("/home/ana/Downloads");
    r.driveFileID = QStringLiteral("id-") + name;
    r.driveMimeType = QStringLiteral("application/pdf");
    r.accountEmail = QStringLiteral("ana@example.com");
    r.startedAt = QDateTime::currentDateTimeUtc();
    r.status = status;
    return r;
}

// Sorted, so that comparisons do not depend on the order in which the store returns its records.
QStringList storedNames(const TransferPersistenceStore &store)
{
    QStringList names;
    for (const PendingTransfer &r : store.allTransfers())
        names << r.fileName;
    names.sort();
    return names;
}

}

TEST(InterruptedTransfers, DiscardDropsOnlyTheLeftoversOfTheLastRun)
{
    ShellFixture shell;
    const PendingTransfer leftover = record(PendingTransfer::PendingStatus::interrupted, "sobra.pdf");
    const PendingTransfer queuedNow = record(PendingTransfer::PendingStatus::waiting, "fila-agora.pdf");
    const PendingTransfer paused = record(PendingTransfer::PendingStatus::paused, "pausado.pdf");
    for (const PendingTransfer &r : {leftover, queuedNow, paused})
        shell.pendingStore.upsert(r);
    // A transfer queued in this session holds its waiting record.
    shell.downloads.held.insert(queuedNow.id);

    TransferResumeCoordinator coordinator(shell.services);
    ASSERT_TRUE(awaitTask(coordinator.refreshPendingPrompt()));
    // One of three: the waiting record is held by the running session, and a paused one does not
    // count as interrupted.
    ASSERT_EQ(coordinator.pendingCount(), 1);

    FakeTransferSources sources;
    NullSocialBatchControl social;
    TransfersPanelModel::Dependencies deps{sources, social};
    deps.interrupted = &coordinator;
    TransfersPanelModel panel(std::move(deps));
    EXPECT_EQ(panel.interruptedCount(), 1);
    EXPECT_EQ(panel.interruptedTitle(), QStringLiteral("1 transferência interrompida"));

    panel.discardInterrupted();
    // Lets work queued by the discard run before the results are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.interruptedCount(), 0);
    EXPECT_EQ(storedNames(shell.pendingStore), (QStringList{"fila-agora.pdf", "pausado.pdf"}));
}

TEST(InterruptedTransfers, TitleGroupsThousands)
{
    // Empty services are enough here, because the count does not come from a store.
    ShellServices none;
    TransferResumeCoordinator coordinator(none);
    // Large enough to need the thousands dot, and it takes the plural, where the count of 1 above
    // takes the singular.
    coordinator.setPendingCount(1234);
    FakeTransferSources sources;
    NullSocialBatchControl social;
    TransfersPanelModel::Dependencies deps{sources, social};
    deps.interrupted = &coordinator;
    TransfersPanelModel panel(std::move(deps));
    EXPECT_EQ(panel.interruptedTitle(), QStringLiteral("1.234 transferências interrompidas"));
}
