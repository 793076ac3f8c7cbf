#include "control/AppURLIntake.h"
#include "control/ControlFakes.h"
#include "foundation/CrashReporter.h"
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"
#include "links/ExternalLinkRequests.h"
#include "support/CloudLinkCases.h"
#include "support/EventLoopWait.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kovi::test::FakeMediaQueue;

namespace {

class UrlIntakeTest : public ::testing::Test {
protected:
    // The intake gets the link holder, the fake queue and two callbacks that count window raises
    // and collect notice texts. The callbacks capture this, so they touch the fixture's own
    // counters.
    UrlIntakeTest()
        : intake({links, &media, nullptr, [this] { ++raised; }, [this](const QString &text) { notices.append(text); }})
    {
        // The crash reporter is one shared object that outlives a single test. Without this
        // clearing, breadcrumbs from an earlier test would upset the exact counts checked below.
        CrashReporter::shared().clearRecorded();
    }

    void open(const QString &text) { intake.handleOpenURL(QUrl(text)); }
    QStringList breadcrumbs() const
    {
        QStringList messages;
        // Keeps only the breadcrumbs filed under the category these tests count. One without a
        // message becomes an empty string, so it stays in the list but matches no expected text.
        for (const CrashBreadcrumb &crumb : CrashReporter::shared().breadcrumbs()) {
            if (crumb.category == QLatin1String("chrome-extension"))
                messages.append(crumb.message.value_or(QString()));
        }
        return messages;
    }

    ExternalLinkRequests links;
    FakeMediaQueue media;
    int raised = 0;
    QStringList notices;
    // Must stay the last member: C++ builds members in declaration order and destroys them in
    // reverse, so the objects handed to the intake exist before it and outlast it.
    AppURLIntake intake;
};

TEST_F(UrlIntakeTest, CloudLinksGoToTheLinkSheetAndNothingElseDoes)
{
    const QString folder = QStringLiteral("https://drive.google.com/drive/folders/1AbCdEfGhIjKlMnOpQrStUvWxYz012345");
    // Encoding turns the link's own ":" and "/" into %3A and %2F, so it travels as a single query
    // value and requestId stays a separate parameter.
    open(QStringLiteral("kovidownloader://link?url=") + QString::fromUtf8(QUrl::toPercentEncoding(folder))
         + QStringLiteral("&requestId=r9"));
    EXPECT_EQ(links.pendingLink(), folder);
    EXPECT_EQ(raised, 1);
    EXPECT_TRUE(media.refused.isEmpty()) << "a link request writes no status record";

    // The accepted folder link would otherwise still be pending and fail the nullopt checks in the
    // loop.
    links.setPendingLink(std::nullopt);
    // An ordinary web page, a request with no url at all, and a local file: three refusals, hence
    // the three breadcrumbs counted at the end. The accepted folder adds none.
    for (const char *url : {"kovidownloader://link?url=https%3A%2F%2Fexample.com%2Fpagina",
                            "kovidownloader://link", "kovidownloader://link?url=file%3A%2F%2F%2Fetc%2Fpasswd"}) {
        SCOPED_TRACE(url);
        open(QString::fromLatin1(url));
        EXPECT_EQ(links.pendingLink(), std::nullopt);
    }
    EXPECT_EQ(breadcrumbs().count(QStringLiteral("Ignored unsupported external cloud link")), 3);
}

TEST_F(UrlIntakeTest, CloudLinksOpenTheLinkSheetExactlyWhenKoviMcpSendsThem)
{
    // The table kovi-mcp's tests run too, each link sent as kovi-mcp sends it.
    for (const kovi::test::CloudLinkCase &c : kovi::test::cloudLinkCases) {
        SCOPED_TRACE(c.link);
        links.setPendingLink(std::nullopt);
        const QString link = QString::fromUtf8(c.link);
        open(QStringLiteral("kovidownloader://link?url=") + QString::fromUtf8(QUrl::toPercentEncoding(link)));
        // Compares two booleans: the pending link must equal the sent one, character for
        // character, when the table says it opens, and must not when the table says otherwise.
        EXPECT_EQ(links.pendingLink() == std::optional(link), c.opens);
    }
}

TEST_F(UrlIntakeTest, MediaRequestsOfTheFourSitesAreQueuedWithTheirChoices)
{
    struct Case {
        const char *url;
        const char *link;
        MediaFormat format;
        MediaQuality quality;
        SocialPlatform platform;
    };
    // The rows vary the spelling on purpose. Scheme, action, format and quality ignore case
    // ("MP3", "720P"); the action may be the host or the path ("qualquer/download"); a missing
    // quality or an unlisted one such as 2160 falls back to best; and %2B must come out as "+",
    // not as a space.
    const Case cases[] = {
        {"KOVIDOWNLOADER://Download?url=https%3A%2F%2Fyoutu.be%2Fabc&format=MP3&quality=720P", "https://youtu.be/abc",
         MediaFormat::audioOnly, MediaQuality::q720, SocialPlatform::youtube},
        {"kovidownloader://qualquer/download?url=https://x.com/u/status/1&format=video", "https://x.com/u/status/1",
         MediaFormat::video, MediaQuality::best, SocialPlatform::twitter},
        {"kovidownloader://social?url=https%3A%2F%2Fm.youtube.com%2Fwatch%3Fv%3Da%2Bb&format=Audio-Only&quality=2160",
         "https://m.youtube.com/watch?v=a+b", MediaFormat::audioOnly, MediaQuality::best, SocialPlatform::youtube},
        {"kovidownloader://download?url=https%3A%2F%2Fwww.tiktok.com%2F%40a%2Fvideo%2F1&format=audioonly&quality=q360",
         "https://www.tiktok.com/@a/video/1", MediaFormat::audioOnly, MediaQuality::q360, SocialPlatform::tiktok},
        {"kovidownloader://download?url=https%3A%2F%2Finstagram.com%2Freel%2Fx&format=mp4&quality=1080",
         "https://instagram.com/reel/x", MediaFormat::video, MediaQuality::q1080, SocialPlatform::instagram},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        media.queued.clear();
        open(QString::fromLatin1(c.url));
        // Stops the test here on a wrong count, because first() on an empty list is undefined.
        ASSERT_EQ(media.queued.size(), 1);
        const SocialDownloadItem &item = media.queued.first();
        EXPECT_EQ(item.url, QString::fromLatin1(c.link));
        EXPECT_EQ(item.title, item.url) << "the queue fetches the real title";
        EXPECT_EQ(item.format, c.format);
        EXPECT_EQ(item.quality, c.quality);
        EXPECT_EQ(item.platform, c.platform);
        EXPECT_EQ(item.status.kind, SocialDownloadStatus::Case::queued);
        // None of the rows names a source or an id: the source then defaults to "chrome", while
        // the id stays unset.
        EXPECT_EQ(item.externalSource, QStringLiteral("chrome"));
        EXPECT_EQ(item.externalRequestID, std::nullopt);
    }
    // No configured folder: Downloads/KoviRadurevava/<site>/<kind>, created.
    EXPECT_TRUE(QDir(AppURLIntake::destinationSubfolder(SocialPlatform::youtube, true, nullptr)).exists());
    EXPECT_TRUE(AppURLIntake::destinationSubfolder(SocialPlatform::youtube, true, nullptr)
                    .endsWith(QStringLiteral("KoviRadurevava/YouTube/MP3")));
    EXPECT_TRUE(AppURLIntake::destinationSubfolder(SocialPlatform::twitter, false, nullptr)
                    .endsWith(QStringLiteral("KoviRadurevava/Twitter-X/Video")));
    // A configured, existing folder is used as it is.
    QTemporaryDir chosen;
    UserDefaults defaults(QDir::temp().filePath(QStringLiteral("intake-defaults.json")));
    defaults.setString(SettingKeys::downloadFolder, chosen.path());
    // Audio for YouTube is asked for again, yet no YouTube/MP3 is appended to the configured
    // folder.
    EXPECT_EQ(AppURLIntake::destinationSubfolder(SocialPlatform::youtube, true, &defaults), chosen.path());
    EXPECT_EQ(breadcrumbs().count(QStringLiteral("External media URL queued from Chrome")), 5);
    // "youtu" occurs in both youtu.be and youtube.com, so one search covers both spellings.
    for (const QString &message : breadcrumbs())
        EXPECT_FALSE(message.contains(QStringLiteral("youtu"))) << "no link in a breadcrumb";
}

TEST_F(UrlIntakeTest, ARequesterWithAnIdFollowsItsDownloadOrItsRefusal)
{
    open(QStringLiteral("kovidownloader://download?url=https%3A%2F%2Fyoutu.be%2Fa&requestId=r1&batchId=b1&source=claude&title=X"));
    ASSERT_EQ(media.queued.size(), 1);
    EXPECT_EQ(media.queued[0].externalRequestID, QStringLiteral("r1"));
    EXPECT_EQ(media.queued[0].externalBatchID, QStringLiteral("b1"));
    EXPECT_EQ(media.queued[0].externalSource, QStringLiteral("claude"));
    // The request carried title=X, but a queued item still takes its link as the title.
    EXPECT_EQ(media.queued[0].title, QStringLiteral("https://youtu.be/a"));

    struct Case {
        const char *url;
        const char *expectedURL;
        const char *expectedTitle;
        const char *source;
    };
    const Case cases[] = {
        {"kovidownloader://download?url=https%3A%2F%2Fvimeo.com%2F1&requestId=r2", "https://vimeo.com/1",
         "https://vimeo.com/1", "chrome"},
        {"kovidownloader://download?requestId=r3&source=", "", "Link externo", ""},
        {"kovidownloader://download?requestId=r4&title=Meu%20video", "", "Meu video", "chrome"},
        {"kovidownloader://download?url=youtube.com%2Fwatch%3Fv%3D1&requestId=r5", "youtube.com/watch?v=1",
         "youtube.com/watch?v=1", "chrome"},
        {"kovidownloader://outra?url=https%3A%2F%2Fyoutu.be%2Fa&requestId=r6", "https://youtu.be/a", "https://youtu.be/a",
         "chrome"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        media.refused.clear();
        open(QString::fromLatin1(c.url));
        ASSERT_EQ(media.refused.size(), 1);
        EXPECT_EQ(media.refused[0].url, QString::fromLatin1(c.expectedURL));
        EXPECT_EQ(media.refused[0].title, QString::fromLatin1(c.expectedTitle));
        EXPECT_EQ(media.refused[0].source, QString::fromLatin1(c.source));
    }
    // Still just r1's download: no refused request reached the queue.
    EXPECT_EQ(media.queued.size(), 1);
    media.refused.clear();
    open(QStringLiteral("kovidownloader://download?url=https%3A%2F%2Fvimeo.com%2F1&requestId="));
    open(QStringLiteral("kovidownloader://download?url=https%3A%2F%2Fvimeo.com%2F1"));
    EXPECT_TRUE(media.refused.isEmpty()) << "no id, no record";
    // Five refusals from the table plus the two without a usable id make seven. Clearing
    // media.refused does not touch breadcrumbs, so a refusal is logged even when it has no record.
    EXPECT_EQ(breadcrumbs().count(QStringLiteral("Ignored unsupported external media URL")), 7);
}

TEST_F(UrlIntakeTest, HostileRequestsAreRefusedAndOpenNothing)
{
    const QString huge = QString(5000, QLatin1Char('a'));
    // In youtube.com%40evil.net the decoded "@" makes youtube.com a user name and evil.net the
    // real host. m.youtu.be is refused although m.youtube.com is accepted above, so sub-domains
    // are not allowed alike for both names.
    const QString cases[] = {
        // Look-alike hosts and sub-domains of the short link.
        QStringLiteral("kovidownloader://download?url=https%3A%2F%2Fyoutube.com.evil.net%2Fx"),
        QStringLiteral("kovidownloader://download?url=https%3A%2F%2Fnotyoutube.com%2Fx"),
        QStringLiteral("kovidownloader://download?url=https%3A%2F%2Fm.youtu.be%2Fx"),
        QStringLiteral("kovidownloader://download?url=https%3A%2F%2Fevil.net%2Fyoutube.com"),
        QStringLiteral("kovidownloader://download?url=https%3A%2F%2Fyoutube.com%40evil.net%2Fx"),
        // Other schemes inside.
        QStringLiteral("kovidownloader://download?url=file%3A%2F%2F%2Fhome%2Fyoutube.com"),
        QStringLiteral("kovidownloader://download?url=javascript%3Aalert(1)%2F%2Fyoutube.com"),
        QStringLiteral("kovidownloader://download?url=ftp%3A%2F%2Fyoutube.com%2Fx"),
        // Line breaks and oversized values.
        QStringLiteral("kovidownloader://download?url=https%3A%2F%2Fyoutu.be%2Fa%0Ab"),
        QStringLiteral("kovidownloader://download?url=https%3A%2F%2Fyoutu.be%2F") + huge,
        // Not our scheme at all.
        QStringLiteral("https://youtube.com/watch?v=1"),
        QStringLiteral("javascript:alert(1)"),
    };
    for (const QString &url : cases) {
        // Cut to 120 characters so the oversized case does not flood the failure output.
        SCOPED_TRACE(url.left(120).toStdString());
        open(url);
    }
    EXPECT_TRUE(media.queued.isEmpty());
    EXPECT_EQ(links.pendingLink(), std::nullopt);
    EXPECT_EQ(raised, 0);
    EXPECT_TRUE(notices.isEmpty());

    // A huge request id is no id: nothing recorded under it.
    open(QStringLiteral("kovidownloader://download?url=https%3A%2F%2Fvimeo.com&requestId=") + huge);
    // The same site with the short id r2 leaves a record in the test above, so the empty list here
    // comes from the id's length.
    EXPECT_TRUE(media.refused.isEmpty());
}

TEST_F(UrlIntakeTest, ABurstOfRequestsRaisesTheWindowOnceAndEndsInOneNotice)
{
    for (int i = 0; i < 3; ++i)
        open(QStringLiteral("kovidownloader://download?url=https%3A%2F%2Fyoutu.be%2F") + QString::number(i));
    // The three items are queued and the window is raised before the event loop runs; only the
    // notice has to be waited for.
    EXPECT_EQ(media.queued.size(), 3);
    EXPECT_EQ(raised, 1);
    ASSERT_TRUE(kovi::test::waitUntil([&] { return !notices.isEmpty(); }, 5000));
    // Comparing the whole list also proves that no separate notice was sent per request.
    EXPECT_EQ(notices, QStringList{QStringLiteral("3 downloads pedidos de fora do app entraram na fila.")});

    // Sent only after the first notice has arrived, so it counts as a new burst: the window is
    // raised a second time and the notice uses the singular wording.
    open(QStringLiteral("kovidownloader://download?url=https%3A%2F%2Fyoutu.be%2Fz"));
    EXPECT_EQ(raised, 2);
    ASSERT_TRUE(kovi::test::waitUntil([&] { return notices.size() == 2; }, 5000));
    EXPECT_EQ(notices.last(), QStringLiteral("Um download pedido de fora do app entrou na fila."));
}

TEST_F(UrlIntakeTest, WithoutTheSocialQueueMediaRequestsAreRefused)
{
    // The second argument, the media queue, is null. The request is one that would otherwise be
    // queued, and its id has no queue to be recorded in, so the breadcrumb is what the test can
    // look for.
    AppURLIntake bare({links, nullptr, nullptr, [this] { ++raised; }, [](const QString &) {}});
    bare.handleOpenURL(QUrl(QStringLiteral("kovidownloader://download?url=https%3A%2F%2Fyoutu.be%2Fa&requestId=r1")));
    EXPECT_EQ(raised, 0);
    EXPECT_EQ(breadcrumbs().count(QStringLiteral("Ignored unsupported external media URL")), 1);
}

}
