#pragma once

#include "fakes/FakeDrive.h"
#include "fakes/FakeDriveUploads.h"
#include "fakes/FakeGoogleAuth.h"
#include "fakes/FakeHttpServer.h"
#include "shell/startup/ApplicationAssembly.h"
#include "support/KeyringDaemon.h"
#include "support/PrivateSessionBus.h"

#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

class QQuickItem;
class QQuickWindow;

namespace kovi::test {

// The whole application as main() builds it, for tests that drive its window:
// a private session bus with a real keyring daemon, the loopback Google sign-in
// and Drive over real libcurl, and a browser that follows each sign-in page back
// to the application. A fixture deriving from it fills the Drive and its own
// folders in SetUp (after this SetUp, which may skip the test) and calls launch().
class WholeApplicationFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the application, shows its window at 1280 × 820 and waits until it
    // is on screen with the focus. QML warnings from then on go to qmlWarnings.
    QQuickWindow &launch();

    QQuickItem *root() const;
    // The item named `name` once it is on screen, or null after `timeoutMs`.
    QQuickItem *shown(const QString &name, int timeoutMs = 10000) const;
    // The transfers panel's row that shows `name`, when it is on the page.
    QQuickItem *transferRow(const QString &name) const;
    QString badgeOf(const QString &name) const;

    PrivateSessionBus bus;
    QDBusConnection keyringConnection{QString()};
    KeyringDaemon keyring{bus};
    fakes::FakeHttpServer server;
    fakes::FakeGoogleAuth google{server};
    fakes::FakeDrive drive{server};
    fakes::FakeDriveUploads driveUploads{server, drive};
    std::vector<std::thread> browserVisits;
    std::unique_ptr<ApplicationAssembly> app;
    QStringList qmlWarnings;
};

}
