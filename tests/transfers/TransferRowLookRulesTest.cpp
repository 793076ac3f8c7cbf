// The derived rules of a row: status badges, the second line, the trailing
// area, the bar, accessibility texts and the entries of a folder's file list,
// including values that are not numbers.
#include "TransferFixtures.h"

#include "transfers/SubFileEntry.h"
#include "transfers/TransferRowPresentation.h"
#include "transfers/TransferStatusBadge.h"

#include <limits>

#include <gtest/gtest.h>

using namespace kovi::test;
using namespace TransferRowPresentation;
using D = DownloadTask::State;
using U = UploadTask::State;

// Badges are compared whole, in the order symbol, word, colour, tooltip. A running download is the
// one state here without a symbol, since its percentage takes the place of the word.
TEST(TransferStatusBadges, EveryStatusHasItsSymbolWordAndColour)
{
    struct Case {
        D state;
        double progress;
        TransferStatusBadge expected;
    };
    // Percentages are cut, not rounded: 0.999 gives 99% and 0.456 gives 45%, so a download just
    // short of its end does not read 100%. The tooltip of the failed case is the message
    // makeDownload() puts into failed tasks.
    const Case cases[] = {
        {D::waiting, 0, {"clock", "Aguardando", "#85858D", ""}},
        {D::downloading, 0.999, {"", "99%", "#9A85FF", ""}},
        {D::downloading, 1.0, {"", "100%", "#9A85FF", ""}},
        {D::downloading, 0.456, {"", "45%", "#9A85FF", ""}},
        {D::paused, 0.3, {"pause.circle.fill", "Pausado", "#FFB800", ""}},
        {D::done, 1, {"checkmark.circle.fill", "Concluído", "#33C85A", ""}},
        {D::skipped, 0, {"minus.circle.fill", "Ignorado", "#85858D", ""}},
        {D::cancelled, 0, {"minus.circle.fill", "Cancelado", "#85858D", ""}},
        {D::failed, 0, {"xmark.circle.fill", "Erro", "#F24343", "Falha de rede"}},
    };
    for (const Case &c : cases) {
        DownloadTask task = makeDownload(c.state);
        task.progress = c.progress;
        EXPECT_EQ(TransferStatusBadge::forDownload(task), c.expected) << c.expected.text.toStdString();
    }
    UploadTask uploading = makeUpload(U::uploading);
    uploading.progress = 0.5;
    EXPECT_EQ(TransferStatusBadge::forUpload(uploading).color, QStringLiteral("#9A85FF"));
    EXPECT_EQ(TransferStatusBadge::forUpload(makeUpload(U::failed)).tooltip, QStringLiteral("Cota excedida"));
}

// In C++, converting a NaN, an infinity or a value outside the target's range to an integer is
// undefined, so such progress has to be caught before the cast. 1e300 is finite but far too large,
// which means that a test for finiteness alone would not be enough.
TEST(TransferStatusBadges, ProgressThatIsNoNumberShowsADashInsteadOfCasting)
{
    for (double progress : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), 1e300}) {
        DownloadTask task = makeDownload(D::downloading);
        task.progress = progress;
        EXPECT_EQ(TransferStatusBadge::forDownload(task).text, QStringLiteral("—"));
        AnyTransferRow row;
        row.isActive = true;
        row.progress = progress;
        // The spoken texts fall back to zero where the badge shows a dash, so a screen reader
        // still gets a number.
        EXPECT_EQ(progressAccessibleValue(row), QStringLiteral("0 por cento"));
        EXPECT_EQ(accessibleStatus(row), QStringLiteral("0 por cento concluído"));
    }
    // A negative value that fits is formatted like the others, so the dash is not a general answer
    // to values below zero.
    EXPECT_EQ(percentText(-0.5), QStringLiteral("-50%"));
}

// The rows are filled by hand instead of by TransferRowsBuilder, so each rule is seen to depend on
// the row's fields alone.
TEST(TransferRowRules, SecondLineTrailingAreaAndAccessibility)
{
    AnyTransferRow running;
    running.name = QStringLiteral("a.bin");
    running.isActive = true;
    running.progress = 0;
    // An empty lambda is enough, because the rules look at whether a callback is set and do not
    // call it.
    running.onPause = [] {};
    EXPECT_EQ(secondLine(running), SecondLine::detail);
    EXPECT_EQ(trailing(running), Trailing::actionsMenu);
    EXPECT_TRUE(showsProgressBar(running));
    // The bar is drawn at 0.01 when progress is 0, so a sliver is visible, while the spoken value
    // below stays at the true 0.
    EXPECT_DOUBLE_EQ(progressBarValue(running), 0.01);
    EXPECT_EQ(progressAccessibleValue(running), QStringLiteral("0 por cento"));
    EXPECT_EQ(accessibleName(running), QStringLiteral("Download de a.bin"));

    // Zero still shows a bar, but a negative progress hides it.
    AnyTransferRow negative = running;
    negative.progress = -1;
    EXPECT_FALSE(showsProgressBar(negative));

    // A phase message outranks the paused text: while the pause is being completed the row shows
    // the detail line and resume is busy. Once the message is cleared, the same row falls back to
    // its paused line and can be resumed.
    AnyTransferRow winding = running;
    winding.isActive = false;
    winding.isPaused = true;
    winding.phaseMessage = QStringLiteral("Finalizando pausa");
    winding.pausedMeta = QStringLiteral("Pausado em 10%");
    EXPECT_EQ(secondLine(winding), SecondLine::detail);
    EXPECT_TRUE(isResumeBusy(winding));
    winding.phaseMessage.clear();
    EXPECT_EQ(secondLine(winding), SecondLine::paused);
    EXPECT_FALSE(isResumeBusy(winding));

    // A paused upload keeps its arrow and turns grey, whereas a paused download changes its symbol
    // to the pause sign.
    AnyTransferRow pausedUpload;
    pausedUpload.isUpload = true;
    pausedUpload.isPaused = true;
    EXPECT_EQ(tileSymbol(pausedUpload), QStringLiteral("arrow.up.circle.fill"));
    EXPECT_EQ(tileSymbolColor(pausedUpload), QStringLiteral("#85858D"));
    AnyTransferRow pausedDownload;
    pausedDownload.isPaused = true;
    EXPECT_EQ(tileSymbol(pausedDownload), QStringLiteral("pause.circle.fill"));

    // This row has an error and is still enumerating, to show which one wins in each place. The
    // summary counts the failed files in subFiles, 2 of 3 here, and puts that count before the
    // row's own message.
    AnyTransferRow failedFolder;
    failedFolder.name = QStringLiteral("Fotos");
    failedFolder.errorMessage = QStringLiteral("2 arquivos falharam");
    failedFolder.isEnumerating = true;
    failedFolder.subFiles = {makeSubFile(SubFileProgress::Status::failed, "a"),
                             makeSubFile(SubFileProgress::Status::done, "b"),
                             makeSubFile(SubFileProgress::Status::failed, "c")};
    EXPECT_EQ(errorSummaryText(failedFolder), QStringLiteral("2 arquivos com erro - 2 arquivos falharam"));
    // Enumerating takes the second line, but the accessible status and the trailing area follow
    // the error.
    EXPECT_EQ(secondLine(failedFolder), SecondLine::enumerating);
    EXPECT_EQ(accessibleStatus(failedFolder), QStringLiteral("Erro: 2 arquivos falharam"));
    EXPECT_EQ(trailing(failedFolder), Trailing::errorActions);

    // Without callbacks a completed row has only its badge; setting a single action is enough to
    // bring the menu back.
    AnyTransferRow finished;
    finished.isCompleted = true;
    EXPECT_EQ(trailing(finished), Trailing::badgeOnly);
    EXPECT_FALSE(hasDetails(finished));
    EXPECT_EQ(secondLine(finished), SecondLine::none);
    EXPECT_EQ(accessibleStatus(finished), QStringLiteral("Concluído"));
    finished.onReveal = [] {};
    EXPECT_EQ(trailing(finished), Trailing::actionsMenu);
}

TEST(SubFileEntries, IconTrailingTextBarAndLines)
{
    using S = SubFileProgress::Status;
    // 10 bytes have arrived but the total is 0, so no fraction can be formed and the entry shows a
    // spinner and no bar. The second argument of describe() is true for uploads and picks the
    // verb.
    SubFileProgress runningUnknown = makeSubFile(S::uploading, "a.jpg", 10, 0);
    const SubFileEntry spinner = SubFileEntry::describe(runningUnknown, false);
    EXPECT_EQ(spinner.icon, SubFileEntry::Icon::spinner);
    EXPECT_FALSE(spinner.showsBar);
    EXPECT_EQ(spinner.trailingText, QStringLiteral("baixando…"));
    EXPECT_EQ(SubFileEntry::describe(runningUnknown, true).trailingText, QStringLiteral("enviando…"));

    // With a known total the fraction is 250 / 1000 = 0.25, which feeds the bar and its spoken 25
    // per cent.
    const SubFileEntry ring = SubFileEntry::describe(makeSubFile(S::uploading, "b.jpg", 250, 1000), true);
    EXPECT_EQ(ring.icon, SubFileEntry::Icon::ring);
    EXPECT_TRUE(ring.showsBar);
    EXPECT_DOUBLE_EQ(ring.fraction, 0.25);
    EXPECT_EQ(ring.trailingText, progressBytesText(250, 1000));
    EXPECT_EQ(ring.iconColor, QStringLiteral("#34D399"));
    EXPECT_EQ(ring.barAccessibleValue, QStringLiteral("25 por cento"));

    // A message of nothing but white space counts as no message, so there is no error line and
    // only the word for the error remains. A real message is trimmed at both ends before it is
    // shown.
    SubFileProgress blankError = makeSubFile(S::failed, "c.jpg");
    blankError.errorMessage = QStringLiteral("  \n ");
    const SubFileEntry failed = SubFileEntry::describe(blankError, false);
    EXPECT_EQ(failed.trailingText, QStringLiteral("Erro"));
    EXPECT_EQ(failed.symbol, QStringLiteral("xmark.circle.fill"));
    EXPECT_FALSE(failed.errorLine);
    blankError.errorMessage = QStringLiteral("  Permissão negada\n");
    EXPECT_EQ(SubFileEntry::describe(blankError, false).errorLine, QStringLiteral("Permissão negada"));

    SubFileProgress done = makeSubFile(S::done, "d.jpg", 2000, 2000);
    done.fileSize = QStringLiteral("2 KB");
    const SubFileEntry doneEntry = SubFileEntry::describe(done, false);
    // A finished file has its size in the trailing text, so the line below the name is left out to
    // avoid showing it twice. A waiting file is the reverse: size below the name, nothing
    // trailing.
    EXPECT_FALSE(doneEntry.sizeLine);
    EXPECT_EQ(doneEntry.trailingText, *done.sizeText());
    EXPECT_TRUE(doneEntry.nameDimmed);

    SubFileProgress waiting = makeSubFile(S::waiting, "e.jpg");
    waiting.fileSize = QStringLiteral("3 MB");
    const SubFileEntry waitingEntry = SubFileEntry::describe(waiting, false);
    EXPECT_EQ(waitingEntry.symbol, QStringLiteral("clock"));
    EXPECT_EQ(waitingEntry.sizeLine, QStringLiteral("3 MB"));
    EXPECT_EQ(waitingEntry.trailingStyle, SubFileEntry::TrailingStyle::none);
    EXPECT_EQ(SubFileEntry::describe(makeSubFile(S::skipped, "f"), false).trailingText, QStringLiteral("Ignorado"));
}
