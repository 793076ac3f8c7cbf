#include "social/YtDlpUpdateOutput.h"

#include <gtest/gtest.h>

#include <optional>

using namespace YtDlpUpdateOutput;

namespace {

struct VersionLineCase {
    const char *name;
    QString prefix;
    QString output;
    std::optional<QString> expected;
};

}

TEST(YtDlpUpdateOutput, VersionLinesGiveTheFirstWordAfterTheirPrefix)
{
    const QString current = currentVersionPrefix;
    const QString latest = latestVersionPrefix;
    const VersionLineCase cases[] = {
        {"modern output", current,
         QStringLiteral("Current version: stable@2023.03.04 from yt-dlp/yt-dlp\nLatest version: nightly@2025.01.02 from "
                        "yt-dlp/yt-dlp-nightly-builds\n"),
         QStringLiteral("stable@2023.03.04")},
        {"latest line", latest, QStringLiteral("Current version: a\nLatest version: nightly@2025.01.02 from x\n"),
         QStringLiteral("nightly@2025.01.02")},
        {"first matching line wins", latest, QStringLiteral("Latest version: one\nLatest version: two\n"),
         QStringLiteral("one")},
        {"several blanks before the word", current, QStringLiteral("Current version:    2024.01.01"),
         QStringLiteral("2024.01.01")},
        {"a first matching line without a word ends the search", current,
         QStringLiteral("Current version:   \nCurrent version: 2024.01.01"), std::nullopt},
        {"only at the start of the line", current, QStringLiteral("Available version: x, Current version: 2023.03.04"),
         std::nullopt},
        {"case-sensitive", current, QStringLiteral("current version: 2023.03.04"), std::nullopt},
        {"leading blank", current, QStringLiteral(" Current version: 2023.03.04"), std::nullopt},
        {"no line", latest, QString(), std::nullopt},
    };
    for (const VersionLineCase &testCase : cases)
        EXPECT_EQ(parseVersionLine(testCase.prefix, testCase.output), testCase.expected) << testCase.name;
}

TEST(YtDlpUpdateOutput, SummaryPicksTheErrorLineOrTheLastOneAndRedactsIt)
{
    EXPECT_EQ(summarizeUpdateOutput(QStringLiteral("\n   \n\t\n")), QStringLiteral("sem saída"));
    EXPECT_EQ(summarizeUpdateOutput(QString()), QStringLiteral("sem saída"));
    EXPECT_EQ(summarizeUpdateOutput(QStringLiteral("primeira\n  última linha \t\n\n")), QStringLiteral("última linha"));
    EXPECT_EQ(summarizeUpdateOutput(QStringLiteral("a\nWARNING: x\n\tERROR: falhou tudo  \nERROR: segunda\nz")),
              QStringLiteral("ERROR: falhou tudo"));
    // "error" in lower case is not the marker.
    EXPECT_EQ(summarizeUpdateOutput(QStringLiteral("error: minúsculo\nfim")), QStringLiteral("fim"));

    const QString summary = summarizeUpdateOutput(
        QStringLiteral("ERROR: Unable to write to /home/ana/.local/share/KoviRadurevava/yt-dlp; see "
                       "https://github.com/yt-dlp/yt-dlp/releases token=abc123"));
    EXPECT_FALSE(summary.contains(QStringLiteral("/home/ana"))) << summary.toStdString();
    EXPECT_FALSE(summary.contains(QStringLiteral("github.com"))) << summary.toStdString();
    EXPECT_FALSE(summary.contains(QStringLiteral("abc123"))) << summary.toStdString();
    EXPECT_TRUE(summary.startsWith(QStringLiteral("ERROR: Unable to write to "))) << summary.toStdString();

    const QString longLine = QStringLiteral("ERROR: ") + QString(2000, QLatin1Char('x'));
    EXPECT_EQ(summarizeUpdateOutput(longLine).size(), 300);
}

TEST(YtDlpUpdateOutput, FailuresAreClassifiedByTheFirstMatchingRow)
{
    const struct {
        int status;
        QString output;
        const char *reason;
    } cases[] = {
        {-1, QStringLiteral("A atualização excedeu o tempo limite."), "timeout"},
        {1, QStringLiteral("urlopen error timed out"), "timeout"},
        {1, QStringLiteral("SSL: CERTIFICATE_VERIFY_FAILED"), "ssl"},
        // Its row comes before the network row.
        {1, QStringLiteral("noise\nERROR: Unable to download: HTTP Error 403: rate limited\n"), "github_rate_limit"},
        {1, QStringLiteral("HTTP Error 429: Too Many Requests"), "github_rate_limit"},
        {100, QStringLiteral("ERROR: Unable to obtain version info; Please try again later or visit x"), "unknown"},
        {1, QStringLiteral("<urlopen error [Errno -3] Temporary failure in name resolution>"), "network"},
        {1, QStringLiteral("Connection refused"), "network"},
        {1, QStringLiteral("PermissionError: [Errno 13] Permission denied"), "permission"},
        {1, QStringLiteral("OSError: [Errno 30] Read-only file system"), "permission"},
        {1, QStringLiteral("ERROR: Unable to verify the new executable; sha256 mismatch"), "verification"},
        {-1, QStringLiteral("Não foi possível iniciar o programa yt-dlp."), "launch_failed"},
        {2, QStringLiteral("\n\n"), "unknown"},
    };
    for (const auto &testCase : cases)
        EXPECT_EQ(classifyUpdateFailure(testCase.status, testCase.output), QLatin1String(testCase.reason))
            << testCase.output.toStdString();
}
