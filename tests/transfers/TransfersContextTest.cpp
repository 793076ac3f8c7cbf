// The views reach the application's panel and history through the QML singleton
// TransfersContext: the one the application installs, never a second, empty one.
#include "TransferFixtures.h"

#include "support/QmlViewHarness.h"
#include "transfers/HistoryViewModel.h"
#include "transfers/TransfersContext.h"
#include "transfers/TransfersPanelModel.h"

#include <gtest/gtest.h>

using namespace kovi::test;

TEST(TransfersContext, TheViewsSeeTheInstalledPanelAndHistory)
{
    FakeTransferSources sources;
    FakeSocialBatch social;
    TransfersPanelModel panel(TransfersPanelModel::Dependencies{sources, social});
    HistoryViewModel::Dependencies historyDeps;
    historyDeps.fixtureEntries = QList<HistoryEntry>{};
    HistoryViewModel history(std::move(historyDeps));
    TransfersContext::install(&panel, &history);

    QmlViewHarness harness;
    EXPECT_EQ(harness.evaluate(QStringLiteral("TransfersContext.panel")).value<QObject *>(), &panel);
    EXPECT_EQ(harness.evaluate(QStringLiteral("TransfersContext.history")).value<QObject *>(), &history);
    TransfersContext::install(nullptr, nullptr);
    EXPECT_EQ(harness.evaluate(QStringLiteral("TransfersContext.panel")).value<QObject *>(), nullptr);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}
