// The speed-diagnostic card in the "Downloads" section in each of its states, at
// the settings window's minimum size and wide (pictures in <build>/screenshots,
// each looked at), and its buttons driven with clicks.
#include "SettingsFixture.h"

#include "support/EventLoopWait.h"
#include "support/QmlViewHarness.h"
#include "support/SyntheticInput.h"

#include <QQuickItem>

#include <gtest/gtest.h>

using namespace kovi::test;
using namespace SpeedDiagnosticTexts;

namespace {

// Every state is pictured at both sizes. The click test takes only the first one and has 820x560
// written into its picture name, so the order of this list matters there.
const QList<QSize> cardSizes{QSize(820, 560), QSize(1280, 860)};

// Ready-made rows with fixed texts, so the pictures come out the same whatever the network is
// doing.
const SpeedDiagnosticResult driveRow{QStringLiteral("Google Drive"), QStringLiteral("184 ms"),
                                     QStringLiteral("Resposta boa do Drive."),
                                     QStringLiteral("checkmark.circle.fill"), successColor};
const SpeedDiagnosticResult dropboxRow{QStringLiteral("Dropbox"), QStringLiteral("612 ms"),
                                       QStringLiteral("Resposta aceitável, mas pode oscilar em arquivos grandes."),
                                       QStringLiteral("checkmark.circle.fill"), successColor};

// Takes both rates in bytes per second. The rows come in a fixed order: Drive, Dropbox, network,
// disk. Those four are what the click test counts after the preset is applied.
QList<SpeedDiagnosticResult> measuredRows(double networkBytesPerSecond, double diskBytesPerSecond)
{
    // The network row is given a byte count and a duration rather than a rate, so the rate is
    // multiplied by the same 2.0 seconds: 11114905 becomes 22229810 bytes in 2.0 s. The row
    // builders return a pair, of which only the row is kept.
    return {driveRow, dropboxRow,
            bandwidthRow({static_cast<qint64>(networkBytesPerSecond * 2), 2.0, 200, std::nullopt}).first,
            diskRow({diskBytesPerSecond, std::nullopt}).first};
}

// Shows the "Downloads" section scrolled so that the card's top is in view.
QQuickItem *showCard(QmlViewHarness &harness, QSize size)
{
    // A view that fails to load comes back as null, and the callers assert on that with the
    // harness's warnings.
    QQuickItem *view = harness.loadItem(QStringLiteral("SettingsView"), {}, size);
    if (!view)
        return nullptr;
    view->setSize(size);
    stateOf(view)->selectSection(QStringLiteral("Downloads"));
    // The section has to be laid out before positions and heights are read below.
    harness.settle(100);
    QQuickItem *pane = itemInTree(view, QStringLiteral("settingsPane"));
    QQuickItem *card = itemInTree(view, QStringLiteral("diagnosticCard"));
    if (pane && card) {
        auto *content = pane->property("contentItem").value<QQuickItem *>();
        // Mapped to the scrolled content, not to the pane, so the result doesn't depend on the
        // current scroll position. The 40 leaves a margin above the card.
        const qreal top = card->mapToItem(content, QPointF(0, 0)).y() - 40;
        // Content shorter than the pane would give a negative end, and std::clamp needs its upper
        // bound to be no less than its lower one. With content 1000 high, a pane of 500 and a card
        // at 700, the target 660 is cut to 500.
        const qreal end = std::max<qreal>(0, pane->property("contentHeight").toReal() - pane->height());
        pane->setProperty("contentY", std::clamp<qreal>(top, 0, end));
    }
    harness.settle(150);
    return view;
}

// Loads a new view for each size after putting the diagnostic into the wanted state. A failed
// ASSERT leaves only this helper, so the calling test goes on to its next state.
void picture(SettingsFixture &fixture, const QString &state, const std::function<void()> &prepare)
{
    for (QSize size : cardSizes) {
        // Runs before the view exists, so the card is first shown in this state rather than
        // changing into it.
        prepare();
        QmlViewHarness harness;
        QQuickItem *view = showCard(harness, size);
        ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
        EXPECT_FALSE(harness
                         .saveScreenshot(QStringLiteral("settings-diagnostic-%1-%2x%3")
                                             .arg(state)
                                             .arg(size.width())
                                             .arg(size.height()))
                         .isEmpty());
        EXPECT_TRUE(harness.warnings().isEmpty()) << state.toStdString() << ": " << harness.warningText().toStdString();
    }
    (void)fixture;
}

TEST(SpeedDiagnosticLook, EveryStateOfTheCard)
{
    SettingsFixture fixture;
    SpeedDiagnostic &diagnostic = *fixture.diagnostic;
    picture(fixture, QStringLiteral("idle"), [&] { diagnostic.showForPreview(false, {}, std::nullopt, {}, {}); });
    picture(fixture, QStringLiteral("running"),
            [&] { diagnostic.showForPreview(true, {driveRow, dropboxRow}, std::nullopt, {}, {}); });
    // About 85 Mbps and a fast disk: "Rápido" is in force, so nothing to recommend.
    picture(fixture, QStringLiteral("done-no-recommendation"), [&] {
        // The last two numbers repeat the rates in units of 1048576 bytes per second: 11114905
        // gives 10.6, and 432013312 gives 412. Times 8, 10.6 is the 85 Mbps named above. The
        // recommendation is passed in by hand, not worked out from the rates, so a change here
        // must keep them all in agreement.
        diagnostic.showForPreview(false, measuredRows(11114905, 432013312), std::nullopt, 10.6, 412);
    });
    // About 200 Mbps: "Máxima velocidade".
    picture(fixture, QStringLiteral("done-recommendation"), [&] {
        diagnostic.showForPreview(false, measuredRows(26214400, 432013312), TransferPreset::maxSpeed, 25, 412);
    });
    // A slow external disk wins over a fast network.
    picture(fixture, QStringLiteral("slow-disk"), [&] {
        // 31000000 / 1048576 is about 29.6, the disk figure passed at the end.
        diagnostic.showForPreview(false, measuredRows(26214400, 31000000), TransferPreset::slowDisk, 25, 29.6);
    });
    // The network and disk rows go through the same builders as the good results, here with zero
    // bytes and with an error text in place of a rate.
    picture(fixture, QStringLiteral("failures"), [&] {
        diagnostic.showForPreview(
            false,
            {signedOutDriveRow(),
             dropboxRouteRow({std::nullopt, 20000, QStringLiteral("A solicitação excedeu o tempo limite.")}),
             bandwidthRow({0, 0.01, 404, std::nullopt}).first,
             diskRow({std::nullopt, QStringLiteral("Não há espaço livre suficiente para o teste (671 MB necessários).")})
                 .first},
            std::nullopt, {}, {});
    });
}

TEST(SpeedDiagnosticLook, AplicarWritesThePresetAndTheRowGoes)
{
    SettingsFixture fixture;
    SpeedDiagnostic &diagnostic = *fixture.diagnostic;
    diagnostic.showForPreview(false, measuredRows(1048576, 432013312), TransferPreset::safe, 1, 412);
    QmlViewHarness harness;
    QQuickItem *view = showCard(harness, cardSizes.first());
    ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
    QQuickItem *apply = itemInTree(view, QStringLiteral("applyRecommendationButton"));
    QQuickItem *row = itemInTree(view, QStringLiteral("recommendationRow"));
    // Both pointers are used below, so a missing item has to end the test here.
    ASSERT_TRUE(apply && row);
    ASSERT_TRUE(row->isVisible());
    clickItem(*view->window(), *apply);
    harness.settle(50);
    // Checked twice: through the preset reader, and through one of the single values the preset
    // writes.
    EXPECT_EQ(TransferPresets::read(fixture.defaults), TransferPreset::safe);
    EXPECT_EQ(fixture.defaults.integer(SettingKeys::maxConcurrent), 2);
    EXPECT_FALSE(row->isVisible());
    // Applying takes away the recommendation only; the measured rows stay.
    EXPECT_EQ(diagnostic.results().size(), 4);
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("settings-diagnostic-applied-820x560")).isEmpty());

    // While a run goes on, the button does nothing and says so.
    diagnostic.showForPreview(true, {driveRow}, std::nullopt, {}, {});
    harness.settle(50);
    QQuickItem *run = itemInTree(view, QStringLiteral("runDiagnosticButton"));
    ASSERT_NE(run, nullptr);
    EXPECT_FALSE(run->isEnabled());
    clickItem(*view->window(), *run);
    harness.settle(50);
    // Still the single row given above, so the click on the disabled button left the results
    // alone.
    EXPECT_EQ(diagnostic.results().size(), 1);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

}
