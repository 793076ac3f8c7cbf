/*
 * Maps the panel's filters to their titles and back. The forward switch is the single source of
 * titles and allTransferFilters() of the order, so a new filter must be added to both.
 */
#include "transfers/TransferFilter.h"

QString transferFilterRawValue(TransferFilter filter)
{
    switch (filter) {
    case TransferFilter::all:
        return QStringLiteral("Todos");
    case TransferFilter::downloads:
        return QStringLiteral("Downloads");
    case TransferFilter::uploads:
        return QStringLiteral("Uploads");
    case TransferFilter::errors:
        return QStringLiteral("Erros");
    case TransferFilter::completed:
        return QStringLiteral("Concluídos");
    }
    return {};
}

std::optional<TransferFilter> transferFilterFromRaw(const QString &raw)
{
    for (TransferFilter filter : allTransferFilters()) {
        // The comparison is exact and case-sensitive: "Erros" gives errors, "erros" gives none.
        if (transferFilterRawValue(filter) == raw)
            return filter;
    }
    return std::nullopt;
}

QList<TransferFilter> allTransferFilters()
{
    return {TransferFilter::all, TransferFilter::downloads, TransferFilter::uploads, TransferFilter::errors,
            TransferFilter::completed};
}

QList<TransferFilter> visibleTransferFilters(bool uploadsHidden)
{
    QList<TransferFilter> filters = allTransferFilters();
    // Removing from the full list keeps the other chips in their order.
    if (uploadsHidden)
        filters.removeAll(TransferFilter::uploads);
    return filters;
}
