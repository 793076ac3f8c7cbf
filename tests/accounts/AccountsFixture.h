#pragma once

#include "accounts/AuthManager.h"
#include "accounts/DriveAccountReset.h"
#include "fakes/FakeBrowser.h"
#include "fakes/FakeGoogleAuth.h"
#include "fakes/FakeHttpServer.h"
#include "foundation/CrashReporter.h"
#include "foundation/KeychainStore.h"
#include "foundation/MemorySecretBackend.h"
#include "foundation/UserDefaults.h"
#include "platform/http/GoogleEndpoints.h"
#include "platform/http/HttpSession.h"
#include "support/AwaitTask.h"
#include "support/EventLoopWait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kovi::test {

// The Drive side as the account manager sees it: records what it was asked.
class RecordingDriveReset final : public DriveAccountReset
{
public:
    void resetForAccountChange() override { calls.push_back("reset"); }
    void clearStorageQuota() override { calls.push_back("clearQuota"); }
    QCoro::Task<void> reloadDrive() override
    {
        calls.push_back("reloadDrive");
        co_return;
    }
    QCoro::Task<void> reloadStorageQuota() override
    {
        calls.push_back("reloadQuota");
        co_return;
    }

    std::vector<std::string> calls;
};

// Everything an AuthManager talks to, real where the user has it: a settings file,
// a keyring in memory (lockable), libcurl against the loopback Google fake, a
// recording crash reporter, and a stand-in browser that follows the authorisation
// URL to the manager's own loopback listener.
class AccountsFixture : public ::testing::Test
{
protected:
    static constexpr const char *kClientID = "123-abc.apps.googleusercontent.com";
    static constexpr const char *kClientSecret = "GOCSPX-segredo-de-teste";

    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(server.start());
        GoogleEndpoints::setOverride(GoogleEndpoints::forBase(QUrl(QString::fromStdString(server.baseUrl()))));
        reporter.setRecording(true);
        setDefaultClient(kClientID, kClientSecret);
        google.setClient(kClientID, kClientSecret);
    }

    void TearDown() override
    {
        manager.reset();
        joinBrowsers();
        // Let queued deletions and keyring work finish before the stores go.
        waitUntil([] { return false; }, 20);
        keychain.reset();
        defaults.reset();
        GoogleEndpoints::clearOverride();
        qunsetenv("KOVI_GOOGLE_CLIENT_ID");
        qunsetenv("KOVI_GOOGLE_CLIENT_SECRET");
    }

    // The default client of the configuration (the environment form of AppConfig);
    // an empty text leaves it out.
    static void setDefaultClient(const char *id, const char *secret)
    {
        if (*id)
            qputenv("KOVI_GOOGLE_CLIENT_ID", id);
        else
            qunsetenv("KOVI_GOOGLE_CLIENT_ID");
        if (*secret)
            qputenv("KOVI_GOOGLE_CLIENT_SECRET", secret);
        else
            qunsetenv("KOVI_GOOGLE_CLIENT_SECRET");
    }

    UserDefaults &settings()
    {
        if (!defaults)
            defaults = std::make_unique<UserDefaults>(home.filePath(QStringLiteral("settings.json")));
        return *defaults;
    }

    KeychainStore &store()
    {
        if (!keychain)
            keychain = std::make_unique<KeychainStore>(std::make_unique<MemorySecretBackend>(secrets), settings());
        return *keychain;
    }

    // A manager over the stores as they are now (as at a launch).
    AuthManager &auth()
    {
        if (!manager) {
            manager = std::make_unique<AuthManager>(AuthManager::Services{store(), settings(), http, reporter});
            manager->setDriveAccountReset(&drive);
            manager->setBrowserOpener([this](const QUrl &url) { openInBrowser(url); });
        }
        return *manager;
    }

    // A new manager over the same files and keyring, as after a restart.
    AuthManager &restart()
    {
        manager.reset();
        return auth();
    }

    // The same, with the keyring store's memory cache gone too: every read reaches
    // the keyring items as they are now.
    AuthManager &coldRestart()
    {
        manager.reset();
        if (keychain)
            settleKeyring();
        keychain.reset();
        return auth();
    }

    void openInBrowser(const QUrl &url)
    {
        const std::string address = url.toString(QUrl::FullyEncoded).toStdString();
        {
            std::lock_guard lock(browserMutex);
            openedUrls.push_back(address);
        }
        if (!browserAnswers)
            return;
        browsers.emplace_back([this, address] {
            fakes::BrowserVisit visit = fakes::visitAuthorizationUrl(address);
            std::lock_guard lock(browserMutex);
            visits.push_back(std::move(visit));
        });
    }

    void joinBrowsers()
    {
        for (std::thread &browser : browsers)
            browser.join();
        browsers.clear();
    }

    std::vector<fakes::BrowserVisit> browserVisits()
    {
        std::lock_guard lock(browserMutex);
        return visits;
    }

    std::vector<std::string> browserOpened()
    {
        std::lock_guard lock(browserMutex);
        return openedUrls;
    }

    // One whole browser sign-in as `email` (a user of the fake); true when it ended
    // without an error.
    bool signInAs(const std::string &email)
    {
        google.chooseUser(email);
        auth().startSignIn();
        const bool ended = waitUntil([&] { return !auth().isLoggingIn(); }, 10000);
        joinBrowsers();
        return ended && !auth().loginError();
    }

    // The keyring items of an account as the sign-in or a refresh left them.
    std::optional<QString> item(const QString &key)
    {
        std::lock_guard lock(secrets->mutex);
        const auto it = secrets->items.constFind(key);
        return it == secrets->items.constEnd() ? std::nullopt : std::optional(*it);
    }

    // Waits for the keyring's queue to run what was given to it so far.
    void settleKeyring() { store().queue().sync([] {}); }

    QTemporaryDir home;
    fakes::FakeHttpServer server;
    fakes::FakeGoogleAuth google{server};
    HttpSession http;
    CrashReporter reporter;
    std::shared_ptr<MemorySecretBackend::State> secrets = std::make_shared<MemorySecretBackend::State>();
    RecordingDriveReset drive;
    bool browserAnswers = true;

private:
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<KeychainStore> keychain;
    std::unique_ptr<AuthManager> manager;
    std::mutex browserMutex;
    std::vector<std::string> openedUrls;
    std::vector<fakes::BrowserVisit> visits;
    std::vector<std::thread> browsers;
};

}
