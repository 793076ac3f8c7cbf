// The segmented engine with the real account manager behind its token provider:
// Drive refuses the stored token (revoked, though its expiry is far off), and
// every part that meets the 401 asks for a forced refresh at the same moment.
#include "accounts/AccountsFixture.h"

#include "accounts/Account.h"
#include "accounts/AccountSecrets.h"
#include "accounts/OAuthWire.h"
#include "downloads/engine/DirectRangeStreamSession.h"
#include "downloads/engine/DownloadSessions.h"
#include "downloads/engine/SegmentFetch.h"
#include "downloads/engine/SegmentedDownloadEngine.h"
#include "downloads/engine/TransferPresets.h"
#include "fakes/FakeDrive.h"
#include "foundation/SettingKeys.h"
#include "platform/http/UrlPolicy.h"
#include "support/FileContents.h"

#include <set>

using namespace std::chrono_literals;

namespace {

// Runs one two-part download against a fake Drive that asks the fake Google whether each bearer
// token is valid. The fixture stores an account whose access token looks current by the clock but
// was never issued by that Google, so refusal comes only from the server. The test holds the token
// endpoint behind a gate until both parts have been refused, then opens it and lets the download
// end. The server's request log then shows which token each request carried.
class SegmentedEngineTokenTest : public kovi::test::AccountsFixture
{
protected:
    void SetUp() override
    {
        AccountsFixture::SetUp();
        UrlPolicy::setLoopbackHttpAllowed(true);
        google.setUser({"1", email.toStdString(), "Pessoa", ""});
        google.addRefreshToken("1//renovar", email.toStdString());
        QList<Account> list;
        list.append({email, email, QStringLiteral("Pessoa"), std::nullopt});
        settings().setData(SettingKeys::accounts, AccountListJson::encode(list));
        {
            // The inner block releases the mutex before restart() runs.
            std::lock_guard lock(secrets->mutex);
            secrets->items.insert(AccountSecrets::refreshTokenKey(email), QStringLiteral("1//renovar"));
            secrets->items.insert(AccountSecrets::accessTokenKey(email), QStringLiteral("ya29.revogado"));
            secrets->items.insert(AccountSecrets::expiryKey(email), OAuthWire::expiryText(wallClock + 3000));
        }
        // The restart follows the seeding, and its clock is the one the expiry was computed from:
        // at 1,750,000,000 the stored token expires at 1,750,003,000, so its age gives no reason
        // to refresh.
        restart().setWallClock([this] { return wallClock; });
    }
    void TearDown() override
    {
        // The permission is set through a static call, so it is withdrawn here lest later tests in
        // the process inherit it.
        UrlPolicy::setLoopbackHttpAllowed(false);
        AccountsFixture::TearDown();
    }

    const QString email = QStringLiteral("pessoa@example.com");
    double wallClock = 1'750'000'000.0;
};

HttpSessionConfig tokenTestSessionConfig(const char *name)
{
    HttpSessionConfig config = downloadSessionConfiguration(QString::fromLatin1(name));
    config.waitsForConnectivity = false;
    return config;
}

} // namespace

TEST_F(SegmentedEngineTokenTest, PartsRefusedTogetherShareOneForcedRefreshOfTheAccount)
{
    fakes::FakeDrive driveHost{server};
    // 3,145,729 bytes, an odd size that two parts cannot share evenly.
    auto content = fakes::patternBytes(3 * 1024 * 1024 + 1, 9);
    driveHost.addFile("grande", "grande.bin", "root", content);
    driveHost.setAccessTokenCheck([this](const std::string &token) { return google.isValidAccessToken(token); });
    DirectRangeStreamSession ranges{tokenTestSessionConfig("segment-token-ranges")};
    SharedDownloadSession probes{tokenTestSessionConfig("segment-token-probe")};

    SegmentedDownloadRequest request;
    request.file.id = QStringLiteral("grande");
    request.file.md5Checksum = QString::fromStdString(content->md5Hex());
    request.request.url = QUrl(QString::fromStdString(server.baseUrl() + "/drive/v3/files/grande?alt=media&supportsAllDrives=true"));
    request.request.headers.set("Authorization", "Bearer ya29.revogado");
    request.destination = home.filePath(QStringLiteral("grande.bin"));
    request.totalBytes = content->size();
    request.maxConcurrentSegments = 2;
    // Range support and size are given up front; a probe sent with the revoked token would also be
    // counted by refusedRanges.
    request.rangeInfo = RangeDownloadInfo{true, content->size(), std::nullopt, std::nullopt};
    // Both sessions are passed as plain pointers and must outlive the download.
    request.rangeSession = &ranges;
    request.probeSession = &probes;
    request.accessTokenProvider = segmentTokenProvider(auth(), email);

    const auto refusedRanges = [this] {
        int refused = 0;
        for (const auto &logged : server.requests())
            refused += logged.path.rfind("/drive/", 0) == 0 && logged.header("Authorization") == "Bearer ya29.revogado";
        return refused;
    };
    // Closed before the download starts; otherwise a refresh could finish before the second part
    // was refused, and the sharing would go untested.
    google.tokenGate().close();
    auto outcome = std::make_shared<std::optional<DownloadResult<QString>>>();
    // The lambda captures nothing because it is a temporary; the task and the shared outcome are
    // parameters, which live in the coroutine frame even if an assertion leaves the test early.
    [](QCoro::Task<DownloadResult<QString>> t, auto out) -> QCoro::Task<void> { *out = co_await std::move(t); }(
        downloadSegmented(request, {}), outcome);
    // Both parts were refused; the one refresh waits at Google.
    ASSERT_TRUE(kovi::test::waitUntil([&] { return refusedRanges() == 2 && google.tokenGate().waiting() == 1; }, 30000));
    // The condition is never true, so this just waits 100 ms, time for a second refresh to reach
    // the gate and be counted.
    kovi::test::waitUntil([] { return false; }, 100); // the second part joins the refresh
    EXPECT_EQ(google.tokenGate().arrived(), 1);
    google.tokenGate().open();
    ASSERT_TRUE(kovi::test::waitUntil([&] { return outcome->has_value(); }, 30000));
    ASSERT_TRUE((*outcome)->ok()) << (*outcome)->error->description.toStdString();
    EXPECT_TRUE(kovi::test::readFile(*(*outcome)->value) == QByteArray::fromStdString(content->readAll()));
    // Counted after the end, so a refresh started once the gate opened would show too.
    EXPECT_EQ(google.tokenRequests(), 1);

    // Every later range carried the one refreshed token.
    std::set<std::string> later;
    for (const auto &logged : server.requests()) {
        if (logged.path.rfind("/drive/", 0) == 0 && logged.header("Authorization") != "Bearer ya29.revogado")
            later.insert(logged.header("Authorization"));
    }
    // Must stop the test on failure, since the next line dereferences begin().
    ASSERT_EQ(later.size(), 1u);
    // Skips the seven characters of "Bearer ".
    EXPECT_TRUE(google.isValidAccessToken(later.begin()->substr(7)));
    // Still two, so neither part retried with the old token.
    EXPECT_EQ(refusedRanges(), 2);
}
