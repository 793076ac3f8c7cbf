/*
 * Puts together the Portuguese wording of transfer rows from plain numbers and flags, keeping
 * nothing between calls. Both paused texts share one separator, and byte sizes go through
 * FileSizeText. Where the wording depends on a count or a kind, early returns pick the special
 * cases and the last return takes whatever is left.
 */
#include "transfers/TransferRowTexts.h"

#include "drive/FileSizeText.h"

#include <cmath>

namespace TransferRowTexts {

namespace {
const QString separator = QStringLiteral(" \u00B7 ");
}

// Flooring keeps 0.999 at 99%, so a transfer just short of its end does not read as complete;
// fractions above 1 are capped at 100%.
QString pausedProgress(double fraction, qint64 receivedBytes, qint64 totalBytes)
{
    // A fraction that is not a number counts as nothing done.
    const int percent = fraction > 0 ? static_cast<int>(std::floor(std::min(fraction, 1.0) * 100)) : 0;
    QString text = QStringLiteral("Pausado em ") + QString::number(percent) + QLatin1Char('%');
    // A total below 1 counts as unknown and leaves the percentage on its own.
    if (totalBytes >= 1)
        text += separator + FileSizeText::format(receivedBytes) + QStringLiteral(" de ") + FileSizeText::format(totalBytes);
    return text;
}

QString pausedFiles(int done, int total)
{
    return QStringLiteral("Pausado") + separator + QString::number(done) + QStringLiteral(" de ")
        + QString::number(total) + QStringLiteral(" arquivos");
}

QString socialRestartNotice(int count)
{
    if (count == 1)
        return QStringLiteral("1 item de redes sociais vai começar do zero ao retomar.");
    return QString::number(count) + QStringLiteral(" itens de redes sociais vão começar do zero ao retomar.");
}

QString socialElsewhereNotice(int count)
{
    if (count < 1)
        return {};
    if (count == 1)
        return QStringLiteral("1 item de redes sociais está na tela Redes sociais.");
    return QString::number(count) + QStringLiteral(" itens de redes sociais estão na tela Redes sociais.");
}

QString pauseResumeHelp(bool isPaused, const QString &kind, bool isBusy)
{
    // Busy comes first because its text depends only on the direction, not on the kind.
    if (isBusy)
        return isPaused ? QStringLiteral("Retomando\u2026") : QStringLiteral("Pausando\u2026");
    const QString verb = isPaused ? QStringLiteral("Retomar ") : QStringLiteral("Pausar ");
    if (kind == QStringLiteral("upload"))
        return verb + QStringLiteral("envio");
    if (kind == QStringLiteral("folder"))
        return verb + QStringLiteral("pasta");
    // Any other kind, an unrecognised one included, reads as a download.
    return verb + QStringLiteral("download");
}

}

#include "moc_TransferRowTexts.cpp"
