#include "settings/MediaToolsRepair.h"

#include "social/MediaDiagnosisReport.h"

#include <QVariantMap>

MediaToolsRepair::MediaToolsRepair(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

bool MediaToolsRepair::ytDlpAvailable() const
{
    return m_services.isToolAvailable && m_services.isToolAvailable(QStringLiteral("yt-dlp"));
}

bool MediaToolsRepair::ffmpegAvailable() const
{
    return m_services.isToolAvailable && m_services.isToolAvailable(QStringLiteral("ffmpeg"));
}

QVariantList MediaToolsRepair::logLines() const
{
    using Mark = MediaDiagnosisReport::MarkedLine::Mark;
    QVariantList lines;
    if (m_log.isEmpty())
        return lines;
    for (const MediaDiagnosisReport::MarkedLine &line : MediaDiagnosisReport::markedLines(m_log)) {
        const QString mark = line.mark == Mark::success ? QStringLiteral("success")
            : line.mark == Mark::failure               ? QStringLiteral("failure")
            : line.mark == Mark::warning               ? QStringLiteral("warning")
                                                       : QString();
        lines.append(QVariantMap{{QStringLiteral("mark"), mark}, {QStringLiteral("text"), line.text}});
    }
    return lines;
}

void MediaToolsRepair::refreshAvailability()
{
    Q_EMIT changed();
}

void MediaToolsRepair::run()
{
    if (m_isRunning || !m_services.diagnoseAndRepair)
        return;
    m_isRunning = true;
    m_log.clear();
    Q_EMIT changed();
    runRepair(QPointer<MediaToolsRepair>(this));
}

QCoro::Task<void> MediaToolsRepair::runRepair(QPointer<MediaToolsRepair> self)
{
    // A copy in this frame: a coroutine lambda's captures live in its closure,
    // which must outlive the run even when this object goes first.
    const std::function<QCoro::Task<QString>()> repair = self->m_services.diagnoseAndRepair;
    const QString report = co_await repair();
    if (!self)
        co_return;
    self->m_log = report;
    self->m_isRunning = false;
    // The availability is asked again with this signal, so the rows show what the
    // repair left.
    Q_EMIT self->changed();
}

#include "moc_MediaToolsRepair.cpp"
