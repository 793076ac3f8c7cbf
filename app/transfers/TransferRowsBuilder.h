#pragma once

#include "transfers/AnyTransferRow.h"
#include "transfers/TransferDesktop.h"
#include "transfers/TransferFilter.h"
#include "transfers/TransfersSummary.h"

#include <QMap>

class TransferSources;

// Turns the two queues into the panel's rows: which tasks a filter shows, in
// which order (active downloads, active uploads, finished downloads, finished
// uploads), the slice of one page, and the chip counts. Totals come from the
// summary of the same refresh, so a page is found by skipping tasks without
// building rows for them: at most `limit` rows are ever made.
class TransferRowsBuilder {
public:
    struct Slice {
        QList<AnyTransferRow> rows;
        int total = 0;
    };

    TransferRowsBuilder(TransferSources &sources, const TransferDesktop &desktop);

    // The totals of the two parts of a filter's list.
    static int activeTotal(const TransfersSummary &summary, TransferFilter filter, bool uploadsHidden);
    static int finishedTotal(const TransfersSummary &summary, TransferFilter filter, bool uploadsHidden);
    static QMap<TransferFilter, int> filterCounts(const TransfersSummary &summary, bool uploadsHidden);

    Slice activeRows(const TransfersSummary &summary, TransferFilter filter, int offset, int limit) const;
    Slice historyRows(const TransfersSummary &summary, TransferFilter filter, int offset, int limit) const;

    AnyTransferRow activeDownloadRow(const DownloadTask &task) const;
    AnyTransferRow activeUploadRow(const UploadTask &task) const;
    AnyTransferRow finishedDownloadRow(const DownloadTask &task) const;
    AnyTransferRow finishedUploadRow(const UploadTask &task) const;

    static bool isActive(const DownloadTask &task);
    static bool isActive(const UploadTask &task);

private:
    TransferSources &m_sources;
    TransferDesktop m_desktop;
};
