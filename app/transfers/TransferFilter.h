#pragma once

#include <QList>
#include <QString>

#include <optional>

// The filter chips of the transfers panel. The raw value is also the chip's
// title; the order of `allTransferFilters()` is the order of the chips.
enum class TransferFilter { all, downloads, uploads, errors, completed };

QString transferFilterRawValue(TransferFilter filter);
// Exactly the five chip titles are accepted; anything else gives none.
std::optional<TransferFilter> transferFilterFromRaw(const QString &raw);
QList<TransferFilter> allTransferFilters();
// The chips offered: all five, without `uploads` while uploads are hidden.
QList<TransferFilter> visibleTransferFilters(bool uploadsHidden);
