/*
 * Exercises the JSON form of the saved entry list and the conversion of its raw texts into history
 * types and statuses. The file level is strict, since malformed input makes decode throw, while
 * the text level is lenient, since an unknown type or status falls back to a fixed value. The
 * tests therefore treat the two levels apart: whole files go through decode and encode, single
 * texts through an entry with just one field set.
 */
#include "foundation/PersistedEntry.h"
#include "foundation/RecordJson.h"

#include <gtest/gtest.h>

#include <stdexcept>

using nlohmann::json;

namespace {

QByteArray fullEntryFile()
{
    // Gathers values that are easily damaged on the way: escaped slashes, a non-ASCII letter, a
    // fractional date, an integer that a double cannot hold and a key the entry has no field for.
    // The raw string lets `\/` reach the parser unchanged.
    return R"([{"id":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0","name":"relatório final.pdf","typeRaw":"social:Twitter\/X",
                "statusRaw":"completed","size":"12,3 MB","date":787654321.125,"localPath":"\/home\/u\/Downloads\/a.pdf",
                "duration":12.5,"averageSpeedBPS":9007199254740993,"accountEmail":"ana@example.com","extra":{"x":1}}])";
}

}

TEST(PersistedEntry, FileRoundTripKeepsKeysValuesAndTheSystemsForms)
{
    const QList<PersistedEntry> entries = PersistedEntries::decode(fullEntryFile());
    ASSERT_EQ(entries.size(), 1);
    const PersistedEntry &entry = entries.front();
    EXPECT_EQ(entry.typeRaw, QStringLiteral("social:Twitter/X"));
    EXPECT_EQ(entry.localPath, QStringLiteral("/home/u/Downloads/a.pdf"));
    EXPECT_EQ(entry.averageSpeedBPS, 9007199254740993LL); // above 2^53: kept exactly
    // Dates count seconds from the start of 2001 in UTC. 787654321.125 s is 9116 days, which leads
    // to 17 December 2025, plus 31921.125 s, which is 08:52:01.125.
    EXPECT_EQ(entry.date, QDateTime(QDate(2025, 12, 17), QTime(8, 52, 1, 125), Qt::UTC));

    const QByteArray written = PersistedEntries::encode(entries);
    // Compact, slashes escaped, unknown keys dropped; the same values as read.
    EXPECT_FALSE(written.contains(' ') && written.contains(": "));
    EXPECT_TRUE(written.contains(R"("typeRaw":"social:Twitter\/X")"));
    // Parsed values are compared instead of bytes, so the order of the keys does not matter.
    json expected = json::parse(fullEntryFile().toStdString());
    expected[0].erase("extra");
    EXPECT_EQ(json::parse(written.toStdString()), expected);
}

TEST(PersistedEntry, OptionalsAreLeftOutAndNullsReadAsAbsent)
{
    // Covers both kinds of absence: `size` and `duration` are null, while `localPath`,
    // `averageSpeedBPS` and `accountEmail` are missing altogether.
    const auto entries = PersistedEntries::decode(
        R"([{"id":"A","name":"n","typeRaw":"driveUpload","statusRaw":"failed","date":0,"size":null,"duration":null}])");
    ASSERT_EQ(entries.size(), 1);
    EXPECT_FALSE(entries[0].size);
    EXPECT_FALSE(entries[0].duration);
    // date 0 is the first second of 2001, not of 1970.
    EXPECT_EQ(entries[0].date, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    // Compared byte for byte: the keys come in alphabetical order, a whole date is still written
    // with a fraction as 0.0, and an empty optional leaves no key behind.
    EXPECT_EQ(PersistedEntries::encode(entries),
              QByteArray(R"([{"date":0.0,"id":"A","name":"n","statusRaw":"failed","typeRaw":"driveUpload"}])"));
    EXPECT_EQ(PersistedEntries::encode({}), QByteArray("[]"));
}

TEST(PersistedEntry, OneBadEntryFailsTheWholeFile)
{
    // The fourth text puts a fraction into an integer field, which is refused rather than cut. The
    // last one holds a complete entry before the break, so it shows that entries already read are
    // not returned as a partial list.
    const char *bad[] = {
        R"([{"id":"A","name":"n","typeRaw":"t","statusRaw":"s"}])",              // no date
        R"([{"id":"A","name":"n","typeRaw":"t","statusRaw":"s","date":null}])",  // null date
        R"([{"id":"A","name":7,"typeRaw":"t","statusRaw":"s","date":1}])",       // wrong type
        R"([{"id":"A","name":"n","typeRaw":"t","statusRaw":"s","date":1,"averageSpeedBPS":1.5}])",
        R"({"id":"A"})",                                                          // not an array
        R"([{"id":"A","name":"n","typeRaw":"t","statusRaw":"s","date":1},)",      // truncated
    };
    for (const char *text : bad)
        EXPECT_ANY_THROW(PersistedEntries::decode(QByteArray(text))) << text;
}

TEST(PersistedEntry, ReadsAtMostFiveHundredEntries)
{
    json array = json::array();
    for (int i = 0; i < 600; ++i)
        array.push_back({{"id", std::to_string(i)}, {"name", "f"}, {"typeRaw", "driveDownload"},
                         {"statusRaw", "completed"}, {"date", i}});
    // The cap keeps the first entries in file order and is not an error: ids 0 to 499 stay, 500 to
    // 599 are dropped silently.
    const auto entries = PersistedEntries::decode(QByteArray::fromStdString(array.dump()));
    ASSERT_EQ(entries.size(), 500);
    EXPECT_EQ(entries.front().id, QStringLiteral("0"));
    EXPECT_EQ(entries.back().id, QStringLiteral("499"));
}

TEST(PersistedEntry, TypeAndStatusTextsConvertBothWays)
{
    struct Case {
        const char *typeRaw;
        EntryType expected;
    };
    // Matching is exact. A text that is not recognised gives driveDownload instead of an error, so
    // that result alone does not prove that the text was known.
    const Case cases[] = {
        {"driveDownload", EntryType::driveDownload()},
        {"dropboxDownload", EntryType::dropboxDownload()},
        {"oneDriveDownload", EntryType::oneDriveDownload()},
        {"driveUpload", EntryType::driveUpload()},
        {"social:YouTube", EntryType::social(SocialPlatform::youtube)},
        {"social:Twitter/X", EntryType::social(SocialPlatform::twitter)},
        {"social:Web", EntryType::social(SocialPlatform::other)},
        {"social:Vimeo", EntryType::driveDownload()},   // unknown platform
        {"Social:YouTube", EntryType::driveDownload()}, // letter case matters
        {"DriveUpload", EntryType::driveDownload()},
        {"", EntryType::driveDownload()},
    };
    for (const Case &c : cases) {
        PersistedEntry entry;
        entry.typeRaw = QString::fromUtf8(c.typeRaw);
        EXPECT_TRUE(entry.historyEntry().type == c.expected) << c.typeRaw;
    }
    // Goes through the text and back, so two types sharing one text could not both pass. None of
    // these is driveDownload, which would come back equal even from an unknown text.
    for (const EntryType &type : {EntryType::social(SocialPlatform::tiktok), EntryType::driveUpload(),
                                  EntryType::oneDriveDownload(), EntryType::social(SocialPlatform::search)}) {
        PersistedEntry entry;
        entry.typeRaw = PersistedEntry::typeRawFor(type);
        EXPECT_TRUE(entry.historyEntry().type == type) << entry.typeRaw.toStdString();
    }

    // Unknown statuses read as failed, which includes a capital letter and the spelling with one
    // l.
    const std::pair<const char *, EntryStatus> statuses[] = {
        {"completed", EntryStatus::completed}, {"cancelled", EntryStatus::cancelled},
        {"failed", EntryStatus::failed},       {"Completed", EntryStatus::failed},
        {"canceled", EntryStatus::failed},
    };
    for (const auto &[raw, expected] : statuses) {
        PersistedEntry entry;
        entry.statusRaw = QString::fromLatin1(raw);
        EXPECT_EQ(entry.historyEntry().status, expected) << raw;
    }
    EXPECT_EQ(PersistedEntry::statusRawFor(EntryStatus::cancelled), QStringLiteral("cancelled"));
}
