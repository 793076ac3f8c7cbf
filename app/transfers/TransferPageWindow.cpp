#include "transfers/TransferPageWindow.h"

#include "transfers/TransfersSummary.h"

#include <algorithm>

// For example, page 1 of 250 active and 300 finished rows starts at 200: 50 active rows from 200,
// then room for 150 finished rows from 0.
TransferPageWindow TransferPageWindow::compute(int requestedPage, int activeCount, int finishedCount)
{
    const int total = activeCount + finishedCount;
    TransferPageWindow window;
    // An empty list gives total - 1 = -1 and lands on page 0.
    window.page = total - 1 < pageSize ? 0 : std::min((total - 1) / pageSize, std::max(requestedPage, 0));
    const int start = window.page * pageSize;
    window.activeStart = std::min(start, activeCount);
    window.activeLength = std::clamp(activeCount - window.activeStart, 0, pageSize);
    window.finishedStart = std::max(start - activeCount, 0);
    // This is the room left on the page, which can exceed the finished rows that remain.
    window.finishedLength = pageSize - window.activeLength;
    return window;
}

int TransferPageWindow::initialPage(int historyLimit)
{
    // A limit of 1000 opens page 4; a limit below 400 opens page 0.
    return std::max(0, historyLimit / pageSize - 1);
}

QString transferPageLabel(int firstRowNumber, int rowsOnPage, int total)
{
    return formattedCount(firstRowNumber) + QStringLiteral("–") + formattedCount(firstRowNumber + rowsOnPage - 1) +
           QStringLiteral(" de ") + formattedCount(total);
}
