// The Drive sidebar against a real window state and a real favourites list
// model: shared drives, favourites, and the storage bar at 50 %, 75 % and 95 %
// (pictures in <build>/screenshots); rows chosen by click.
#include "conflicts/ConflictCoordinator.h"
#include "drive/DriveFileListModel.h"
#include "foundation/UserDefaults.h"
#include "shell/drivesidebar/QuotaText.h"
#include "shell/mainwindow/MainWindowState.h"
#include "shell/services/SignInState.h"
#include "support/QmlViewHarness.h"
#include "support/SyntheticInput.h"

#include <QColor>
#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kovi::test::QmlViewHarness;

namespace {

struct SidebarFixture {
    SidebarFixture()
    {
        signIn.setSignedIn(true);
        MainWindowServices services;
        services.signIn = &signIn;
        services.conflicts = &conflicts;
        services.defaults = &defaults;
        state = std::make_unique<MainWindowState>(std::move(services));
        DriveFile folder;
        folder.id = QStringLiteral("f1");
        folder.name = QStringLiteral("Projetos de vídeo com um nome comprido");
        folder.mimeType = QStringLiteral("application/vnd.google-apps.folder");
        DriveFile file;
        file.id = QStringLiteral("f2");
        file.name = QStringLiteral("Contrato.pdf");
        file.mimeType = QStringLiteral("application/pdf");
        favorites.replace({folder, file});
    }

    QVariantMap quota(qint64 used, qint64 limit, const QString &percent, const QColor &color)
    {
        return {{QStringLiteral("hasStorage"), true},
                {QStringLiteral("used"), used},
                {QStringLiteral("limit"), limit},
                {QStringLiteral("percentText"), percent},
                {QStringLiteral("barColor"), color},
                {QStringLiteral("barGradient"),
                 QVariantMap{{QStringLiteral("start"), color}, {QStringLiteral("end"), color.lighter(130)}}},
                {QStringLiteral("isLoading"), false}};
    }

    QQuickItem *load(QmlViewHarness &harness, const QVariantMap &about, int height)
    {
        QVariantList drives{QVariantMap{{QStringLiteral("id"), QStringLiteral("d1")},
                                        {QStringLiteral("name"), QStringLiteral("Equipe de Marketing")},
                                        {QStringLiteral("colorRgb"), QStringLiteral("#2E7D32")}},
                            QVariantMap{{QStringLiteral("id"), QStringLiteral("d2")},
                                        {QStringLiteral("name"), QStringLiteral("Arquivo Histórico 2019–2024")},
                                        {QStringLiteral("colorRgb"), QStringLiteral("#C62828")}}};
        return harness.loadItem(QStringLiteral("DriveSidebar"),
                                {{QStringLiteral("windowState"), QVariant::fromValue<QObject *>(state.get())},
                                 {QStringLiteral("accountName"), QStringLiteral("Ana Souza")},
                                 {QStringLiteral("accountEmail"), QStringLiteral("ana.souza@example.com")},
                                 {QStringLiteral("sharedDrives"), drives},
                                 {QStringLiteral("favorites"), QVariant::fromValue<QObject *>(&favorites)},
                                 {QStringLiteral("about"), about}},
                                QSize(200, height));
    }

    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    ConflictCoordinator conflicts{defaults};
    StaticSignInState signIn;
    DriveFileListModel favorites;
    std::unique_ptr<MainWindowState> state;
};

TEST(DriveSidebarLook, QuotaLevels)
{
    struct Case {
        const char *picture;
        qint64 used;
        const char *percent;
        QColor color;
    };
    const qint64 limit = 15'000'000'000;
    const Case cases[] = {
        {"drive-sidebar-quota-50", limit / 2, "50%", QColor(0x9A, 0x85, 0xFF)},
        {"drive-sidebar-quota-75", limit * 3 / 4, "75%", QColor(0xFF, 0xB8, 0x00)},
        {"drive-sidebar-quota-95", limit * 95 / 100, "95%", QColor(0xF2, 0x43, 0x43)},
    };
    for (const auto &c : cases) {
        SidebarFixture fixture;
        QmlViewHarness harness;
        QQuickItem *sidebar =
            fixture.load(harness, fixture.quota(c.used, limit, QString::fromLatin1(c.percent), c.color), 600);
        ASSERT_NE(sidebar, nullptr) << harness.warningText().toStdString();
        harness.settle(700);
        QQuickItem *used = kovi::test::itemInTree(sidebar, QStringLiteral("storageUsed"));
        ASSERT_NE(used, nullptr);
        EXPECT_EQ(used->property("text").toString(), QuotaText::bytes(c.used));
        EXPECT_EQ(kovi::test::itemInTree(sidebar, QStringLiteral("storageLimit"))->property("text").toString(),
                  QStringLiteral("15 GB"));
        EXPECT_FALSE(harness.saveScreenshot(QString::fromLatin1(c.picture)).isEmpty());
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
    }
}

TEST(DriveSidebarLook, RowsSelectTheirSection)
{
    SidebarFixture fixture;
    QmlViewHarness harness;
    QQuickItem *sidebar = fixture.load(harness, {}, 900);
    ASSERT_NE(sidebar, nullptr) << harness.warningText().toStdString();
    harness.settle();
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("drive-sidebar-no-quota")).isEmpty());
    for (const auto &[row, section] : {std::pair{"sidebarRowCompartilhados", SidebarNav::sharedWithMe},
                                       std::pair{"sidebarRowFavoritos", SidebarNav::favorites},
                                       std::pair{"sidebarRowMeu Drive", SidebarNav::drive}}) {
        QQuickItem *item = kovi::test::itemInTree(sidebar, QString::fromUtf8(row));
        ASSERT_NE(item, nullptr) << row;
        kovi::test::clickItem(*harness.window(), *item);
        EXPECT_EQ(fixture.state->section(), section) << row;
    }
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

}
