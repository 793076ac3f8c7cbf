#pragma once

#include "transfers/TransferDesktop.h"
#include "transfers/TransferFilter.h"
#include "transfers/TransferPageWindow.h"
#include "transfers/TransferRowsBuilder.h"
#include "transfers/TransfersSummary.h"

#include <QtQml/qqmlregistration.h>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <functional>
#include <optional>

class InterruptedTransfers;
class SocialBatchControl;
class TransferRowListModel;
class TransferSources;

// The transfers panel: every Drive download and upload in one list with filter
// chips, pages of 200 rows, the header sentence, the volume line, the batch
// controls, the toolbar, the interrupted-transfers banner and the pause warning.
// It owns no transfer state: each refresh counts both queues once into the
// summary, then computes the page window, builds at most one page of rows and
// derives everything else from the summary. Refreshes follow the queues'
// changes, at most one per turn of the event loop. Main thread only.
//
// Hidden uploads (the Drive upload permission is missing) are not listed, not
// counted, and left alone by every batch operation: pause all, resume all and
// cancel all treat them alike, and the cancel-all alert says so.
class TransfersPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application owns the transfers panel.")
    Q_PROPERTY(QObject *rows READ rowsObject CONSTANT)
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY refreshed)
    Q_PROPERTY(bool hasVisibleFailure READ hasVisibleFailure NOTIFY refreshed)
    Q_PROPERTY(QString volumeLine READ volumeLine NOTIFY refreshed)
    Q_PROPERTY(QVariantList chips READ chips NOTIFY refreshed)
    Q_PROPERTY(QString selectedFilter READ selectedFilterTitle NOTIFY refreshed)
    Q_PROPERTY(QString batchButton READ batchButton NOTIFY refreshed)
    Q_PROPERTY(QString pauseWarning READ pauseWarningText NOTIFY pauseWarningChanged)
    Q_PROPERTY(bool showsPager READ showsPager NOTIFY refreshed)
    Q_PROPERTY(QString pageLabel READ pageLabel NOTIFY refreshed)
    Q_PROPERTY(bool canShowPrevious READ canShowPrevious NOTIFY refreshed)
    Q_PROPERTY(bool canShowNext READ canShowNext NOTIFY refreshed)
    Q_PROPERTY(int page READ effectivePage NOTIFY refreshed)
    Q_PROPERTY(int total READ total NOTIFY refreshed)
    Q_PROPERTY(QVariantMap emptyState READ emptyState NOTIFY refreshed)
    // Social items join the sentence and the batch buttons but are never rows
    // here: while there are some, one line says where they are (empty: none),
    // and it stands in for the filter's empty state.
    Q_PROPERTY(QString socialElsewhereLine READ socialElsewhereLine NOTIFY refreshed)
    Q_PROPERTY(bool showsEmptyState READ showsEmptyState NOTIFY refreshed)
    Q_PROPERTY(int interruptedCount READ interruptedCount NOTIFY refreshed)
    Q_PROPERTY(QString interruptedTitle READ interruptedTitle NOTIFY refreshed)
    Q_PROPERTY(QVariantMap toolbar READ toolbar NOTIFY refreshed)
    Q_PROPERTY(QString cancelAllMessage READ cancelAllMessage NOTIFY refreshed)
    Q_PROPERTY(bool showCancelAllConfirmation READ showCancelAllConfirmation NOTIFY confirmationsChanged)
    Q_PROPERTY(bool showCancelUploadsConfirmation READ showCancelUploadsConfirmation NOTIFY confirmationsChanged)
public:
    struct Dependencies {
        TransferSources &sources;
        SocialBatchControl &social;
        InterruptedTransfers *interrupted = nullptr;
        TransferDesktop desktop = TransferDesktop::system();
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
        // Runs the check of a pause warning later (6 s in the application).
        std::function<void(std::function<void()>)> afterWarningDelay;
        int historyLimit = 200;
    };

    explicit TransfersPanelModel(Dependencies dependencies, QObject *parent = nullptr);
    ~TransfersPanelModel() override;

    // Recounts and rebuilds the page at once (the queues' changes schedule it).
    Q_INVOKABLE void refresh();
    // One refresh on the next turn of the event loop, however many changes come first.
    void scheduleRefresh();

    TransferRowListModel &rowModel() { return *m_rows; }
    QObject *rowsObject();
    const TransfersSummary &summary() const { return m_summary; }
    const TransferPageWindow &pageWindow() const { return m_window; }
    TransferFilter selectedFilter() const { return m_filter; }
    int requestedPage() const { return m_requestedPage; }
    // Rows built by the last refresh (at most one page).
    int lastBuiltRowCount() const { return m_lastBuiltRows; }
    qint64 refreshCount() const { return m_refreshCount; }

    QString summaryText() const;
    bool hasVisibleFailure() const;
    QString volumeLine() const;
    QVariantList chips() const;
    QString selectedFilterTitle() const { return transferFilterRawValue(m_filter); }
    QString batchButton() const; // "pause", "resume" or ""
    QString pauseWarningText() const { return m_pauseWarning.value_or(QString()); }
    bool showsPager() const { return total() > TransferPageWindow::pageSize; }
    QString pageLabel() const;
    bool canShowPrevious() const { return m_window.page > 0; }
    bool canShowNext() const;
    int effectivePage() const { return m_window.page; }
    int total() const { return m_activeTotal + m_finishedTotal; }
    QVariantMap emptyState() const;
    QString socialElsewhereLine() const;
    bool showsEmptyState() const;
    int interruptedCount() const;
    QString interruptedTitle() const;
    QVariantMap toolbar() const;
    QString cancelAllMessage() const;

    // A new visit of the transfers section starts as a new panel does: filter
    // `all`, the first page the history limit gives, no pause warning and no
    // confirmation, whatever the last visit left.
    void startVisit();

    Q_INVOKABLE void selectFilter(const QString &title);
    Q_INVOKABLE void showPreviousPage();
    Q_INVOKABLE void showNextPage();

    bool showCancelAllConfirmation() const { return m_showCancelAll; }
    bool showCancelUploadsConfirmation() const { return m_showCancelUploads; }
    // The toolbar's two cancel buttons only ask; the alert's destructive button
    // confirms, its keep button (or any other way out) dismisses.
    Q_INVOKABLE void askCancelAll();
    Q_INVOKABLE void askCancelUploads();
    Q_INVOKABLE void confirmCancelAll();
    Q_INVOKABLE void confirmCancelUploads();
    Q_INVOKABLE void dismissConfirmations();

    Q_INVOKABLE void pauseAll();
    Q_INVOKABLE void resumeAll();
    Q_INVOKABLE void cancelAll();
    Q_INVOKABLE void cancelUploads();
    Q_INVOKABLE void clearFinishedDownloads();
    Q_INVOKABLE void clearFinishedUploads();
    Q_INVOKABLE void retryFailedUploads();
    Q_INVOKABLE void copyTechnicalReport();
    // The social line's button: the window's social downloads screen.
    Q_INVOKABLE void openSocialDownloads() { Q_EMIT socialDownloadsRequested(); }
    Q_INVOKABLE void continueInterrupted();
    Q_INVOKABLE void discardInterrupted();

    // The problem report of a row with an error: its kind ("upload" for every
    // upload row, else the row's kind), message and origin.
    Q_INVOKABLE void reportProblem(const QString &rowId);

    void showPauseWarning(const QString &text);

Q_SIGNALS:
    void refreshed();
    void pauseWarningChanged();
    void confirmationsChanged();
    // A row's "Reportar problema": its kind ("upload", "drive" or "link"), and its
    // error message and source with secrets removed (empty when it has none).
    void problemReportRequested(const QString &transferKind, const QString &errorMessage, const QString &source);
    void socialDownloadsRequested();

private:
    bool uploadsHidden() const;
    SocialCountsSnapshot socialCounts() const;
    int pausableCount() const;
    int pausedCount() const;
    int activeTotalOfAll() const;

    Dependencies m_deps;
    TransferRowsBuilder m_builder;
    TransferRowListModel *m_rows;
    TransfersSummary m_summary;
    TransferPageWindow m_window;
    TransferFilter m_filter = TransferFilter::all;
    int m_requestedPage = 0;
    int m_activeTotal = 0;
    int m_finishedTotal = 0;
    int m_lastBuiltRows = 0;
    qint64 m_refreshCount = 0;
    bool m_refreshScheduled = false;
    std::optional<QString> m_pauseWarning;
    bool m_showCancelAll = false;
    bool m_showCancelUploads = false;
};
