// The crash reporter's event filter: which events are dropped and what every
// kept event loses before it is stored.
#include "foundation/HandledErrorReporter.h"
#include "shell/startup/KoviRadurevavaApp.h"

#include <gtest/gtest.h>

namespace {

CrashEvent eventWithExceptions(std::vector<CrashException> exceptions)
{
    CrashEvent event;
    event.eventId = QStringLiteral("0123456789abcdef0123456789abcdef");
    event.type = QStringLiteral("event");
    event.exceptions = std::move(exceptions);
    return event;
}

struct DropCase {
    const char *name;
    std::vector<CrashException> exceptions;
    bool dropped;
};

}

TEST(CrashEventFilter, DropsServerFailuresAndKeepsEverythingElse)
{
    const std::vector<DropCase> cases{
        {"503", {{QStringLiteral("HTTPClientError"), QStringLiteral("Request failed, status code: 503")}}, true},
        {"500 lower bound", {{QStringLiteral("HTTPClientError"), QStringLiteral("status code: 500")}}, true},
        {"599 upper bound", {{QStringLiteral("HTTPClientError"), QStringLiteral("status code: 599 x")}}, true},
        {"404 kept", {{QStringLiteral("HTTPClientError"), QStringLiteral("status code: 404")}}, false},
        {"600 kept", {{QStringLiteral("HTTPClientError"), QStringLiteral("status code: 600")}}, false},
        {"no status", {{QStringLiteral("HTTPClientError"), QStringLiteral("connection reset")}}, false},
        {"no value", {{QStringLiteral("HTTPClientError"), std::nullopt}}, false},
        {"other type", {{QStringLiteral("DriveError"), QStringLiteral("status code: 503")}}, false},
        {"second exception", {{QStringLiteral("DriveError"), QStringLiteral("x")},
                              {QStringLiteral("HTTPClientError"), QStringLiteral("status code: 500")}}, true},
        {"first match counts", {{QStringLiteral("HTTPClientError"), QStringLiteral("status code: 404 then status code: 503")}}, false},
    };
    for (const DropCase &c : cases) {
        const auto kept = KoviRadurevavaApp::filterCrashEvent(eventWithExceptions(c.exceptions));
        EXPECT_EQ(!kept.has_value(), c.dropped) << c.name;
    }
}

TEST(CrashEventFilter, StripsUserRequestAndDataDictionaries)
{
    CrashEvent event = eventWithExceptions({});
    event.user = CrashUser{QStringLiteral("u-1"), QStringLiteral("ana@example.com"), QStringLiteral("ana")};
    event.request = CrashRequest{QStringLiteral("https://www.googleapis.com:443/drive/v3/files/abc?alt=media#frag"),
                                 QStringLiteral("alt=media"), QStringLiteral("frag"), QStringLiteral("sid=1"),
                                 QVariantMap{{QStringLiteral("Authorization"), QStringLiteral("Bearer ya29.x")}}};
    event.extras = {{QStringLiteral("step"), QStringLiteral("merge")}, {QStringLiteral("email"), QStringLiteral("ana@example.com")}};
    CrashBreadcrumb withMessage;
    withMessage.message = QStringLiteral("falhou para ana@example.com em /home/ana/Videos/x.mp4");
    withMessage.data = {{QStringLiteral("path"), QStringLiteral("/home/ana")}};
    CrashBreadcrumb withoutMessage;
    withoutMessage.data = {{QStringLiteral("k"), 1}};
    event.breadcrumbs = {withMessage, withoutMessage};

    const auto kept = KoviRadurevavaApp::filterCrashEvent(event);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->user->id, QStringLiteral("u-1"));
    EXPECT_TRUE(kept->user->email.isEmpty());
    EXPECT_TRUE(kept->user->username.isEmpty());
    EXPECT_EQ(kept->request->url, QStringLiteral("https://www.googleapis.com"));
    EXPECT_TRUE(kept->request->queryString.isEmpty());
    EXPECT_TRUE(kept->request->fragment.isEmpty());
    EXPECT_TRUE(kept->request->cookies.isEmpty());
    EXPECT_TRUE(kept->request->headers.isEmpty());
    EXPECT_EQ(kept->extras, (QVariantMap{{QStringLiteral("step"), QStringLiteral("merge")}}));
    ASSERT_EQ(kept->breadcrumbs.size(), 2u);
    EXPECT_EQ(*kept->breadcrumbs[0].message, QStringLiteral("falhou para <email> em <path>"));
    EXPECT_TRUE(kept->breadcrumbs[0].data.isEmpty());
    EXPECT_FALSE(kept->breadcrumbs[1].message);
    EXPECT_TRUE(kept->breadcrumbs[1].data.isEmpty());
    EXPECT_EQ(HandledErrorReporter::lastEventID(), event.eventId);
}

TEST(CrashEventFilter, LeavesAUrlWithoutHostAsItIs)
{
    CrashEvent event = eventWithExceptions({});
    event.request = CrashRequest{QStringLiteral("/drive/v3/files?q=x"), {}, {}, {}, {}};
    const auto kept = KoviRadurevavaApp::filterCrashEvent(event);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->request->url, QStringLiteral("/drive/v3/files?q=x"));
}

TEST(CrashEventFilter, RedactsSecretsInExceptionValuesAndCutsLongTexts)
{
    struct Case {
        QString value;
        QStringList mustNotContain;
        QString mustContain;
    };
    const std::vector<Case> cases{
        {QStringLiteral("refresh_token=1//0abcDEF fim"), {QStringLiteral("1//0abcDEF")}, QStringLiteral("refresh_token=<redacted>")},
        {QStringLiteral("Bearer: ya29.tokenvalue"), {QStringLiteral("ya29.tokenvalue")}, QStringLiteral("Bearer=<redacted>")},
        {QStringLiteral("Authorization: Bearer ya29.a0AfH6SM"), {QStringLiteral("ya29.a0AfH6SM")}, QStringLiteral("<redacted>")},
        {QStringLiteral("{\"access_token\": \"ya29.zzz\"}"), {QStringLiteral("ya29.zzz")}, QStringLiteral("<redacted>")},
        {QStringLiteral("erro em /home/maria/Downloads/a.pdf"), {QStringLiteral("maria")}, QStringLiteral("<path>")},
        {QStringLiteral("disco /media/maria/HD/a.mkv"), {QStringLiteral("maria")}, QStringLiteral("<path>")},
        {QStringLiteral("https://drive.google.com/file/d/abc?key=1"), {QStringLiteral("drive.google.com")}, QStringLiteral("<url>")},
    };
    for (const Case &c : cases) {
        const auto kept = KoviRadurevavaApp::filterCrashEvent(
            eventWithExceptions({{QStringLiteral("DriveError"), c.value}}));
        ASSERT_TRUE(kept);
        const QString value = *kept->exceptions.front().value;
        for (const QString &secret : c.mustNotContain)
            EXPECT_FALSE(value.contains(secret)) << value.toStdString();
        EXPECT_TRUE(value.contains(c.mustContain)) << value.toStdString();
    }

    CrashBreadcrumb longCrumb;
    longCrumb.message = QString(5000, QLatin1Char('a'));
    CrashEvent event = eventWithExceptions({{QStringLiteral("DriveError"), QString(5000, QLatin1Char('b'))}});
    event.breadcrumbs = {longCrumb};
    const auto kept = KoviRadurevavaApp::filterCrashEvent(event);
    ASSERT_TRUE(kept);
    EXPECT_LE(kept->breadcrumbs.front().message->size(), 1000);
    EXPECT_LE(kept->exceptions.front().value->size(), 1000);
}

TEST(CrashEventFilter, ReporterOptionsCarryTheLaunchValues)
{
    CrashReporterOptions options;
    KoviRadurevavaApp::configureCrashReporter(options);
    EXPECT_EQ(options.environment, QStringLiteral("production"));
    EXPECT_FALSE(options.sendDefaultPii);
    EXPECT_DOUBLE_EQ(options.appHangTimeoutSeconds, 5);
    EXPECT_DOUBLE_EQ(options.tracesSampleRate, 0.2);
    EXPECT_TRUE(options.endpoint.isEmpty()); // nothing leaves the machine unless configured
    ASSERT_TRUE(options.beforeSend);
    EXPECT_FALSE(options.beforeSend(eventWithExceptions({{QStringLiteral("HTTPClientError"), QStringLiteral("status code: 502")}})));
}
