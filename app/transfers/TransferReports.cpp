/*
 * Builds plain-text reports about transfers, one fact per line: a full report over both queues and
 * shorter ones for a single failed download or upload. They share the status words and the folder
 * file summary, and optional facts are left out rather than printed empty. The builders return
 * text that still holds whatever the tasks carried, so it has to go through forClipboard() before
 * it leaves the application.
 */
#include "transfers/TransferReports.h"

#include "downloads/engine/DownloadFormatters.h"
#include "transfers/ReportSecretScrubber.h"

#include <QUrl>

#include <cmath>

namespace TransferReports {

namespace {

// Gives downloads and uploads one vocabulary. Each caller derives the flags from a single state,
// so at most one is true. When none is, the transfer counts as failed and the failure message is
// appended.
QString stateWord(bool waiting, bool moving, bool paused, bool done, bool skipped, bool cancelled, bool upload,
                  const QString &failure)
{
    if (waiting)
        return QStringLiteral("aguardando");
    if (moving)
        return upload ? QStringLiteral("enviando") : QStringLiteral("baixando");
    if (paused)
        return QStringLiteral("pausado");
    if (done)
        return QStringLiteral("concluido");
    if (skipped)
        return QStringLiteral("ignorado");
    if (cancelled)
        return QStringLiteral("cancelado");
    return QStringLiteral("erro - ") + failure;
}

// Whole bytes per second for the speed line; none for a speed that is not a
// positive finite number that fits.
std::optional<qint64> wholeSpeed(double speed)
{
    // Converting a double outside the range of qint64 is undefined behaviour. The bound of 9.0e18
    // sits just under that type's maximum of about 9.22e18, and NaN and infinity are turned away
    // first.
    if (!std::isfinite(speed) || speed <= 0 || speed >= 9.0e18)
        return std::nullopt;
    return qint64(speed);
}

}

// The most specific source wins: a named service, then a direct link, then Drive as the fallback.
QString downloadOrigin(const DownloadTask &task)
{
    if (task.file.sourceService)
        return *task.file.sourceService;
    if (task.file.directDownloadURL) {
        const QUrl url(*task.file.directDownloadURL);
        // Only the host is reported, so the path and query of a direct link stay out of this line.
        // A link that cannot be parsed, or has no host, becomes "link direto".
        const QString host = url.isValid() ? url.host() : QString();
        return host.isEmpty() ? QStringLiteral("link direto") : host;
    }
    return QStringLiteral("Google Drive");
}

QString statusWord(const DownloadTask::Status &status)
{
    using S = DownloadTask::State;
    const S s = status.state;
    return stateWord(s == S::waiting, s == S::downloading, s == S::paused, s == S::done, s == S::skipped,
                     s == S::cancelled, false, status.failureMessage);
}

QString statusWord(const UploadTask::Status &status)
{
    using S = UploadTask::State;
    const S s = status.state;
    return stateWord(s == S::waiting, s == S::uploading, s == S::paused, s == S::done, s == S::skipped,
                     s == S::cancelled, true, status.failureMessage);
}

// Appends to the caller's list, and adds nothing for a transfer without sub-files. The counts
// cover all the files, while the details below them are limited.
void appendSubFileSummary(const QList<SubFileProgress> &subFiles, QStringList &lines)
{
    if (subFiles.isEmpty())
        return;
    int done = 0, skipped = 0, running = 0, waiting = 0, failed = 0;
    for (const SubFileProgress &file : subFiles) {
        switch (file.status) {
        case SubFileProgress::Status::done: ++done; break;
        case SubFileProgress::Status::skipped: ++skipped; break;
        case SubFileProgress::Status::uploading: ++running; break;
        case SubFileProgress::Status::waiting: ++waiting; break;
        case SubFileProgress::Status::failed: ++failed; break;
        }
    }
    lines << QStringLiteral("  arquivos: %1 concluidos, %2 ignorados, %3 ativos, %4 aguardando, %5 com erro")
                 .arg(done).arg(skipped).arg(running).arg(waiting).arg(failed);
    // Only failed files are listed, in list order and at most five. With eight failures the
    // summary says "8 com erro" and five of them are named.
    int listed = 0;
    for (const SubFileProgress &file : subFiles) {
        if (listed == 5)
            break;
        if (file.status != SubFileProgress::Status::failed)
            continue;
        QString message = file.errorMessage.value_or(QString()).trimmed();
        if (message.isEmpty())
            message = QStringLiteral("erro sem detalhe");
        lines << QStringLiteral("  - ") + file.fileName + QStringLiteral(": ") + message;
        ++listed;
    }
}

// Both section headings are written even for an empty queue, with "- nenhum" below, so a reader
// can tell "no transfers" from a cut report.
QString technicalReport(const QList<DownloadTask> &downloads, const QList<UploadTask> &uploads,
                        const QDateTime &generatedAt)
{
    QStringList lines;
    // The time is converted to UTC first because the "Z" in the format is literal text: 14:30 at
    // UTC-3 is written as 17:30:00Z.
    lines << QStringLiteral("KOVI Radurevava - relatorio tecnico")
          << QStringLiteral("Gerado em: ") + generatedAt.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"))
          << QString() << QStringLiteral("Downloads");
    if (downloads.isEmpty())
        lines << QStringLiteral("- nenhum");
    for (const DownloadTask &task : downloads) {
        lines << QStringLiteral("- ") + task.file.name << QStringLiteral("  status: ") + statusWord(task.status)
              << QStringLiteral("  origem: ") + downloadOrigin(task);
        if (!task.phaseMessage.isEmpty())
            lines << QStringLiteral("  fase: ") + task.phaseMessage;
        const QString progress = task.bytesProgressText();
        if (!progress.isEmpty())
            lines << QStringLiteral("  progresso: ") + progress;
        // An unusable speed, such as 0 for a transfer that is not moving, drops the whole line.
        if (const auto speed = wholeSpeed(task.speed))
            lines << QStringLiteral("  velocidade: ") + DownloadFormatters::speedText(*speed);
        // Estimates of 0 or less, or of 86400 and above, are left out, and so is one the formatter
        // turns into empty text.
        if (task.eta > 0 && task.eta < 86400) {
            const QString eta = DownloadFormatters::etaText(task.eta);
            if (!eta.isEmpty())
                lines << QStringLiteral("  eta: ") + eta;
        }
        if (task.localPath)
            lines << QStringLiteral("  destino: ") + *task.localPath;
        appendSubFileSummary(task.subFiles, lines);
    }
    lines << QString() << QStringLiteral("Uploads");
    if (uploads.isEmpty())
        lines << QStringLiteral("- nenhum");
    for (const UploadTask &task : uploads) {
        lines << QStringLiteral("- ") + task.fileName << QStringLiteral("  status: ") + statusWord(task.status);
        if (!task.phaseMessage.isEmpty())
            lines << QStringLiteral("  fase: ") + task.phaseMessage;
        // Without a known total there is nothing to measure against, so no progress line is
        // written.
        if (task.bytesTotal > 0) {
            const QString progress = progressBytesText(task.bytesUploaded, task.bytesTotal);
            if (!progress.isEmpty())
                lines << QStringLiteral("  progresso: ") + progress;
        }
        if (const auto speed = wholeSpeed(task.speed))
            lines << QStringLiteral("  velocidade: ") + DownloadFormatters::speedText(*speed);
        lines << QStringLiteral("  local: ") + task.filePath;
        appendSubFileSummary(task.subFiles, lines);
    }
    return lines.join(QLatin1Char('\n'));
}

QString downloadErrorReport(const DownloadTask &task)
{
    QStringList lines;
    lines << QStringLiteral("KOVI Radurevava - erro de download") << QStringLiteral("Arquivo: ") + task.file.name
          << QStringLiteral("Status: ") + statusWord(task.status);
    if (!task.phaseMessage.isEmpty())
        lines << QStringLiteral("Fase: ") + task.phaseMessage;
    const QString progress = task.bytesProgressText();
    if (!progress.isEmpty())
        lines << QStringLiteral("Progresso: ") + progress;
    // The final path is preferred. Before one is set, the chosen folder at least tells where the
    // file was meant to go.
    if (task.localPath)
        lines << QStringLiteral("Destino: ") + *task.localPath;
    else if (task.destinationFolder)
        lines << QStringLiteral("Pasta: ") + *task.destinationFolder;
    appendSubFileSummary(task.subFiles, lines);
    return lines.join(QLatin1Char('\n'));
}

// Unlike the download version, this one always names the local source path, which an upload has
// from the start.
QString uploadErrorReport(const UploadTask &task)
{
    QStringList lines;
    lines << QStringLiteral("KOVI Radurevava - erro de upload") << QStringLiteral("Arquivo: ") + task.fileName
          << QStringLiteral("Status: ") + statusWord(task.status) << QStringLiteral("Origem: ") + task.filePath;
    if (!task.phaseMessage.isEmpty())
        lines << QStringLiteral("Fase: ") + task.phaseMessage;
    if (task.bytesTotal >= 1) {
        const QString progress = progressBytesText(task.bytesUploaded, task.bytesTotal);
        if (!progress.isEmpty())
            lines << QStringLiteral("Progresso: ") + progress;
    }
    appendSubFileSummary(task.subFiles, lines);
    return lines.join(QLatin1Char('\n'));
}

// A separate last step over the finished text, so secrets are caught wherever they came from,
// including failure messages and file errors.
QString forClipboard(const QString &report)
{
    return scrubReportSecrets(report);
}

}
