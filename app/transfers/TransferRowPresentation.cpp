/*
 * Derives what a transfer row shows, such as its second line, trailing controls, tile, progress
 * bar and spoken texts, from the row's fields alone. The functions keep no state and change
 * nothing, so equal rows give equal results and call order does not matter. Where several
 * conditions hold at once, the order of the checks decides which one wins. Failed files and the
 * pause or resume phase are judged by shared helpers, so the texts built on them agree.
 */
#include "transfers/TransferRowPresentation.h"

#include <cmath>

namespace TransferRowPresentation {

namespace {

bool isWindingDown(const QString &phase)
{
    // An exact match on the phase text: if the wording set elsewhere changes, secondLine and
    // isResumeBusy stop recognising these phases.
    return phase == QLatin1String("Finalizando pausa") || phase == QLatin1String("Retomando");
}

// The whole percent for accessibility texts; 0 for a value that has none.
qint64 percentOf(double progress)
{
    return wholePercent(progress).value_or(0);
}

}

int failedSubFileCount(const AnyTransferRow &row)
{
    int failed = 0;
    for (const SubFileProgress &file : row.subFiles) {
        if (file.status == SubFileProgress::Status::failed)
            ++failed;
    }
    return failed;
}

bool hasDetails(const AnyTransferRow &row)
{
    // A failed file is enough even when the row itself has no error message. Being completed or
    // having pausedMeta does not count by itself.
    return row.isActive || row.isPaused || row.isEnumerating || !row.phaseMessage.isEmpty() || !row.speed.isEmpty() ||
           !row.eta.isEmpty() || !row.bytesProgress.isEmpty() || row.destinationName.has_value() ||
           failedSubFileCount(row) > 0 || row.errorMessage.has_value();
}

SecondLine secondLine(const AnyTransferRow &row)
{
    if (!hasDetails(row))
        return SecondLine::none;
    if (row.isEnumerating)
        return SecondLine::enumerating;
    if (row.errorMessage)
        return SecondLine::error;
    // A paused row shows its paused line only once the pause has settled and there is text for it;
    // during either transition, the detail line is used instead.
    if (row.isPaused && !isWindingDown(row.phaseMessage) && row.pausedMeta)
        return SecondLine::paused;
    return SecondLine::detail;
}

QString errorSummaryText(const AnyTransferRow &row)
{
    const QString message = row.errorMessage.value_or(QString());
    const int failed = failedSubFileCount(row);
    if (failed == 0)
        return message;
    // Two failures with the message "Falha" give "2 arquivos com erro - Falha". The word and the
    // message go in through one arg call, so a percent sequence inside the message is not taken
    // for a placeholder.
    return QStringLiteral("%1 %2 - %3")
        .arg(failed)
        .arg(failed == 1 ? QStringLiteral("arquivo com erro") : QStringLiteral("arquivos com erro"), message);
}

Trailing trailing(const AnyTransferRow &row)
{
    if (row.errorMessage)
        return Trailing::errorActions;
    // Retry and copyReport are not tested, so a row offering nothing else stays badgeOnly unless
    // it has an error.
    if (row.isActive || row.isPaused || row.onOpenDrive || row.onCopyLink || row.onCancel || row.onReveal ||
        row.onPause || row.onResume || row.onPrioritize)
        return Trailing::actionsMenu;
    return Trailing::badgeOnly;
}

QString kindColor(const AnyTransferRow &row)
{
    return row.isUpload ? QStringLiteral("#34D399") : QStringLiteral("#9A85FF");
}

QString tileSymbol(const AnyTransferRow &row)
{
    if (row.isActive || row.isPaused) {
        if (row.isUpload)
            return QStringLiteral("arrow.up.circle.fill");
        // Only downloads switch to the pause symbol, and being paused wins if the row is also
        // active; an upload keeps its arrow.
        return row.isPaused ? QStringLiteral("pause.circle.fill") : QStringLiteral("arrow.down.circle.fill");
    }
    return row.isUpload ? QStringLiteral("arrow.up.doc") : QStringLiteral("doc");
}

QString tileSymbolColor(const AnyTransferRow &row)
{
    return row.isActive ? kindColor(row) : QStringLiteral("#85858D");
}

bool showsProgressBar(const AnyTransferRow &row)
{
    // `progress >= 0` is false for NaN as well.
    return (row.isActive || row.isPaused) && row.progress >= 0 && std::isfinite(row.progress);
}

double progressBarValue(const AnyTransferRow &row)
{
    // Needed before std::max, which would return a NaN first argument unchanged. Finite values get
    // a floor but no ceiling: 0 becomes 0.01 and 0.42 stays.
    if (!std::isfinite(row.progress))
        return 0.01;
    return std::max(row.progress, 0.01);
}

QString progressAccessibleValue(const AnyTransferRow &row)
{
    return QString::number(percentOf(row.progress)) + QStringLiteral(" por cento");
}

QString pauseResumeKind(const AnyTransferRow &row)
{
    // Folder wins over direction, so an uploaded folder gives "folder".
    if (row.isFolder)
        return QStringLiteral("folder");
    return row.isUpload ? QStringLiteral("upload") : QStringLiteral("download");
}

bool isResumeBusy(const AnyTransferRow &row)
{
    return isWindingDown(row.phaseMessage);
}

QString accessibleName(const AnyTransferRow &row)
{
    return (row.isUpload ? QStringLiteral("Upload de ") : QStringLiteral("Download de ")) + row.name;
}

QString accessibleStatus(const AnyTransferRow &row)
{
    // Checked from most to least pressing: a paused row with an error is announced as an error,
    // and the phase text is used only when no earlier state applies.
    if (row.errorMessage)
        return QStringLiteral("Erro: ") + *row.errorMessage;
    if (row.isEnumerating)
        return QStringLiteral("Lendo pasta");
    if (row.isPaused)
        return QStringLiteral("Pausado em %1 por cento").arg(percentOf(row.progress));
    if (row.isActive)
        return QStringLiteral("%1 por cento concluído").arg(percentOf(row.progress));
    if (row.isCompleted)
        return QStringLiteral("Concluído");
    if (!row.phaseMessage.isEmpty())
        return row.phaseMessage;
    return QStringLiteral("Aguardando");
}

}
