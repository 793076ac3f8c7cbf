#include "conflicts/ConflictCoordinator.h"
#include "drive/DriveService.h"
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"
#include "shell/mainwindow/MainWindowState.h"
#include "shell/mainwindow/SidebarNav.h"
#include "shell/mainwindow/TransferActivity.h"
#include "shell/services/SignInState.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct EnqueuedUploads {
    QStringList paths;
    QString folderId;
    QString folderName;
};

// A window state over real settings and a real conflict coordinator, with the
// upload queue, the trash request and the toast's timer recorded.
class MainWindowStateTest : public ::testing::Test {
protected:
    std::unique_ptr<MainWindowState> makeState()
    {
        MainWindowServices services;
        services.signIn = &signIn;
        services.conflicts = &conflicts;
        services.defaults = &defaults;
        services.downloads = &downloads;
        services.uploads = &uploads;
        services.folderStack = [this] { return driveStack; };
        services.enqueueUploads = [this](const QStringList &paths, const QString &id, const QString &name) {
            enqueued.push_back({paths, id, name});
        };
        services.schedule = [this](std::chrono::milliseconds delay, std::function<void()> action) {
            scheduledDelays.append(delay);
            scheduled.push_back(std::move(action));
        };
        return std::make_unique<MainWindowState>(std::move(services));
    }

    QString makeFile(const QString &name)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        return path;
    }

    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    ConflictCoordinator conflicts{defaults};
    StaticSignInState signIn;
    StaticTransferActivity downloads;
    StaticTransferActivity uploads;
    QList<DropUploadFolder> driveStack;
    std::vector<EnqueuedUploads> enqueued;
    QList<std::chrono::milliseconds> scheduledDelays;
    std::vector<std::function<void()>> scheduled;
};

TEST(SidebarNavTest, TitlesRoundTripAndOnlyExactTitlesNameASection)
{
    for (SidebarNav nav : SidebarNavs::all)
        EXPECT_EQ(SidebarNavs::fromRaw(SidebarNavs::rawValue(nav)), nav);
    EXPECT_EQ(SidebarNavs::fromRaw(QStringLiteral("Transferências")), SidebarNav::transfers);
    for (const QString &text : {QStringLiteral("transfers"), QStringLiteral("transferências"), QStringLiteral(""),
                                QStringLiteral(" Meu Drive"), QStringLiteral("Inicio")})
        EXPECT_FALSE(SidebarNavs::fromRaw(text).has_value()) << text.toStdString();
    EXPECT_EQ(SortOrders::fromRaw(QStringLiteral("size")), SortOrder::size);
    EXPECT_FALSE(SortOrders::fromRaw(QStringLiteral("Name")).has_value());
}

TEST(TransferActivityTest, CountsLiveTasksAndSpeedOfRunningOnes)
{
    using S = TransferActivityStatus;
    const std::vector<TransferActivityEntry> onlyEnded{{S::finished, 9}, {S::cancelled, 9}, {S::skipped, 0}};
    EXPECT_EQ(TransferActivity::summarise(onlyEnded), (TransferActivitySummary{0, false, 0}));

    const std::vector<TransferActivityEntry> mixed{
        {S::waiting, 100}, {S::running, 1000}, {S::paused, 500}, {S::running, 24}, {S::failed, 7}, {S::finished, 3}};
    EXPECT_EQ(TransferActivity::summarise(mixed), (TransferActivitySummary{4, true, 1024}));
}

TEST(TransferActivityTest, StatusText)
{
    struct Case {
        TransferActivitySummary summary;
        QString text;
    };
    const Case cases[] = {
        {{0, true, 0}, QStringLiteral("Falha em transferência")},
        {{0, true, 5000}, QStringLiteral("Falha em transferência")},
        {{1, false, 0}, QStringLiteral("1 ativa")},
        {{12, false, 0}, QStringLiteral("12 ativas")},
        {{1234, false, 0}, QStringLiteral("1234 ativas")},
        {{1, false, 2'500'000.7}, QStringLiteral("1 ativa \u00B7 2,5 MB/s")},
        {{3, true, 2000}, QStringLiteral("3 ativas \u00B7 2 KB/s")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(transfersStatusText(c.summary), c.text) << c.text.toStdString();
}

TEST_F(MainWindowStateTest, FirstSectionFollowsSignInAtConstruction)
{
    EXPECT_EQ(makeState()->section(), SidebarNav::home);
    signIn.setSignedIn(true);
    auto state = makeState();
    EXPECT_EQ(state->section(), SidebarNav::drive);
    EXPECT_EQ(state->transfersReturnSection(), SidebarNav::drive);
    EXPECT_TRUE(state->showsDriveSidebar());
    // Signing out later leaves the section but hides the Drive sidebar.
    int sidebarChanges = 0;
    QObject::connect(state.get(), &MainWindowState::showsDriveSidebarChanged, [&] { ++sidebarChanges; });
    signIn.setSignedIn(false);
    EXPECT_EQ(state->section(), SidebarNav::drive);
    EXPECT_FALSE(state->showsDriveSidebar());
    EXPECT_EQ(sidebarChanges, 1);
}

TEST_F(MainWindowStateTest, TransfersPanelReturnsToTheSectionItWasEnteredFrom)
{
    auto state = makeState();
    state->selectSection(QStringLiteral("Histórico"));
    state->openTransfers();
    EXPECT_EQ(state->section(), SidebarNav::transfers);
    EXPECT_EQ(state->transfersReturnSection(), SidebarNav::history);
    EXPECT_TRUE(defaults.value(SettingKeys::quickStartOpenedTransfers).get<bool>());
    // Choosing the panel again while it shows changes nothing.
    state->openTransfers();
    EXPECT_EQ(state->transfersReturnSection(), SidebarNav::history);
    state->closeTransfers();
    EXPECT_EQ(state->section(), SidebarNav::history);
    // An unknown title is no section.
    state->selectSection(QStringLiteral("transfers"));
    EXPECT_EQ(state->section(), SidebarNav::history);
}

TEST_F(MainWindowStateTest, DriveSectionsSetTheFileTab)
{
    auto state = makeState();
    struct Case {
        SidebarNav section;
        QString tab;
    };
    const Case cases[] = {{SidebarNav::favorites, QStringLiteral("Favoritos")},
                          {SidebarNav::history, QStringLiteral("Favoritos")},
                          {SidebarNav::sharedWithMe, QStringLiteral("Arquivos")},
                          {SidebarNav::favorites, QStringLiteral("Favoritos")},
                          {SidebarNav::transfers, QStringLiteral("Favoritos")},
                          {SidebarNav::drive, QStringLiteral("Arquivos")}};
    for (const auto &c : cases) {
        state->setSection(c.section);
        EXPECT_EQ(state->fileTab(), c.tab) << SidebarNavs::rawValue(c.section).toStdString();
    }
}

TEST_F(MainWindowStateTest, GoToDriveStartsSignInOnlyWhenSignedOut)
{
    auto state = makeState();
    state->goToDrive();
    EXPECT_EQ(state->section(), SidebarNav::drive);
    EXPECT_EQ(signIn.signInStarts(), 1);
    signIn.setSignedIn(true);
    state->setSection(SidebarNav::home);
    state->goToDrive();
    EXPECT_EQ(signIn.signInStarts(), 1);
}

TEST_F(MainWindowStateTest, UploadsArePossibleOnlySignedInWithPermissionOutsideSharedFiles)
{
    auto state = makeState();
    EXPECT_FALSE(state->canUploadHere());
    signIn.setSignedIn(true);
    EXPECT_TRUE(state->canUploadHere());
    for (SidebarNav section : SidebarNavs::all) {
        state->setSection(section);
        EXPECT_EQ(state->canUploadHere(), section != SidebarNav::sharedWithMe)
            << SidebarNavs::rawValue(section).toStdString();
    }
    state->setSection(SidebarNav::drive);
    signIn.setRequiresDriveAuthorizationUpgrade(true);
    EXPECT_FALSE(state->canUploadHere());
}

// The shared-with-me list is no folder: a section that shows no folder of its
// own (Favoritos, after a visit there) offers no upload into it, and a pick
// made anyway queues nothing.
TEST_F(MainWindowStateTest, NoUploadIntoTheSharedWithMeListFromAnySection)
{
    signIn.setSignedIn(true);
    auto state = makeState();
    state->setSection(SidebarNav::favorites);
    driveStack = {{DriveService::sharedWithMeFolderId, QStringLiteral("Compartilhados comigo")}};
    int uploadChanges = 0;
    QObject::connect(state.get(), &MainWindowState::canUploadHereChanged, [&] { ++uploadChanges; });
    state->driveFolderChanged();
    EXPECT_FALSE(state->canUploadHere());
    EXPECT_EQ(uploadChanges, 1);
    EXPECT_FALSE(state->uploadPickedItems({QUrl::fromLocalFile(makeFile(QStringLiteral("a.txt")))}));
    EXPECT_TRUE(enqueued.empty());

    driveStack = {{QStringLiteral("root"), QStringLiteral("Meu Drive")}, {QStringLiteral("pasta1"), QStringLiteral("Pasta")}};
    state->driveFolderChanged();
    EXPECT_TRUE(state->canUploadHere());
    EXPECT_EQ(uploadChanges, 2);
    EXPECT_TRUE(state->uploadPickedItems({QUrl::fromLocalFile(makeFile(QStringLiteral("b.txt")))}));
    ASSERT_EQ(enqueued.size(), 1u);
    EXPECT_EQ(enqueued.front().folderId, QStringLiteral("pasta1"));
}

TEST_F(MainWindowStateTest, ToastIsReplacedAtOnceAndClearedOnlyByItsOwnTimer)
{
    auto state = makeState();
    int changes = 0;
    QObject::connect(state.get(), &MainWindowState::toastMessageChanged, [&] { ++changes; });
    state->showToast(QStringLiteral("Pasta \"A\" criada"));
    state->showToast(QStringLiteral("Erro ao criar pasta"));
    EXPECT_EQ(state->toastMessage(), QStringLiteral("Erro ao criar pasta"));
    EXPECT_EQ(state->toast()->message(), state->toastMessage()) << "one toast, seen through both";
    ASSERT_EQ(scheduled.size(), 2u);
    EXPECT_EQ(scheduledDelays, (QList<std::chrono::milliseconds>{MainWindowState::toastDuration,
                                                                 MainWindowState::toastDuration}));
    // The first toast's timer leaves the failure that replaced it on screen.
    scheduled[0]();
    EXPECT_EQ(state->toastMessage(), QStringLiteral("Erro ao criar pasta"));
    scheduled[1]();
    EXPECT_TRUE(state->toastMessage().isEmpty());
    EXPECT_EQ(changes, 3);
    // A timer that fires after the window state is gone does nothing.
    state->showToast(QStringLiteral("x"));
    state.reset();
    scheduled.back()();
}

TEST_F(MainWindowStateTest, LinkSheetRequestsAndSuccessfulDownload)
{
    auto state = makeState();
    state->openPendingExternalLink(QStringLiteral("https://drive.google.com/file/d/a"));
    const QUuid first = state->linkSheetId();
    EXPECT_TRUE(state->isLinkSheetShown());
    state->openPendingExternalLink(QStringLiteral("https://drive.google.com/file/d/b"));
    EXPECT_NE(state->linkSheetId(), first);
    EXPECT_EQ(state->linkSheetInitialLink(), QStringLiteral("https://drive.google.com/file/d/b"));
    state->linkDownloadSucceeded();
    EXPECT_TRUE(defaults.value(SettingKeys::quickStartFirstDownload).get<bool>());
    EXPECT_EQ(state->section(), SidebarNav::transfers);
    state->closeLinkSheet();
    EXPECT_FALSE(state->isLinkSheetShown());
}

TEST_F(MainWindowStateTest, StatusSumsBothQueues)
{
    auto state = makeState();
    int changes = 0;
    QObject::connect(state.get(), &MainWindowState::transferActivityChanged, [&] { ++changes; });
    EXPECT_FALSE(state->showsTransfersStatus());
    downloads.setSummary({20, false, 1000});
    uploads.setSummary({1, true, 500});
    EXPECT_EQ(state->activeTransferCount(), 21);
    EXPECT_TRUE(state->hasFailedTransfer());
    EXPECT_DOUBLE_EQ(state->totalTransferSpeed(), 1500);
    EXPECT_TRUE(state->showsTransfersStatus());
    EXPECT_EQ(state->transfersStatusText(), QStringLiteral("21 ativas \u00B7 2 KB/s"));
    EXPECT_EQ(changes, 2);

    // Reports that move the speed without changing what the status reads are
    // not signalled; the next visible change is.
    downloads.setSummary({20, false, 1100});
    EXPECT_DOUBLE_EQ(state->totalTransferSpeed(), 1600);
    EXPECT_EQ(changes, 2);
    downloads.setSummary({20, false, 7400});
    EXPECT_EQ(state->transfersStatusText(), QStringLiteral("21 ativas \u00B7 8 KB/s"));
    EXPECT_EQ(changes, 3);
    uploads.setSummary({1, false, 500});
    EXPECT_FALSE(state->hasFailedTransfer());
    EXPECT_EQ(changes, 4);
}

TEST_F(MainWindowStateTest, StoredViewSettingsDefaultsAndChanges)
{
    auto state = makeState();
    EXPECT_EQ(state->viewMode(), QStringLiteral("list"));
    EXPECT_DOUBLE_EQ(state->iconScale(), 1.0);
    EXPECT_TRUE(state->confirmTrash());
    EXPECT_FALSE(state->onboardingCompleted());
    EXPECT_FALSE(state->chromeExtensionInviteSeen());

    int changes = 0;
    QObject::connect(state.get(), &MainWindowState::storedSettingsChanged, [&] { ++changes; });
    state->setViewMode(QStringLiteral("grid"));
    state->setViewMode(QStringLiteral("tiles"));
    EXPECT_EQ(state->viewMode(), QStringLiteral("grid"));
    state->setConfirmTrash(false);
    state->finishChromeExtensionInvite();
    EXPECT_FALSE(state->confirmTrash());
    EXPECT_TRUE(state->chromeExtensionInviteSeen());
    // Another view writing the same key is seen here too.
    defaults.setBool(SettingKeys::onboardingCompleted, true);
    EXPECT_TRUE(state->onboardingCompleted());
    EXPECT_GE(changes, 4);
}

}

namespace {

TEST_F(MainWindowStateTest, DetailColumnAndHeaderFollowSectionSignInAndFolderDepth)
{
    struct Case {
        SidebarNav section;
        bool signedIn;
        int depth;
        const char *screen;
        bool browsing;
        bool back;
        bool newFolder;
    };
    const Case cases[] = {
        {SidebarNav::drive, true, 1, "drive", true, false, true},
        {SidebarNav::drive, true, 3, "drive", true, true, true},
        {SidebarNav::sharedWithMe, true, 2, "drive", true, true, false},
        {SidebarNav::favorites, true, 4, "drive", false, false, false},
        {SidebarNav::drive, false, 3, "login", true, true, false},
        {SidebarNav::favorites, false, 0, "login", false, false, false},
        {SidebarNav::home, true, 3, "home", false, false, false},
        {SidebarNav::transfers, true, 3, "transfers", false, false, false},
        {SidebarNav::history, false, 0, "history", false, false, false},
        {SidebarNav::settings, true, 0, "settings", false, false, false},
        {SidebarNav::youtube, true, 0, "youtube", false, false, false},
        {SidebarNav::instagram, true, 0, "instagram", false, false, false},
        {SidebarNav::social, false, 0, "social", false, false, false},
    };
    for (const auto &c : cases) {
        const QString label = SidebarNavs::rawValue(c.section) + QString::fromLatin1(c.signedIn ? " in" : " out");
        signIn.setSignedIn(c.signedIn);
        driveStack.clear();
        for (int i = 0; i < c.depth; ++i)
            driveStack.append({QStringLiteral("id%1").arg(i), QStringLiteral("Pasta %1").arg(i)});
        auto state = makeState();
        state->setSection(c.section);
        EXPECT_EQ(state->detailScreen(), QString::fromLatin1(c.screen)) << label.toStdString();
        EXPECT_EQ(state->showsBrowsingHeader(), c.browsing) << label.toStdString();
        EXPECT_EQ(state->showsBackButton(), c.back) << label.toStdString();
        EXPECT_EQ(state->showsNewFolderButton(), c.newFolder) << label.toStdString();
    }
}

TEST_F(MainWindowStateTest, TitleBlockTextsAndUploadTooltip)
{
    auto state = makeState();
    state->setSection(SidebarNav::favorites);
    EXPECT_EQ(state->sectionIcon(), QStringLiteral("star.fill"));
    EXPECT_EQ(state->sectionSubtitle(), QStringLiteral("Acesso rápido aos itens marcados no Google Drive"));
    state->setSection(SidebarNav::settings);
    EXPECT_EQ(state->sectionIcon(), QStringLiteral("gearshape.fill"));
    EXPECT_EQ(state->sectionSubtitle(), QStringLiteral("Contas, destinos, desempenho e privacidade"));

    EXPECT_EQ(state->uploadTooltip(), QStringLiteral("Enviar para "));
    driveStack = {{QStringLiteral("root"), QStringLiteral("Meu Drive")}, {QStringLiteral("a"), QStringLiteral("%1 Fotos")}};
    EXPECT_EQ(state->uploadTooltip(), QStringLiteral("Enviar para Meu Drive \u203A %1 Fotos"));
    EXPECT_EQ(state->folderStackForViews().size(), 2);
}

TEST_F(MainWindowStateTest, SocialRequestsBuildFreshScreensAndTheChipsKeepOrClearThem)
{
    auto state = makeState();
    EXPECT_EQ(state->socialPlatform(), QStringLiteral("YouTube"));
    EXPECT_TRUE(state->socialScreenId().isEmpty());

    state->openSocial(QStringLiteral("Instagram"), QStringLiteral("https://instagram.com/p/1"));
    EXPECT_EQ(state->section(), SidebarNav::social);
    const QString first = state->socialScreenId();
    state->openSocial(QStringLiteral("Instagram"), QStringLiteral("https://instagram.com/p/1"));
    EXPECT_NE(state->socialScreenId(), first);
    EXPECT_FALSE(defaults.contains(SettingKeys::pendingFormat));

    // MP3 keeps the request and asks for audio only.
    state->setSection(SidebarNav::drive);
    state->openSocialAudioOnly();
    EXPECT_EQ(state->section(), SidebarNav::social);
    EXPECT_EQ(state->socialPlatform(), QStringLiteral("Instagram"));
    EXPECT_EQ(state->socialLink(), QStringLiteral("https://instagram.com/p/1"));
    EXPECT_EQ(defaults.string(SettingKeys::pendingFormat), QStringLiteral("Só Áudio (MP3)"));

    // The rail's and the chip's "Redes sociais" clear it.
    state->showSocial();
    EXPECT_EQ(state->socialPlatform(), QStringLiteral("YouTube"));
    EXPECT_TRUE(state->socialLink().isEmpty());
    EXPECT_TRUE(state->socialScreenId().isEmpty());

    state->openSocial(QStringLiteral("no-such-platform"));
    EXPECT_TRUE(state->socialScreenId().isEmpty());
}

TEST_F(MainWindowStateTest, SearchFieldSearchesOnUserChangesAndEmptiesWhenTheServiceEndsTheSearch)
{
    QStringList searches;
    MainWindowServices services;
    services.signIn = &signIn;
    services.defaults = &defaults;
    services.search = [&](const QString &text) { searches.append(text); };
    MainWindowState state(std::move(services));
    state.setSearchText(QStringLiteral("rel"));
    state.setSearchText(QStringLiteral("relatório"));
    state.setSection(SidebarNav::history);
    EXPECT_EQ(state.searchText(), QStringLiteral("relatório"));
    state.clearSearchWhenEmptied(QStringLiteral("relatório"));
    EXPECT_EQ(state.searchText(), QStringLiteral("relatório"));
    state.clearSearchWhenEmptied(QString());
    EXPECT_TRUE(state.searchText().isEmpty());
    EXPECT_EQ(searches, (QStringList{QStringLiteral("rel"), QStringLiteral("relatório")}));
}

}
