/*
 * Sets the stage for tests of the share-link resolver. SetUp starts the fake hosts, points the
 * HTTP routing at them and builds the OneDrive service; resolver() then assembles a LinkRadurevava
 * out of lambdas over the fixture's members, and inspect() runs one link through it. What comes
 * out is read back from the recording queue and the two report lists. A test must call resolver()
 * before inspect(), which dereferences the pointer that resolver() fills. TearDown clears the
 * routing again, so that nothing of it reaches the next test.
 */
#pragma once

// The share-link hosts as loopback https fakes under their real names: every
// request of the product goes to its production address, libcurl's connect-to
// sends it to the fake, and the test authority is trusted in place of the
// system's, so host checks stay as they are. Retry waits end at once.

#include "downloads/engine/FilePlacement.h"
#include "drive/DriveTransport.h"
#include "fakes/FakeLinkHosts.h"
#include "links/LinkDownloadQueue.h"
#include "links/LinkRadurevava.h"
#include "links/OneDriveShareAPI.h"
#include "platform/http/GoogleEndpoints.h"
#include "platform/http/HttpRouting.h"
#include "platform/http/HttpSession.h"
#include "support/AwaitTask.h"
#include "support/ManualSleeper.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>

namespace kovi::test {

inline const QString publicKey = QStringLiteral("chave-publica-de-teste");
inline const std::string oneDriveAppId = "00000000-0000-4000-8000-000000000000"; // the fake's

// The hand-off's queue, recorded; its folders are made as the application makes them.
class RecordingLinkQueue final : public LinkDownloadQueue {
public:
    // Files and folders share one list in the order of the calls; isFolder tells which of the two
    // calls made the entry.
    struct Queued {
        DriveFile file;
        QString folder;
        bool isFolder = false;
    };
    void enqueueFile(const DriveFile &file, const QString &destinationFolder) override
    {
        queued.append({file, destinationFolder, false});
    }
    void enqueueFolder(const DriveFile &folder, const QString &destinationFolder) override
    {
        queued.append({folder, destinationFolder, true});
    }
    // Works in two passes: all paths are first resolved below the destination, and the first that
    // fails returns its error before a directory is made. The folders returned stand in the order
    // of relativePaths, so a caller can match them by index.
    LinkOutcome<QStringList> prepareFolders(const QStringList &relativePaths, const QString &destination) override
    {
        QStringList folders;
        for (const QString &relative : relativePaths) {
            DownloadResult<QString> child = safeChildURL(relative, destination);
            if (!child.ok())
                return LinkOutcome<QStringList>::failure(*child.error);
            folders.append(*child.value);
        }
        if (const std::optional<PlatformError> failed = createDirectoriesSafely(relativePaths, destination))
            return LinkOutcome<QStringList>::failure(*failed);
        return LinkOutcome<QStringList>::success(folders);
    }

    QList<Queued> queued;
};

struct ReportedMessage {
    QString message;
    ReportLevel level;
    QVariantMap context;
};

class LinkHostsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(certificates.isValid());
        hosts = std::make_unique<fakes::FakeLinkHosts>(certificates.path().toStdString());
        ASSERT_TRUE(hosts->start());
        // An override still in force would send Google requests to an address other than the
        // production names that the routes cover.
        GoogleEndpoints::clearOverride();
        QStringList routes;
        for (const std::string &entry : hosts->connectTo())
            routes.append(QString::fromStdString(entry));
        HttpRouting::setConnectTo(routes);
        HttpRouting::setCertificateAuthorityFile(QString::fromStdString(hosts->caFile()));
        // The fake gets the same key that apiKey hands to the resolver, so the two sides agree
        // when a signed-out Drive link is read.
        hosts->drive().setApiKey(publicKey.toStdString());
        sleeperScope = std::make_unique<Async::ScopedSleeper>(sleeper);

        OneDriveShareAPI::Services shareServices;
        shareServices.fetch = fetchShareResponse;
        shareServices.now = [] { return QDateTime::currentDateTimeUtc(); };
        shareServices.report = [this](const PlatformError &error, int status) { shareReports.append({error, status}); };
        shareServices.appID = [] { return std::optional<QString>(QString::fromStdString(oneDriveAppId)); };
        oneDrive = std::make_unique<OneDriveShareAPI>(shareServices);
    }

    void TearDown() override
    {
        // The resolver goes first because its services point into the fixture. Left to the
        // destructor, members would go in reverse order of declaration, and queue and reports
        // would be gone before it.
        radurevava.reset();
        HttpRouting::setConnectTo({});
        HttpRouting::setCertificateAuthorityFile({});
        hosts->stop();
    }

    // The resolver as the application builds it, signed in with `token` or, with
    // none, reading public links with the test API key.
    LinkRadurevava &resolver(std::optional<QString> token = std::nullopt)
    {
        LinkRadurevavaServices services;
        services.isSignedIn = [token] { return token.has_value(); };
        services.accessToken = [token](std::stop_token) -> QCoro::Task<std::optional<QString>> {
            std::optional<QString> given = token;
            co_return given;
        };
        // Read when resolver() runs, so a test that wants another key sets apiKey before the call.
        services.googleAPIKey = apiKey;
        services.transport = sessionTransport(HttpSession::shared());
        services.linkResponse = fetchSharedLinkResponse;
        services.oneDriveResolver = [this](QUrl link, std::stop_token stop) {
            return oneDrive->resolve(std::move(link), std::move(stop));
        };
        services.queue = &queue;
        services.captureMessage = [this](const QString &message, ReportLevel level, const QVariantMap &context) {
            reports.append({message, level, context});
        };
        // A second call destroys the earlier resolver, and a reference returned for that one
        // dangles.
        radurevava = std::make_unique<LinkRadurevava>(std::move(services));
        return *radurevava;
    }

    // Inspects `link` to its end.
    void inspect(const QString &link, int timeoutMs = 30000)
    {
        // A failed ASSERT leaves this helper but not the test that called it; the test runs on
        // unless it checks HasFatalFailure().
        ASSERT_TRUE(awaitTask(radurevava->inspect(link), timeoutMs)) << link.toStdString();
        ASSERT_FALSE(radurevava->isResolving());
    }

    int requestsToAnyHost() const
    {
        return hosts->googleServer().requestCount() + hosts->dropboxServer().requestCount()
            + hosts->microsoftServer().requestCount();
    }

    // The key in force for signed-out Drive links, as resolver() hands it over.
    std::function<QCoro::Task<GoogleAPIKey::InForce>()> apiKey = []() -> QCoro::Task<GoogleAPIKey::InForce> {
        co_return GoogleAPIKey::InForce{publicKey};
    };
    QTemporaryDir certificates;
    std::unique_ptr<fakes::FakeLinkHosts> hosts;
    // Declared before sleeperScope, so the scope built on it is destroyed first.
    ManualSleeper sleeper{ManualSleeper::Mode::completeAtOnce};
    std::unique_ptr<Async::ScopedSleeper> sleeperScope;
    std::unique_ptr<OneDriveShareAPI> oneDrive;
    std::unique_ptr<LinkRadurevava> radurevava;
    RecordingLinkQueue queue;
    QList<ReportedMessage> reports;
    QList<std::pair<PlatformError, int>> shareReports;
};

}
