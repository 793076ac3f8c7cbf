/*
 * Turns one file's progress into display values, with no state kept between calls. The byte counts
 * first decide whether progress can be measured. That answer and the status then choose the icon,
 * the bar and the trailing text, and the size and error lines follow last. Fields that do not
 * apply keep their defaults.
 */
#include "transfers/SubFileEntry.h"

#include "downloads/manager/DownloadTask.h"
#include "transfers/TransferStatusBadge.h"

#include <algorithm>

QString SubFileEntry::kindColor(bool isUpload)
{
    return isUpload ? QStringLiteral("#34D399") : QStringLiteral("#9A85FF");
}

SubFileEntry SubFileEntry::describe(const SubFileProgress &file, bool isUpload)
{
    using Status = SubFileProgress::Status;
    const QString kind = kindColor(isUpload);
    const QString grey = QStringLiteral("#85858D");
    SubFileEntry entry;
    const bool running = file.status == Status::uploading;
    // Byte counts are integers, so the fraction is finite whenever the total is above 0.
    const bool known = file.totalBytes > 0;
    // Capped at 1.0 because more bytes can be reported than the total: 120 of 100 gives 1.0, not
    // 1.2. A total of 0 skips the division.
    const double fraction = known ? std::min(1.0, double(file.bytesReceived) / double(file.totalBytes)) : 0.0;
    // A negative received count makes the fraction negative, for example -1 of 100. It is treated
    // as unmeasurable, so a running file shows the spinner and no bar.
    const bool determinate = known && fraction >= 0;
    entry.fraction = determinate ? fraction : 0;

    switch (file.status) {
    case Status::uploading:
        entry.icon = determinate ? Icon::ring : Icon::spinner;
        entry.iconColor = kind;
        break;
    case Status::done:
        entry.symbol = QStringLiteral("checkmark.circle.fill");
        entry.iconColor = QStringLiteral("#33C85A");
        break;
    case Status::skipped:
        entry.symbol = QStringLiteral("minus.circle.fill");
        entry.iconColor = grey;
        break;
    case Status::failed:
        entry.symbol = QStringLiteral("xmark.circle.fill");
        entry.iconColor = QStringLiteral("#F24343");
        break;
    case Status::waiting:
        entry.symbol = QStringLiteral("clock");
        entry.iconColor = grey;
        break;
    }

    // The fraction is set for other statuses too, but the bar belongs to running files alone.
    entry.showsBar = running && determinate;
    // The last character of percentText is dropped and replaced by words, so 0.42 is read out as
    // "42 por cento".
    if (entry.showsBar)
        entry.barAccessibleValue = percentText(fraction).chopped(1) + QStringLiteral(" por cento");

    // A waiting file, or a done one without a size text, matches no branch and keeps an empty
    // trailing text with style none.
    if (file.status == Status::skipped) {
        entry.trailingText = QStringLiteral("Ignorado");
        entry.trailingStyle = TrailingStyle::label;
        entry.trailingColor = grey;
    } else if (file.status == Status::failed) {
        entry.trailingText = QStringLiteral("Erro");
        entry.trailingStyle = TrailingStyle::label;
        entry.trailingColor = QStringLiteral("#F24343");
    } else if (file.status == Status::done && file.sizeText()) {
        entry.trailingText = *file.sizeText();
        entry.trailingStyle = TrailingStyle::monospaced;
        entry.trailingColor = grey;
    } else if (running) {
        const QString bytes = known ? progressBytesText(file.bytesReceived, file.totalBytes) : QString();
        // Without a byte text, because the total is unknown or the formatter gave nothing, a word
        // for the direction takes its place.
        if (!bytes.isEmpty()) {
            entry.trailingText = bytes;
            entry.trailingStyle = TrailingStyle::monospaced;
            entry.trailingColor = grey;
        } else {
            entry.trailingText = isUpload ? QStringLiteral("enviando…") : QStringLiteral("baixando…");
            entry.trailingStyle = TrailingStyle::running;
            entry.trailingColor = kind;
        }
    }

    // A done file gets no size line, since its trailing text is where its size goes.
    if (file.fileSize && file.status != Status::done)
        entry.sizeLine = *file.fileSize;
    if (file.status == Status::failed) {
        // A missing or blank message leaves errorLine unset, so no empty line is shown under the
        // name.
        const QString message = file.errorMessage.value_or(QString()).trimmed();
        if (!message.isEmpty())
            entry.errorLine = message;
    }
    entry.nameDimmed = file.status == Status::done;
    return entry;
}
