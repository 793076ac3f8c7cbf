#include "uploads/protocol/UploadTask.h"

#include "foundation/ByteCountText.h"

#include <algorithm>

void UploadTask::markStarting(const QDateTime &start, qint64 offset, qint64 total)
{
    startedAt = start;
    phaseMessage = offset > 0 ? QStringLiteral("Retomando envio") : QStringLiteral("Enviando");
    bytesUploaded = std::min(offset, total);
    bytesTotal = total;
    progress = total > 0 ? std::min(0.99, static_cast<double>(offset) / static_cast<double>(total)) : 0.0;
}

void UploadTask::markRetrying(qint64 attempt, qint64 attempts, const QString &text)
{
    status = Status::failed(QStringLiteral("Tentativa %1/%2: %3").arg(attempt).arg(attempts).arg(text));
    phaseMessage = QStringLiteral("Tentando novamente");
}

QString driveWebFileLink(const QString &fileID)
{
    return QStringLiteral("https://drive.google.com/file/d/%1/view").arg(fileID);
}

QString UploadTask::speedText() const
{
    if (!(speed > 0))
        return {};
    return ByteCountText::fileStyle(static_cast<qint64>(speed)) + QStringLiteral("/s");
}
