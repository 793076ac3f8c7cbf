#pragma once

#include "foundation/TransferPreset.h"

#include <QString>

#include <optional>
#include <utility>

// What the speed diagnostic shows and recommends, as pure functions of what the
// probes measured: one row per probe (title, short value, explanation, symbol and
// colour), the bands of latency, bandwidth and disk speed, and the preset that the
// figures call for. Any thread.

struct SpeedDiagnosticResult {
    QString title;
    QString value;
    QString detail;
    QString icon;
    QString color;

    bool operator==(const SpeedDiagnosticResult &) const = default;
};

// A latency request as it ended: the status of a reply (none when the request
// failed), the whole-reply time in milliseconds, and the failure's text.
struct LatencyOutcome {
    std::optional<int> status;
    qint64 milliseconds = 0;
    QString errorDescription;
};

// The bandwidth probe's raw outcome: bytes counted up to the limit, seconds (never
// below 0.001), the reply's status (0 when none came) and a failure that was not
// the probe's own stop.
struct BandwidthProbeSample {
    qint64 bytesReceived = 0;
    double elapsed = 0.001;
    int statusCode = 0;
    std::optional<QString> errorDescription;
};

// The disk probe's raw outcome: the write speed, or why there is none.
struct DiskProbeSample {
    std::optional<double> bytesPerSecond;
    std::optional<QString> errorDescription;
};

// A row and the figure (MiB/s) that the recommendation uses, absent when the
// measurement is not usable.
using MeasuredRow = std::pair<SpeedDiagnosticResult, std::optional<double>>;

namespace SpeedDiagnosticTexts {

inline const QString successColor = QStringLiteral("#33C85A");
inline const QString warningColor = QStringLiteral("#FFB800");
inline const QString failureColor = QStringLiteral("#F24343");

// At most this many bytes received is too little to measure anything.
inline constexpr qint64 unreliableBandwidthBytes = 524288;

QString latencyDetail(qint64 milliseconds, const QString &service);
QString bandwidthDetail(double megabytesPerSecond);
TransferPreset recommendedPreset(double networkMBps, std::optional<double> diskMBps);
QString recommendationDetail(TransferPreset preset, std::optional<double> measuredMBps,
                             std::optional<double> measuredDiskMBps);

// The four rows.
SpeedDiagnosticResult signedOutDriveRow();
SpeedDiagnosticResult driveLatencyRow(const LatencyOutcome &outcome);
SpeedDiagnosticResult dropboxRouteRow(const LatencyOutcome &outcome);
MeasuredRow bandwidthRow(const BandwidthProbeSample &sample);
MeasuredRow diskRow(const DiskProbeSample &sample);

}
