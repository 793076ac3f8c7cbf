/*
 * Drives one measuring run as a coroutine and keeps its rows, figures and suggested preset for
 * QML, which rereads them on a single changed signal. runDiagnostic clears the last run and starts
 * runProbes; that holds the object only through a QPointer and looks at it again after each probe,
 * before storing anything. The blocking probes run on a worker with copied inputs, while the
 * object's own members are touched between the awaits. The suggestion set at the end stays until
 * applySuggestedPreset hands it to the callback or a new run clears it.
 */
#include "settings/diagnostic/SpeedDiagnostic.h"

#include "accounts/AccessTokenProvider.h"
#include "foundation/concurrency/RunOn.h"
#include "platform/http/HttpSession.h"

#include <QUuid>
#include <QVariantMap>

SpeedDiagnostic::SpeedDiagnostic(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
}

QVariantList SpeedDiagnostic::resultRows() const
{
    QVariantList rows;
    for (const SpeedDiagnosticResult &result : m_results)
        rows.append(QVariantMap{{QStringLiteral("title"), result.title},
                                {QStringLiteral("value"), result.value},
                                {QStringLiteral("detail"), result.detail},
                                {QStringLiteral("icon"), result.icon},
                                {QStringLiteral("color"), result.color}});
    return rows;
}

QString SpeedDiagnostic::suggestedPresetText() const
{
    return m_suggestedPreset ? TransferPresets::rawValue(*m_suggestedPreset) : QString();
}

QString SpeedDiagnostic::recommendationDetailText() const
{
    if (!m_suggestedPreset)
        return {};
    return SpeedDiagnosticTexts::recommendationDetail(*m_suggestedPreset, m_measuredMBps, m_measuredDiskMBps);
}

void SpeedDiagnostic::runDiagnostic()
{
    if (m_isRunning)
        return;
    m_isRunning = true;
    m_results.clear();
    // The measured figures are left as they were: they are replaced when the run ends, and without
    // a suggestion recommendationDetailText returns nothing that could show them.
    m_suggestedPreset.reset();
    Q_EMIT changed();
    runProbes(QPointer<SpeedDiagnostic>(this));
}

void SpeedDiagnostic::applySuggestedPreset()
{
    if (!m_suggestedPreset)
        return;
    const TransferPreset preset = *m_suggestedPreset;
    if (m_services.applyPreset)
        m_services.applyPreset(preset);
    m_suggestedPreset.reset();
    Q_EMIT changed();
}

void SpeedDiagnostic::showForPreview(bool running, QList<SpeedDiagnosticResult> results,
                                     std::optional<TransferPreset> suggested, std::optional<double> measuredMBps,
                                     std::optional<double> measuredDiskMBps)
{
    m_isRunning = running;
    m_results = std::move(results);
    m_suggestedPreset = suggested;
    m_measuredMBps = measuredMBps;
    m_measuredDiskMBps = measuredDiskMBps;
    Q_EMIT changed();
}

void SpeedDiagnostic::append(const SpeedDiagnosticResult &row)
{
    m_results.append(row);
    Q_EMIT changed();
}

QCoro::Task<void> SpeedDiagnostic::runProbes(QPointer<SpeedDiagnostic> self)
{
    // Everything the probes need is copied into this frame: the object may go
    // while a probe runs, and the rest of the run then measures for nobody.
    const Services services = self->m_services;
    HttpSession &http = services.http ? *services.http : HttpSession::shared();

    std::optional<QString> token;
    if (services.tokens)
        token = co_await services.tokens->validAccessToken(false);
    SpeedDiagnosticResult driveRow = SpeedDiagnosticTexts::signedOutDriveRow();
    if (token) {
        const LatencyOutcome drive = co_await SpeedProbes::measureLatency(
            http, services.addresses.driveAbout, token, services.limits.latencyTimeout);
        driveRow = SpeedDiagnosticTexts::driveLatencyRow(drive);
    }
    // The object may have been destroyed while the coroutine was suspended, so self is tested
    // after an await and before its next use.
    if (!self)
        co_return;
    self->append(driveRow);

    const LatencyOutcome dropbox = co_await SpeedProbes::measureLatency(
        http, services.addresses.dropboxRobots, std::nullopt, services.limits.latencyTimeout);
    if (!self)
        co_return;
    self->append(SpeedDiagnosticTexts::dropboxRouteRow(dropbox));

    auto bandwidthJob = [url = services.addresses.bandwidthFile, limits = services.limits] {
        return SpeedProbes::measureDownloadBandwidth(url, limits.bandwidthByteLimit, limits.bandwidthDuration,
                                                     limits.bandwidthSessionMargin);
    };
    const std::optional<BandwidthProbeSample> bandwidth = co_await Async::runOnWorker(bandwidthJob);
    if (!self)
        co_return;
    // A job that returned nothing becomes an empty sample, whose status 0 yields the unavailable
    // row and no figure.
    const MeasuredRow network = SpeedDiagnosticTexts::bandwidthRow(bandwidth.value_or(BandwidthProbeSample{}));
    self->append(network.first);

    const QString folder = services.destinationFolder ? services.destinationFolder() : QString();
    const QString fileName =
        QStringLiteral(".kovi-disk-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    auto diskJob = [folder, fileName, options = services.disk] {
        // Leftovers go first, so this cleanup cannot meet the file that measure is about to write.
        DiskWriteSpeed::removeLeftoverTestFiles(folder);
        const DiskWriteSpeed::Measurement measured = DiskWriteSpeed::measure(folder, fileName, options);
        return DiskProbeSample{measured.bytesPerSecond, measured.errorDescription};
    };
    const std::optional<DiskProbeSample> disk = co_await Async::runOnWorker(diskJob);
    if (!self)
        co_return;
    const MeasuredRow diskRow = SpeedDiagnosticTexts::diskRow(disk.value_or(DiskProbeSample{}));
    // Appended without append(), so that the last row, the figures, the suggestion and the end of
    // the run reach the views in one changed signal.
    self->m_results.append(diskRow.first);

    self->m_measuredMBps = network.second;
    self->m_measuredDiskMBps = diskRow.second;
    // The disk figure may be missing, the network one may not: a slow disk alone gives no
    // suggestion. With 5 MiB/s of network and 40 of disk the preset is slowDisk, suggested unless
    // it is already in force.
    if (network.second) {
        const TransferPreset preset = SpeedDiagnosticTexts::recommendedPreset(*network.second, diskRow.second);
        const TransferPreset current =
            self->m_services.currentPreset ? self->m_services.currentPreset() : TransferPreset::fast;
        if (preset != current)
            self->m_suggestedPreset = preset;
    }
    // Lowered before the signals, so a slot on runFinished can start the next run.
    self->m_isRunning = false;
    Q_EMIT self->changed();
    Q_EMIT self->runFinished();
}

#include "moc_SpeedDiagnostic.cpp"
