// The one way the window tells a moment against now: the browser's "Modificado"
// column and the history's "Data" column read the same for the same moment.
#include "browser/BrowserTexts.h"
#include "browser/RelativeDateText.h"
#include "transfers/HistoryEntryTexts.h"

#include <gtest/gtest.h>

namespace {

const QDateTime reference(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC);

}

TEST(RelativeDateText, EachSpanReadsInItsLargestWholeUnitTheSameInBrowserAndHistory)
{
    struct Case {
        qint64 secondsBefore; // negative: after the reference
        const char *text;
    };
    const Case cases[] = {
        {0, "agora"},
        {59, "agora"},
        {60, "há 1 min"},
        {5 * 60, "há 5 min"},
        {3 * 3600, "há 3 h"},
        {86400, "há 1 dia"},
        {3 * 86400, "há 3 dias"},
        {15 * 86400, "há 2 sem."},
        {30LL * 86400, "há 1 mês"},
        {100LL * 86400, "há 3 meses"},
        {400LL * 86400, "há 1 ano"},
        {800LL * 86400, "há 2 anos"},
        {-30, "em instantes"},
        {-120, "em 2 min"},
        {-2 * 86400, "em 2 dias"},
    };
    for (const Case &c : cases) {
        const QDateTime moment = reference.addSecs(-c.secondsBefore);
        const QString expected = QString::fromUtf8(c.text);
        EXPECT_EQ(relativeDateText(moment, reference), expected) << c.secondsBefore;
        EXPECT_EQ(HistoryEntryTexts::dateText(moment, reference), expected) << c.secondsBefore;
        // Drive's own form of the same moment, as the listing carries it.
        const QString driveTime = moment.toString(Qt::ISODateWithMs);
        EXPECT_EQ(BrowserTexts::relativeModified(driveTime, reference), expected) << driveTime.toStdString();
    }
    EXPECT_EQ(relativeDateText(QDateTime(), reference), QStringLiteral("—"));
    EXPECT_EQ(HistoryEntryTexts::dateText(reference, QDateTime()), QStringLiteral("—"));
}

TEST(RelativeDateText, TheBrowserReadsOnlyDrivesFormWithFractionalSeconds)
{
    EXPECT_EQ(BrowserTexts::relativeModified(QStringLiteral("2026-12-16T11:55:00.000Z"), reference),
              QStringLiteral("há 5 min"));
    EXPECT_EQ(BrowserTexts::relativeModified(QStringLiteral("2026-12-16T09:54:59.5-02:00"), reference),
              QStringLiteral("há 5 min"));
    for (const char *text : {"2026-12-16T11:55:00Z", "16/12/2026 11:55", "", "2026-12-16T11:55:00.000"})
        EXPECT_EQ(BrowserTexts::relativeModified(QString::fromLatin1(text), reference), QStringLiteral("—")) << text;
    EXPECT_EQ(BrowserTexts::relativeModified(std::nullopt, reference), QStringLiteral("—"));
}
