// How stored history records read in the history table.
#include "foundation/ByteCountText.h"
#include "foundation/PersistedEntry.h"
#include "transfers/HistoryEntryTexts.h"

#include <limits>

#include <gtest/gtest.h>

using namespace HistoryEntryTexts;

// Sends raw stored strings and bare values through the text functions and compares the exact
// labels, icon names, colours and dashes that come back. The first test goes through
// PersistedEntry::historyEntry(), so it pins how typeRaw and statusRaw are decoded together with
// the wording; the other two call the text functions directly. Dates are measured from a fixed
// reference, so the results do not depend on the clock.
TEST(HistoryEntryTexts, StoredKindsAndOutcomesReadAsTheirLabels)
{
    struct Case {
        const char *typeRaw;
        const char *label;
        const char *icon;
        const char *color;
    };
    // An unrecognised kind falls back to a Drive download: "social:Nada" and "upload" (the stored
    // upload kind is "driveUpload") expect the same label, icon and colour.
    const Case cases[] = {
        {"social:Web", "Web · Social", "globe", "#FF6B35"},
        {"social:TikTok", "TikTok · Social", "music.note.tv.fill", "#FF6B35"},
        {"social:YouTube", "YouTube · Social", "play.rectangle.fill", "#FF6B35"},
        {"social:Nada", "Drive · Download", "arrow.down.circle.fill", "#9A85FF"},
        {"upload", "Drive · Download", "arrow.down.circle.fill", "#9A85FF"},
        {"dropboxDownload", "Dropbox · Download", "arrow.down.circle.fill", "#9A85FF"},
        {"oneDriveDownload", "OneDrive · Download", "arrow.down.circle.fill", "#9A85FF"},
        {"driveUpload", "Drive · Upload", "arrow.up.circle.fill", "#33C85A"},
    };
    for (const Case &c : cases) {
        PersistedEntry record;
        record.typeRaw = QString::fromLatin1(c.typeRaw);
        const HistoryEntry entry = record.historyEntry();
        EXPECT_EQ(typeLabel(entry.type), QString::fromUtf8(c.label)) << c.typeRaw;
        EXPECT_EQ(typeIconName(entry.type), QString::fromLatin1(c.icon)) << c.typeRaw;
        EXPECT_EQ(typeColor(entry.type), QString::fromLatin1(c.color)) << c.typeRaw;
    }
    // An empty or unknown outcome reads as the same error as "failed", so a record with an
    // unreadable outcome does not pass for a completed one.
    for (const char *outcome : {"failed", "", "desconhecido"}) {
        PersistedEntry record;
        record.statusRaw = QString::fromLatin1(outcome);
        const EntryStatus status = record.historyEntry().status;
        EXPECT_EQ(statusLabel(status), QStringLiteral("Erro"));
        EXPECT_EQ(statusColor(status), QStringLiteral("#F24343"));
    }
    EXPECT_EQ(statusLabel(EntryStatus::cancelled), QStringLiteral("Cancelado"));
    EXPECT_EQ(statusIconName(EntryStatus::completed), QStringLiteral("checkmark.circle.fill"));
}

TEST(HistoryEntryTexts, DurationsSpeedsAndSizes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<double> duration;
        const char *text;
    };
    // 1e300 is finite but far beyond any integer type, so it needs the dash as much as NaN and
    // infinity do. Fractions are cut, not rounded (59.99 gives 59s, and 0.4 gives 0s rather than a
    // dash), and minutes do not roll over into hours: 3725 = 62 × 60 + 5.
    const Case cases[] = {{std::nullopt, "—"}, {0.0, "—"},    {-3.0, "—"},      {nan, "—"},
                          {inf, "—"},          {1e300, "—"},  {0.4, "0s"},      {59.99, "59s"},
                          {60.0, "1m 0s"},     {125.7, "2m 5s"}, {3725.0, "62m 5s"}};
    for (const Case &c : cases)
        EXPECT_EQ(durationText(c.duration), QString::fromUtf8(c.text)) << c.duration.value_or(-1);

    EXPECT_EQ(speedText(std::nullopt), QStringLiteral("—"));
    EXPECT_EQ(speedText(0), QStringLiteral("—"));
    // The amount is taken from ByteCountText, so only the "/s" suffix is pinned here.
    EXPECT_EQ(speedText(1), ByteCountText::fileStyle(1) + QStringLiteral("/s"));

    // A size is already text in the entry and comes out unchanged; a missing one becomes a dash.
    HistoryEntry entry;
    EXPECT_EQ(sizeText(entry), QStringLiteral("—"));
    entry.size = QStringLiteral("4,2 MB");
    EXPECT_EQ(sizeText(entry), QStringLiteral("4,2 MB"));
}

TEST(HistoryEntryTexts, DatesAreRelativeToTheReference)
{
    const QDateTime reference(QDate(2026, 12, 16), QTime(12, 0), Qt::UTC);
    EXPECT_EQ(dateText(reference.addSecs(-5 * 60), reference), QStringLiteral("há 5 min"));
    EXPECT_EQ(dateText(reference.addSecs(-3 * 3600), reference), QStringLiteral("há 3 h"));
    EXPECT_EQ(dateText(reference.addDays(-1), reference), QStringLiteral("há 1 dia"));
    EXPECT_EQ(dateText(reference.addDays(-3), reference), QStringLiteral("há 3 dias"));
    // A date after the reference reads as "em", not as a negative "há".
    EXPECT_EQ(dateText(reference.addSecs(120), reference), QStringLiteral("em 2 min"));
    EXPECT_EQ(dateText(QDateTime(), reference), QStringLiteral("—"));
}
