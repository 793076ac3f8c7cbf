#include "support/WholeApplicationFixture.h"

#include "accounts/AuthManager.h"
#include "fakes/FakeBrowser.h"
#include "platform/http/GoogleEndpoints.h"
#include "support/EventLoopWait.h"
#include "support/SyntheticInput.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

namespace kovi::test {

namespace {
constexpr const char *clientID = "123-abc.apps.googleusercontent.com";
constexpr const char *clientSecret = "GOCSPX-segredo-de-teste";
}

void WholeApplicationFixture::SetUp()
{
    ASSERT_TRUE(bus.isRunning()) << bus.failure().toStdString();
    // libsecret and the application's D-Bus clients use the session bus that
    // the environment names; this process has not touched a bus before.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    keyringConnection = bus.connect(QStringLiteral("application-keyring"));
    if (!keyring.start())
        GTEST_SKIP() << keyring.failure().toStdString();
    ASSERT_FALSE(keyring.waitForDefaultCollection(keyringConnection).isEmpty()) << keyring.failure().toStdString();

    // No photo: the loopback machine reaches no outside host to fetch one.
    fakes::FakeGoogleUser user;
    user.picture.clear();
    google.setUser(user);
    ASSERT_TRUE(server.start());
    GoogleEndpoints::setOverride(GoogleEndpoints::forBase(QUrl(QString::fromStdString(server.baseUrl()))));
    qputenv("KOVI_GOOGLE_CLIENT_ID", clientID);
    qputenv("KOVI_GOOGLE_CLIENT_SECRET", clientSecret);
    google.setClient(clientID, clientSecret);
    drive.setAccessTokenCheck([this](const std::string &token) { return google.isValidAccessToken(token); });
}

void WholeApplicationFixture::TearDown()
{
    app.reset();
    for (std::thread &visit : browserVisits)
        visit.join();
    server.releaseStalls();
    server.stop();
    GoogleEndpoints::clearOverride();
    qunsetenv("KOVI_GOOGLE_CLIENT_ID");
    qunsetenv("KOVI_GOOGLE_CLIENT_SECRET");
    QDBusConnection::disconnectFromBus(QStringLiteral("application-keyring"));
}

QQuickWindow &WholeApplicationFixture::launch()
{
    // The browser a sign-in opens visits the authorisation page of the fake and
    // follows it back to the application.
    AuthManager::shared().setBrowserOpener([this](const QUrl &url) {
        const std::string address = url.toString(QUrl::FullyEncoded).toStdString();
        browserVisits.emplace_back([address] { fakes::visitAuthorizationUrl(address); });
    });
    ApplicationAssembly::Options options;
    options.app.systemBus = bus.connect(QStringLiteral("application-system"));
    app = std::make_unique<ApplicationAssembly>(std::move(options));
    EXPECT_TRUE(app->loadWindow());
    QQuickWindow &window = *app->window();
    QObject::connect(app->engine(), &QQmlEngine::warnings, app->engine(), [this](const QList<QQmlError> &list) {
        for (const QQmlError &error : list)
            qmlWarnings << error.toString();
    });
    window.resize(1280, 820);
    window.show();
    window.requestActivate();
    waitUntil([&] { return window.isExposed() && QGuiApplication::focusWindow() == &window; });
    return window;
}

QQuickItem *WholeApplicationFixture::root() const
{
    return app->window()->contentItem();
}

QQuickItem *WholeApplicationFixture::shown(const QString &name, int timeoutMs) const
{
    QQuickItem *found = nullptr;
    waitUntil(
        [&] {
            found = itemInTree(root(), name);
            return found && found->isVisible() && found->width() > 0 && found->opacity() > 0;
        },
        timeoutMs);
    return found && found->isVisible() ? found : nullptr;
}

QQuickItem *WholeApplicationFixture::transferRow(const QString &name) const
{
    QQuickItem *list = itemInTree(root(), QStringLiteral("transferRows"));
    if (!list)
        return nullptr;
    auto *rows = list->property("contentItem").value<QQuickItem *>();
    for (QQuickItem *row : rows->childItems()) {
        if (row->property("rowId").isValid() && row->property("name").toString() == name)
            return row;
    }
    return nullptr;
}

QString WholeApplicationFixture::badgeOf(const QString &name) const
{
    QQuickItem *row = transferRow(name);
    return row ? row->property("badgeText").toString() : QString();
}

}
