// yt-dlp's error text to one Portuguese message: the families in their order,
// the last-line fallback, durations and time-out messages. The error lines are
// yt-dlp's own, as it writes them (several produced here against a loopback
// server by the real-tools tests).
#include "social/YtDlpError.h"
#include "social/YtDlpFailureText.h"
#include "social/YtDlpOutputLines.h"

#include <gtest/gtest.h>

using namespace YtDlpFailureText;

namespace {

// The expected messages are written out in full, so a changed wording in the product has to be
// repeated here on purpose. This one also serves as input further down, where the refusal must be
// recognised from the Portuguese text itself.
const QString youTubeRefusal = QStringLiteral("O YouTube recusou temporariamente o arquivo de mídia. Aguarde alguns "
                                              "minutos. Clique em Reparar e tentar de novo.");
// Shares its closing advice with the refusal above, so that advice alone cannot tell the two
// apart.
const QString outdated = QStringLiteral("O motor de download parece desatualizado para este site. Clique em Reparar e "
                                        "tentar de novo.");
const QString confirmation = QStringLiteral("O serviço pediu confirmação de login. O Kovi não pede código no "
                                            "Terminal; abra o link no navegador onde você já está logado e tente "
                                            "novamente.");
// Here "clique" is in lower case, in the middle of a sentence, while other messages write
// "Clique". The repair signal test relies on this difference.
const QString antiBot = QStringLiteral("O serviço bloqueou o download por verificação anti-bot. Tente mais tarde ou "
                                       "use um link público. Se continuar, clique em Reparar e tentar de novo.");
// Begins with a blank because a name goes in front of it: the platform's, or "serviço" when there
// is no platform.
const QString loginTail = QStringLiteral(" exigiu login para esse conteúdo. Abra o link no navegador onde você já "
                                         "está logado e tente novamente; o Kovi não usa código no Terminal.");
// Advises only waiting, with no word of Reparar, which makes it the counter-example in the repair
// signal test.
const QString rateLimited = QStringLiteral("O serviço limitou temporariamente os downloads. Aguarde alguns minutos e "
                                           "tente novamente.");
const QString formatMissing = QStringLiteral("Esse formato não está disponível para o link. Tente baixar em outra "
                                             "qualidade ou no modo MP3.");
const QString unavailable = QStringLiteral("Esse conteúdo não está disponível, foi removido ou o link não é público.");
const QString conversion = QStringLiteral("Falha na conversão de áudio/vídeo. Clique em Reparar e tentar de novo.");
const QString connection = QStringLiteral("Falha de conexão durante o download. Verifique a internet e tente "
                                          "novamente.");

// Used by two tables: one gives the text to classifyError as it is, the other first takes the
// error line out of the full output. An empty platform stands for a failure with no known site.
struct FailureCase {
    const char *text;
    std::optional<SocialPlatform> platform;
    QString expected;
};

}

// Many texts fit several families, and the order decides. The Instagram line speaks of content not
// available, a reached rate limit and a required login, and must give the login message. The bot
// check mentions cookies, yet gives the anti-bot one. "fragment 3 not found" is a connection
// failure and not removed content.
TEST(YtDlpFailureTextTest, ErrorTextsOfYtDlpGiveTheirFamilysMessage)
{
    // A 403 on the video data gives the refusal, even for TikTok, while a 403 on the webpage gives
    // the outdated message. "please report this issue" goes with outdated for a failed extraction,
    // but a 404 carrying the same words stays unavailable. Text that fits no family is shown as
    // its last line, without "ERROR:" and outer blanks, unless it speaks of command options or a
    // terminal, which would mean nothing to the user and gives the generic message.
    const std::vector<FailureCase> cases = {
        {"", std::nullopt, genericMessage},
        {"ERROR:   \n  ERROR: ", std::nullopt, genericMessage},
        {"ERROR: [youtube] abc: Unable to download video data: HTTP Error 403: Forbidden", SocialPlatform::youtube,
         youTubeRefusal},
        {"ERROR: unable to download video data: HTTP ERROR 403", SocialPlatform::tiktok, youTubeRefusal},
        {"ERROR: [youtube] abc: Unable to extract uploader id; please report this issue", SocialPlatform::youtube,
         outdated},
        {"ERROR: [generic] Unable to download webpage: HTTP Error 403: Forbidden (caused by <HTTPError 403>)",
         SocialPlatform::other, outdated},
        {"WARNING: [youtube] nsig extraction failed: You may experience throttling", SocialPlatform::youtube, outdated},
        {"ERROR: Enter code sent to your phone (two-factor)", SocialPlatform::instagram, confirmation},
        {"ERROR: [youtube] x: Sign in to confirm you're not a bot. Use --cookies-from-browser", SocialPlatform::youtube,
         antiBot},
        {"ERROR: [instagram] C1: Requested content is not available, rate-limit reached or login required. Use "
         "--cookies",
         SocialPlatform::instagram, QStringLiteral("Instagram") + loginTail},
        {"ERROR: this video is private", SocialPlatform::search, QStringLiteral("Search") + loginTail},
        {"ERROR: Private video", std::nullopt, QStringLiteral("serviço") + loginTail},
        {"ERROR: [generic] x: HTTP Error 429: Too Many Requests", SocialPlatform::other, rateLimited},
        {"ERROR: [generic] clip: Requested format is not available. Use --list-formats for a list of available formats",
         SocialPlatform::other, formatMissing},
        {"ERROR: REQUESTED FORMAT IS NOT AVAILABLE", SocialPlatform::other, formatMissing},
        {"ERROR: [generic] page: No video formats found!", SocialPlatform::other, formatMissing},
        {"ERROR: [tiktok] 1: This video has been removed", SocialPlatform::tiktok, unavailable},
        {"ERROR: [generic] Unable to download webpage: HTTP Error 404: Not Found (caused by <HTTPError 404>)",
         SocialPlatform::other, unavailable},
        {"ERROR: [generic] None: Unable to download webpage: HTTP Error 404: Not Found (caused by <HTTPError 404: Not "
         "Found>); please report this issue on  https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the "
         "appropriate issue template. Confirm you are on the latest version using  yt-dlp -U",
         SocialPlatform::other, unavailable},
        {"ERROR: [generic] x: Unable to download webpage: HTTP Error 410: Gone", SocialPlatform::other, unavailable},
        {"ERROR: Postprocessing: ffmpeg exited with code 1", SocialPlatform::other, conversion},
        {"ERROR: Postprocessing: Conversion failed!\nERROR: ffmpeg not found", SocialPlatform::other, conversion},
        {"ERROR: [generic] Unable to download webpage: <urlopen error [Errno 111] Connection refused>",
         SocialPlatform::other, connection},
        {"ERROR: [download] Got error: The read operation timed out", SocialPlatform::youtube, connection},
        // A stalled stream segment, and a transfer that ended short on every try.
        {"ERROR: fragment 3 not found, unable to continue", SocialPlatform::other, connection},
        {"ERROR: Got error: Downloaded 475636 bytes, expected 951273 bytes. Giving up after 3 retries",
         SocialPlatform::other, connection},
        // A name that does not resolve: what every link gives without a network.
        {"ERROR: [youtube] dQw4w9WgXcQ: Unable to download API page: <urlopen error [Errno -2] Name or service not "
         "known> (caused by URLError(gaierror(-2, 'Name or service not known')))",
         SocialPlatform::youtube, connection},
        {"ERROR: [generic] Unable to download webpage: <urlopen error [Errno -3] Temporary failure in name resolution>",
         SocialPlatform::other, connection},
        {"ERROR: [instagram] C1: getaddrinfo failed", SocialPlatform::instagram, connection},
        {"ERROR: <urlopen error [Errno 8] nodename nor servname provided, or not known>", SocialPlatform::tiktok,
         connection},
        {"ERROR: [Errno 7] No address associated with hostname", SocialPlatform::twitter, connection},
        {"WARNING: a\n\nERROR: Something new happened  \n", SocialPlatform::other,
         QStringLiteral("Something new happened")},
        {"ERROR: Unsupported URL: https://example.com/x", SocialPlatform::other,
         QStringLiteral("Unsupported URL: https://example.com/x")},
        {"ERROR: use --ignore-errors", SocialPlatform::other, genericMessage},
        {"ERROR: Run this in a TERMINAL please", SocialPlatform::other, genericMessage},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(classifyError(QString::fromUtf8(c.text), c.platform), c.expected);
    }
    // No family matches a row of x, so the fallback shows the line itself, cut to its first 220
    // characters with no dots added.
    const QString longLine = QString(300, QLatin1Char('x'));
    EXPECT_EQ(classifyError(longLine, std::nullopt), QString(220, QLatin1Char('x')));
}

// The whole error output of a failed download, as yt-dlp writes it, to what the
// user reads: the error line is read as one logical line, carriage returns and all.
TEST(YtDlpFailureTextTest, YtDlpsErrorOutputAsWrittenGivesTheUsersText)
{
    // Most rows put progress, warnings or retries around the error. In the fragment row, the retry
    // line holds "HTTP Error 404: Not Found", which in a webpage error means unavailable, but the
    // expected message follows the ERROR line after it. The row with only "ERROR:" and line ends
    // has no reason to show and gives the generic message.
    const std::vector<FailureCase> cases = {
        // The retries given up on a stalled download: the reason follows a return.
        {"[download]  42.0% of ~  1.20MiB at  10.00KiB/s ETA 00:59\n"
         "ERROR: \r[download] Got error: timed out. Giving up after 3 retries\n",
         SocialPlatform::other, connection},
        {"ERROR: \r[download] Got error: HTTPSConnectionPool(host='rr1.googlevideo.com', port=443): Read timed out. "
         "Giving up after 10 retries\r\n",
         SocialPlatform::youtube, connection},
        // A progress bar overwritten by the error on the same line.
        {"\r[download]  10.0% of 5.00MiB\rERROR: [generic] clip: Requested format is not available\n",
         SocialPlatform::other, formatMissing},
        {"WARNING: [youtube] Retrying (1/3)...\n"
         "ERROR: [youtube] dQw4w9WgXcQ: Unable to download API page: <urlopen error [Errno -2] Name or service not "
         "known> (caused by URLError(gaierror(-2, 'Name or service not known')))\n",
         SocialPlatform::youtube, connection},
        {"ERROR: [generic] Unable to download webpage: <urlopen error [Errno -3] Temporary failure in name "
         "resolution> (caused by URLError(gaierror(-3, 'Temporary failure in name resolution')))\n",
         SocialPlatform::other, connection},
        {"[download]  48.9% of  928.98KiB at  1.20MiB/s ETA 00:00\n"
         "ERROR: \r[download] Got error: Downloaded 475636 bytes, expected 951273 bytes. Giving up after 3 retries\n",
         SocialPlatform::other, connection},
        {"[hlsnative] Total fragments: 5\n[download] Got error: HTTP Error 404: Not Found. Retrying fragment 3 (1/10)...\n"
         "ERROR: fragment 3 not found, unable to continue\n",
         SocialPlatform::other, connection},
        {"ERROR: [tiktok] 7312345: This video has been removed\n", SocialPlatform::tiktok, unavailable},
        {"ERROR: \r\n", SocialPlatform::other, genericMessage},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.text);
        // The same two steps in the same order: first the error line is picked out of the output,
        // then it is classified. Without the first step, the noise around the error would be
        // classified too.
        const QString reason = YtDlpOutputLines::errorTextToClassify(QString::fromUtf8(c.text));
        // Printing the picked line on failure shows which of the two steps went wrong.
        EXPECT_EQ(classifyError(reason, c.platform), c.expected) << reason.toStdString();
    }
}

TEST(YtDlpFailureTextTest, DurationsAndTimeOutMessagesReadAsTheUserExpects)
{
    // Minutes are rounded down, so 150 seconds read as 2 minutes, while 119 are still told in
    // seconds. Only 1 takes the singular, and 0 takes the plural.
    EXPECT_EQ(durationText(180), QStringLiteral("3 minutos"));
    EXPECT_EQ(durationText(150), QStringLiteral("2 minutos"));
    EXPECT_EQ(durationText(119), QStringLiteral("119 segundos"));
    EXPECT_EQ(durationText(1), QStringLiteral("1 segundo"));
    EXPECT_EQ(durationText(0), QStringLiteral("0 segundos"));

    // The last argument tells whether the download had begun. If so, the message says it was
    // interrupted and leaves the site out; 1800 seconds become 30 minutes.
    EXPECT_EQ(timeoutMessage(QString(), SocialPlatform::youtube, 1800, true),
              QStringLiteral("O download demorou mais de 30 minutos e foi interrompido. Clique em Reparar e tentar "
                             "de novo."));
    // Not begun: the site is named as the one that did not answer, and 180 seconds become 3
    // minutes.
    EXPECT_EQ(timeoutMessage(QString(), SocialPlatform::youtube, 180, false),
              QStringLiteral("O YouTube demorou mais de 3 minutos para responder e o download não começou. Clique em "
                             "Reparar e tentar de novo."));
    EXPECT_TRUE(timeoutMessage({}, SocialPlatform::instagram, 180, false).startsWith(QStringLiteral("O Instagram ")));
    // Without a platform the sentence says "O site", and a wait of 20 seconds stays in seconds.
    EXPECT_TRUE(timeoutMessage({}, std::nullopt, 20, false).startsWith(QStringLiteral("O site demorou mais de 20 "
                                                                                      "segundos")));
    // An error text with a known cause goes before the time-out: the 429 says more to the user
    // than the 30 minutes that passed.
    EXPECT_EQ(timeoutMessage(QStringLiteral("ERROR: HTTP Error 429"), SocialPlatform::youtube, 1800, true), rateLimited);
}

TEST(YtDlpFailureTextTest, OnlyAYouTubeItemCountsAsTemporarilyRefusedAndTheRepairSignalIsSeenInAnyCase)
{
    // The platform has to be checked as well, because classifyError gives this same text for a
    // TikTok item whose video data was refused with a 403.
    EXPECT_TRUE(isYouTubeTemporaryRefusal(youTubeRefusal, SocialPlatform::youtube));
    EXPECT_FALSE(isYouTubeTemporaryRefusal(youTubeRefusal, SocialPlatform::tiktok));
    // yt-dlp's own English wording counts too, so the check works on a raw error as well as on a
    // message already translated.
    EXPECT_TRUE(isYouTubeTemporaryRefusal(QStringLiteral("Unable to download video data: 403"), SocialPlatform::youtube));
    // This message also advises Reparar and belongs to the same platform, but it is about an old
    // engine and not a refusal that passes with time.
    EXPECT_FALSE(isYouTubeTemporaryRefusal(outdated, SocialPlatform::youtube));

    // Both spellings are covered: "Clique em Reparar" in the conversion message and "clique em
    // Reparar" in the anti-bot one.
    EXPECT_TRUE(carriesRepairSignal(conversion));
    EXPECT_TRUE(carriesRepairSignal(antiBot));
    // Takes the text from the error itself, so rewording that description without its repair
    // advice makes this line fail.
    EXPECT_TRUE(carriesRepairSignal(YtDlpError::notInstalled().description()));
    EXPECT_FALSE(carriesRepairSignal(rateLimited));
}

TEST(YtDlpFailureTextTest, ACookieStoreThatCannotBeReadIsToldFromASiteAskingForCookies)
{
    // Three ways for the local store to fail: the database is not found, it is locked by another
    // program, or a cookie cannot be decrypted. None of them says anything about the site.
    EXPECT_TRUE(isBrowserCookieReadFailure(
        QStringLiteral("ERROR: could not find firefox cookies database in /home/u/.mozilla/firefox")));
    EXPECT_TRUE(isBrowserCookieReadFailure(QStringLiteral("sqlite3.OperationalError: database is locked")));
    EXPECT_TRUE(isBrowserCookieReadFailure(QStringLiteral("ERROR: failed to decrypt cookie (AES-GCM)")));
    // This text names "--cookies" and "--cookies-from-browser", yet the store was not the problem:
    // the site wants a login. A search for the word cookies alone would confuse the two.
    EXPECT_FALSE(isBrowserCookieReadFailure(QStringLiteral(
        "ERROR: [instagram] C1: Requested content is not available, rate-limit reached or login required. Use "
        "--cookies, --cookies-from-browser, --username and --password")));
}
