#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>

// The "Componentes de mídia" card's state: whether yt-dlp and FFmpeg are in place,
// and the one check-and-repair run with its report. One object for the process,
// shared by every settings view: the window and the main window's section show the
// same run, and a second press anywhere while it runs starts nothing, so two runs
// never race on the managed tools. The report stays until the next run starts.
// Main thread.
class MediaToolsRepair : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings views share the application's media tools.")
    Q_PROPERTY(bool ytDlpAvailable READ ytDlpAvailable NOTIFY changed)
    Q_PROPERTY(bool ffmpegAvailable READ ffmpegAvailable NOTIFY changed)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY changed)
    // Empty while there is no report.
    Q_PROPERTY(QString log READ log NOTIFY changed)
    // The report's lines as the card draws them: {mark: "success", "failure",
    // "warning" or "", text: the line without its mark}. The marks are drawn
    // as symbols, never as the report's emoji (which many fonts lack).
    Q_PROPERTY(QVariantList logLines READ logLines NOTIFY changed)

public:
    struct Services {
        // Cheap: file attributes only ("yt-dlp" or "ffmpeg").
        std::function<bool(const QString &tool)> isToolAvailable;
        // Minutes long; its report holds every outcome, failures included.
        std::function<QCoro::Task<QString>()> diagnoseAndRepair;
    };

    explicit MediaToolsRepair(Services services, QObject *parent = nullptr);

    bool ytDlpAvailable() const;
    bool ffmpegAvailable() const;
    bool isRunning() const { return m_isRunning; }
    QString log() const { return m_log; }
    QVariantList logLines() const;

    // Asks the tools again (each time a view shows the card).
    Q_INVOKABLE void refreshAvailability();
    Q_INVOKABLE void run();

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<void> runRepair(QPointer<MediaToolsRepair> self);

    Services m_services;
    bool m_isRunning = false;
    QString m_log;
};
