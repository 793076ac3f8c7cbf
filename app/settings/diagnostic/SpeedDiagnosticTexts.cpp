/*
 * Turns the probes' raw samples into rows of Portuguese text and into the figures behind the
 * recommendation, holding no state beyond constants. The row functions that take a sample first
 * sort out failures, then format the value and pick a band for the explanation. bandwidthRow and
 * diskRow also return a figure in MiB/s; the diagnostic passes these to recommendedPreset, and the
 * chosen preset with the same figures to recommendationDetail. An absent figure means that the
 * measurement must not count, which is different from zero.
 */
#include "settings/diagnostic/SpeedDiagnosticTexts.h"

#include "foundation/ByteCountText.h"

#include <cmath>

namespace SpeedDiagnosticTexts {
namespace {

constexpr double mebibyte = 1048576.0;

const QString checkIcon = QStringLiteral("checkmark.circle.fill");
const QString warningIcon = QStringLiteral("exclamationmark.triangle.fill");
const QString failureIcon = QStringLiteral("xmark.circle.fill");

// asprintf reads the format as UTF-8, so the dashes and accents in the callers' literals are kept.
QString rounded(const char *format, double value)
{
    return QString::asprintf(format, value);
}

QString rateText(double bytesPerSecond)
{
    return ByteCountText::kilobytesToGigabytes(static_cast<qint64>(bytesPerSecond)) + QStringLiteral("/s");
}

bool isSuccess(int status, int lastSuccess)
{
    return status >= 200 && status <= lastSuccess;
}

}

QString latencyDetail(qint64 milliseconds, const QString &service)
{
    // Both limits are exclusive: 349 ms is good, 350 ms acceptable and 1200 ms high.
    if (milliseconds < 350)
        return QStringLiteral("Resposta boa do ") + service + QLatin1Char('.');
    if (milliseconds < 1200)
        return QStringLiteral("Resposta aceitável, mas pode oscilar em arquivos grandes.");
    return QStringLiteral("Latência alta. Rede/região/provedor podem limitar a velocidade.");
}

QString bandwidthDetail(double megabytesPerSecond)
{
    // The band follows the unrounded value, so 12.45 gives 99.6 and prints as 100 but still takes
    // the middle text. The limits 100 and 20 match 12.5 and 2.5 in recommendedPreset; change them
    // together.
    const double megabits = megabytesPerSecond * 8;
    if (megabits >= 100)
        return rounded("~%.0f Mbps — suporta muitas transferências em paralelo.", megabits);
    if (megabits >= 20)
        return rounded("~%.0f Mbps — poucas transferências simultâneas rendem mais.", megabits);
    return rounded("~%.0f Mbps — conexão limitada; evite muitas transferências ao mesmo tempo.", megabits);
}

TransferPreset recommendedPreset(double networkMBps, std::optional<double> diskMBps)
{
    // The disk is judged before the network, so 40 MiB/s of disk gives slowDisk even with 100 of
    // network. An unknown disk speed is not taken as slow.
    if (diskMBps && *diskMBps < 50)
        return TransferPreset::slowDisk;
    if (networkMBps < 2.5)
        return TransferPreset::safe;
    if (networkMBps < 12.5)
        return TransferPreset::fast;
    return TransferPreset::maxSpeed;
}

QString recommendationDetail(TransferPreset preset, std::optional<double> measuredMBps,
                             std::optional<double> measuredDiskMBps)
{
    QString text = QStringLiteral("Com ~") + rounded("%.0f Mbps", measuredMBps.value_or(0) * 8);
    if (measuredDiskMBps)
        text += rounded(" e disco de ~%.0f MB/s", *measuredDiskMBps);
    return text + QStringLiteral(", \"") + TransferPresets::rawValue(preset)
        + QStringLiteral("\" equilibra rede e disco. O upload permanece conservador porque conexões residenciais "
                         "podem ter envio mais lento que o download.");
}

SpeedDiagnosticResult signedOutDriveRow()
{
    return {QStringLiteral("Google Drive"), QStringLiteral("login"),
            QStringLiteral("Não foi possível testar sem sessão ativa."), warningIcon, warningColor};
}

SpeedDiagnosticResult driveLatencyRow(const LatencyOutcome &outcome)
{
    const QString title = QStringLiteral("Google Drive");
    // No status means that no reply came, shown as a failure; a reply with an error status is only
    // a warning.
    if (!outcome.status)
        return {title, QStringLiteral("falhou"), QStringLiteral("Falha de rede/autenticação: ") + outcome.errorDescription,
                failureIcon, failureColor};
    if (isSuccess(*outcome.status, 299))
        return {title, QString::number(outcome.milliseconds) + QStringLiteral(" ms"),
                latencyDetail(outcome.milliseconds, QStringLiteral("Drive")), checkIcon, successColor};
    return {title, QStringLiteral("HTTP ") + QString::number(*outcome.status),
            QStringLiteral("O Drive respondeu, mas com erro de autorização ou limite."), warningIcon, warningColor};
}

SpeedDiagnosticResult dropboxRouteRow(const LatencyOutcome &outcome)
{
    const QString title = QStringLiteral("Dropbox");
    if (!outcome.status)
        return {title, QStringLiteral("falhou"), QStringLiteral("Falha de rede: ") + outcome.errorDescription,
                failureIcon, failureColor};
    // Redirects count as success here, unlike for Drive, because such a reply still shows that the
    // route works: 301 passes, 404 does not.
    if (isSuccess(*outcome.status, 399))
        return {title, QString::number(outcome.milliseconds) + QStringLiteral(" ms"),
                latencyDetail(outcome.milliseconds, QStringLiteral("Dropbox")), checkIcon, successColor};
    return {title, QStringLiteral("HTTP ") + QString::number(*outcome.status),
            QStringLiteral("A rota pública do Dropbox respondeu com erro."), warningIcon, warningColor};
}

MeasuredRow bandwidthRow(const BandwidthProbeSample &sample)
{
    const QString title = QStringLiteral("Velocidade da internet");
    // The status is checked before the byte count, so a request that never got a reply also ends
    // here, with status 0.
    if (!isSuccess(sample.statusCode, 299))
        return {{title, QStringLiteral("indisponível"),
                 QStringLiteral("O servidor de teste não respondeu (HTTP ") + QString::number(sample.statusCode)
                     + QStringLiteral(")."),
                 warningIcon, warningColor},
                std::nullopt};
    // The error matters only for a download this small; one that broke off after 600000 bytes is
    // still measured. Exactly 524288 bytes is still too few.
    if (sample.bytesReceived <= unreliableBandwidthBytes) {
        if (sample.errorDescription)
            return {{title, QStringLiteral("falhou"), QStringLiteral("Falha de rede: ") + *sample.errorDescription,
                     failureIcon, failureColor},
                    std::nullopt};
        return {{title, QStringLiteral("instável"), QStringLiteral("Não foi possível medir de forma confiável."),
                 warningIcon, warningColor},
                std::nullopt};
    }
    // 10485760 bytes in 4 s are 2621440 bytes per second, a figure of 2.5: about 20 Mbps, the
    // middle text and, unless the disk is slow, the preset fast.
    const double bytesPerSecond = static_cast<double>(sample.bytesReceived) / std::max(sample.elapsed, 0.001);
    const double figure = bytesPerSecond / mebibyte;
    return {{title, rateText(bytesPerSecond), bandwidthDetail(figure), checkIcon, successColor}, figure};
}

MeasuredRow diskRow(const DiskProbeSample &sample)
{
    const QString title = QStringLiteral("Disco de destino");
    if (!sample.bytesPerSecond)
        return {{title, QStringLiteral("falhou"),
                 QStringLiteral("Não consegui escrever na pasta: ")
                     + sample.errorDescription.value_or(QStringLiteral("erro desconhecido")),
                 failureIcon, failureColor},
                std::nullopt};
    const double bytesPerSecond = *sample.bytesPerSecond;
    // The explanation uses decimal megabytes but the returned figure MiB: 150000000 bytes per
    // second is 150 here and about 143 for the preset.
    const double decimalMegabytes = bytesPerSecond / 1000000.0;
    QString detail;
    if (decimalMegabytes >= 150)
        detail = QStringLiteral("Disco rápido para downloads em partes.");
    else if (decimalMegabytes >= 50)
        detail = QStringLiteral("Disco aceitável. Use modo Rápido ou Seguro em pastas grandes.");
    else
        detail = QStringLiteral("Disco lento. Use o preset HD externo/lento para evitar travadas.");
    return {{title, rateText(bytesPerSecond), detail, checkIcon, successColor}, bytesPerSecond / mebibyte};
}

}
