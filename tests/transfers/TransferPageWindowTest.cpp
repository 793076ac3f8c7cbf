// Pages of 200 over active-then-finished rows, and the pager's label.
#include "transfers/TransferPageWindow.h"

#include <gtest/gtest.h>

TEST(TransferPageWindow, WindowsOverActiveThenFinishedRows)
{
    struct Case {
        const char *name;
        int requested, active, finished;
        TransferPageWindow expected;
    };
    // Expected values read: active rows to skip and take, finished rows to skip and take, page.
    // For page 2 of 450 rows, 400 rows come before it: 30 active and 370 finished. The finished
    // limit stays 200 although only 50 rows are left, while the active limit is cut to the rows
    // there are.
    const Case cases[] = {
        {"450 rows, 30 active, page 0", 0, 30, 420, {0, 30, 0, 170, 0}},
        {"450 rows, page 2", 2, 30, 420, {30, 0, 370, 200, 2}},
        {"exactly 200 rows stay on page 0", 3, 100, 100, {0, 100, 0, 100, 0}},
        {"201 rows, page 1", 1, 0, 201, {0, 0, 200, 200, 1}},
        {"a page left too high shows the last", 5, 0, 250, {0, 0, 200, 200, 1}},
        {"a negative page shows the first", -4, 0, 250, {0, 0, 0, 200, 0}},
        {"a page inside the active part", 1, 500, 10, {200, 200, 0, 0, 1}},
        {"no rows", 7, 0, 0, {0, 0, 0, 200, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TransferPageWindow::compute(c.requested, c.active, c.finished), c.expected) << c.name;
}

TEST(TransferPageWindow, InitialPageAndLabel)
{
    EXPECT_EQ(TransferPageWindow::initialPage(200), 0);
    EXPECT_EQ(TransferPageWindow::initialPage(399), 0);
    // The step to page 1 comes at 400, not at 200.
    EXPECT_EQ(TransferPageWindow::initialPage(400), 1);
    EXPECT_EQ(TransferPageWindow::initialPage(-5), 0);
    EXPECT_EQ(transferPageLabel(1, 200, 450), QStringLiteral("1–200 de 450"));
    EXPECT_EQ(transferPageLabel(201, 1, 201), QStringLiteral("201–201 de 201"));
    // The arguments are first row, rows shown and total, so the last row is 1201 + 200 - 1 = 1400.
    EXPECT_EQ(transferPageLabel(1201, 200, 2345), QStringLiteral("1.201–1.400 de 2.345"));
}
