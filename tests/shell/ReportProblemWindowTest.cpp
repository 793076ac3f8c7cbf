// The problem-report window opened from different places: a failed transfer's
// draft shows its error, the Help menu's draft shows none, and every hand-over
// steps the centre's revision, also while the window is already open.
#include "foundation/CrashReporter.h"
#include "shell/windows/ProblemReportCenter.h"
#include "ReportProblemContext.h"
#include "support/QmlViewHarness.h"
#include "support/SyntheticInput.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

using kovi::test::QmlViewHarness;

namespace {

ProblemReportDraft transferDraft(const QString &error)
{
    ProblemReportDraft draft;
    draft.origin = ProblemReportOrigin::transfersRow;
    draft.transferKind = ProblemReportTransferKind::upload;
    draft.errorMessage = error;
    draft.source = QStringLiteral("Google Drive");
    return draft;
}

TEST(ReportProblemWindow, ShowsTheErrorOfTheDraftItWasOpenedWith)
{
    ReportContext shell;
    ProblemReportCenter &center = ProblemReportCenter::shared();
    const QString error =
        QStringLiteral("O servidor está com problema agora. Tente de novo em alguns minutos. (HTTP 503)");
    shell.commands.openReportProblemWith(transferDraft(error));
    EXPECT_TRUE(shell.commands.reportProblemOpen());
    EXPECT_EQ(center.draft(), transferDraft(error));
    EXPECT_EQ(center.origin(), QStringLiteral("linha_transferencias"));
    EXPECT_EQ(center.transferKind(), QStringLiteral("upload"));
    const int opened = center.revision();

    QmlViewHarness harness;
    auto *window = qobject_cast<QQuickWindow *>(harness.load(QStringLiteral("ReportProblemWindow")));
    ASSERT_NE(window, nullptr) << harness.warningText().toStdString();
    harness.settle(100);
    QQuickItem *box = kovi::test::itemInTree(window->contentItem(), QStringLiteral("reportErrorBox"));
    QQuickItem *text = kovi::test::itemInTree(window->contentItem(), QStringLiteral("reportErrorText"));
    ASSERT_TRUE(box && text);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(text->property("text").toString(), error);
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("shell-report-problem-transfer-error")).isEmpty());

    // The Help menu while the window is open: the same window, the menu's draft,
    // no error box.
    int raised = 0;
    QObject::connect(&shell.commands, &AppCommands::raiseReportProblem, [&] { ++raised; });
    shell.commands.openReportProblem();
    harness.settle(50);
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(center.draft(), ProblemReportDraft{});
    EXPECT_EQ(center.revision(), opened + 1);
    EXPECT_FALSE(box->isVisible());
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("shell-report-problem-help-menu")).isEmpty());

    // A message of spaces and line breaks is still an error: only an empty one hides the box.
    shell.commands.openReportProblemWith(transferDraft(QStringLiteral(" \n ")));
    harness.settle(50);
    EXPECT_EQ(center.revision(), opened + 2);
    EXPECT_TRUE(box->isVisible());
    shell.commands.openReportProblemWith(transferDraft(QString()));
    harness.settle(50);
    EXPECT_FALSE(box->isVisible());
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
    shell.commands.closeReportProblem();
}

TEST(ProblemReportTexts, TransferKindsRoundTripAndNothingElseIsOne)
{
    for (const auto kind : {ProblemReportTransferKind::none, ProblemReportTransferKind::social,
                            ProblemReportTransferKind::drive, ProblemReportTransferKind::link,
                            ProblemReportTransferKind::upload})
        EXPECT_EQ(ProblemReportTexts::transferKind(ProblemReportTexts::rawValue(kind)), kind);
    for (const char *text : {"", "Drive", "uploads", "social"})
        EXPECT_EQ(ProblemReportTexts::transferKind(QString::fromLatin1(text)), std::nullopt) << text;
}

}
