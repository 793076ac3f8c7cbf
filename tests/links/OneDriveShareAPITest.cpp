// The anonymous OneDrive share lookup against the fake's token and shares
// endpoints (TLS, real host names), and the reading of its answers.
#include "LinkHostsFixture.h"

#include "links/OneDriveShareError.h"

using namespace kovi::test;

namespace {

using Error = OneDriveShareError::Case;

// Must stay equal to the address registered in SetUp, or the fake has no share to answer with.
const QUrl shortLink(QStringLiteral("https://1drv.ms/u/s!AkQ1Z9sPp2aBgQ?e=Xy12Ab"));

// Puts one share on the fake and builds clients whose clock, client identifier and error reports
// the tests control, while requests still travel through the real fetch function.
class OneDriveShareAPITest : public LinkHostsFixture {
protected:
    void SetUp() override
    {
        LinkHostsFixture::SetUp();
        // The content "xlsx" is four bytes long, which is the size that the first test expects to
        // read.
        hosts->oneDrive().addShare({{"https://1drv.ms/u/s!AkQ1Z9sPp2aBgQ?e=Xy12Ab"}, "planilha.xlsx",
                                    "application/vnd.ms-excel", fakes::bytesOf("xlsx")});
    }

    // A client whose clock the test sets.
    std::unique_ptr<OneDriveShareAPI> client(std::function<QDateTime()> now,
                                             std::optional<QString> appID = QString::fromStdString(oneDriveAppId))
    {
        OneDriveShareAPI::Services services;
        services.fetch = fetchShareResponse;
        // The client calls this function for the time, so a test that captures its own variable by
        // reference can move the clock between two calls.
        services.now = std::move(now);
        // Reports are collected with their status, so tests can check which answers were reported
        // and also that others were not.
        services.report = [this](const PlatformError &error, int status) { shareReports.append({error, status}); };
        // The identifier is copied into the function, because the client goes on calling it after
        // client() has returned.
        services.appID = [appID] { return appID; };
        return std::make_unique<OneDriveShareAPI>(services);
    }
};

LinkOutcome<OneDriveShareItem> parsedItem(const char *json)
{
    return parseOneDriveShareItem(QByteArray(json));
}

}

// The token is asked for at 12:00 and expires at 13:00. With ten minutes of margin it may be used
// until just before 12:50, so the test steps to 12:49 and then to 12:50.
TEST_F(OneDriveShareAPITest, ALinkIsReadWithOneTokenThatIsReusedUntilItsMarginPasses)
{
    // Declared before the client, whose clock refers to it, so that it outlives it.
    QDateTime now = QDateTime(QDate(2030, 1, 1), QTime(12, 0), Qt::UTC);
    // Set before the first lookup, because the expiry comes with the token's answer.
    hosts->oneDrive().setTokenExpiry("2030-01-01T13:00:00Z");
    auto api = client([&now] { return now; });

    const std::optional<LinkOutcome<OneDriveShareItem>> first = awaitTask(api->resolve(shortLink), 10000);
    // Two layers are checked: the optional of awaitTask is empty when there is no answer to look
    // at, and the outcome inside it carries either a value or an error.
    ASSERT_TRUE(first && first->ok()) << (first && first->error ? first->error->description.toStdString() : "");
    EXPECT_EQ(first->value->name, QStringLiteral("planilha.xlsx"));
    EXPECT_EQ(first->value->size, 4);
    EXPECT_EQ(first->value->mimeType, QStringLiteral("application/vnd.ms-excel"));
    EXPECT_FALSE(first->value->isFolder);
    ASSERT_TRUE(first->value->downloadURL);
    EXPECT_EQ(first->value->downloadURL->scheme(), QStringLiteral("https"));

    // 12:49 is before 12:50 (ten minutes before the service's expiry): reused.
    now = now.addSecs(49 * 60);
    ASSERT_TRUE(awaitTask(api->resolve(shortLink), 10000)->ok());
    EXPECT_EQ(hosts->oneDrive().tokenRequests(), 1);
    // 12:50 exactly is not before it: a new token.
    now = now.addSecs(60);
    ASSERT_TRUE(awaitTask(api->resolve(shortLink), 10000)->ok());
    // The renewed token carries the same 13:00 expiry and is therefore at its limit at once. It
    // still serves the request it was fetched for, and a count of two shows that the client does
    // not go on asking.
    EXPECT_EQ(hosts->oneDrive().tokenRequests(), 2);

    const std::optional<LinkOutcome<QUrl>> address = awaitTask(api->downloadURL(shortLink), 10000);
    ASSERT_TRUE(address && address->ok());
    EXPECT_TRUE(address->value->toString().contains(QLatin1String("download.aspx")));
}

// Checks the rule for a token's life by itself, with a fixed midnight as the present: expiry minus
// ten minutes, at most twelve hours, and one hour when no expiry can be read.
TEST_F(OneDriveShareAPITest, TokenLifetimesAreCappedAndUndatedTokensLastAnHour)
{
    const QDateTime now(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC);
    // A failed parse gives an invalid date, which equals none of the expected ones, so it shows up
    // as an ordinary mismatch.
    const auto usableUntil = [&now](const char *json) {
        const LinkOutcome<OneDriveShareToken> token = parseOneDriveShareToken(QByteArray(json), now);
        return token.ok() ? token.value->usableUntil : QDateTime();
    };
    EXPECT_EQ(usableUntil(R"({"token":"t"})"), now.addSecs(3600));
    // An expiry that cannot be read as a date counts as absent and does not fail the token.
    EXPECT_EQ(usableUntil(R"({"token":"t","expiryTimeUtc":"amanhã"})"), now.addSecs(3600));
    // Thirty hours ahead, less the margin, is still over the cap, so twelve hours remain.
    EXPECT_EQ(usableUntil(R"({"token":"t","expiryTimeUtc":"2030-01-02T06:00:00Z"})"), now.addSecs(12 * 3600));
    // Five minutes of life less ten of margin gives 300 seconds in the past: the token is accepted
    // but is already due for renewal.
    EXPECT_EQ(usableUntil(R"({"token":"t","expiryTimeUtc":"2030-01-01T00:05:00Z"})"), now.addSecs(-300));
    // Two hours less ten minutes is 6600 seconds, and the half second of the expiry is kept.
    EXPECT_EQ(usableUntil(R"({"token":"t","expiryTimeUtc":"2030-01-01T02:00:00.5Z"})"), now.addSecs(6600).addMSecs(500));
    // Wrong top-level type, missing token, empty token, token of another type and text that is not
    // JSON: all end with the same reason.
    for (const char *broken : {"[]", "{}", R"({"token":""})", R"({"token":5})", "não é json"}) {
        SCOPED_TRACE(broken);
        const LinkOutcome<OneDriveShareToken> token = parseOneDriveShareToken(QByteArray(broken), now);
        ASSERT_FALSE(token.ok());
        EXPECT_EQ(OneDriveShareError::apiChangedReason(*token.error), QStringLiteral("token-json"));
    }
}

// The server can refuse a token that the client still believes valid. One renewal is tried, and a
// second refusal is final.
TEST_F(OneDriveShareAPITest, ARefusedTokenIsRenewedOnceThenTheAnswerCountsAsChanged)
{
    auto api = client([] { return QDateTime::currentDateTimeUtc(); });
    ASSERT_TRUE(awaitTask(api->resolve(shortLink), 10000)->ok());
    // The client knows nothing of this, so its next lookup sends the old token, is refused and
    // recovers with a second one.
    hosts->oneDrive().expireTokens();
    ASSERT_TRUE(awaitTask(api->resolve(shortLink), 10000)->ok());
    EXPECT_EQ(hosts->oneDrive().tokenRequests(), 2);

    // Every token refused: two share requests, the second with a fresh token.
    hosts->microsoftServer().addFault({{"GET", "/_api/v2.0/shares/"}, 0, 2, {401}});
    // Counted at the server: the fault answers before the fake's own route.
    const auto sharesRequests = [this] {
        int count = 0;
        // rfind with position 0 matches at the start of the path alone, so this is a "starts with"
        // test.
        for (const fakes::RecordedRequest &request : hosts->microsoftServer().requests())
            count += request.path.rfind("/_api/v2.0/shares/", 0) == 0 ? 1 : 0;
        return count;
    };
    // The lookups above already went to this path, so the difference is what counts, not the
    // total.
    const int sharesBefore = sharesRequests();
    const std::optional<LinkOutcome<OneDriveShareItem>> refused = awaitTask(api->resolve(shortLink), 10000);
    ASSERT_TRUE(refused && !refused->ok());
    EXPECT_EQ(OneDriveShareError::apiChangedReason(*refused->error), QStringLiteral("item-401"));
    // The held token is refused, a third one is fetched and refused as well, and the lookup stops
    // there.
    EXPECT_EQ(hosts->oneDrive().tokenRequests(), 3);
    EXPECT_EQ(sharesRequests() - sharesBefore, 2);
    // A single report for two refusals, and none for the earlier lookup that recovered: a 401 is
    // reported when the renewal did not help.
    ASSERT_EQ(shareReports.size(), 1);
    EXPECT_EQ(shareReports[0].second, 401);
}

TEST_F(OneDriveShareAPITest, StatusesBecomeTheirErrorsAndOnlyOutagesAndChangesAreReported)
{
    auto api = client([] { return QDateTime::currentDateTimeUtc(); });
    // Unexpected statuses such as 402 or a redirect count as a changed service; 410 and 403 say
    // something about the link itself; 429 and 599 count as an outage.
    const std::pair<int, PlatformError> cases[] = {
        {402, OneDriveShareError::apiChanged(QStringLiteral("item-402"))},
        {302, OneDriveShareError::apiChanged(QStringLiteral("item-302"))},
        {410, OneDriveShareError::make(Error::notFound)},
        {403, OneDriveShareError::make(Error::accessDenied)},
        {429, OneDriveShareError::unavailable(429)},
        {599, OneDriveShareError::unavailable(599)},
    };
    for (const auto &[status, expected] : cases) {
        SCOPED_TRACE(status);
        // The fault is used up by one request, so each turn of the loop meets its own status.
        hosts->microsoftServer().addFault({{"GET", "/_api/v2.0/shares/"}, 0, 1, {status}});
        const std::optional<LinkOutcome<OneDriveShareItem>> answer = awaitTask(api->resolve(shortLink), 10000);
        ASSERT_TRUE(answer && !answer->ok());
        EXPECT_EQ(answer->error->caseName, expected.caseName);
        // The description is compared as well as the case, since the errors of one case differ in
        // the status or reason they were built with.
        EXPECT_EQ(answer->error->description, expected.description);
    }
    QList<int> statuses;
    for (const auto &[error, status] : shareReports)
        statuses.append(status);
    // The 410 and the 403 are missing here: a link that is gone or closed is the user's matter and
    // is not reported.
    EXPECT_EQ(statuses, (QList<int>{402, 302, 429, 599}));

    hosts->microsoftServer().addFault({{"POST", "/v1.0/token"}, 0, 1, {418}});
    // A new client is needed, because the old one holds a usable token and would not call the
    // token endpoint.
    api = client([] { return QDateTime::currentDateTimeUtc(); });
    const std::optional<LinkOutcome<OneDriveShareItem>> token = awaitTask(api->resolve(shortLink), 10000);
    ASSERT_TRUE(token && !token->ok());
    EXPECT_EQ(OneDriveShareError::apiChangedReason(*token->error), QStringLiteral("token-418"));
}

// The missing identifier is noticed before the token request, so the server sees no request at all
// and nothing is reported.
TEST_F(OneDriveShareAPITest, WithoutAConfiguredClientIdNothingIsSent)
{
    auto api = client([] { return QDateTime::currentDateTimeUtc(); }, std::nullopt);
    const std::optional<LinkOutcome<OneDriveShareItem>> answer = awaitTask(api->resolve(shortLink), 10000);
    ASSERT_TRUE(answer && !answer->ok());
    EXPECT_TRUE(OneDriveShareError::is(*answer->error, Error::notConfigured));
    EXPECT_EQ(hosts->microsoftServer().requestCount(), 0);
    EXPECT_TRUE(shareReports.isEmpty());
}

TEST(OneDriveShareItemParse, SizesAreIntegralAndInRangeKindsAndAddressesAreChecked)
{
    // Reads the value without checking for an error, which also shows that an unusable size does
    // not fail the item: the size is just left empty.
    const auto size = [](const char *json) { return parsedItem(json).value->size; };
    EXPECT_EQ(size(R"({"name":"a","file":{},"size":1024})"), 1024);
    // A number written with a decimal point is accepted as long as its value is whole.
    EXPECT_EQ(size(R"({"name":"a","file":{},"size":1024.0})"), 1024);
    EXPECT_FALSE(size(R"({"name":"a","file":{},"size":1.5})"));
    EXPECT_FALSE(size(R"({"name":"a","file":{},"size":1e300})"));
    // This is the largest unsigned 64-bit value, beyond what a signed 64-bit size can hold.
    EXPECT_FALSE(size(R"({"name":"a","file":{},"size":18446744073709551615})"));
    EXPECT_FALSE(size(R"({"name":"a","file":{},"size":-1})"));
    EXPECT_FALSE(size(R"({"name":"a","file":{},"size":"1024"})"));

    // The presence of the key makes the item a folder, even when its value is null.
    EXPECT_TRUE(parsedItem(R"({"name":"p","folder":null})").value->isFolder);
    EXPECT_TRUE(parsedItem(R"({"name":"p","folder":{}})").value->isFolder);
    // Each pair is an answer and the reason it must give. A download address has to be absolute
    // and https, so plain http and a relative path both fail the item.
    for (const auto &[json, reason] : {std::pair{R"({"name":"a","file":"x"})", "item-kind"},
                                       std::pair{R"({"name":"","file":{}})", "item-json"},
                                       std::pair{R"({"file":{}})", "item-json"}, std::pair{"[1]", "item-json"},
                                       std::pair{R"({"name":"a","file":{},"@content.downloadUrl":"http://x/y"})", "item-url"},
                                       std::pair{R"({"name":"a","file":{},"@content.downloadUrl":"relativo"})", "item-url"}}) {
        SCOPED_TRACE(json);
        const LinkOutcome<OneDriveShareItem> parsed = parsedItem(json);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(OneDriveShareError::apiChangedReason(*parsed.error), QString::fromUtf8(reason));
    }
    // An address that is no URL at all is no address: the download is blocked.
    const LinkOutcome<OneDriveShareItem> spaced = parsedItem(R"({"name":"a","file":{},"@content.downloadUrl":"https://a b/c d"})");
    // Unlike the addresses above, this one leaves the item valid and its download address empty.
    ASSERT_TRUE(spaced.ok());
    EXPECT_FALSE(spaced.value->downloadURL);
}

TEST(OneDriveSharesURL, TheLinkTravelsAsUrlSafeBase64WithoutPadding)
{
    // The ">" signs become "%3E" when the link is fully encoded, and it is that form that goes
    // into the Base64 text, as the round trip at the end confirms.
    const QUrl url = OneDriveShareAPI::sharesURL(QUrl(QStringLiteral("https://1drv.ms/u/s!AkQ?e=a>>")));
    const QString text = url.toString(QUrl::FullyEncoded);
    EXPECT_TRUE(text.startsWith(QLatin1String("https://my.microsoftpersonalcontent.com/_api/v2.0/shares/u!")));
    EXPECT_TRUE(text.endsWith(QLatin1String("/driveitem?$select=name,size,file,folder,@content.downloadUrl")));
    // Takes what follows the first "u!" up to the next slash. A slash inside the encoded text
    // would cut this piece short and make the round trip below fail.
    const QString encoded = text.section(QLatin1String("u!"), 1).section(QLatin1Char('/'), 0, 0);
    EXPECT_FALSE(encoded.contains(QLatin1Char('=')));
    EXPECT_FALSE(encoded.contains(QLatin1Char('+')));
    EXPECT_FALSE(encoded.contains(QLatin1Char('/')));
    EXPECT_FALSE(encoded.contains(QLatin1Char('%')));
    EXPECT_EQ(QByteArray::fromBase64(encoded.toLatin1(), QByteArray::Base64UrlEncoding),
              QUrl(QStringLiteral("https://1drv.ms/u/s!AkQ?e=a>>")).toString(QUrl::FullyEncoded).toUtf8());
}
