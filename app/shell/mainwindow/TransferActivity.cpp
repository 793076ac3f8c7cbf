/*
 * Holds the arithmetic and the wording of the transfers status. Entries of one queue are folded
 * into a summary, summaries of several queues are added with operator+, and the total is turned
 * into the text the user reads.
 */
#include "shell/mainwindow/TransferActivity.h"

#include "drive/FileSizeText.h"

TransferActivitySummary TransferActivitySummary::operator+(const TransferActivitySummary &other) const
{
    return {activeCount + other.activeCount, hasFailed || other.hasFailed, bytesPerSecond + other.bytesPerSecond};
}

TransferActivitySummary TransferActivity::summarise(std::span<const TransferActivityEntry> entries)
{
    TransferActivitySummary summary;
    // For example, two running tasks at 500 and 300, one paused and one failed give activeCount 3,
    // hasFailed true and bytesPerSecond 800.
    for (const auto &entry : entries) {
        switch (entry.status) {
        case TransferActivityStatus::running:
            summary.bytesPerSecond += entry.bytesPerSecond;
            ++summary.activeCount;
            break;
        case TransferActivityStatus::waiting:
        case TransferActivityStatus::paused:
            ++summary.activeCount;
            break;
        case TransferActivityStatus::failed:
            summary.hasFailed = true;
            break;
        case TransferActivityStatus::finished:
        case TransferActivityStatus::skipped:
        case TransferActivityStatus::cancelled:
            break;
        }
    }
    return summary;
}

QString transfersStatusText(const TransferActivitySummary &summary)
{
    // hasFailed is not read here: an all-zero summary gives this text too, so the caller decides
    // beforehand whether a status is shown.
    if (summary.activeCount == 0)
        return QStringLiteral("Falha em transferência");
    QString text = summary.activeCount == 1 ? QStringLiteral("1 ativa")
                                            : QString::number(summary.activeCount) + QStringLiteral(" ativas");
    if (summary.bytesPerSecond > 0) {
        // The cast drops the fraction, so 1536.9 is formatted as 1536 bytes.
        const auto wholeBytes = static_cast<qint64>(summary.bytesPerSecond);
        text += QStringLiteral(" \u00B7 ") + FileSizeText::format(wholeBytes) + QStringLiteral("/s");
    }
    return text;
}

#include "moc_TransferActivity.cpp"
