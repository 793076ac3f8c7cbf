#include "drive/DriveMessages.h"
#include "drive/DriveQueryText.h"
#include "drive/DriveRequests.h"
#include "drive/DriveStorageInfo.h"

#include <gtest/gtest.h>

namespace {

const QString kList = QStringLiteral("Erro ao listar arquivos");

TEST(DriveErrorMessage, BuildsOneLineFromGoogleErrorOrStatusAndBody)
{
    const QString html = QStringLiteral("<html>") + QString(394, QLatin1Char('x'));
    struct Case
    {
        const char *label;
        QByteArray body;
        int status;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"google error object", R"({"error":{"code":403,"message":"Acesso negado.","errors":[{"reason":"forbidden"}]}})",
         403, kList + ": Acesso negado."},
        {"message kept with its blanks", R"({"error":{"message":"  com espaços  "}})", 400,
         kList + ":   com espaços  "},
        {"empty google message", R"({"error":{"message":""}})", 400, kList + ": "},
        {"empty body", "", 500, kList + " (HTTP 500)"},
        {"html page around line breaks", ("\n\r\n  " + html + "  \n").toUtf8(), 502,
         kList + " (HTTP 502): " + html.left(160)},
        {"invalid utf-8 counts as empty", QByteArray("\xff\xfe\xfd", 3), 503, kList + " (HTTP 503)"},
        {"not an http reply", "", 0, kList + " (HTTP 0)"},
        {"error as text falls through", R"({"error":"quota"})", 429, kList + R"( (HTTP 429): {"error":"quota"})"},
        {"message as number falls through", R"({"error":{"message":5}})", 400,
         kList + R"( (HTTP 400): {"error":{"message":5}})"},
        // Cut by user-perceived characters: a flag is one character of two code points pairs.
        {"cut between characters", QString(QString::fromUtf8("🇧🇷").repeated(200)).toUtf8(), 500,
         kList + " (HTTP 500): " + QString::fromUtf8("🇧🇷").repeated(160)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DriveMessages::apiErrorMessage(c.body, c.status, kList), c.expected) << c.label;
}

TEST(DriveIdShape, OnlyLettersDigitsDashAndUnderscoreAreIds)
{
    for (const char *good : {"root", "1AbC-_xyz", "0ANxyzUk9PVA", "kovi_shared_with_me"})
        EXPECT_TRUE(DriveIds::isValid(QString::fromUtf8(good))) << good;
    for (const char *bad : {"", "a'b", "a\\b", "a+b", "a&b", "a#b", "a/b", "..", "a b", "a?b", "a%27", "ção"})
        EXPECT_FALSE(DriveIds::isValid(QString::fromUtf8(bad))) << bad;
    EXPECT_FALSE(DriveIds::isValid(QString(513, QLatin1Char('a'))));
}

TEST(DriveSearchText, TrimsCutsAndEscapesForAQuotedLiteral)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {"O'Brien", "O\\'Brien"},
        {"a\\'b", "a\\\\\\'b"}, // the backslash doubled, then the apostrophe's own
        {"diz \"oi\"", "diz \\\"oi\\\""},
        {"  C++ & #1 / ..\n", "C++ & #1 / .."},
        {"\n\n", ""},
        {QString(300, QLatin1Char('a')), QString(255, QLatin1Char('a'))},
    };
    for (const auto &[text, prepared] : cases)
        EXPECT_EQ(DriveQueryText::preparedSearchText(text), prepared) << text.toStdString();
    EXPECT_EQ(DriveQueryText::inParents("root"), "'root' in parents and trashed=false");
}

TEST(DriveRequestAddress, EncodesEveryValueAndSegmentInFull)
{
    const QUrl url = DriveRequests::address(QUrl("https://www.googleapis.com/drive/v3"),
                                            {QStringLiteral("files"), QStringLiteral("a/../b")},
                                            {{"q", "name contains 'C++ & #x=1%'"}, {"fields", "id"}});
    EXPECT_EQ(url.toEncoded(),
              "https://www.googleapis.com/drive/v3/files/a%2F..%2Fb?q=name%20contains%20%27C%2B%2B%20%26%20%23x%3D1%25%27"
              "&fields=id");
}

TEST(DriveQuotaPresentation, ValuesFollowTheFill)
{
    constexpr qint64 GiB = 1024LL * 1024 * 1024;
    const QColor accent("#9A85FF"), amber("#FFB800"), red("#F24343");
    struct Case
    {
        qint64 used, limit;
        QString percent;
        QColor color;
        bool accentGradient;
    };
    const std::vector<Case> cases = {
        {5 * GiB, 15 * GiB, "33%", accent, true},
        {14, 15, "93%", red, false},
        {12, 15, "80%", amber, false},
        {9, 10, "90%", amber, false}, // exactly 0.9 is amber
        {7, 10, "70%", accent, true}, // exactly 0.7 keeps the accent
        {123, 0, "0%", accent, true}, // no limit
        {200, 100, "100%", red, false},
        {29, 100, "28%", accent, true}, // 0.29 * 100 is just below 29
        {999, 1000, "99%", red, false},
    };
    for (const Case &c : cases) {
        const DriveStorageInfo info{c.used, c.limit};
        EXPECT_EQ(info.percentText(), c.percent) << c.used << "/" << c.limit;
        EXPECT_EQ(info.barColor(), c.color) << c.used << "/" << c.limit;
        const DriveStorageInfo::Gradient gradient = info.barGradient();
        if (c.accentGradient) {
            EXPECT_EQ(gradient.start, QColor("#4C3CC6"));
            EXPECT_EQ(gradient.end, accent);
            EXPECT_TRUE(gradient.diagonal);
        } else {
            EXPECT_EQ(gradient.start, c.color);
            EXPECT_EQ(gradient.end.rgb(), c.color.rgb());
            EXPECT_NEAR(gradient.end.alphaF(), 0.7, 0.01);
            EXPECT_FALSE(gradient.diagonal);
        }
    }
}

}
