/*
 * Checks how stored preferences are read when they are absent, of the wrong type or out of range.
 * Each row of a table writes one JSON value to a temporary file, opens a UserDefaults on it and
 * compares the typed reading with the expected one. The last test checks the settings table
 * itself, since defaults, bounds and vocabularies are declared there and have to agree with each
 * other.
 */
#include "foundation/Preferences.h"
#include "foundation/SettingKeys.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Json = nlohmann::json;

namespace {

// A store whose file holds `key` = `stored` (nothing when `stored` is null).
class StoredValue {
public:
    StoredValue(const QString &key, const Json &stored)
    {
        Json object = Json::object();
        if (!stored.is_null())
            object[key.toStdString()] = stored;
        QFile file(dir.filePath(QStringLiteral("prefs.json")));
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray::fromStdString(object.dump()));
        // Closing writes out the buffered text. UserDefaults gets only the path, so the file must
        // be complete before the store is built.
        file.close();
        defaults = std::make_unique<UserDefaults>(file.fileName());
    }
    // Declared before `defaults` because members are destroyed in reverse order: the store goes
    // first, then the folder that holds its file.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
};

// One stored value with its two readings: `clamped` is expected from integer() and
// `withoutUpperBound` from integerWithoutUpperBound().
struct IntegerCase {
    QString key;
    Json stored;
    qint64 clamped;
    qint64 withoutUpperBound;
};

}

TEST(Preferences, CountsApplyTheirDefaultBelowTheRangeAndTheirMaximumAbove)
{
    // A default-constructed Json is null, which StoredValue turns into a file without the key.
    const Json absent;
    // The two ends behave differently. Below the range the default applies, not the minimum, so 0
    // and -3 read as 4; above it the maximum applies, so 25 reads as 10. The unbounded reading
    // treats the low end the same way and only lets large values through. Fractions are cut, 6.9
    // to 6, and 1e300 saturates at the largest qint64 instead of overflowing. Text and booleans
    // are not converted, so "5" reads as the default 4.
    const IntegerCase cases[] = {
        {SettingKeys::maxConcurrent, absent, 4, 4},
        {SettingKeys::maxConcurrent, 0, 4, 4},
        {SettingKeys::maxConcurrent, -3, 4, 4},
        {SettingKeys::maxConcurrent, 1, 1, 1},
        {SettingKeys::maxConcurrent, 10, 10, 10},
        {SettingKeys::maxConcurrent, 11, 10, 11},
        {SettingKeys::maxConcurrent, 25, 10, 25},
        {SettingKeys::maxConcurrent, 6.9, 6, 6},
        {SettingKeys::maxConcurrent, 1e300, 10, std::numeric_limits<qint64>::max()},
        {SettingKeys::maxConcurrent, "5", 4, 4},
        {SettingKeys::maxConcurrent, true, 4, 4},
        {SettingKeys::maxConcurrentUploads, absent, 4, 4},
        {SettingKeys::maxConcurrentUploads, 0, 4, 4},
        {SettingKeys::maxConcurrentUploads, 3, 3, 3},
        {SettingKeys::maxConcurrentUploads, 9, 5, 9},
        {SettingKeys::maxDownloadRetries, absent, 3, 3},
        {SettingKeys::maxDownloadRetries, 0, 3, 3},
        {SettingKeys::maxDownloadRetries, 7, 7, 7},
        {SettingKeys::maxDownloadRetries, 25, 10, 25},
        {SettingKeys::maxUploadRetries, -1, 3, 3},
        {SettingKeys::maxUploadRetries, 1, 1, 1},
        {SettingKeys::maxUploadRetries, 25, 10, 25},
    };
    for (const IntegerCase &c : cases) {
        // Names the key and value in a failure message; the rows share the same source lines and
        // could not be told apart otherwise.
        SCOPED_TRACE(c.key.toStdString() + " = " + c.stored.dump());
        StoredValue store(c.key, c.stored);
        EXPECT_EQ(Preferences::integer(c.key, *store.defaults), c.clamped);
        EXPECT_EQ(Preferences::integerWithoutUpperBound(c.key, *store.defaults), c.withoutUpperBound);
    }
}

TEST(Preferences, FlagsReadTheirDefaultUnlessABooleanIsStored)
{
    struct Case {
        QString key;
        Json stored;
        bool expected;
    };
    // Values of another type are paired with the opposite default, so a conversion would show:
    // "false" and 0 still read as true for notificationsEnabled, and 1 still reads as false for
    // autoOpenFile.
    const Case cases[] = {
        {SettingKeys::notificationsEnabled, Json(), true},
        {SettingKeys::notificationsEnabled, false, false},
        {SettingKeys::notificationsEnabled, "false", true},
        {SettingKeys::notificationsEnabled, 0, true},
        {SettingKeys::confirmTrash, Json(), true},
        {SettingKeys::autoOpenFile, Json(), false},
        {SettingKeys::autoOpenFile, true, true},
        {SettingKeys::autoOpenFile, 1, false},
        {SettingKeys::claudeControlEnabled, Json(), false},
        {SettingKeys::claudeControlEnabled, "yes", false},
        {SettingKeys::allowBrowserCookies, true, true},
        {SettingKeys::keychainMigratedV3, Json(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString() + " = " + c.stored.dump());
        StoredValue store(c.key, c.stored);
        EXPECT_EQ(Preferences::boolean(c.key, *store.defaults), c.expected);
    }
}

TEST(Preferences, TextOutsideItsVocabularyReadsAsTheDefault)
{
    struct Case {
        QString key;
        Json stored;
        QString expected;
    };
    // The vocabulary is matched with letter case, so "seguro" reads as the default "Rápido".
    // downloadFolder has no vocabulary, and only a missing value or one of another type gives its
    // empty default.
    const Case cases[] = {
        {SettingKeys::transferPreset, Json(), QStringLiteral("Rápido")},
        {SettingKeys::transferPreset, "Seguro", QStringLiteral("Seguro")},
        {SettingKeys::transferPreset, "HD externo/lento", QStringLiteral("HD externo/lento")},
        {SettingKeys::transferPreset, "seguro", QStringLiteral("Rápido")},
        {SettingKeys::transferPreset, "", QStringLiteral("Rápido")},
        {SettingKeys::transferPreset, 2, QStringLiteral("Rápido")},
        {SettingKeys::conflictResolutionDefault, Json(), QStringLiteral("ask")},
        {SettingKeys::conflictResolutionDefault, "rename", QStringLiteral("rename")},
        {SettingKeys::conflictResolutionDefault, "overwrite", QStringLiteral("ask")},
        {SettingKeys::viewMode, "grid", QStringLiteral("grid")},
        {SettingKeys::viewMode, Json(), QStringLiteral("list")},
        // Free text is returned as stored, blanks included.
        {SettingKeys::downloadFolder, Json(), QString()},
        {SettingKeys::downloadFolder, "  ", QStringLiteral("  ")},
        {SettingKeys::downloadFolder, false, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString() + " = " + c.stored.dump());
        StoredValue store(c.key, c.stored);
        EXPECT_EQ(Preferences::text(c.key, *store.defaults), c.expected);
    }
}

TEST(Preferences, RealNumbersArePinnedToTheirRange)
{
    // Unlike the counts, a number below the range moves to the nearest bound: 0.1 becomes 0.6, as
    // 5 becomes 1.8. An integer is accepted as a real, while text gives the default 1.0.
    const std::pair<Json, double> cases[] = {
        {Json(), 1.0}, {1.2, 1.2}, {1, 1.0}, {0.1, 0.6}, {5, 1.8}, {"1.2", 1.0},
    };
    for (const auto &[stored, expected] : cases) {
        SCOPED_TRACE(stored.dump());
        StoredValue store(SettingKeys::iconScale, stored);
        EXPECT_DOUBLE_EQ(Preferences::real(SettingKeys::iconScale, *store.defaults), expected);
    }
}

TEST(SettingKeys, EveryEntryIsAKoviKeyListedOnceWithADefaultOfItsType)
{
    QSet<QString> seen;
    // Walks the whole table, so a newly added setting is checked without touching this test.
    for (const SettingKeys::Setting &setting : SettingKeys::all()) {
        SCOPED_TRACE(setting.key.toStdString());
        EXPECT_TRUE(setting.key.startsWith(QStringLiteral("kovi.")));
        EXPECT_FALSE(seen.contains(setting.key));
        seen.insert(setting.key);
        // Compares addresses, so find() has to return the element inside the table and not a copy.
        // This also requires all() to refer to the same storage on every call.
        EXPECT_EQ(SettingKeys::find(setting.key), &setting);
        if (!setting.allowedValues.isEmpty()) {
            EXPECT_TRUE(setting.allowedValues.contains(setting.defaultValue.toString()));
        }
        // A setting with only one bound, or none, is skipped. With both, the default must lie
        // between them, or a missing value would read as something outside the declared range.
        if (setting.minimum && setting.maximum) {
            EXPECT_GE(setting.defaultValue.toDouble(), *setting.minimum);
            EXPECT_LE(setting.defaultValue.toDouble(), *setting.maximum);
        }
    }
    EXPECT_EQ(SettingKeys::find(QStringLiteral("kovi.unknown")), nullptr);
}
