// The home screen's rules against a real window state and real settings: where
// the box sends each kind of text, the cards, the Drive card's two faces, and the
// "Primeiros passos" checklist (which steps are listed, which count, when it is
// shown, what each row does).
#include "conflicts/ConflictCoordinator.h"
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"
#include "shell/home/HomeLinkRoute.h"
#include "shell/home/HomeScreenModel.h"
#include "shell/home/QuickStartStep.h"
#include "shell/mainwindow/MainWindowState.h"
#include "shell/services/SignInState.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Handed to the model as the extension's page and compared with what the recorded browser was
// asked to open.
const QUrl storePage(QStringLiteral("https://chromewebstore.google.com/detail/abcdefghijklmnopabcdefghijklmnop"));

// A home screen over a real window state; the extension's store page, the
// browser and the folder chooser are recorded.
class HomeScreenTest : public ::testing::Test {
protected:
    // Each call makes a new window and a new home over the same defaults and sign-in, so a second
    // home sees what the first one stored. The caller owns the home; the window stays in the
    // fixture for the tests to inspect.
    std::unique_ptr<HomeScreenModel> makeHome(bool withExtension = false)
    {
        MainWindowServices windowServices;
        windowServices.signIn = &signIn;
        windowServices.conflicts = &conflicts;
        windowServices.defaults = &defaults;
        // Delayed work is dropped, so what the tests see is what happens during the call itself.
        windowServices.schedule = [](std::chrono::milliseconds, std::function<void()>) {};
        window = std::make_unique<MainWindowState>(std::move(windowServices));
        HomeScreenServices services;
        services.defaults = &defaults;
        services.signIn = &signIn;
        if (withExtension)
            services.chromeWebStoreURL = storePage;
        // Answering true reports that the page was opened; no browser is started.
        services.openUrl = [this](const QUrl &url) {
            opened.append(url);
            return true;
        };
        // The answer is given before this function returns, so a test can check the settings right
        // after performStep. folderAnswer is read at that moment and can be changed between two
        // calls.
        services.chooseFolder = [this](const QString &start, std::function<void(std::optional<QString>)> chosen) {
            chooserStarts.append(start);
            chosen(folderAnswer);
        };
        return std::make_unique<HomeScreenModel>(*window, std::move(services));
    }

    // Declared before defaults, which keeps its file in it, and so removed after it. The homes are
    // locals of the tests and are gone before any of these members.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    ConflictCoordinator conflicts{defaults};
    StaticSignInState signIn;
    std::unique_ptr<MainWindowState> window;
    QList<QUrl> opened;
    QStringList chooserStarts;
    // Empty until a test sets it, which the chooser above passes on as a cancel.
    std::optional<QString> folderAnswer;
};

// Reduces the rows to their step names, in order, so a list can be compared at once. A row without
// a "step" entry gives an empty text and so still shows up as a difference.
QStringList rawSteps(const QVariantList &rows)
{
    QStringList raws;
    for (const QVariant &row : rows)
        raws << row.toMap().value(QStringLiteral("step")).toString();
    return raws;
}

}

TEST(HomeLinkRouteTest, ShareLinksGoToTheSheetEverythingElseToTheSocialSection)
{
    using Target = HomeLinkRoute::Target;
    // What is typed, blanks included, and the route it must give.
    struct Case {
        const char *typed;
        HomeLinkRoute route;
    };
    // The texts are expected without the blanks around them but otherwise untouched: the query of
    // a share link stays, and "1drv.ms/u/s!AkQ" gets no scheme added. The platform in the
    // linkSheet rows is only a filler, as the loop does not compare it.
    const Case cases[] = {
        // An empty box opens the sheet empty.
        {"", {Target::linkSheet, QString(), SocialPlatform::youtube}},
        {" \n\t  \n", {Target::linkSheet, QString(), SocialPlatform::youtube}},
        {"  https://drive.google.com/drive/folders/1FolderFolderAbc?usp=sharing \n",
         {Target::linkSheet, QStringLiteral("https://drive.google.com/drive/folders/1FolderFolderAbc?usp=sharing"),
          SocialPlatform::youtube}},
        {"https://www.dropbox.com/scl/fi/abc123/relatorio.pdf?rlkey=k9&dl=0",
         {Target::linkSheet, QStringLiteral("https://www.dropbox.com/scl/fi/abc123/relatorio.pdf?rlkey=k9&dl=0"),
          SocialPlatform::youtube}},
        {"1drv.ms/u/s!AkQ", {Target::linkSheet, QStringLiteral("1drv.ms/u/s!AkQ"), SocialPlatform::youtube}},
        {"https://www.tiktok.com/@ana/video/7312345",
         {Target::social, QStringLiteral("https://www.tiktok.com/@ana/video/7312345"), SocialPlatform::tiktok}},
        {"https://x.com/ana/status/1790",
         {Target::social, QStringLiteral("https://x.com/ana/status/1790"), SocialPlatform::twitter}},
        {"https://www.instagram.com/reel/Cx1/",
         {Target::social, QStringLiteral("https://www.instagram.com/reel/Cx1/"), SocialPlatform::instagram}},
        {" https://youtu.be/dQw4w9WgXcQ ",
         {Target::social, QStringLiteral("https://youtu.be/dQw4w9WgXcQ"), SocialPlatform::youtube}},
        // Words that name no site: a YouTube search.
        {"  receita de pão de queijo ",
         {Target::social, QStringLiteral("receita de pão de queijo"), SocialPlatform::youtube}},
        // Words with dots are words too: a YouTube search, not a web address.
        {"will.i.am", {Target::social, QStringLiteral("will.i.am"), SocialPlatform::youtube}},
        {"Mr.Bean", {Target::social, QStringLiteral("Mr.Bean"), SocialPlatform::youtube}},
        {"ep.1", {Target::social, QStringLiteral("ep.1"), SocialPlatform::youtube}},
        {"example.org/v.mp4", {Target::social, QStringLiteral("example.org/v.mp4"), SocialPlatform::other}},
        // A site that is none of the platforms, and a Drive address the sheet cannot read.
        {"https://exemplo.com.br/aula.mp4",
         {Target::social, QStringLiteral("https://exemplo.com.br/aula.mp4"), SocialPlatform::other}},
        {"https://youtube.com/watch?v=abc",
         {Target::social, QStringLiteral("https://youtube.com/watch?v=abc"), SocialPlatform::youtube}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // Read as UTF-8 because the table holds accented words such as "pão".
        const HomeLinkRoute route = HomeLinkRoute::of(QString::fromUtf8(c.typed));
        EXPECT_EQ(route.target, c.route.target);
        EXPECT_EQ(route.text, c.route.text);
        // The platform has a meaning for the social section alone. It is compared by its raw text
        // so that a failure prints a name.
        if (c.route.target == Target::social) {
            EXPECT_EQ(SocialPlatforms::rawValue(route.platform).toStdString(),
                      SocialPlatforms::rawValue(c.route.platform).toStdString());
        }
    }
}

TEST_F(HomeScreenTest, TheBoxEmptiesAndHandsItsTextToTheSheetOrTheSocialSection)
{
    auto home = makeHome();
    // No section has been set so far: a new window must start on the home, or the checks further
    // down that the section stayed put would mean nothing.
    ASSERT_EQ(window->section(), SidebarNav::home);

    // Blanks only: the sheet opens with no link, the box is emptied.
    home->setLink(QStringLiteral("   \n "));
    // One call does both halves: it empties the box and passes the text on. Blanks count as no
    // text, so the sheet gets an empty link and not the spaces and line break.
    home->submitLink();
    EXPECT_TRUE(home->link().isEmpty());
    EXPECT_TRUE(window->isLinkSheetShown());
    EXPECT_TRUE(window->linkSheetInitialLink().isEmpty());
    window->closeLinkSheet();

    home->setLink(QStringLiteral(" https://drive.google.com/drive/folders/1FolderFolderAbc "));
    home->submitLink();
    EXPECT_TRUE(home->link().isEmpty());
    // The sheet was closed just before, so finding it open again is the work of this second
    // submit.
    ASSERT_TRUE(window->isLinkSheetShown());
    EXPECT_EQ(window->linkSheetInitialLink(), QStringLiteral("https://drive.google.com/drive/folders/1FolderFolderAbc"));
    // The sheet opens over the home; unlike a social link, a share link does not change the
    // section.
    EXPECT_EQ(window->section(), SidebarNav::home);
    window->closeLinkSheet();

    // Media and words: the social section, for the platform, with the text.
    home->setLink(QStringLiteral("https://www.tiktok.com/@ana/video/7312345"));
    home->submitLink();
    EXPECT_FALSE(window->isLinkSheetShown());
    EXPECT_EQ(window->section(), SidebarNav::social);
    EXPECT_EQ(window->socialPlatform(), QStringLiteral("TikTok"));
    EXPECT_EQ(window->socialLink(), QStringLiteral("https://www.tiktok.com/@ana/video/7312345"));
    // Kept to show that the next request gets a different id, even though it goes to the same
    // section.
    const QString firstScreen = window->socialScreenId();

    window->setSection(SidebarNav::home);
    // Called by hand, as no view is loaded here to start the visit.
    home->startVisit();
    home->setLink(QStringLiteral("show ao vivo"));
    home->submitLink();
    EXPECT_EQ(window->section(), SidebarNav::social);
    EXPECT_EQ(window->socialPlatform(), QStringLiteral("YouTube"));
    EXPECT_EQ(window->socialLink(), QStringLiteral("show ao vivo"));
    EXPECT_NE(window->socialScreenId(), firstScreen) << "a new social screen for every request";
    // Text sent from the box must not leave an audio format waiting; that is for the MP3 card,
    // tested below.
    EXPECT_FALSE(defaults.string(SettingKeys::pendingFormat).has_value());
}

TEST_F(HomeScreenTest, PasteTakesTheClipboardAsItIsAndCardsOpenTheirPlatform)
{
    auto home = makeHome();
    QClipboard *clipboard = QGuiApplication::clipboard();
    // The clipboard belongs to the whole test program, so it is emptied first. Pasting from an
    // empty one must leave the typed text alone and not erase it.
    clipboard->clear();
    home->setLink(QStringLiteral("digitado"));
    home->pasteLink();
    EXPECT_EQ(home->link(), QStringLiteral("digitado"));
    clipboard->setText(QStringLiteral("  https://youtu.be/abc\n"));
    home->pasteLink();
    // The blanks and the line break stay in the box; they are taken off when the text is routed on
    // submit.
    EXPECT_EQ(home->link(), QStringLiteral("  https://youtu.be/abc\n")) << "not trimmed";
    EXPECT_EQ(window->section(), SidebarNav::home) << "not sent";
    clipboard->clear();

    // The second argument asks for audio only. With false the card picks the platform and stores
    // no format, which the last check of this group confirms.
    home->openSocialCard(QStringLiteral("Instagram"), false);
    EXPECT_EQ(window->section(), SidebarNav::social);
    EXPECT_EQ(window->socialPlatform(), QStringLiteral("Instagram"));
    EXPECT_TRUE(window->socialLink().isEmpty());
    EXPECT_FALSE(defaults.string(SettingKeys::pendingFormat).has_value());
    // "Extrair MP3": YouTube, no link, the audio-only format waiting for the screen.
    home->openSocialCard(QStringLiteral("YouTube"), true);
    EXPECT_EQ(window->socialPlatform(), QStringLiteral("YouTube"));
    EXPECT_TRUE(window->socialLink().isEmpty());
    // The format travels through the settings and not through the window state, whose link is
    // still empty.
    EXPECT_EQ(defaults.string(SettingKeys::pendingFormat), QStringLiteral("Só Áudio (MP3)"));
}

TEST_F(HomeScreenTest, TheDriveCardFollowsTheSignInAndLeadsToIt)
{
    auto home = makeHome();
    EXPECT_EQ(home->driveTitle(), QStringLiteral("Seu Google Drive inteiro"));
    EXPECT_EQ(home->driveButtonText(), QStringLiteral("Entrar com Google"));
    EXPECT_TRUE(home->driveDescription().startsWith(QStringLiteral("Navegar e baixar suas pastas privadas")));
    // Signed out, a single press has two effects: the Drive section opens on its login screen and
    // the sign-in starts.
    home->openDrive();
    EXPECT_EQ(window->section(), SidebarNav::drive);
    EXPECT_EQ(window->detailScreen(), QStringLiteral("login"));
    EXPECT_EQ(signIn.signInStarts(), 1);

    int faces = 0;
    // Connected after the first openDrive, so the counter sees just the change made on the next
    // line, which must be announced exactly once.
    QObject::connect(home.get(), &HomeScreenModel::signedInChanged, [&] { ++faces; });
    signIn.setSignedIn(true);
    EXPECT_EQ(faces, 1);
    EXPECT_EQ(home->driveTitle(), QStringLiteral("Seu Google Drive"));
    EXPECT_EQ(home->driveButtonText(), QStringLiteral("Abrir Meu Drive"));
    EXPECT_EQ(home->driveDescription(), QStringLiteral("Navegue pelas suas pastas, baixe e envie arquivos."));
    // Back to the home first; otherwise the window would already be in the Drive section and the
    // check after openDrive would pass without it.
    window->setSection(SidebarNav::home);
    home->openDrive();
    EXPECT_EQ(window->section(), SidebarNav::drive);
    EXPECT_EQ(signIn.signInStarts(), 1) << "no second sign-in";
}

// Signed out, the Drive card promises public links and the sign-in only while
// this copy has the Google credential each needs, and names what is missing once
// that is known.
// A sign-in that finds no client leads the window to the credentials card.
TEST_F(HomeScreenTest, SignedOutTheDriveCardSaysWhichGoogleCredentialIsMissing)
{
    auto home = makeHome();
    // All four combinations of the two credentials. The first half of each text depends on the
    // client, the second on the key, and with both missing the two are joined in one sentence.
    const struct {
        bool client;
        bool key;
        const char *description;
    } cases[] = {
        {true, true,
         "Navegar e baixar suas pastas privadas está em liberação gradual. Links públicos já funcionam sem entrar."},
        {true, false,
         "Navegar e baixar suas pastas privadas está em liberação gradual. Links públicos do Drive precisam de uma "
         "chave de API do Google, em Configurações → Conta."},
        {false, true,
         "Para entrar, informe um client OAuth do Google em Configurações → Conta. Links públicos já funcionam sem "
         "entrar."},
        {false, false,
         "Para entrar e para links públicos do Drive, informe um client OAuth e uma chave de API do Google em "
         "Configurações → Conta."},
    };
    // The same home is used throughout, so this also shows that the text follows the sign-in state
    // as it changes. It is read after both setters, since between them the pair may still be half
    // of the previous case.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        signIn.setHasSignInClient(c.client);
        signIn.setHasPublicLinkKey(c.key);
        EXPECT_EQ(home->driveDescription(), QString::fromUtf8(c.description));
    }

    // While the keyring has not answered, a credential that is not in force may
    // still be stored there: the card says so instead of naming it as missing,
    // and what the configuration gives still stands.
    const QString unknown = QStringLiteral("O chaveiro ainda não respondeu.");
    // From here the same four cases run again with the note in force.
    signIn.setCredentialsUnknownNote(unknown);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        signIn.setHasSignInClient(c.client);
        signIn.setHasPublicLinkKey(c.key);
        // The condition is the whole "client and key": with both in force the usual text stays,
        // and the three other cases show the note in its place.
        EXPECT_EQ(home->driveDescription(), c.client && c.key ? QString::fromUtf8(c.description) : unknown);
    }
    signIn.setCredentialsUnknownNote(QString());

    // The account manager found no client: the settings open on the card.
    EXPECT_FALSE(window->googleCredentialsRequested());
    // The signal is raised directly, without a sign-in, to test the window's answer alone: it
    // changes the section and leaves a request for the card.
    Q_EMIT signIn.signInNeedsClient();
    EXPECT_EQ(window->section(), SidebarNav::settings);
    EXPECT_TRUE(window->googleCredentialsRequested());
    // Acknowledging the request clears it, so the card is asked for once and a later visit to the
    // settings does not find an old request.
    window->googleCredentialsShown();
    EXPECT_FALSE(window->googleCredentialsRequested());
}

TEST(QuickStartStepTest, RawTextsTitlesAndTheListedSteps)
{
    // With true the list includes the extension, so its step goes through the same checks as the
    // others.
    for (QuickStartStep step : QuickStartSteps::steps(true)) {
        const QString raw = QuickStartSteps::rawValue(step);
        EXPECT_EQ(QuickStartSteps::fromRawValue(raw), step);
        QString capital = raw;
        // The match is by exact case: "chooseFolder" must be understood and "ChooseFolder"
        // refused.
        capital[0] = capital[0].toUpper();
        EXPECT_FALSE(QuickStartSteps::fromRawValue(capital).has_value()) << capital.toStdString();
        EXPECT_FALSE(QuickStartSteps::title(step).isEmpty());
    }
    EXPECT_FALSE(QuickStartSteps::fromRawValue(QString()).has_value());
    // Compared as a list, so the order counts as well as the content; the rows are numbered from
    // it.
    EXPECT_EQ(QuickStartSteps::steps(false), (QList<QuickStartStep>{QuickStartStep::chooseFolder,
                                                                     QuickStartStep::firstDownload,
                                                                     QuickStartStep::openTransfers}));
    // The extension comes last, so adding it leaves the numbers of the counted steps as they were.
    EXPECT_EQ(QuickStartSteps::steps(true).last(), QuickStartStep::chromeExtension);
    EXPECT_EQ(QuickStartSteps::title(QuickStartStep::openTransfers), QStringLiteral("Acompanhar em Transferências"));
}

TEST(QuickStartStepTest, ThePanelShowsUntilTheThreeCountedStepsAreDoneOrItIsClosed)
{
    // The stored settings of one case and whether the panel must show with them.
    struct Case {
        const char *name;
        // Three situations are told apart: nothing stored, an empty text stored, and a real text.
        // The first two both leave the folder step open.
        const char *folder; // nullptr: absent
        bool firstDownload;
        bool openedTransfers;
        bool extension;
        bool dismissed;
        bool shows;
    };
    // The panel shows while a counted step is open and it has not been closed. "two of three"
    // therefore shows, "three done, extension not" does not, and in "closed with nothing done" the
    // closing wins over three open steps.
    const Case cases[] = {
        {"nothing stored", nullptr, false, false, false, false, true},
        {"empty folder text", "", true, true, false, false, true},
        {"folder only", "/home/ana/Downloads", false, false, false, false, true},
        {"two of three", "/home/ana/Downloads", true, false, false, false, true},
        {"three done, extension not", "/home/ana/Downloads", true, true, false, false, false},
        {"a folder that no longer exists counts", "/nao/existe/mais", true, true, false, false, false},
        {"a relative folder text is no choice", "rel-dl", true, true, false, false, true},
        {"extension alone keeps nothing up", nullptr, false, false, true, false, true},
        {"closed with nothing done", nullptr, false, false, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that a value stored by one row, above all the download
        // folder, cannot reach the next.
        QTemporaryDir folder;
        UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
        if (c.folder)
            defaults.setString(SettingKeys::downloadFolder, QString::fromUtf8(c.folder));
        // The flags are written even when false, so what varies between present and absent in
        // these cases is the folder.
        defaults.setBool(SettingKeys::quickStartFirstDownload, c.firstDownload);
        defaults.setBool(SettingKeys::quickStartOpenedTransfers, c.openedTransfers);
        defaults.setBool(SettingKeys::chromeExtensionInviteSeen, c.extension);
        defaults.setBool(SettingKeys::quickStartDismissed, c.dismissed);
        EXPECT_EQ(QuickStartSteps::shouldShowPanel(defaults), c.shows);
        // The expected answer comes from the first character: "/nao/existe/mais" is done though
        // nothing is there, "rel-dl" and the empty text are not. The pointer is tested first
        // because it is null when no folder is stored.
        EXPECT_EQ(QuickStartSteps::isDone(QuickStartStep::chooseFolder, defaults), c.folder && *c.folder == '/');
        EXPECT_EQ(QuickStartSteps::isDone(QuickStartStep::chromeExtension, defaults), c.extension);
    }
}

TEST_F(HomeScreenTest, TheExtensionStepIsListedWithAStorePageButNeverCounted)
{
    // No store page is given, so the row is missing and a request for its step has to be ignored,
    // even when it names a step that exists.
    auto plain = makeHome(false);
    EXPECT_EQ(rawSteps(plain->steps()), (QStringList{QStringLiteral("chooseFolder"), QStringLiteral("firstDownload"),
                                                      QStringLiteral("openTransfers")}));
    EXPECT_EQ(plain->progressText(), QStringLiteral("0 de 3 concluídos"));
    plain->performStep(QStringLiteral("chromeExtension"));
    EXPECT_TRUE(opened.isEmpty()) << "a step that is not listed does nothing";

    auto home = makeHome(true);
    const QVariantList rows = home->steps();
    // Fatal, as the checks after it rely on the extension's row being the fourth and last.
    ASSERT_EQ(rows.size(), 4);
    for (int i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].toMap().value(QStringLiteral("number")).toInt(), i + 1);
    // Four rows are listed but the total stays at three, which is where the "de 3" in the progress
    // text comes from.
    EXPECT_EQ(home->countedCount(), 3);

    // Its row opens the store page once and ticks itself; the count stays.
    int redraws = 0;
    // Counted to show that the list announces the change. At least one signal is asked for and not
    // an exact number, so extra redraws are allowed.
    QObject::connect(home.get(), &HomeScreenModel::stepsChanged, [&] { ++redraws; });
    home->performStep(QStringLiteral("chromeExtension"));
    // The comparison is with the full record, so it also proves that the earlier request on the
    // plain home opened nothing.
    EXPECT_EQ(opened, QList<QUrl>{storePage});
    EXPECT_EQ(defaults.boolean(SettingKeys::chromeExtensionInviteSeen), true);
    EXPECT_GE(redraws, 1);
    EXPECT_TRUE(home->steps().last().toMap().value(QStringLiteral("done")).toBool());
    // The tick is in the row and in the settings but not in the count: the progress remains 0 de
    // 3, and the checklist stays up.
    EXPECT_EQ(home->doneCount(), 0);
    EXPECT_EQ(home->progressText(), QStringLiteral("0 de 3 concluídos"));
    home->performStep(QStringLiteral("chromeExtension"));
    EXPECT_EQ(opened.size(), 1) << "a done row does nothing";
    EXPECT_TRUE(home->quickStartVisible());
}

TEST_F(HomeScreenTest, EachRowDoesItsStepAndTheListStaysUpUntilTheNextVisit)
{
    auto home = makeHome();
    ASSERT_TRUE(home->quickStartVisible());

    // The folder: a cancel stores nothing; a choice is stored in its clean form.
    home->performStep(QStringLiteral("chooseFolder"));
    // folderAnswer is still empty, so this first request is a cancel: the chooser was asked once
    // and nothing may be stored or counted.
    ASSERT_EQ(chooserStarts.size(), 1);
    EXPECT_FALSE(defaults.string(SettingKeys::downloadFolder).has_value());
    EXPECT_EQ(home->doneCount(), 0);
    const QString chosen = folder.filePath(QStringLiteral("Baixados"));
    QDir().mkpath(chosen);
    // The same folder written in a roundabout way: a path ending in "Baixados/./" must be stored
    // ending in "Baixados".
    folderAnswer = chosen + QStringLiteral("/./");
    home->performStep(QStringLiteral("chooseFolder"));
    EXPECT_EQ(defaults.string(SettingKeys::downloadFolder), chosen);
    EXPECT_EQ(home->progressText(), QStringLiteral("1 de 3 concluídos"));
    home->performStep(QStringLiteral("chooseFolder"));
    // The two are the cancel and the choice. The third request came after the step was done and
    // did not reach the chooser.
    EXPECT_EQ(chooserStarts.size(), 2) << "a done row asks nothing";

    // The transfers: the section, which ticks its step.
    home->performStep(QStringLiteral("openTransfers"));
    EXPECT_EQ(window->section(), SidebarNav::transfers);
    // The step is ticked by opening the section, so the folder and the transfers now make two.
    EXPECT_EQ(home->progressText(), QStringLiteral("2 de 3 concluídos"));
    window->closeTransfers();

    // The first download: the sheet, empty; the step is ticked by a download
    // that starts (and the window shows the transfers). The list stays up, all
    // ticked.
    home->performStep(QStringLiteral("firstDownload"));
    EXPECT_TRUE(window->isLinkSheetShown());
    EXPECT_TRUE(window->linkSheetInitialLink().isEmpty());
    // Opening the sheet is not yet a download, so the count must still be two here.
    EXPECT_EQ(home->doneCount(), 2);
    // Reports a started download to the window directly, with no real transfer. The window is what
    // ticks the step, and the home shows it.
    window->linkDownloadSucceeded();
    window->closeLinkSheet();
    EXPECT_EQ(home->progressText(), QStringLiteral("3 de 3 concluídos"));
    // All three are done, yet the list remains: being complete takes it away when a visit starts,
    // not while the user is looking at it.
    EXPECT_TRUE(home->quickStartVisible());
    for (const QVariant &row : home->steps())
        EXPECT_TRUE(row.toMap().value(QStringLiteral("done")).toBool());

    // The next visit of the home: no checklist.
    window->setSection(SidebarNav::home);
    // Some text is left in the box so that the check below proves that a new visit empties it.
    home->setLink(QStringLiteral("restos"));
    // The visit looks at the settings again, finds the three counted steps done and hides the
    // list.
    home->startVisit();
    EXPECT_FALSE(home->quickStartVisible());
    EXPECT_TRUE(home->link().isEmpty());
}

TEST_F(HomeScreenTest, ClosingTheListHidesItForGood)
{
    auto home = makeHome();
    ASSERT_TRUE(home->quickStartVisible());
    // Counts the announcements of the list's visibility; closing it must give one, not a series.
    int shown = 0;
    QObject::connect(home.get(), &HomeScreenModel::quickStartVisibleChanged, [&] { ++shown; });
    home->dismissQuickStart();
    EXPECT_FALSE(home->quickStartVisible());
    EXPECT_EQ(shown, 1);
    // The closing is written to the settings, and this is what the next two checks depend on.
    EXPECT_EQ(defaults.boolean(SettingKeys::quickStartDismissed), true);
    // A new visit decides again whether the list shows. No step is done, so the stored closing is
    // all that keeps it hidden.
    home->startVisit();
    EXPECT_FALSE(home->quickStartVisible());
    // A second home over the same settings, as after a restart. It must start hidden on its own,
    // before any visit.
    auto again = makeHome();
    EXPECT_FALSE(again->quickStartVisible());
}
