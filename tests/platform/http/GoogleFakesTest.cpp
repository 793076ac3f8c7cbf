#include "HttpTestServer.h"

#include "fakes/FakeDrive.h"
#include "fakes/FakeGoogleAuth.h"
#include "platform/http/ContentRange.h"
#include "platform/http/GoogleEndpoints.h"

#include <QUrlQuery>

using namespace httptest;

// The Google fakes answer the HTTP layer as Google's documentation describes; the
// endpoints of the application point at them through the override.
class GoogleFakesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        GoogleEndpoints::setOverride(GoogleEndpoints::forBase(QUrl(QString::fromStdString(server.baseUrl()))));
        drive.setAccessTokenCheck([this](const std::string &token) { return auth.isValidAccessToken(token); });
        token = QByteArray::fromStdString(auth.issueAccessToken());
        drive.addFolder("pasta1", "Fotos", "root");
        drive.addFile("arq1", "a.txt", "pasta1", fakes::bytesOf("conteúdo de a"));
        drive.addFile("arq2", "b's.bin", "pasta1", fakes::patternBytes(100000, 3));
        auto &doc = drive.addFolder("doc1", "Relatório", "pasta1");
        doc.mimeType = "application/vnd.google-apps.document";
        doc.exports["application/pdf"] = fakes::bytesOf("%PDF-1.4 fake");
        drive.addItem(doc);
    }
    void TearDown() override
    {
        server.stop();
        GoogleEndpoints::clearOverride();
        UrlPolicy::setLoopbackHttpAllowed(false);
    }

    HttpRequest driveRequest(const QString &path, const QList<std::pair<QString, QString>> &query = {}) const
    {
        HttpRequest request;
        QUrl url = GoogleEndpoints::current().drive(path);
        QUrlQuery items;
        for (const auto &[name, value] : query)
            items.addQueryItem(name, QString::fromUtf8(QUrl::toPercentEncoding(value)));
        url.setQuery(items);
        request.url = url;
        request.headers.set("Authorization", "Bearer " + token);
        return request;
    }
    nlohmann::json json(const HttpResult &result) const
    {
        return nlohmann::json::parse(result.response.body.toStdString(), nullptr, false);
    }

    fakes::FakeHttpServer server;
    fakes::FakeGoogleAuth auth{server};
    fakes::FakeDrive drive{server};
    HttpSession session;
    QByteArray token;
};

TEST_F(GoogleFakesTest, EndpointsOverrideMovesEveryAddressAndAllowsLoopbackHttp)
{
    const GoogleEndpoints production = GoogleEndpoints::production();
    EXPECT_EQ(production.token.scheme(), QStringLiteral("https"));
    EXPECT_EQ(production.authorization.toString(), QStringLiteral("https://accounts.google.com/o/oauth2/auth"));
    EXPECT_EQ(production.drive(QStringLiteral("files")).toString(), QStringLiteral("https://www.googleapis.com/drive/v3/files"));
    const GoogleEndpoints current = GoogleEndpoints::current();
    const QString base = QString::fromStdString(server.baseUrl());
    EXPECT_EQ(current.token.toString(), base + QStringLiteral("/token"));
    // The fake answers the authorisation step at the same path under its base.
    EXPECT_EQ(current.authorization.toString(), base + QStringLiteral("/o/oauth2/auth"));
    EXPECT_EQ(current.userInfo.toString(), base + QStringLiteral("/oauth2/v2/userinfo"));
    EXPECT_EQ(current.upload(QStringLiteral("/files")).toString(), base + QStringLiteral("/upload/drive/v3/files"));
    EXPECT_TRUE(UrlPolicy::loopbackHttpAllowed());
}

TEST_F(GoogleFakesTest, TokenEndpointExchangesCodesAndRefreshesAndUserInfoNeedsTheToken)
{
    auth.addAuthorizationCode("codigo-1", "verificador");
    const auto tokenRequest = [](const QByteArray &form) {
        HttpRequest request;
        request.method = "POST";
        request.url = GoogleEndpoints::current().token;
        request.headers.set("Content-Type", "application/x-www-form-urlencoded");
        request.body = form;
        return request;
    };
    HttpResult result = session.perform(tokenRequest("code=codigo-1&code_verifier=verificador&grant_type=authorization_code"));
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result.response.status, 200);
    const auto tokens = json(result);
    ASSERT_TRUE(tokens.contains("refresh_token"));
    EXPECT_NE(tokens.at("scope").get<std::string>().find("https://www.googleapis.com/auth/drive"), std::string::npos);

    // A used code is gone; a wrong verifier never worked.
    result = session.perform(tokenRequest("code=codigo-1&code_verifier=verificador&grant_type=authorization_code"));
    EXPECT_EQ(result.response.status, 400);
    EXPECT_EQ(json(result).at("error"), "invalid_grant");

    const std::string refresh = tokens.at("refresh_token");
    result = session.perform(tokenRequest("grant_type=refresh_token&refresh_token=" + QByteArray::fromStdString(refresh)));
    ASSERT_EQ(result.response.status, 200);
    EXPECT_FALSE(json(result).contains("refresh_token"));
    auth.revokeRefreshToken(refresh);
    result = session.perform(tokenRequest("grant_type=refresh_token&refresh_token=" + QByteArray::fromStdString(refresh)));
    EXPECT_EQ(result.response.status, 400);
    EXPECT_EQ(json(result).at("error"), "invalid_grant");

    HttpRequest userInfo;
    userInfo.url = GoogleEndpoints::current().userInfo;
    userInfo.headers.set("Authorization", "Bearer " + QByteArray::fromStdString(tokens.at("access_token").get<std::string>()));
    result = session.perform(userInfo);
    ASSERT_EQ(result.response.status, 200);
    EXPECT_EQ(json(result).at("email"), "pessoa@example.com");
    userInfo.headers.set("Authorization", "Bearer outro");
    EXPECT_EQ(session.perform(userInfo).response.status, 401);
}

TEST_F(GoogleFakesTest, FilesListFiltersPagesAndSelectsFields)
{
    QStringList names;
    QString pageToken;
    int pages = 0;
    drive.setMaxPageSize(2);
    do {
        QList<std::pair<QString, QString>> query = {
            {QStringLiteral("q"), QStringLiteral("'pasta1' in parents and trashed=false")},
            {QStringLiteral("fields"), QStringLiteral("nextPageToken,files(id,name,size)")},
            {QStringLiteral("pageSize"), QStringLiteral("1000")},
        };
        if (!pageToken.isEmpty())
            query.append({QStringLiteral("pageToken"), pageToken});
        const HttpResult result = session.perform(driveRequest(QStringLiteral("files"), query));
        ASSERT_EQ(result.response.status, 200);
        const auto page = json(result);
        for (const auto &file : page.at("files")) {
            names << QString::fromStdString(file.at("name"));
            EXPECT_FALSE(file.contains("mimeType")); // not selected
        }
        pageToken = page.contains("nextPageToken") ? QString::fromStdString(page.at("nextPageToken")) : QString();
        ++pages;
    } while (!pageToken.isEmpty() && pages < 10);
    EXPECT_EQ(names, (QStringList{QStringLiteral("a.txt"), QStringLiteral("b's.bin"), QStringLiteral("Relatório")}));
    EXPECT_EQ(pages, 2);

    // Quotes escaped inside q; an unknown term is a 400.
    HttpResult result = session.perform(driveRequest(QStringLiteral("files"), {{QStringLiteral("q"), QStringLiteral("name = 'b\\'s.bin'")}}));
    ASSERT_EQ(result.response.status, 200);
    EXPECT_EQ(json(result).at("files").size(), 1u);
    result = session.perform(driveRequest(QStringLiteral("files"), {{QStringLiteral("q"), QStringLiteral("tamanho > 3")}}));
    EXPECT_EQ(result.response.status, 400);
    result = session.perform(driveRequest(QStringLiteral("files"), {{QStringLiteral("pageToken"), QStringLiteral("inventado")}}));
    EXPECT_EQ(result.response.status, 400);
}

TEST_F(GoogleFakesTest, MediaAnswersRangesWithValidators)
{
    HttpRequest request = driveRequest(QStringLiteral("files/arq2"), {{QStringLiteral("alt"), QStringLiteral("media")}});
    request.headers.set("Range", "bytes=0-0");
    HttpResult result = session.perform(request);
    ASSERT_EQ(result.response.status, 206);
    const auto probe = parseContentRange(result.response.headers.valueOr("Content-Range"));
    ASSERT_TRUE(probe.has_value());
    EXPECT_EQ(probe->total, 100000);
    const QByteArray etag = result.response.headers.valueOr("ETag");
    ASSERT_FALSE(etag.isEmpty());

    request.headers.set("Range", "bytes=1000-1999");
    request.headers.set("If-Match", etag);
    result = session.perform(request);
    ASSERT_EQ(result.response.status, 206);
    EXPECT_EQ(parseContentRange(result.response.headers.valueOr("Content-Range")), (ContentRange{1000, 1999, 100000}));
    EXPECT_EQ(result.response.body.toStdString(), fakes::patternBytes(100000, 3)->readRange(1000, 1000));

    // A new version no longer matches the saved tag.
    drive.replaceContent("arq2", fakes::patternBytes(100000, 4));
    EXPECT_EQ(session.perform(request).response.status, 412);

    request.headers.remove("If-Match");
    request.headers.set("Range", "bytes=100000-");
    result = session.perform(request);
    EXPECT_EQ(result.response.status, 416);
    EXPECT_EQ(result.response.headers.valueOr("Content-Range"), QByteArray("bytes */100000"));

    drive.setRangeSupport(false);
    request.headers.set("Range", "bytes=0-0");
    result = session.perform(request);
    EXPECT_EQ(result.response.status, 200);
    EXPECT_EQ(result.response.bodyBytes, 100000);

    // Google documents are exported, never downloaded.
    EXPECT_EQ(session.perform(driveRequest(QStringLiteral("files/doc1"), {{QStringLiteral("alt"), QStringLiteral("media")}})).response.status, 403);
    result = session.perform(driveRequest(QStringLiteral("files/doc1/export"), {{QStringLiteral("mimeType"), QStringLiteral("application/pdf")}}));
    ASSERT_EQ(result.response.status, 200);
    EXPECT_EQ(result.response.body, QByteArray("%PDF-1.4 fake"));
}

// Requests may call My Drive's top folder "root"; Drive's replies never do: they
// give the folder's own id, in files.get of "root" and in every item's parents.
TEST_F(GoogleFakesTest, MyDrivesTopFolderIsAskedForAsRootAndAnsweredByItsId)
{
    const std::string rootID = fakes::kMyDriveRootId;
    HttpResult result = session.perform(driveRequest(QStringLiteral("files/root"),
                                                     {{QStringLiteral("fields"), QStringLiteral("id,mimeType,parents")}}));
    ASSERT_EQ(result.response.status, 200);
    EXPECT_EQ(json(result), nlohmann::json({{"id", rootID}, {"mimeType", "application/vnd.google-apps.folder"}}));
    result = session.perform(driveRequest(QString::fromStdString("files/" + rootID), {{QStringLiteral("fields"), QStringLiteral("id")}}));
    EXPECT_EQ(json(result), nlohmann::json({{"id", rootID}}));

    result = session.perform(driveRequest(QStringLiteral("files/pasta1"), {{QStringLiteral("fields"), QStringLiteral("parents")}}));
    EXPECT_EQ(json(result), nlohmann::json({{"parents", {rootID}}}));
    for (const QString &folder : {QStringLiteral("root"), QString::fromStdString(rootID)}) {
        result = session.perform(driveRequest(QStringLiteral("files"),
                                              {{QStringLiteral("q"), QLatin1Char('\'') + folder + QStringLiteral("' in parents")},
                                               {QStringLiteral("fields"), QStringLiteral("files(id)")}}));
        EXPECT_EQ(json(result), nlohmann::json::parse(R"({"files":[{"id":"pasta1"}]})")) << folder.toStdString();
    }

    HttpRequest create = driveRequest(QStringLiteral("files"), {{QStringLiteral("fields"), QStringLiteral("parents")}});
    create.method = "POST";
    create.headers.set("Content-Type", "application/json; charset=UTF-8");
    create.body = QByteArray(R"({"name":"Na raiz","parents":["root"]})");
    result = session.perform(create);
    ASSERT_EQ(result.response.status, 200);
    EXPECT_EQ(json(result), nlohmann::json({{"parents", {rootID}}}));
}

TEST_F(GoogleFakesTest, CreateUpdateDrivesAndAbout)
{
    HttpRequest create = driveRequest(QStringLiteral("files"), {{QStringLiteral("fields"), QStringLiteral("id,name,parents")}});
    create.method = "POST";
    create.headers.set("Content-Type", "application/json; charset=UTF-8");
    create.body = QByteArray(R"({"name":"Nova","mimeType":"application/vnd.google-apps.folder","parents":["pasta1"]})");
    HttpResult result = session.perform(create);
    ASSERT_EQ(result.response.status, 200);
    const std::string id = json(result).at("id");
    EXPECT_EQ(json(result).at("parents"), nlohmann::json::array({"pasta1"}));

    HttpRequest update = driveRequest(QStringLiteral("files/") + QString::fromStdString(id),
                                      {{QStringLiteral("addParents"), QStringLiteral("root")},
                                       {QStringLiteral("removeParents"), QStringLiteral("pasta1")},
                                       {QStringLiteral("fields"), QStringLiteral("name,starred,parents")}});
    update.method = "PATCH";
    update.headers.set("Content-Type", "application/json");
    update.body = QByteArray(R"({"name":"Renomeada","starred":true})");
    result = session.perform(update);
    ASSERT_EQ(result.response.status, 200);
    EXPECT_EQ(json(result), nlohmann::json({{"name", "Renomeada"}, {"starred", true}, {"parents", {fakes::kMyDriveRootId}}}));

    drive.addSharedDrive({"d1", "Equipe"});
    result = session.perform(driveRequest(QStringLiteral("drives")));
    ASSERT_EQ(result.response.status, 200);
    EXPECT_EQ(json(result).at("drives").at(0).at("name"), "Equipe");

    result = session.perform(driveRequest(QStringLiteral("about"), {{QStringLiteral("fields"), QStringLiteral("user/emailAddress,storageQuota(limit,usage)")}}));
    ASSERT_EQ(result.response.status, 200);
    EXPECT_EQ(json(result).at("user"), nlohmann::json::parse(R"({"emailAddress":"pessoa@example.com"})"));
    EXPECT_TRUE(json(result).at("storageQuota").at("limit").is_string());

    HttpRequest anonymous = driveRequest(QStringLiteral("files/arq1"));
    anonymous.headers.remove("Authorization");
    result = session.perform(anonymous);
    EXPECT_EQ(result.response.status, 401);
    EXPECT_EQ(json(result).at("error").at("code"), 401);
    EXPECT_EQ(session.perform(driveRequest(QStringLiteral("files/nao-existe"))).response.status, 404);
}

TEST_F(GoogleFakesTest, FaultsAreInjectedInOrderAndOnlyWhereAsked)
{
    server.queueStatuses({503, 429}, "7", "/drive/v3/files");
    const HttpRequest listing = driveRequest(QStringLiteral("files"));
    HttpResult result = session.perform(listing);
    EXPECT_EQ(result.response.status, 503);
    EXPECT_EQ(result.response.headers.valueOr("Retry-After"), QByteArray("7"));
    // Another path is not affected by the queued faults.
    EXPECT_EQ(session.perform(driveRequest(QStringLiteral("about"), {{QStringLiteral("fields"), QStringLiteral("user")}})).response.status, 200);
    EXPECT_EQ(session.perform(listing).response.status, 429);
    EXPECT_EQ(session.perform(listing).response.status, 200);

    // A connection cut after 4096 bytes loses the connection after exactly those.
    server.setBodyFaults({.cutAfterBytes = 4096}, 1);
    HttpRequest media = driveRequest(QStringLiteral("files/arq2"), {{QStringLiteral("alt"), QStringLiteral("media")}});
    result = session.perform(media);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code, UrlErrorCode::networkConnectionLost);
    EXPECT_EQ(result.response.bodyBytes, 4096);
    // The fault was for one body only; with a rate cap and latency it still
    // arrives whole.
    server.setBodyFaults({.bytesPerSecond = 2000000});
    server.setLatency(std::chrono::milliseconds(20));
    result = session.perform(media);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.response.bodyBytes, 100000);
}
