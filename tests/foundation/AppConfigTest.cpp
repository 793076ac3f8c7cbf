/*
 * Checks that a setting is looked up first in its environment variable, then in the JSON config
 * file, then in the value compiled into the build, with blank values passing to the next source.
 * The tests write to the path AppConfig itself reports and change the process environment, so two
 * runs sharing that path would disturb each other. Where a lookup falls through to the build, the
 * expectation comes from builtIn(), which lets the suite hold with or without a packaged client
 * ID.
 */
#include "foundation/AppConfig.h"

#include <BuildConfig.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Each test writes the config file and the environment itself and clears
// them afterwards.
class AppConfigTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        QFile::remove(AppConfig::configFilePath());
        // A variable left set would outrank the file and hide what the next test writes there.
        for (const char *name : {"KOVI_GOOGLE_CLIENT_ID", "KOVI_GOOGLE_CLIENT_SECRET", "KOVI_GOOGLE_API_KEY"})
            qunsetenv(name);
    }

    // ASSERT_TRUE needs a void function and ends only this helper, so the calling test carries on
    // after a failed open.
    static void writeConfig(const QByteArray &bytes)
    {
        const QString path = AppConfig::configFilePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The bytes are flushed when `file` is destroyed on return, before the caller asks
        // AppConfig for a value.
        file.write(bytes);
    }

    static QByteArray readConfig()
    {
        QFile file(AppConfig::configFilePath());
        // A missing file reads as empty bytes; the malformed cases are all non-empty, so a deleted
        // file still fails their comparison.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // What the key gives once the environment and the file have nothing: the
    // build's value (empty unless a packager supplied one).
    static std::optional<QString> builtIn()
    {
        // Trimming only decides whether the value is blank; the text is returned with its spaces.
        // It stands for googleClientIDKey alone.
        const QString value = QString::fromUtf8(BuildConfig::googleClientID);
        return value.trimmed().isEmpty() ? std::nullopt : std::optional(value);
    }
};

// Qt may call a message handler from any thread, so `captured` is touched only under this lock.
std::mutex capturedMutex;
QStringList captured;

void captureMessages(QtMsgType, const QMessageLogContext &, const QString &message)
{
    std::lock_guard lock(capturedMutex);
    captured << message;
}

}

TEST_F(AppConfigTest, ValuesAreUntrimmedAndBlankOrNonTextValuesAreAbsent)
{
    struct Case {
        const char *file;
        std::optional<QString> expected; // nothing: falls through to the build's value
    };
    const Case cases[] = {
        {R"({"GoogleClientID": " id.apps.googleusercontent.com "})", QStringLiteral(" id.apps.googleusercontent.com ")},
        {R"({"GoogleClientID": "abc"})", QStringLiteral("abc")},
        {R"({"GoogleClientID": " \n\t "})", std::nullopt},
        {R"({"GoogleClientID": ""})", std::nullopt},
        {R"({"GoogleClientID": 42})", std::nullopt},
        {R"({"GoogleClientID": null})", std::nullopt},
        {R"({"OtherKey": "x"})", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file ? c.file : "(no file)");
        if (c.file)
            writeConfig(c.file);
        else
            QFile::remove(AppConfig::configFilePath());
        // Blank text, a number, null, an absent key and an absent file all expect the same
        // fall-through.
        EXPECT_EQ(AppConfig::string(AppConfig::googleClientIDKey), c.expected ? c.expected : builtIn());
    }
}

TEST_F(AppConfigTest, TheEnvironmentComesFirstAndEveryCallReadsAfresh)
{
    writeConfig(R"({"GoogleClientSecret": "from-file", "GoogleAPIKey": "key-1"})");
    EXPECT_EQ(AppConfig::string(AppConfig::googleClientSecretKey), QStringLiteral("from-file"));

    qputenv("KOVI_GOOGLE_CLIENT_SECRET", " from-env ");
    EXPECT_EQ(AppConfig::string(AppConfig::googleClientSecretKey), QStringLiteral(" from-env "));
    // A blank variable is no value: the file answers.
    qputenv("KOVI_GOOGLE_CLIENT_SECRET", "  ");
    EXPECT_EQ(AppConfig::string(AppConfig::googleClientSecretKey), QStringLiteral("from-file"));

    EXPECT_EQ(AppConfig::string(AppConfig::googleAPIKeyKey), QStringLiteral("key-1"));
    // This replaces the whole file, and the changed key must show without any reload call.
    writeConfig(R"({"GoogleAPIKey": "key-2"})");
    EXPECT_EQ(AppConfig::string(AppConfig::googleAPIKeyKey), QStringLiteral("key-2"));
}

TEST_F(AppConfigTest, AMalformedFileGivesNoValuesIsLeftAloneAndIsReportedOnce)
{
    // In order: an unclosed object, an array at the top level, bytes that are not UTF-8, and an
    // object with 200000 nested arrays. The last has a well-formed GoogleClientID ahead of the
    // nesting, yet that must not be used either.
    const QByteArray cases[] = {QByteArray("{\"GoogleClientID\": \"abc\""), QByteArray("[\"abc\"]"),
                                QByteArray("\xff\xfe"),
                                "{\"GoogleClientID\": \"abc\", \"x\": " + QByteArray(200000, '[') + QByteArray(200000, ']') + "}"};
    for (const QByteArray &bad : cases) {
        SCOPED_TRACE(bad.left(40).toStdString());
        writeConfig(bad);
        {
            // The inner scope frees the lock before the lookups; captureMessages takes the same
            // non-recursive mutex and would otherwise deadlock.
            std::lock_guard lock(capturedMutex);
            captured.clear();
        }
        const QtMessageHandler previous = qInstallMessageHandler(captureMessages);
        const auto first = AppConfig::string(AppConfig::googleClientIDKey);
        const auto second = AppConfig::string(AppConfig::googleClientIDKey);
        qInstallMessageHandler(previous);

        EXPECT_EQ(first, builtIn());
        EXPECT_EQ(second, builtIn());
        EXPECT_EQ(readConfig(), bad);
        // The folder must hold config.json and nothing else, so a backup or temporary copy beside
        // it fails here.
        EXPECT_EQ(QDir(QFileInfo(AppConfig::configFilePath()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("config.json")});
        std::lock_guard lock(capturedMutex);
        // Two lookups give one message, and the list is emptied per round, so each new bad content
        // must be reported again at the same path.
        ASSERT_EQ(captured.size(), 1);
        EXPECT_TRUE(captured.first().contains(AppConfig::configFilePath()));
    }
}

TEST(AppConfig, EnvironmentVariableNamesAreUpperSnakeCase)
{
    EXPECT_EQ(AppConfig::environmentVariableName(AppConfig::googleClientIDKey), QStringLiteral("KOVI_GOOGLE_CLIENT_ID"));
    EXPECT_EQ(AppConfig::environmentVariableName(AppConfig::googleClientSecretKey),
              QStringLiteral("KOVI_GOOGLE_CLIENT_SECRET"));
    EXPECT_EQ(AppConfig::environmentVariableName(AppConfig::googleAPIKeyKey), QStringLiteral("KOVI_GOOGLE_API_KEY"));
    // A run of capitals stays one word: UpdateFeedURL splits into Update, Feed, URL.
    EXPECT_EQ(AppConfig::environmentVariableName(QStringLiteral("UpdateFeedURL")), QStringLiteral("KOVI_UPDATE_FEED_URL"));
}
