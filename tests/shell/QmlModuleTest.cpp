// Every view of the module loads on the offscreen platform without a single QML
// warning, and the theme gallery is rendered to a picture for review.
#include "browser/BrowserContext.h"
#include "conflicts/ConflictCoordinator.h"
#include "downloads/folder/ExistingFolderPrompt.h"
#include "foundation/UserDefaults.h"
#include "shell/conflictsheets/BulkConflictSheetModel.h"
#include "shell/conflictsheets/ConflictSheetModel.h"
#include "shell/home/HomeScreenModel.h"
#include "shell/mainwindow/MainWindowState.h"
#include "shell/releasenotes/WhatsNewCenter.h"
#include "shell/services/SignInState.h"
#include "shell/windows/ProblemReportCenter.h"
#include "social/views/SocialScreenContext.h"
#include "support/QmlViewHarness.h"
#include "transfers/TransfersContext.h"

#include <QFileInfo>
#include <QImage>
#include <QQuickItem>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kovi::test::QmlViewHarness;

namespace {

// The models that the main window's views bind to, over real settings and a
// real conflict coordinator, for the whole test program.
struct MainWindowModels {
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    ConflictCoordinator conflicts{defaults};
    StaticSignInState signIn;
    ConflictSheetModel conflictSheet{conflicts};
    BulkConflictSheetModel bulkSheet{conflicts};
    WhatsNewCenter releaseNotes{WhatsNew::current()};
    ExistingFolderPrompt folderPrompt;
    MainWindowState state{[this] {
        MainWindowServices services;
        services.signIn = &signIn;
        services.conflicts = &conflicts;
        services.defaults = &defaults;
        return services;
    }()};
    HomeScreenModel home{state, [this] {
        HomeScreenServices services;
        services.defaults = &defaults;
        services.signIn = &signIn;
        return services;
    }()};

    static MainWindowModels &shared()
    {
        static auto *models = new MainWindowModels;
        return *models;
    }
};

// Initial properties for the views that need a small model to be created.
// A view with required properties gets its entry here.
QVariantMap sampleProperties(const QString &typeName)
{
    MainWindowModels &models = MainWindowModels::shared();
    const QVariantMap withState{{QStringLiteral("windowState"), QVariant::fromValue<QObject *>(&models.state)}};
    static const QHash<QString, QVariantMap> samples = {
        {QStringLiteral("MainWindowView"), withState},
        {QStringLiteral("MainRail"), withState},
        {QStringLiteral("SectionHeader"), withState},
        {QStringLiteral("DriveSidebar"), withState},
        {QStringLiteral("DriveSearchField"), withState},
        {QStringLiteral("DriveQuickActions"), withState},
        {QStringLiteral("UploadPickers"), withState},
        {QStringLiteral("TransfersStatusButton"), withState},
        // Created without a browser, as the window makes it before one exists.
        {QStringLiteral("NewFolderDialog"), {{QStringLiteral("browser"), QVariant::fromValue<QObject *>(nullptr)}}},
        {QStringLiteral("HomeView"), {{QStringLiteral("home"), QVariant::fromValue<QObject *>(&models.home)}}},
        {QStringLiteral("QuickStartPanel"), {{QStringLiteral("home"), QVariant::fromValue<QObject *>(&models.home)}}},
        {QStringLiteral("QuickStartStepRow"), {{QStringLiteral("step"), models.home.steps().constFirst()}}},
        {QStringLiteral("HomeSocialCard"),
         {{QStringLiteral("card"), QVariantMap{{QStringLiteral("icon"), QStringLiteral("youtube")},
                                               {QStringLiteral("title"), QStringLiteral("YouTube")},
                                               {QStringLiteral("subtitle"), QStringLiteral("Vídeo")}}}}},
        {QStringLiteral("WhatsNewSheet"), {{QStringLiteral("news"), QVariant::fromValue<QObject *>(&models.releaseNotes)}}},
        {QStringLiteral("ConflictResolutionSheet"),
         {{QStringLiteral("sheet"), QVariant::fromValue<QObject *>(&models.conflictSheet)}}},
        {QStringLiteral("BulkConflictSheet"), {{QStringLiteral("bulk"), QVariant::fromValue<QObject *>(&models.bulkSheet)}}},
        {QStringLiteral("ExistingFolderDialog"),
         {{QStringLiteral("prompt"), QVariant::fromValue<QObject *>(&models.folderPrompt)}}},
        {QStringLiteral("ExistingFolderQuestion"),
         {{QStringLiteral("prompt"), QVariant::fromValue<QObject *>(&models.folderPrompt)}}},
        {QStringLiteral("KoviIcon"), {{QStringLiteral("name"), QStringLiteral("folder.fill")}}},
        {QStringLiteral("KoviButtonBase"), {{QStringLiteral("text"), QStringLiteral("Ok")}}},
        {QStringLiteral("KoviPrimaryButtonStyle"), {{QStringLiteral("text"), QStringLiteral("Continuar")}}},
        {QStringLiteral("KoviSecondaryButtonStyle"), {{QStringLiteral("text"), QStringLiteral("Cancelar")}}},
        {QStringLiteral("KoviProgressStyle"), {{QStringLiteral("value"), 0.5}}},
    };
    return samples.value(typeName);
}

// The Drive browser's, the link sheet's, the social screen's and the transfers panel's views need their own objects
// (listing model, selection and actions over a Drive client; the panel's rows over
// both queues): here they are only compiled, and their own tests load them over
// real models (the panel's parts inside the panel), warnings counted.
const QSet<QString> &viewsLoadedByTheirOwnTests()
{
    static const QSet<QString> names{
        QStringLiteral("BrowserPane"),         QStringLiteral("BrowserHeader"),
        QStringLiteral("BrowserSelectionBar"), QStringLiteral("BrowserFilterMenuButton"),
        QStringLiteral("BrowserListHeader"),   QStringLiteral("BrowserListRow"),
        QStringLiteral("BrowserGridCell"),     QStringLiteral("BrowserStateBlock"),
        QStringLiteral("BrowserToast"),        QStringLiteral("BrowserTrashDialog"),
        QStringLiteral("BrowserDragPreview"),  QStringLiteral("PreviewWindow"),
        QStringLiteral("TransfersPanel"),      QStringLiteral("TransfersToolbar"),
        QStringLiteral("TransferRowView"),     QStringLiteral("TransferSubFileList"),
        QStringLiteral("InterruptedTransfersBanner"), QStringLiteral("HistoryView"),
        // The link sheet and its parts, over the sheet's view-model and a resolver.
        QStringLiteral("LinkSheet"),           QStringLiteral("LinkSheetPreviewCard"),
        QStringLiteral("LinkSheetFileRow"),
        // The social screen and its parts, over the screen's model and a queue.
        QStringLiteral("SocialView"),          QStringLiteral("SocialInputCard"),
        QStringLiteral("SocialDownloadSection"), QStringLiteral("SocialDownloadRow"),
        // The Drive sidebar over the Drive service, as the window shows it.
        QStringLiteral("DriveSidebarColumn"),
    };
    return names;
}

}

TEST(QmlModule, EveryFileCompilesAndLoadsWithoutWarnings)
{
    const QStringList names = QmlViewHarness::moduleTypeNames();
    ASSERT_TRUE(names.contains(QStringLiteral("Main")));
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        QmlViewHarness harness;
        if (QmlViewHarness::isSingleton(name)) {
            // A singleton is never created by a view: it is reached by its name.
            EXPECT_TRUE(harness.evaluate(name).value<QObject *>() != nullptr);
        } else if (viewsLoadedByTheirOwnTests().contains(name)) {
            ASSERT_TRUE(harness.compiles(name)) << harness.warningText().toStdString();
        } else {
            ASSERT_TRUE(harness.compiles(name)) << harness.warningText().toStdString();
            QObject *object = harness.load(name, sampleProperties(name));
            EXPECT_NE(object, nullptr) << harness.warningText().toStdString();
        }
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
    }
}

// The contexts the application installs its models into reach the views as the
// very objects it installed into; a copy of QML's own would leave every view
// showing its placeholder.
TEST(QmlModule, ContextSingletonsAreTheApplicationsOwnObjects)
{
    const struct {
        const char *name;
        QObject *installed;
    } cases[] = {
        {"BrowserContext", BrowserContext::instance()},
        {"TransfersContext", TransfersContext::instance()},
        {"SocialScreenContext", SocialScreenContext::instance()},
        {"ProblemReportCenter", &ProblemReportCenter::shared()},
    };
    for (const auto &c : cases) {
        QmlViewHarness harness;
        EXPECT_EQ(harness.evaluate(QString::fromLatin1(c.name)).value<QObject *>(), c.installed) << c.name;
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
    }
}

TEST(QmlModule, ThemeGalleryRendersToPng)
{
    QmlViewHarness harness;
    QQuickItem *gallery = harness.loadItem(QStringLiteral("ThemeGallery"));
    ASSERT_NE(gallery, nullptr) << harness.warningText().toStdString();
    harness.settle(400);
    const QString path = harness.saveScreenshot(QStringLiteral("theme-gallery"));
    ASSERT_FALSE(path.isEmpty());
    const QImage image(path);
    EXPECT_EQ(image.width(), qRound(gallery->width()));
    EXPECT_GT(image.height(), 600);
    // The page is drawn on the window background, #13131A.
    EXPECT_EQ(image.pixelColor(2, 2).name(), QStringLiteral("#13131a"));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}
