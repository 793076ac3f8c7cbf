/*
 * Turns the download and upload queues, plus the counts of social items, into the rows, texts and
 * button states of one panel. A queue change goes through scheduleRefresh() to refresh(), which
 * stores the summary, the totals and the page window that most getters read; the social counts and
 * the hidden-uploads state are asked for at each call instead. Filter and page actions change what
 * is requested and refresh at once. Batch actions only pass the order on to the queues and the
 * social control and leave the rows as they are.
 */
#include "transfers/TransfersPanelModel.h"

#include "transfers/InterruptedTransfers.h"
#include "transfers/ReportSecretScrubber.h"
#include "transfers/SocialBatchControl.h"
#include "transfers/TransferReports.h"
#include "transfers/TransferRowListModel.h"
#include "transfers/TransferRowTexts.h"
#include "transfers/TransferSources.h"

#include <QTimer>

namespace {

constexpr int warningDelayMs = 6000;

struct EmptyState {
    TransferFilter filter;
    const char *symbol;
    const char *color;
    const char *title;
    const char *message;
};

// emptyState() takes the first entry whose filter matches and returns an empty map when there is
// none, so a new filter needs an entry here to have a text.
constexpr EmptyState emptyStates[] = {
    {TransferFilter::all, "arrow.up.arrow.down.circle", "#85858D", "Nenhuma transferência",
     "Baixe uma pasta do Drive ou um link, ou arraste arquivos para a janela para enviar ao Drive."},
    {TransferFilter::downloads, "arrow.down.circle", "#85858D", "Nenhum download",
     "Inicie um download pelo Drive ou por um link."},
    {TransferFilter::uploads, "arrow.up.circle", "#85858D", "Nenhum upload", "Envie um arquivo ou uma pasta pelo Drive."},
    {TransferFilter::errors, "checkmark.shield.fill", "#33C85A", "Nenhum erro", "Todas as transferências estão em ordem."},
    {TransferFilter::completed, "checkmark.circle", "#85858D", "Nada concluído ainda",
     "Transferências finalizadas aparecerão aqui."},
};

}

// m_deps is declared before m_builder and so is initialised first: the builder gets the stored
// dependencies, not the argument that was just moved from.
TransfersPanelModel::TransfersPanelModel(Dependencies dependencies, QObject *parent)
    : QObject(parent),
      m_deps(std::move(dependencies)),
      m_builder(m_deps.sources, m_deps.desktop),
      m_rows(new TransferRowListModel(this)),
      m_requestedPage(TransferPageWindow::initialPage(m_deps.historyLimit))
{
    // The default delay is tied to this object, so Qt drops the pending check when the panel is
    // destroyed. A function supplied by the caller takes its place entirely.
    if (!m_deps.afterWarningDelay) {
        m_deps.afterWarningDelay = [this](std::function<void()> check) {
            QTimer::singleShot(warningDelayMs, this, std::move(check));
        };
    }
    connect(&m_deps.sources, &TransferSources::changed, this, &TransfersPanelModel::scheduleRefresh);
    if (m_deps.interrupted) {
        connect(m_deps.interrupted, &InterruptedTransfers::pendingCountChanged, this,
                &TransfersPanelModel::scheduleRefresh);
    }
    // Fills the summary, totals and window before a view can read them, without waiting for a
    // first queue change.
    refresh();
}

TransfersPanelModel::~TransfersPanelModel() = default;

QObject *TransfersPanelModel::rowsObject()
{
    return m_rows;
}

void TransfersPanelModel::scheduleRefresh()
{
    // The first change of a burst sets the flag and posts a zero timer; the others stop here, so a
    // hundred changes in one turn cost one refresh.
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // A direct refresh() may have run since the timer was posted. It cleared the flag, so the
        // timer finds nothing left to do and the rows are not built twice.
        if (m_refreshScheduled)
            refresh();
    });
}

bool TransfersPanelModel::uploadsHidden() const
{
    return m_deps.sources.uploadsHidden();
}

SocialCountsSnapshot TransfersPanelModel::socialCounts() const
{
    return {m_deps.social.pausable(), m_deps.social.paused()};
}

void TransfersPanelModel::refresh()
{
    // Cleared before the work, so that a change signalled during the refresh schedules another one
    // instead of being swallowed by the guard in scheduleRefresh().
    m_refreshScheduled = false;
    ++m_refreshCount;
    const bool hidden = uploadsHidden();
    m_summary = TransfersSummary::compute(m_deps.sources.downloads(), m_deps.sources.uploads());
    // Both totals use the same hidden value, read once, and must be set before the window, which
    // divides the pages over them.
    m_activeTotal = TransferRowsBuilder::activeTotal(m_summary, m_filter, hidden);
    m_finishedTotal = TransferRowsBuilder::finishedTotal(m_summary, m_filter, hidden);
    // The requested page is only a wish. The pager and the page steps read m_window.page, the page
    // worked out from the current totals.
    m_window = TransferPageWindow::compute(m_requestedPage, m_activeTotal, m_finishedTotal);
    TransferRowsBuilder::Slice active =
        m_builder.activeRows(m_summary, m_filter, m_window.activeStart, m_window.activeLength);
    TransferRowsBuilder::Slice finished =
        m_builder.historyRows(m_summary, m_filter, m_window.finishedStart, m_window.finishedLength);
    // Active rows lead and finished ones follow in the same page; the window says how many of each
    // it takes.
    active.rows.append(std::move(finished.rows));
    m_lastBuiltRows = int(active.rows.size());
    m_rows->setRows(std::move(active.rows));
    // Sent last, because views read the getters again on this signal and need rows, totals and
    // window from the same refresh.
    Q_EMIT refreshed();
}

QString TransfersPanelModel::summaryText() const
{
    return transfersSummaryText(m_summary, uploadsHidden(), socialCounts());
}

bool TransfersPanelModel::hasVisibleFailure() const
{
    return m_summary.visibleFailed(uploadsHidden()) >= 1;
}

QString TransfersPanelModel::volumeLine() const
{
    return transfersVolumeLine(m_summary, uploadsHidden()).value_or(QString());
}

QVariantList TransfersPanelModel::chips() const
{
    const bool hidden = uploadsHidden();
    const QMap<TransferFilter, int> counts = TransferRowsBuilder::filterCounts(m_summary, hidden);
    QVariantList chips;
    for (TransferFilter filter : visibleTransferFilters(hidden)) {
        // The title doubles as the key: selectFilter() gets it back and turns it into the filter
        // again. A filter missing from the counts shows 0, and the number is plain digits, without
        // the grouping of the header sentence.
        chips << QVariantMap{{QStringLiteral("title"), transferFilterRawValue(filter)},
                             {QStringLiteral("count"), QString::number(counts.value(filter, 0))},
                             {QStringLiteral("selected"), filter == m_filter}};
    }
    return chips;
}

// Waiting items count as pausable too. With 2 downloads running, 1 waiting, 3 uploads running and
// 1 social item the result is 7, or 4 when uploads are hidden.
int TransfersPanelModel::pausableCount() const
{
    const TransfersSummary &s = m_summary;
    const int uploads = uploadsHidden() ? 0 : s.uploadingCount + s.waitingUploads;
    return s.downloadingCount + s.waitingDownloads + uploads + m_deps.social.pausable();
}

int TransfersPanelModel::pausedCount() const
{
    return m_summary.pausedDownloads + (uploadsHidden() ? 0 : m_summary.pausedUploads) + m_deps.social.paused();
}

int TransfersPanelModel::activeTotalOfAll() const
{
    return m_summary.activeDownloads() + m_summary.visibleActiveUploads(uploadsHidden());
}

QString TransfersPanelModel::batchButton() const
{
    // Pausing wins as long as anything can be paused: 1 running and 5 paused still give "pause".
    // "resume" appears only when nothing is left to pause, and an empty string when neither
    // applies.
    if (pausableCount() >= 1)
        return QStringLiteral("pause");
    if (pausedCount() >= 1)
        return QStringLiteral("resume");
    return {};
}

QString TransfersPanelModel::pageLabel() const
{
    return transferPageLabel(m_window.firstRowNumber(), m_rows->rowCount(), total());
}

bool TransfersPanelModel::canShowNext() const
{
    // Compares the number of the last row shown with the total. With 450 rows, a page starting at
    // 201 with 200 rows ends at 400, so there is a next one; the page from 401 with 50 rows ends
    // at 450, so there is none.
    return m_window.firstRowNumber() + m_rows->rowCount() - 1 < total();
}

QVariantMap TransfersPanelModel::emptyState() const
{
    for (const EmptyState &state : emptyStates) {
        if (state.filter != m_filter)
            continue;
        return {{QStringLiteral("symbol"), QString::fromUtf8(state.symbol)},
                {QStringLiteral("color"), QString::fromUtf8(state.color)},
                {QStringLiteral("title"), QString::fromUtf8(state.title)},
                {QStringLiteral("message"), QString::fromUtf8(state.message)}};
    }
    return {};
}

QString TransfersPanelModel::socialElsewhereLine() const
{
    return TransferRowTexts::socialElsewhereNotice(m_deps.social.pausable() + m_deps.social.paused());
}

bool TransfersPanelModel::showsEmptyState() const
{
    return total() == 0 && socialElsewhereLine().isEmpty();
}

int TransfersPanelModel::interruptedCount() const
{
    return m_deps.interrupted ? m_deps.interrupted->pendingCount() : 0;
}

QString TransfersPanelModel::interruptedTitle() const
{
    const int count = interruptedCount();
    if (count == 1)
        return QStringLiteral("1 transferência interrompida");
    return formattedCount(count) + QStringLiteral(" transferências interrompidas");
}

QVariantMap TransfersPanelModel::toolbar() const
{
    const bool hidden = uploadsHidden();
    const TransfersSummary &s = m_summary;
    const int social = m_deps.social.pausable() + m_deps.social.paused();
    // Failed uploads are not among the completed ones, so a list with nothing but failures offers
    // a retry and no clearing. The report needs at least one task that is visible: 0 downloads and
    // 3 hidden uploads leave it disabled.
    return {{QStringLiteral("clearDownloads"), s.clearableDownloads >= 1},
            {QStringLiteral("copyReportEnabled"), !(s.downloadCount < 1 && (hidden || s.uploadCount < 1))},
            {QStringLiteral("clearUploads"), !hidden && s.completedUploads >= 1},
            {QStringLiteral("retryUploads"), !hidden && s.failedUploads >= 1},
            {QStringLiteral("cancelUploads"), !hidden && s.activeUploads >= 1},
            {QStringLiteral("cancelAll"), activeTotalOfAll() + social >= 1}};
}

QString TransfersPanelModel::cancelAllMessage() const
{
    if (uploadsHidden())
        return QStringLiteral("Downloads e redes sociais em andamento ou pausados serão interrompidos.");
    return QStringLiteral("Downloads, envios e redes sociais em andamento ou pausados serão interrompidos.");
}

void TransfersPanelModel::startVisit()
{
    m_filter = TransferFilter::all;
    m_requestedPage = TransferPageWindow::initialPage(m_deps.historyLimit);
    // The delayed check of the old warning may still be pending; it then finds no text to match
    // and does nothing.
    if (m_pauseWarning) {
        m_pauseWarning.reset();
        Q_EMIT pauseWarningChanged();
    }
    dismissConfirmations();
    refresh();
}

void TransfersPanelModel::selectFilter(const QString &title)
{
    // An unknown title leaves filter and page untouched. A known one goes back to page 0, since
    // the old page number was counted over another filter's total.
    const std::optional<TransferFilter> filter = transferFilterFromRaw(title);
    if (!filter)
        return;
    m_filter = *filter;
    m_requestedPage = 0;
    refresh();
}

void TransfersPanelModel::showPreviousPage()
{
    if (m_window.page <= 0)
        return;
    // Steps from the page shown, not from the one requested: if the window settled on page 1 for a
    // request of 4, this asks for 0 and not 3.
    m_requestedPage = m_window.page < 2 ? 0 : m_window.page - 1;
    refresh();
}

void TransfersPanelModel::showNextPage()
{
    if (!canShowNext())
        return;
    m_requestedPage = m_window.page + 1;
    refresh();
}

void TransfersPanelModel::askCancelAll()
{
    m_showCancelAll = true;
    Q_EMIT confirmationsChanged();
}

void TransfersPanelModel::askCancelUploads()
{
    m_showCancelUploads = true;
    Q_EMIT confirmationsChanged();
}

void TransfersPanelModel::confirmCancelAll()
{
    // The alert's flag is lowered before the queues are touched, so a handler reacting to the
    // cancellation no longer sees the confirmation open.
    dismissConfirmations();
    cancelAll();
}

void TransfersPanelModel::confirmCancelUploads()
{
    dismissConfirmations();
    cancelUploads();
}

void TransfersPanelModel::dismissConfirmations()
{
    // Quiet when nothing is open, so confirming and then closing the alert does not signal twice.
    if (!m_showCancelAll && !m_showCancelUploads)
        return;
    m_showCancelAll = false;
    m_showCancelUploads = false;
    Q_EMIT confirmationsChanged();
}

void TransfersPanelModel::pauseAll()
{
    // The notice counts the items this call reports as paused, not those that could have been, and
    // is left out when there were none.
    const qsizetype socialPaused = m_deps.social.pauseAll().size();
    m_deps.sources.pauseAllDownloads();
    if (!uploadsHidden())
        m_deps.sources.pauseAllUploads();
    if (socialPaused >= 1)
        showPauseWarning(TransferRowTexts::socialRestartNotice(int(socialPaused)));
}

void TransfersPanelModel::resumeAll()
{
    m_deps.sources.resumeAllDownloads();
    if (!uploadsHidden())
        m_deps.sources.resumeAllUploads();
    m_deps.social.resumeAll();
}

void TransfersPanelModel::cancelAll()
{
    m_deps.sources.cancelAllDownloads();
    if (!uploadsHidden())
        m_deps.sources.cancelAllUploads();
    m_deps.social.cancelAll();
}

void TransfersPanelModel::cancelUploads()
{
    if (!uploadsHidden())
        m_deps.sources.cancelAllUploads();
}

void TransfersPanelModel::clearFinishedDownloads()
{
    m_deps.sources.clearFinishedDownloads();
}

void TransfersPanelModel::clearFinishedUploads()
{
    if (!uploadsHidden())
        m_deps.sources.clearFinishedUploads();
}

void TransfersPanelModel::retryFailedUploads()
{
    if (!uploadsHidden())
        m_deps.sources.retryAllFailedUploads();
}

void TransfersPanelModel::copyTechnicalReport()
{
    const QString report =
        TransferReports::technicalReport(m_deps.sources.downloads(), m_deps.sources.uploads(), m_deps.now());
    m_deps.desktop.copyText(TransferReports::forClipboard(report));
}

void TransfersPanelModel::continueInterrupted()
{
    // The coordinator is optional: without it the interrupted count is 0 and both banner actions
    // do nothing.
    if (m_deps.interrupted)
        m_deps.interrupted->resumeAll();
}

void TransfersPanelModel::discardInterrupted()
{
    // The coordinator drops only the leftovers it counted: records of paused
    // transfers and of transfers queued in this session stay, so they are still
    // offered after the next launch.
    if (m_deps.interrupted)
        m_deps.interrupted->discardInterrupted();
}

void TransfersPanelModel::reportProblem(const QString &rowId)
{
    // Looks only at the rows of the current page; an ID that has left the page by now sends
    // nothing.
    for (const AnyTransferRow &row : m_rows->rows()) {
        if (row.id != rowId)
            continue;
        // The window shows the message and a report may send it: a session
        // address, signed link or token in it stays on this machine.
        Q_EMIT problemReportRequested(row.isUpload ? QStringLiteral("upload") : row.reportKind,
                                      scrubReportSecrets(row.errorMessage.value_or(QString())),
                                      scrubReportSecrets(row.reportSource.value_or(QString())));
        // Leaves the loop right after the signal, as a handler may refresh the panel and replace
        // the rows being walked.
        return;
    }
}

void TransfersPanelModel::showPauseWarning(const QString &text)
{
    m_pauseWarning = text;
    Q_EMIT pauseWarningChanged();
    QPointer<TransfersPanelModel> self(this);
    m_deps.afterWarningDelay([self, text] {
        // Clears the warning only if it still has the text this check was made for. With A shown
        // at 0 s and B at 4 s, the check at 6 s finds B and leaves it, and the one at 10 s clears
        // it. The guarded pointer covers a supplied delay function that outlives the panel.
        if (self && self->m_pauseWarning == text) {
            self->m_pauseWarning.reset();
            Q_EMIT self->pauseWarningChanged();
        }
    });
}

#include "moc_TransfersPanelModel.cpp"
