// The settings view in every state its sections name, at the settings window's
// minimum size and wide (pictures in <build>/screenshots, each looked at), with
// no QML warning on the way.
#include "accounts/GoogleCredentialsCardModel.h"
#include "SettingsFixture.h"

#include "support/EventLoopWait.h"
#include "support/QmlViewHarness.h"
#include "support/SyntheticInput.h"

#include <QQuickItem>

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace kovi::test;

namespace {

const QList<QSize> sizes{QSize(820, 560), QSize(1280, 860)};

QString pictureName(const QString &state, QSize size)
{
    return QStringLiteral("settings-%1-%2x%3").arg(state).arg(size.width()).arg(size.height());
}

QQuickItem *pane(QQuickItem *view)
{
    return itemInTree(view, QStringLiteral("settingsPane"));
}

// Loads the view at each size, lets `prepare` bring it into the state, and takes
// its picture; tall sections are taken again scrolled to their end.
void picture(SettingsFixture &fixture, const QString &state, const std::function<void(QQuickItem *, QmlViewHarness &)> &prepare,
             bool alsoEnd = false, const QList<QSize> &pictureSizes = sizes)
{
    for (QSize size : pictureSizes) {
        QmlViewHarness harness;
        QQuickItem *view = harness.loadItem(QStringLiteral("SettingsView"), {}, size);
        ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
        view->setSize(size);
        prepare(view, harness);
        harness.settle(250);
        EXPECT_FALSE(harness.saveScreenshot(pictureName(state, size)).isEmpty());
        if (alsoEnd) {
            QQuickItem *flick = pane(view);
            const qreal end = std::max<qreal>(0, flick->property("contentHeight").toReal() - flick->height());
            flick->setProperty("contentY", end);
            harness.settle(100);
            EXPECT_FALSE(harness.saveScreenshot(pictureName(state + QStringLiteral("-end"), size)).isEmpty());
        }
        EXPECT_TRUE(harness.warnings().isEmpty()) << state.toStdString() << ": " << harness.warningText().toStdString();
    }
    (void)fixture;
}

auto inSection(const char *title, std::function<void(QQuickItem *, QmlViewHarness &)> more = {})
{
    return [title, more](QQuickItem *view, QmlViewHarness &harness) {
        stateOf(view)->selectSection(QString::fromUtf8(title));
        harness.settle(50);
        if (more)
            more(view, harness);
    };
}

}

TEST(SettingsViewLook, GeneralSection)
{
    SettingsFixture fixture;
    picture(fixture, QStringLiteral("geral-defaults"), inSection("Geral"));
    fixture.preferences.setConfirmTrash(false);
    fixture.preferences.setAutoOpenFile(true);
    fixture.preferences.setNotificationsEnabled(false);
    fixture.preferences.setAllowBrowserCookies(true);
    picture(fixture, QStringLiteral("geral-changed"), inSection("Geral"));
}

TEST(SettingsViewLook, DownloadSection)
{
    SettingsFixture fixture({{account("ana@example.com", "Ana Lima")}, QStringLiteral("ana@example.com"), true});
    picture(fixture, QStringLiteral("downloads-defaults"), inSection("Downloads"), true);

    // A relative folder text is no folder: the row shows the default one, with no way back to it.
    fixture.defaults.setString(SettingKeys::downloadFolder, QStringLiteral("rel-dl"));
    picture(fixture, QStringLiteral("downloads-relative-folder"), inSection("Downloads"));

    fixture.defaults.setString(SettingKeys::downloadFolder,
                               QStringLiteral("/media/ana/HD Externo de Backup/Projetos de vídeo/2026/Entregas finais"));
    fixture.preferences.applyPreset(TransferPreset::safe);
    fixture.defaults.setInteger(SettingKeys::maxConcurrentUploads, 8); // stored out of range, shown as stored
    fixture.defaults.setString(SettingKeys::conflictResolutionDefault, QStringLiteral("rename"));
    picture(fixture, QStringLiteral("downloads-custom"), inSection("Downloads"), true);

    // A folder whose name looks like markup reads as written, never in bold (the
    // harness fails on any Text that would show it as markup).
    QTemporaryDir root;
    const QString markup = root.filePath(QStringLiteral("x/<b>Pasta</b>"));
    ASSERT_TRUE(QDir().mkpath(markup));
    fixture.defaults.setString(SettingKeys::downloadFolder, markup);
    picture(fixture, QStringLiteral("downloads-markup-folder"), inSection("Downloads"));
}

// Counts stored wider than 32 bits, in the main window's sizes: each stepper
// shows its digits whole, minus white and plus grey above the range.
TEST(SettingsViewLook, SteppersWithCountsWiderThanThirtyTwoBits)
{
    SettingsFixture fixture({{account("ana@example.com", "Ana Lima")}, QStringLiteral("ana@example.com"), true});
    fixture.defaults.setInteger(SettingKeys::maxConcurrent, 3'000'000'000);
    fixture.defaults.setInteger(SettingKeys::maxConcurrentUploads, std::numeric_limits<qint64>::max());
    fixture.defaults.setInteger(SettingKeys::maxDownloadRetries, -5'000'000'000);
    picture(fixture, QStringLiteral("downloads-wide-counts"), [](QQuickItem *view, QmlViewHarness &harness) {
        inSection("Downloads")(view, harness);
        const std::pair<const char *, const char *> rows[] = {{"maxConcurrentRow", "3000000000"},
                                                              {"maxConcurrentUploadsRow", "9223372036854775807"},
                                                              {"maxDownloadRetriesRow", "-5000000000"},
                                                              {"maxUploadRetriesRow", "3"}};
        for (const auto &[row, shown] : rows) {
            QQuickItem *value = itemInTree(itemInTree(view, QString::fromLatin1(row)), QStringLiteral("stepperValue"));
            ASSERT_NE(value, nullptr) << row;
            EXPECT_EQ(value->property("text").toString(), QLatin1String(shown)) << row;
        }
        // The steppers in view.
        QQuickItem *flick = pane(view);
        QQuickItem *card = itemInTree(view, QStringLiteral("maxConcurrentRow"));
        flick->setProperty("contentY", card->mapToItem(flick->property("contentItem").value<QQuickItem *>(), QPointF(0, 0)).y() - 60);
    }, false, {QSize(900, 600), QSize(1440, 900)});
}

TEST(SettingsViewLook, DownloadSectionWithoutUploadPermission)
{
    SettingsFixture fixture({{account("ana@example.com", "Ana Lima")}, QStringLiteral("ana@example.com"), false});
    ASSERT_TRUE(fixture.auth->needsDriveAuthorizationUpgrade());
    picture(fixture, QStringLiteral("downloads-no-uploads"), [](QQuickItem *view, QmlViewHarness &harness) {
        inSection("Downloads")(view, harness);
        for (const char *row : {"maxConcurrentUploadsRow", "maxUploadRetriesRow"}) {
            QQuickItem *item = itemInTree(view, QString::fromLatin1(row));
            ASSERT_NE(item, nullptr);
            EXPECT_FALSE(item->isVisible()) << row;
        }
        // The two cards then show their first rows alone.
        QQuickItem *flick = pane(view);
        flick->setProperty("contentY", std::max<qreal>(0, flick->property("contentHeight").toReal() - flick->height()));
    });
}

TEST(SettingsViewLook, AccountSection)
{
    {
        SettingsFixture fixture;
        picture(fixture, QStringLiteral("conta-signed-out"), inSection("Conta"), true);
    }
    SettingsFixture fixture({{account("ana@example.com", "Ana Lima"), account("bruno.tavares@example.com", "Bruno Tavares"),
                              account("carla@example.com", "")},
                             QStringLiteral("bruno.tavares@example.com"), true});
    fixture.showQuota(11'200'000'000, 15'000'000'000);
    ASSERT_TRUE(fixture.about->storage().has_value());
    picture(fixture, QStringLiteral("conta-accounts"), inSection("Conta"), true);

    fixture.showQuota(14'100'000'000, 15'000'000'000);
    picture(fixture, QStringLiteral("conta-nearly-full"), inSection("Conta", [&](QQuickItem *view, QmlViewHarness &harness) {
        stateOf(view)->testGoogleAccess(fixture.quotaTokens);
        harness.settle(50);
        EXPECT_EQ(stateOf(view)->googleConnectionMessage(), SettingsViewState::verifiedText);
    }));

    fixture.showQuota(900'000, 0); // a Drive without a limit
    fixture.quotaTokens.token.reset();
    picture(fixture, QStringLiteral("conta-unlimited-test-failed"), inSection("Conta", [&](QQuickItem *view, QmlViewHarness &harness) {
        stateOf(view)->testGoogleAccess(fixture.quotaTokens);
        harness.settle(50);
        EXPECT_TRUE(stateOf(view)->googleConnectionWarns());
        QQuickItem *flick = pane(view);
        flick->setProperty("contentY", std::min<qreal>(300, flick->property("contentHeight").toReal() - flick->height()));
    }));

    // Without an OAuth client of the application's, the sign-in fails at once.
    picture(fixture, QStringLiteral("conta-sign-in-failed"), inSection("Conta", [&](QQuickItem *, QmlViewHarness &harness) {
        fixture.auth->startSignIn();
        harness.settle(100);
        EXPECT_FALSE(fixture.auth->property("loginError").toString().isEmpty());
    }));

    picture(fixture, QStringLiteral("conta-remove-dialog"), inSection("Conta", [&](QQuickItem *view, QmlViewHarness &) {
        stateOf(view)->askToRemove(fixture.auth->accounts().at(0).toVariantMap());
    }));
    picture(fixture, QStringLiteral("conta-sign-out-dialog"), inSection("Conta", [&](QQuickItem *view, QmlViewHarness &) {
        stateOf(view)->askToSignOut();
    }));
}

// A copy with no Google client and no API key, at the main window's smallest
// and a wide size: the credentials card says what is missing and takes both.
TEST(SettingsViewLook, AccountSectionWithoutGoogleCredentials)
{
    qunsetenv("KOVI_GOOGLE_CLIENT_ID");
    qunsetenv("KOVI_GOOGLE_API_KEY");
    SettingsFixture fixture;
    // What is missing is known once the keyring has answered (it holds nothing).
    ASSERT_TRUE(waitUntil([&] { return fixture.auth->credentials().isKnown(); }));
    picture(fixture, QStringLiteral("conta-no-google-credentials"), inSection("Conta", [](QQuickItem *view, QmlViewHarness &) {
        QQuickItem *status = itemInTree(view, QStringLiteral("apiKeyStatus"));
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->property("text").toString(), GoogleCredentialsCardModel::noKeyStatus);
        QQuickItem *statusLine = itemInTree(view, QStringLiteral("statusText"));
        ASSERT_NE(statusLine, nullptr);
        EXPECT_EQ(statusLine->property("text").toString(), GoogleCredentialsCardModel::noDefaultStatus);
    }), true, {QSize(900, 600), QSize(1440, 900)});
}

// Names and addresses of accounts come from Google: markup in them is text.
TEST(SettingsViewLook, AccountNamesThatLookLikeMarkup)
{
    SettingsFixture fixture({{account("ana@example.com", "<b>Ana</b> Lima"),
                              account("bruno@example.com", "<i>Bruno</i> de Albuquerque Tavares Figueiredo Sobrinho")},
                             QStringLiteral("ana@example.com"), true});
    picture(fixture, QStringLiteral("conta-markup-names"), inSection("Conta", [](QQuickItem *view, QmlViewHarness &harness) {
        harness.settle(100);
        // A long name is elided: every row keeps its buttons in the same place.
        QList<qreal> removeButtons;
        const std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
            if (item->objectName() == QLatin1String("removeAccount") && item->isVisible())
                removeButtons.append(item->mapToScene(QPointF(item->width(), 0)).x());
            for (QQuickItem *child : item->childItems())
                collect(child);
        };
        collect(view);
        ASSERT_EQ(removeButtons.size(), 2);
        EXPECT_NEAR(removeButtons.at(0), removeButtons.at(1), 1.5);
    }));
}

// The current account's name, beside its "Ativa" badge, shows whole wherever
// it fits and gives way only when the row runs out of room.
TEST(SettingsViewLook, TheCurrentAccountsNameIsElidedOnlyWhenItDoesNotFit)
{
    struct Case {
        const char *picture;
        const char *name;
        QSize size;
        bool elided;
    };
    const char *longName =
        "Maria Eduarda de Albuquerque Cavalcanti Figueiredo Sobrinho dos Santos Pereira da Silva Oliveira Lima";
    const Case cases[] = {
        {"conta-short-name", "Pessoa 1", QSize(900, 600), false},
        {"conta-short-name", "Pessoa 1", QSize(1440, 900), false},
        {"conta-long-name", longName, QSize(900, 600), true},
    };
    for (const Case &c : cases) {
        SettingsFixture fixture({{account("pessoa1@example.com", c.name)},
                                 QStringLiteral("pessoa1@example.com"), true});
        picture(fixture, QString::fromLatin1(c.picture), inSection("Conta", [&](QQuickItem *view, QmlViewHarness &harness) {
            harness.settle(100);
            QQuickItem *name = itemInTree(view, QStringLiteral("accountName"));
            ASSERT_NE(name, nullptr);
            EXPECT_TRUE(itemInTree(view, QStringLiteral("activeBadge"))->isVisible());
            EXPECT_EQ(name->property("truncated").toBool(), c.elided) << c.name << " at " << c.size.width();
        }), false, {c.size});
    }
}

TEST(SettingsViewLook, AccountSectionWhileSigningIn)
{
    SettingsFixture fixture;
    // An OAuth client of the user's own, so that the browser sign-in starts and waits.
    ASSERT_EQ(awaitTask(fixture.auth->applyCustomCredentials(QStringLiteral("123-teste.apps.googleusercontent.com"),
                                                             QStringLiteral("segredo-de-teste"))),
              true);
    picture(fixture, QStringLiteral("conta-signing-in"), inSection("Conta", [&](QQuickItem *view, QmlViewHarness &harness) {
        fixture.auth->startSignIn();
        harness.settle(100);
        EXPECT_TRUE(fixture.auth->isLoggingIn());
        EXPECT_TRUE(itemInTree(view, QStringLiteral("cancelSignIn"))->isVisible());
    }));
    fixture.auth->cancelPendingSignIn();
    EXPECT_TRUE(waitUntil([&] { return !fixture.auth->isLoggingIn(); }));
}

TEST(SettingsViewLook, AboutSection)
{
    SettingsFixture fixture;
    picture(fixture, QStringLiteral("sobre-tool-missing"), inSection("Sobre"), true);
    fixture.tools.run();
    picture(fixture, QStringLiteral("sobre-repairing"), inSection("Sobre"), true);
    Q_EMIT fixture.repairGate.released();
    ASSERT_TRUE(waitUntil([&] { return !fixture.tools.isRunning(); }));
    picture(fixture, QStringLiteral("sobre-report"), inSection("Sobre"), true);
}

namespace {

// Pixels of `image` inside `area` (device pixels) within a small distance of `colour`.
int pixelsNear(const QImage &image, const QRect &area, QColor colour)
{
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green())
                    + std::abs(pixel.blue() - colour.blue()) < 60)
                ++count;
        }
    }
    return count;
}

}

TEST(SettingsViewLook, TheRepairReportsMarksAreDrawnWhateverTheFontsHold)
{
    // A report with a line of each mark. The marks are colour emoji that a fresh
    // machine's fonts draw as empty boxes; the card must show them in colour.
    SettingsFixture fixture;
    fixture.repairReport = QStringLiteral("Iniciando diagnóstico e reparo...\n\n"
                                          "[1/4] Atualizando o motor do YouTube...\n"
                                          "✅ yt-dlp já está atualizado (2025.01.02).\n\n"
                                          "[3/4] Verificando se as ferramentas funcionam...\n"
                                          "✅ yt-dlp funcionando (2025.01.02).\n"
                                          "❌ ffmpeg não está executando.\n"
                                          "⚠️ Uma ferramenta interna não pôde ser executada neste computador.\n\n"
                                          "=== Diagnóstico concluído ===");
    fixture.tools.run();
    Q_EMIT fixture.repairGate.released();
    ASSERT_TRUE(waitUntil([&] { return !fixture.tools.isRunning(); }));
    const QColor success(0x33, 0xC8, 0x5A);
    const QColor danger(0xF2, 0x43, 0x43);
    picture(fixture, QStringLiteral("sobre-report-marks"), inSection("Sobre", [&](QQuickItem *view, QmlViewHarness &harness) {
        QQuickItem *flick = pane(view);
        QQuickItem *log = itemInTree(view, QStringLiteral("repairLog"));
        ASSERT_NE(log, nullptr);
        harness.settle(100);
        // Scrolled so that the report is on screen.
        const qreal end = std::max<qreal>(0, flick->property("contentHeight").toReal() - flick->height());
        flick->setProperty("contentY", end);
        harness.settle(100);
        const QImage image = harness.grab();
        const qreal scale = image.width() / view->width();
        const QRectF area = log->mapRectToScene(QRectF(0, 0, log->width(), log->height()));
        const QRect pixels(int(area.x() * scale), int(area.y() * scale), int(area.width() * scale),
                           int(area.height() * scale));
        EXPECT_GT(pixelsNear(image, pixels, success), 20) << "the ✅ marks, green";
        EXPECT_GT(pixelsNear(image, pixels, danger), 10) << "the ❌ mark, red";
    }), false, {QSize(900, 600), QSize(1440, 900)});
}
