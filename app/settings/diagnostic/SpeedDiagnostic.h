#pragma once

#include "foundation/TransferPreset.h"
#include "platform/DiskWriteSpeed.h"
#include "settings/diagnostic/SpeedDiagnosticTexts.h"
#include "settings/diagnostic/SpeedProbes.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class AccessTokenProvider;
class HttpSession;

// The speed diagnostic of the "Downloads" settings: four probes one after the
// other (Drive latency, Dropbox route, bandwidth, destination disk), one row each
// as soon as it ends, then the preset the figures call for when it differs from
// the one in force. One object for the process, so the settings window and the
// main window's settings show the same run and two runs never overlap (two disk
// tests at once would skew each other and double the space taken). A run cannot
// be cancelled; it ends within the probes' own limits, also when no view shows it
// any more. Main thread only.
class SpeedDiagnostic : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings views share the application's speed diagnostic.")
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY changed)
    Q_PROPERTY(QVariantList results READ resultRows NOTIFY changed)
    Q_PROPERTY(QString suggestedPreset READ suggestedPresetText NOTIFY changed)
    Q_PROPERTY(QString recommendationDetail READ recommendationDetailText NOTIFY changed)

public:
    struct Services {
        // The signed-in account's token; none while signed out.
        AccessTokenProvider *tokens = nullptr;
        // The session the latency requests share with the API calls.
        HttpSession *http = nullptr;
        // The folder downloads go to now (the stored folder, else the default).
        std::function<QString()> destinationFolder;
        std::function<TransferPreset()> currentPreset;
        std::function<void(TransferPreset)> applyPreset;
        SpeedProbes::Addresses addresses = SpeedProbes::Addresses::production();
        SpeedProbes::Limits limits;
        DiskWriteSpeed::Options disk;
    };

    explicit SpeedDiagnostic(Services services, QObject *parent = nullptr);

    bool isRunning() const { return m_isRunning; }
    const QList<SpeedDiagnosticResult> &results() const { return m_results; }
    std::optional<TransferPreset> suggestedPreset() const { return m_suggestedPreset; }
    std::optional<double> measuredMBps() const { return m_measuredMBps; }
    std::optional<double> measuredDiskMBps() const { return m_measuredDiskMBps; }

    QVariantList resultRows() const;
    QString suggestedPresetText() const;
    QString recommendationDetailText() const;

    // Starts a run unless one is running.
    Q_INVOKABLE void runDiagnostic();
    // Applies the recommendation and removes it; the rows stay.
    Q_INVOKABLE void applySuggestedPreset();

    // Pictures of the card: a state as a run would leave it, without measuring.
    void showForPreview(bool running, QList<SpeedDiagnosticResult> results, std::optional<TransferPreset> suggested,
                        std::optional<double> measuredMBps, std::optional<double> measuredDiskMBps);

Q_SIGNALS:
    void changed();
    // A run ended (its rows and recommendation are in place).
    void runFinished();

private:
    static QCoro::Task<void> runProbes(QPointer<SpeedDiagnostic> self);
    void append(const SpeedDiagnosticResult &row);

    Services m_services;
    bool m_isRunning = false;
    QList<SpeedDiagnosticResult> m_results;
    std::optional<TransferPreset> m_suggestedPreset;
    std::optional<double> m_measuredMBps;
    std::optional<double> m_measuredDiskMBps;
};
