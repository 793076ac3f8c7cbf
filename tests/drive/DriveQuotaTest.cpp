#include "DriveFixture.h"

#include "drive/DriveAboutService.h"

namespace kovi::test {
namespace {

class DriveQuota : public DriveFixture
{
protected:
    void SetUp() override
    {
        DriveFixture::SetUp();
        about = std::make_unique<DriveAboutService>(DriveAboutService::Services{
            base(), tokens, [this] { return email; }, held.transport(session)});
    }
    void TearDown() override
    {
        about.reset();
        DriveFixture::TearDown();
    }
    std::vector<fakes::RecordedRequest> aboutRequests() const { return requestsTo("GET", "/drive/v3/about"); }

    std::optional<QString> email = QStringLiteral("pessoa@example.com");
    std::unique_ptr<DriveAboutService> about;
};

TEST_F(DriveQuota, RefreshReadsUsageAndLimitTexts)
{
    drive.setStorageQuota(15LL << 30, 14LL << 30);
    ASSERT_TRUE(awaitTask(about->refresh()));
    ASSERT_TRUE(about->storage());
    EXPECT_EQ(about->storage()->used, 14LL << 30);
    EXPECT_EQ(about->storage()->limit, 15LL << 30);
    EXPECT_EQ(about->storage()->percentText(), "93%");
    EXPECT_FALSE(about->isLoading());
    ASSERT_EQ(aboutRequests().size(), 1u);
    EXPECT_EQ(param(aboutRequests()[0], "fields"), "storageQuota");
}

TEST_F(DriveQuota, FailuresKeepTheLastQuota)
{
    drive.setStorageQuota(100, 29);
    ASSERT_TRUE(awaitTask(about->refresh()));
    ASSERT_TRUE(about->storage());

    fakes::FaultRule unauthorised;
    unauthorised.match.pathPrefix = "/drive/v3/about";
    unauthorised.action.status = 401;
    unauthorised.action.body = R"({"error":{"code":401,"message":"Invalid Credentials"}})";
    server.addFault(unauthorised);
    drive.setStorageQuota(100, 99);
    ASSERT_TRUE(awaitTask(about->refresh()));
    EXPECT_EQ(about->storage()->used, 29);
    EXPECT_FALSE(about->isLoading());

    tokens.token.reset();
    ASSERT_TRUE(awaitTask(about->refresh()));
    EXPECT_EQ(about->storage()->used, 29);
    EXPECT_EQ(aboutRequests().size(), 2u);
}

TEST_F(DriveQuota, MissingLimitReadsAsNone)
{
    fakes::FaultRule reply;
    reply.match.pathPrefix = "/drive/v3/about";
    reply.action.status = 200;
    reply.action.body = R"({"storageQuota":{"usage":"12345","limit":7}})";
    server.addFault(reply);
    ASSERT_TRUE(awaitTask(about->refresh()));
    ASSERT_TRUE(about->storage());
    EXPECT_EQ(about->storage()->used, 12345);
    EXPECT_EQ(about->storage()->limit, 0);
    EXPECT_EQ(about->storage()->percentText(), "0%");
}

TEST_F(DriveQuota, OneRefreshAtATimeAndAReplyForAnotherAccountIsDropped)
{
    held.holdNext("/about");
    const auto done = started(about->refresh());
    ASSERT_TRUE(waitUntil([&] { return held.heldNow() == 1; }));
    EXPECT_TRUE(about->isLoading());
    EXPECT_TRUE(awaitTask(about->refresh())); // returns at once
    EXPECT_EQ(aboutRequests().size(), 1u);

    email = QStringLiteral("outra@example.com");
    held.releaseAll();
    ASSERT_TRUE(waitUntil([&] { return *done; }));
    EXPECT_FALSE(about->storage());
    EXPECT_FALSE(about->isLoading());
}

}
}
