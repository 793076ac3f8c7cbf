// The Drive sidebar against a real window state and a real favourites list
// model: shared drives, favourites, and the storage bar at 50 %, 75 % and 95 %
// (pictures in <build>/screenshots); rows chosen by click; the headers' letter
// spacing and the tooltips of the refresh button and the favourite rows.
#include "conflicts/ConflictCoordinator.h"
#include "drive/DriveFileListModel.h"
#include "foundation/UserDefaults.h"
#include "shell/drivesidebar/QuotaText.h"
#include "shell/mainwindow/MainWindowState.h"
#include "shell/services/SignInState.h"
#include "support/QmlViewHarness.h"
#include "support/EventLoopWait.h"
#include "support/SyntheticInput.h"

#include <QColor>
#include <QFont>
#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kovi::test::QmlViewHarness;

namespace {

// The ids a view's signal hands over.
class IdRecorder : public QObject
{
    Q_OBJECT
public:
    QStringList ids;
public Q_SLOTS:
    void record(const QString &id) { ids << id; }
};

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
    IdRecorder recorder;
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

TEST(DriveSidebarLook, HeadersAreSpacedAndTheRefreshAndFavouritesHaveTooltips)
{
    SidebarFixture fixture;
    QmlViewHarness harness;
    // Wider than the column, so that a tooltip shows whole beside it.
    QQuickItem *sidebar = fixture.load(harness, {}, 700);
    ASSERT_NE(sidebar, nullptr) << harness.warningText().toStdString();
    harness.window()->resize(420, 700);
    harness.settle();
    QQuickWindow &window = *harness.window();

    struct Header {
        const char *name;
        double spacing;
    };
    for (const Header &header : {Header{"sharedDrivesHeader", 1.0}, Header{"favoritesHeader", 1.2}}) {
        QQuickItem *text = kovi::test::itemInTree(sidebar, QString::fromLatin1(header.name));
        ASSERT_NE(text, nullptr) << header.name;
        // The font keeps its spacing in 64ths of a pixel.
        EXPECT_NEAR(text->property("font").value<QFont>().letterSpacing(), header.spacing, 1.0 / 64) << header.name;
    }

    struct Hovered {
        const char *item;
        const char *tip;
        const char *picture;
    };
    const Hovered hovered[] = {
        {"refreshFavorites", "Atualizar favoritos", "drive-sidebar-refresh-tooltip"},
        {"favoriteRow-f1", "Projetos de vídeo com um nome comprido", "drive-sidebar-favorite-tooltip"},
        {"favoriteRow-f2", "Contrato.pdf", nullptr},
    };
    for (const Hovered &h : hovered) {
        QQuickItem *item = kovi::test::itemInTree(sidebar, QString::fromLatin1(h.item));
        ASSERT_NE(item, nullptr) << h.item;
        kovi::test::hoverItem(window, *item);
        EXPECT_TRUE(kovi::test::waitUntil(
            [&] { return kovi::test::shownToolTipText(window.contentItem()) == QString::fromUtf8(h.tip); }))
            << h.item << ": " << kovi::test::shownToolTipText(window.contentItem()).toStdString();
        if (h.picture) {
            harness.settle(200);
            EXPECT_FALSE(harness.saveScreenshot(QString::fromLatin1(h.picture)).isEmpty());
        }
    }

    // A starred file is opened where it is, a starred folder in "Meu Drive".
    QObject::connect(sidebar, SIGNAL(favoriteOpened(QString)), &fixture.recorder, SLOT(record(QString)));
    fixture.state->setSection(SidebarNav::favorites);
    // The pointer goes to a row before it clicks, as a user's does (the tooltip
    // of the row it left goes with it).
    const auto clickRow = [&](const char *name) {
        QQuickItem *item = kovi::test::itemInTree(sidebar, QString::fromLatin1(name));
        ASSERT_NE(item, nullptr) << name;
        kovi::test::hoverItem(window, *item);
        kovi::test::clickItem(window, *item);
    };
    clickRow("favoriteRow-f2");
    EXPECT_EQ(fixture.state->section(), SidebarNav::favorites);
    clickRow("favoriteRow-f1");
    EXPECT_EQ(fixture.state->section(), SidebarNav::drive);
    EXPECT_EQ(fixture.recorder.ids, (QStringList{QStringLiteral("f2"), QStringLiteral("f1")}));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

}

#include "DriveSidebarLookTest.moc"
