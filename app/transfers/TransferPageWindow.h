#pragma once

#include <QString>

// Pages of 200 rows over a filter's combined list (its active rows, then its
// finished rows). The requested page is clamped here, never rewritten: a page
// left too high after rows went away shows as the last page, a negative one as
// the first.
struct TransferPageWindow {
    static constexpr int pageSize = 200;

    int activeStart = 0;
    int activeLength = 0;
    int finishedStart = 0;
    int finishedLength = 0;
    int page = 0; // the effective page

    bool operator==(const TransferPageWindow &) const = default;

    static TransferPageWindow compute(int requestedPage, int activeCount, int finishedCount);
    // The page a panel opens on for a history limit: max(0, limit / 200 - 1).
    static int initialPage(int historyLimit);

    int firstRowNumber() const { return page * pageSize + 1; }
};

// "1.201–1.400 de 2.345": first and last row numbers of the page and the total,
// thousands grouped the Brazilian way.
QString transferPageLabel(int firstRowNumber, int rowsOnPage, int total);
