// The social downloads screen's rules and its view-model over a real queue (a
// scripted media engine): texts per tab and format, the destination folder and
// its notice, queueing with its refusals, the notices, the two lists and every
// row action. A chosen folder that vanished is never made again.
#include "SocialQueueFixture.h"

#include "foundation/SettingKeys.h"
#include "social/ToolAvailabilitySignal.h"
#include "social/views/SocialScreenModel.h"
#include "social/views/SocialScreenRules.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace kovi::test;
using namespace SocialScreenRules;
using Case = SocialDownloadStatus::Case;

namespace {

// The link, title and platform are fixed so that the expected captions depend on the status and
// its message alone. A test that needs progress or speed sets it afterwards.
SocialDownloadItem itemIn(Case kind, const QString &message = {})
{
    SocialDownloadItem item;
    item.url = QStringLiteral("https://www.youtube.com/watch?v=abc");
    item.title = QStringLiteral("Clipe");
    item.platform = SocialPlatform::youtube;
    item.status = {kind, message};
    return item;
}

// Turns the menu into plain words, with "(off)" added to a disabled entry. One comparison then
// covers which entries there are, their order and whether they can be chosen.
QStringList actionsOf(const SocialDownloadItem &item, bool repairing = false)
{
    QStringList actions;
    for (const MenuEntry &entry : menuEntries(item, repairing))
        actions << entry.action + (entry.enabled ? QString() : QStringLiteral("(off)"));
    return actions;
}

}

TEST(SocialScreenRules, TextsFollowTheTabAndTheFormat)
{
    // Inside this test the name hides the file's alias for the status cases.
    struct Case {
        SocialPlatform platform;
        MediaFormat format;
        const char *header;
        const char *placeholder;
        const char *button;
        const char *buttonSymbol;
        const char *fieldSymbol;
    };
    // The platform decides the header, the placeholder and the field's symbol; audio replaces the
    // platform's button text and symbol. So Search and Instagram share "Baixar MP3" with the music
    // note, yet keep their own placeholders.
    const Case cases[] = {
        {SocialPlatform::youtube, MediaFormat::video, "Baixar de YouTube", "Cole um link do YouTube ou busque por nome...",
         "Baixar YouTube", "arrow.down.circle.fill", "link"},
        {SocialPlatform::twitter, MediaFormat::video, "Baixar de Twitter/X", "Cole um link do Twitter/X...",
         "Baixar Twitter/X", "arrow.down.circle.fill", "link"},
        {SocialPlatform::search, MediaFormat::video, "Buscar e baixar", "Busque por nome, artista ou título...",
         "Baixar resultado", "arrow.down.circle.fill", "magnifyingglass"},
        {SocialPlatform::search, MediaFormat::audioOnly, "Buscar e baixar", "Busque por nome, artista ou título...",
         "Baixar MP3", "music.note", "magnifyingglass"},
        {SocialPlatform::other, MediaFormat::video, "Baixar de Web", "Cole qualquer link de mídia...", "Baixar Web",
         "arrow.down.circle.fill", "link"},
        {SocialPlatform::instagram, MediaFormat::audioOnly, "Baixar de Instagram",
         "Cole um link do Instagram (foto, vídeo, Reel)...", "Baixar MP3", "music.note", "link"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.header);
        // The expected texts are UTF-8 with accents, so they are decoded explicitly before
        // comparing.
        EXPECT_EQ(headerTitle(c.platform), QString::fromUtf8(c.header));
        EXPECT_EQ(placeholder(c.platform), QString::fromUtf8(c.placeholder));
        EXPECT_EQ(addButtonTitle(c.platform, c.format), QString::fromUtf8(c.button));
        EXPECT_EQ(addButtonSymbol(c.format), QString::fromUtf8(c.buttonSymbol));
        EXPECT_EQ(linkFieldSymbol(c.platform), QString::fromUtf8(c.fieldSymbol));
    }
    EXPECT_EQ(tabPlatforms().size(), 5);
    // The platform for other sites has texts and a folder but no tab, because a screen can be
    // opened with a link from such a site.
    EXPECT_FALSE(tabPlatforms().contains(SocialPlatform::other));
    EXPECT_EQ(tabLabel(SocialPlatform::search), QStringLiteral("Buscar"));

    // The default is the root, then a folder for the platform, then one for the format. Folder
    // names are not the tab names: Search, shown as "Buscar", saves under "Pesquisas".
    EXPECT_EQ(defaultDestination(SocialPlatform::search, MediaFormat::audioOnly, std::nullopt, QStringLiteral("/d/K")),
              QStringLiteral("/d/K/Pesquisas/MP3"));
    EXPECT_EQ(defaultDestination(SocialPlatform::other, MediaFormat::video, std::nullopt, QStringLiteral("/d/K")),
              QStringLiteral("/d/K/Midias/Video"));
    // A chosen folder that is set but empty counts as no choice. The folder is "Twitter-X" because
    // the slash in the label "Twitter/X" would split it into two levels.
    EXPECT_EQ(defaultDestination(SocialPlatform::twitter, MediaFormat::video, QString(), QStringLiteral("/d/K")),
              QStringLiteral("/d/K/Twitter-X/Video"));
    // A chosen folder is used exactly as given, with no platform or format folder added.
    EXPECT_EQ(defaultDestination(SocialPlatform::tiktok, MediaFormat::audioOnly, QStringLiteral("/mnt/Música"),
                                 QStringLiteral("/d/K")),
              QStringLiteral("/mnt/Música"));
    EXPECT_EQ(abbreviatedPath(QStringLiteral("/home/ana/Downloads"), QStringLiteral("/home/ana")),
              QStringLiteral("~/Downloads"));
    // This path begins with the same letters as the home folder but is not inside it. A bare
    // prefix test would turn it into "~bela/x".
    EXPECT_EQ(abbreviatedPath(QStringLiteral("/home/anabela/x"), QStringLiteral("/home/ana")),
              QStringLiteral("/home/anabela/x"));
    // The trailing slash must not leave the name empty: the last real part, "Fotos", is what the
    // notice shows.
    EXPECT_EQ(missingFolderNotice(QStringLiteral("/media/ana/Disco/Fotos/")),
              QStringLiteral("“Fotos” não está disponível agora. Usando a pasta padrão."));
}

TEST(SocialScreenRules, BannerTitles)
{
    // A missing engine comes first, and the format makes no difference then. With the engine
    // present the title names the converter, and there the format matters.
    EXPECT_EQ(toolsBannerTitle(false, MediaFormat::audioOnly), QStringLiteral("Motor de mídia indisponível"));
    EXPECT_EQ(toolsBannerTitle(false, MediaFormat::video), QStringLiteral("Motor de mídia indisponível"));
    EXPECT_EQ(toolsBannerTitle(true, MediaFormat::audioOnly), QStringLiteral("Conversor MP3 indisponível"));
    EXPECT_EQ(toolsBannerTitle(true, MediaFormat::video), QStringLiteral("Conversor de mídia indisponível"));
    // Zero gives a general title without a number, and one and three check the singular and plural
    // forms.
    EXPECT_EQ(engineRepairTitle(0), QStringLiteral("O motor de download precisa de reparo"));
    EXPECT_EQ(engineRepairTitle(1), QStringLiteral("1 download não terminou"));
    EXPECT_EQ(engineRepairTitle(3), QStringLiteral("3 downloads não terminaram"));
}

TEST(SocialScreenRules, TheInstagramNoticeSaysWhatTheSessionSettingDoes)
{
    using Action = InstagramNotice::Action;
    struct Case {
        bool allowed;
        bool hasCookies;
        const char *title; // nullptr: no notice
        Action action;
    };
    // With the setting off, both rows expect the same notice, so the cookies must not change it.
    // With it on, missing cookies lead to the site, and present cookies leave nothing to say.
    const Case cases[] = {
        // Off by default: the app uses no cookie, whatever the browser holds.
        {false, false, "Sessão do navegador desligada", Action::openSettings},
        {false, true, "Sessão do navegador desligada", Action::openSettings},
        {true, false, "Faça login no Instagram pelo navegador", Action::openInstagramSite},
        {true, true, nullptr, Action::openSettings},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "allowed " << c.allowed << ", cookies " << c.hasCookies);
        const std::optional<InstagramNotice> notice = instagramNotice(c.allowed, c.hasCookies);
        // A failed ASSERT leaves the test, so further down a notice always comes with an expected
        // title and neither is read while empty.
        ASSERT_EQ(notice.has_value(), c.title != nullptr);
        // The row without a notice ends here, so the action in that row is a filler that is never
        // compared.
        if (!notice)
            continue;
        EXPECT_EQ(notice->title, QString::fromUtf8(c.title));
        EXPECT_EQ(notice->action, c.action);
        // Only with the setting on may the notice say the app uses the cookies.
        EXPECT_EQ(notice->detail.contains(QStringLiteral("O app usa os cookies")), c.allowed) << notice->detail.toStdString();
        // Together with the check above, this makes the two phrases exclusive: each notice
        // contains one of them, chosen by the setting.
        EXPECT_EQ(notice->detail.contains(QStringLiteral("“Usar sessão do navegador” desligado")), !c.allowed);
    }
}

TEST(SocialScreenRules, RowBadgeLinesAndMenuPerStatus)
{
    SocialDownloadItem downloading = itemIn(Case::downloading);
    // Percentages are cut, not rounded. 0.999 gives 99%, so 100% appears at full progress and not
    // before. 0.29 times 100 is slightly under 29 in a double, which gives 28%; rounding would
    // break both rows.
    for (const auto &[progress, shown] : std::vector<std::pair<double, const char *>>{
             {0.999, "99%"}, {0.29, "28%"}, {1.0, "100%"}, {0.42, "42%"}, {0.0, "0%"}}) {
        downloading.progress = progress;
        EXPECT_EQ(badge(downloading).caption, QString::fromLatin1(shown)) << progress;
    }
    EXPECT_EQ(badge(itemIn(Case::queued)).caption, QStringLiteral("Na fila"));
    // While information is being fetched there is no number or text to put in a capsule, so a
    // spinner takes its place.
    EXPECT_TRUE(badge(itemIn(Case::fetchingInfo)).spinner);
    EXPECT_FALSE(badge(itemIn(Case::fetchingInfo)).capsule);
    EXPECT_EQ(badge(itemIn(Case::failed, QStringLiteral("Falhou."))).help, QStringLiteral("Falhou."));
    EXPECT_EQ(badge(itemIn(Case::paused)).colorRole, QStringLiteral("warning"));

    // Speed and time only while downloading, each only when given.
    downloading.speed.clear();
    // A time left is given here but no speed, and the line shows neither. The opposite case below
    // differs: a speed is shown without a time.
    downloading.eta = QStringLiteral("00:10");
    EXPECT_TRUE(metaLine(downloading).speed.isEmpty());
    EXPECT_TRUE(metaLine(downloading).eta.isEmpty());
    downloading.speed = QStringLiteral("1.2MiB/s");
    downloading.eta.clear();
    EXPECT_EQ(metaLine(downloading).speed, QStringLiteral("1.2MiB/s"));
    EXPECT_TRUE(metaLine(downloading).eta.isEmpty());
    SocialDownloadItem queued = itemIn(Case::queued);
    // A queued item can still carry values in these fields, so the status decides, not whether the
    // texts are empty.
    queued.speed = QStringLiteral("9MiB/s");
    queued.eta = QStringLiteral("00:01");
    EXPECT_TRUE(metaLine(queued).speed.isEmpty());
    EXPECT_EQ(metaLine(queued).platformName + QLatin1Char(' ') + metaLine(queued).formatName,
              QStringLiteral("YouTube MP4"));

    EXPECT_EQ(statusLine(itemIn(Case::paused)), QStringLiteral("Pausado · ao retomar, começa do zero"));
    EXPECT_TRUE(statusLine(itemIn(Case::completed)).isEmpty());

    // The phrase that offers a repair is written in capitals and follows another sentence, so it
    // has to be found anywhere in the message and without regard to case.
    const QString marker = QStringLiteral("O motor falhou. CLIQUE EM REPARAR E TENTAR DE NOVO.");
    // A queued item has no retry, because it has not started and still waits for its turn. The two
    // running states below add it.
    EXPECT_EQ(actionsOf(itemIn(Case::queued)), (QStringList{"copyLink", "pause", "cancel"}));
    EXPECT_EQ(actionsOf(itemIn(Case::fetchingInfo)), (QStringList{"copyLink", "pause", "retry", "cancel"}));
    EXPECT_EQ(actionsOf(itemIn(Case::downloading)), (QStringList{"copyLink", "pause", "retry", "cancel"}));
    EXPECT_EQ(actionsOf(itemIn(Case::completed)), (QStringList{"copyLink", "reveal"}));
    EXPECT_EQ(actionsOf(itemIn(Case::cancelled)), (QStringList{"copyLink", "retry"}));
    EXPECT_EQ(actionsOf(itemIn(Case::paused)), (QStringList{"copyLink", "resume", "cancel"}));
    // An ordinary failure offers retry and report but no repair; that entry needs the phrase in
    // the message.
    EXPECT_EQ(actionsOf(itemIn(Case::failed, QStringLiteral("Sem rede."))), (QStringList{"copyLink", "retry", "report"}));
    EXPECT_EQ(actionsOf(itemIn(Case::failed, marker)), (QStringList{"copyLink", "repair", "retry", "report"}));
    // While a repair runs the entry stays in its place but is disabled, so the menu keeps its
    // order and a second repair cannot be started from it.
    EXPECT_EQ(actionsOf(itemIn(Case::failed, marker), true), (QStringList{"copyLink", "repair(off)", "retry", "report"}));
    EXPECT_EQ(menuEntries(itemIn(Case::completed), false)[1].caption, QStringLiteral("Mostrar no gerenciador de arquivos"));

    // A paused item keeps its bar, while a queued one has none yet. A queued item can be paused,
    // but one being converted cannot, which agrees with the menu above.
    EXPECT_TRUE(showsProgressBar(Case::paused));
    EXPECT_FALSE(showsProgressBar(Case::queued));
    EXPECT_TRUE(showsPauseResume(Case::queued));
    EXPECT_FALSE(showsPauseResume(Case::converting));
}

namespace {

// Runs the screen's view-model on the real queue of the base fixture. Every outside effect becomes
// a counter, a list entry or a value the test sets, so a test can check what the screen asked for.
class SocialScreenTest : public SocialQueueFixture {
protected:
    // The functions read the fixture's members when called, not when built. A test can therefore
    // change a member such as hasCookies or nextChoice after the screen exists and the screen will
    // see it.
    SocialScreenServices services()
    {
        SocialScreenServices s;
        // Plain pointers: the fixture keeps ownership, so the queue and the settings must outlive
        // each screen. The tests ensure this by holding their screens in local variables.
        s.manager = manager.get();
        s.defaults = defaults.get();
        s.isToolAvailable = [this](const QString &tool) { return engine->isToolAvailable(tool); };
        // This lambda is a coroutine, and its captured pointer lives in the lambda object, not in
        // the coroutine. Anything added after the co_await that uses it needs that object to be
        // alive still. The returned text is fixed, whatever the repair did.
        s.diagnoseAndRepair = [this]() -> QCoro::Task<QString> {
            co_await engine->diagnoseAndRepair();
            co_return QStringLiteral("=== Diagnóstico concluído ===");
        };
        // Both this root and the home folder lie in the test's temporary folder, so creating
        // default folders stays out of the user's own, and a path can be shown with "~".
        s.downloadsRoot = [this] { return root.filePath(QStringLiteral("Baixados/KoviRadurevava")); };
        s.homeFolder = [this] { return root.path(); };
        s.hasBrowserCookies = [this] { return hasCookies; };
        s.onToolsChanged = [this](QObject *context, std::function<void()> changed) {
            // The context is the receiver, so Qt drops the connection when that object is
            // destroyed and a later signal does not call into a screen that is gone.
            QObject::connect(&toolsSignal, &ToolAvailabilitySignal::changed, context, std::move(changed));
        };
        s.openSettings = [this] { ++settingsOpened; };
        s.showToast = [this](const QString &message) { toasts << message; };
        s.openUrl = [this](const QUrl &url) { opened << url; };
        // Records the request and succeeds if the file, or at least the folder it was in, exists.
        // A false result is what leads the screen to say that the file was not found.
        s.reveal = [this](const QString &path) {
            revealed << path;
            return QFileInfo::exists(path) || QFileInfo(QFileInfo(path).path()).isDir();
        };
        s.reportProblem = [this](const QString &message, const QString &source) {
            reports << message + QStringLiteral(" | ") + source;
        };
        // Answers at once instead of opening a dialog, so the result can be checked right after
        // the call. An empty nextChoice stands for a cancelled chooser.
        s.chooseFolder = [this](const QString &, const QString &label, auto chosen) {
            chooserLabels << label;
            chosen(nextChoice);
        };
        return s;
    }

    // Each call makes a separate screen over the same queue and settings, which is how the tests
    // imitate closing the screen and opening it again.
    std::unique_ptr<SocialScreenModel> screen(std::optional<SocialPlatform> platform = SocialPlatform::youtube,
                                              const QString &link = {})
    {
        return std::make_unique<SocialScreenModel>(services(), platform, link);
    }

    // Repeats the root given in services(), so the two paths have to be changed together.
    QString defaultFolder(const QString &platform, const QString &format) const
    {
        return root.filePath(QStringLiteral("Baixados/KoviRadurevava/") + platform + QLatin1Char('/') + format);
    }

    // Starts true, so a test about the login notice has to take the cookies away itself.
    bool hasCookies = true;
    ToolAvailabilitySignal toolsSignal;
    int settingsOpened = 0;
    std::optional<QString> nextChoice;
    QStringList toasts;
    QList<QUrl> opened;
    QStringList revealed;
    QStringList reports;
    QStringList chooserLabels;
};

}

TEST_F(SocialScreenTest, ThePendingFormatIsTakenOnlyWhenItIsARawValue)
{
    // A pending format must be the stored form of the format. It is used once: the screen takes it
    // and removes the key, so the next screen does not inherit it.
    defaults->setString(SettingKeys::pendingFormat, QStringLiteral("Só Áudio (MP3)"));
    auto audio = screen();
    EXPECT_EQ(audio->mediaFormat(), MediaFormat::audioOnly);
    EXPECT_FALSE(defaults->string(SettingKeys::pendingFormat).has_value());
    EXPECT_EQ(audio->addTitle(), QStringLiteral("Baixar MP3"));

    // Not a stored form, so the screen starts with video. The text is left in the settings, since
    // only a value that was taken is removed.
    defaults->setString(SettingKeys::pendingFormat, QStringLiteral("mp3"));
    auto video = screen();
    EXPECT_EQ(video->mediaFormat(), MediaFormat::video);
    EXPECT_EQ(defaults->string(SettingKeys::pendingFormat), QStringLiteral("mp3"));
}

TEST_F(SocialScreenTest, APrefillFromAnUnknownSiteHighlightsNoTabUntilOneIsChosen)
{
    auto other = screen(SocialPlatform::other, QStringLiteral(" https://exemplo.org/v.mp4 "));
    // "Web" belongs to no tab, so no tab is highlighted, yet the texts and the folder "Midias"
    // still work.
    EXPECT_EQ(other->selectedPlatform(), QStringLiteral("Web"));
    EXPECT_EQ(other->urlText(), QStringLiteral(" https://exemplo.org/v.mp4 ")) << "taken unchanged";
    EXPECT_EQ(other->destinationPath(), defaultFolder(QStringLiteral("Midias"), QStringLiteral("Video")));
    // Changing the tab empties the field, so a link meant for one site is not carried over to
    // another.
    other->selectPlatform(QStringLiteral("TikTok"));
    EXPECT_EQ(other->selectedPlatform(), QStringLiteral("TikTok"));
    EXPECT_TRUE(other->urlText().isEmpty());

    // The tab the screen was opened for comes back when it is shown again.
    auto instagram = screen(SocialPlatform::instagram);
    instagram->selectPlatform(QStringLiteral("TikTok"));
    instagram->appeared();
    EXPECT_EQ(instagram->selectedPlatform(), QStringLiteral("Instagram"));
}

TEST_F(SocialScreenTest, AddingQueuesOneItemOrSaysWhichToolIsMissing)
{
    auto view = screen();
    // Blank text is nothing to add but still something to clear, so the two properties differ.
    // Calling addToQueue anyway, as a key press could, must leave no item, no error and no toast.
    view->setUrlText(QStringLiteral("  \n "));
    EXPECT_TRUE(view->addDisabled());
    EXPECT_TRUE(view->showsClear());
    view->addToQueue();
    EXPECT_TRUE(manager->downloads().isEmpty());
    EXPECT_TRUE(view->fetchError().isEmpty());
    EXPECT_TRUE(toasts.isEmpty());

    // Both tools missing: only the engine is named; then only the converter.
    engine->ytDlpAvailable = false;
    // The engine is checked before the converter, so with both missing the message names the
    // engine alone.
    engine->ffmpegAvailable = false;
    const QString instagramLink = QStringLiteral("https://www.instagram.com/reel/Cxyz/");
    view->setUrlText(instagramLink);
    view->addToQueue();
    EXPECT_EQ(view->fetchError(), SocialScreenModel::ytDlpMissingMessage);
    EXPECT_TRUE(view->showsToolsBanner());
    EXPECT_EQ(view->toolsBannerTitle(), QStringLiteral("Motor de mídia indisponível"));
    engine->ytDlpAvailable = true;
    // No change signal was sent, so the new message and banner title show that adding asks about
    // the tools again each time.
    view->addToQueue();
    EXPECT_EQ(view->fetchError(), SocialScreenModel::ffmpegMissingMessage);
    EXPECT_EQ(view->toolsBannerTitle(), QStringLiteral("Conversor de mídia indisponível"));
    EXPECT_TRUE(manager->downloads().isEmpty());
    EXPECT_EQ(view->urlText(), instagramLink) << "the text stays for another try";
    // A keystroke takes the error away.
    view->setUrlText(instagramLink + QLatin1Char(' '));
    EXPECT_TRUE(view->fetchError().isEmpty());

    // An Instagram link on the YouTube tab: an Instagram item in the YouTube folder.
    engine->ffmpegAvailable = true;
    view->setQuality(QStringLiteral("720p"));
    view->addToQueue();
    ASSERT_EQ(manager->downloads().size(), 1);
    const SocialDownloadItem added = manager->downloads().first();
    // The field still ended in a space from the keystroke above, so the equal link shows that the
    // text is trimmed on the way into the queue.
    EXPECT_EQ(added.url, instagramLink);
    EXPECT_EQ(engine->infoRuns, 1) << "queued with the link as its title, so its information is fetched";
    // The platform comes from the link, but the folder comes from the selected tab. That is why an
    // Instagram item lands in the "YouTube" folder.
    EXPECT_EQ(added.platform, SocialPlatform::instagram);
    EXPECT_EQ(added.quality, MediaQuality::q720);
    EXPECT_EQ(added.destinationPath, defaultFolder(QStringLiteral("YouTube"), QStringLiteral("Video")));
    // The default folder did not exist before. Adding creates it, which is allowed for default
    // folders but not for a chosen one.
    EXPECT_TRUE(QFileInfo(added.destinationPath).isDir());
    EXPECT_TRUE(view->urlText().isEmpty());
    EXPECT_EQ(defaults->boolean(SettingKeys::quickStartFirstDownload), true);
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Adicionado à fila")});

    // Plain words: a search item; the same link again: a second item.
    view->selectPlatform(QStringLiteral("Search"));
    view->setFormat(QStringLiteral("audioOnly"));
    view->setUrlText(QStringLiteral("samba de roda"));
    view->addToQueue();
    view->setUrlText(QStringLiteral("samba de roda"));
    view->addToQueue();
    ASSERT_EQ(manager->downloads().size(), 3);
    EXPECT_EQ(manager->downloads().first().platform, SocialPlatform::search);
    EXPECT_EQ(manager->downloads().first().destinationPath, defaultFolder(QStringLiteral("Pesquisas"), QStringLiteral("MP3")));
    // New items go to the front, so these are the two searches for the same words. Different ids
    // show that a repeated request is not merged with the first.
    EXPECT_NE(manager->downloads()[0].id, manager->downloads()[1].id);

    // A name with dots on the "Buscar" tab is searched for, not taken for a site.
    view->setUrlText(QStringLiteral("will.i.am"));
    view->addToQueue();
    ASSERT_EQ(manager->downloads().size(), 4);
    EXPECT_EQ(manager->downloads().first().platform, SocialPlatform::search);
}

TEST_F(SocialScreenTest, AChosenFolderThatVanishedIsNeverMadeAgain)
{
    const QString disk = root.filePath(QStringLiteral("media/Disco"));
    const QString chosen = disk + QStringLiteral("/Vídeos");
    ASSERT_TRUE(QDir().mkpath(chosen));
    // Stored before the screen is made, because the screen works out its folder when it is
    // created.
    defaults->setString(SettingKeys::downloadFolder, chosen);
    auto view = screen(SocialPlatform::tiktok);
    EXPECT_EQ(view->destinationPath(), chosen) << "the chosen folder itself, for every tab";
    EXPECT_TRUE(view->missingFolderNotice().isEmpty());

    // The disk goes away while the screen is open.
    ASSERT_TRUE(QDir(disk).removeRecursively());
    view->setUrlText(QStringLiteral("https://www.tiktok.com/@a/video/1"));
    // The screen still holds the old path at this point. The folder has to be checked at the
    // moment of adding, and only then do the notice and the shown path change.
    view->addToQueue();
    ASSERT_EQ(manager->downloads().size(), 1);
    EXPECT_EQ(manager->downloads().first().destinationPath, defaultFolder(QStringLiteral("TikTok"), QStringLiteral("Video")));
    EXPECT_FALSE(QFileInfo::exists(disk)) << "nothing is created where the disk was";
    EXPECT_EQ(view->missingFolderNotice(), QStringLiteral("“Vídeos” não está disponível agora. Usando a pasta padrão."));
    EXPECT_EQ(view->destinationPath(), defaultFolder(QStringLiteral("TikTok"), QStringLiteral("Video")));

    // A screen opened while the folder is missing says so from the start.
    auto later = screen(SocialPlatform::youtube);
    // The new screen starts with the notice, so falling back did not erase the stored choice; it
    // only used the default in its place.
    EXPECT_EQ(later->destinationPath(), defaultFolder(QStringLiteral("YouTube"), QStringLiteral("Video")));
    // The home folder in these tests is the temporary root, so that part shortens to "~".
    EXPECT_EQ(later->destinationDisplay(), QStringLiteral("~/Baixados/KoviRadurevava/YouTube/Video"));
    EXPECT_FALSE(later->missingFolderNotice().isEmpty());

    // Choosing a folder stores it for the whole application.
    const QString picked = root.filePath(QStringLiteral("Escolhida"));
    ASSERT_TRUE(QDir().mkpath(picked));
    // The path is stored as well as shown, and it replaces the vanished folder, so the notice goes
    // away.
    nextChoice = picked;
    later->chooseDestinationFolder();
    EXPECT_EQ(chooserLabels, QStringList{QStringLiteral("Selecionar pasta")});
    EXPECT_EQ(later->destinationPath(), picked);
    EXPECT_EQ(defaults->string(SettingKeys::downloadFolder), picked);
    EXPECT_TRUE(later->missingFolderNotice().isEmpty());
    // With no answer the earlier choice must survive. Treating a cancel as an empty path would
    // send downloads back to the default folder.
    nextChoice.reset();
    later->chooseDestinationFolder();
    EXPECT_EQ(later->destinationPath(), picked) << "a cancelled chooser changes nothing";
}

TEST_F(SocialScreenTest, ListsNoticesAndRowActions)
{
    useNamesFromLinks();
    // Setting on and cookies present is the one combination without a notice, so the checks that
    // follow start from a quiet screen.
    defaults->setBool(SettingKeys::allowBrowserCookies, true);
    auto view = screen(SocialPlatform::instagram);
    EXPECT_TRUE(view->isEmpty());
    EXPECT_EQ(view->emptySymbol(), QStringLiteral("camera.fill"));
    EXPECT_FALSE(view->showsInstagramNotice());
    hasCookies = false;
    // Cookies coming or going in the browser send no signal, so showing the screen again is what
    // makes it look.
    view->appeared();
    EXPECT_TRUE(view->showsInstagramNotice());
    view->selectPlatform(QStringLiteral("YouTube"));
    EXPECT_FALSE(view->showsInstagramNotice()) << "only on the Instagram tab";
    view->selectPlatform(QStringLiteral("Instagram"));
    view->openInstagramSite();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().scheme(), QStringLiteral("https"));

    const QUuid done = add(QStringLiteral("https://www.youtube.com/watch?v=done"));
    const QUuid broken = add(QStringLiteral("https://www.youtube.com/watch?v=broken"));
    const QUuid waiting = add(QStringLiteral("https://www.youtube.com/watch?v=waiting"));
    // All three have to be waiting in the engine before the test ends two of them, because the
    // scripted results apply to downloads that have started.
    ASSERT_TRUE(settle([&] { return engine->waitingCount() == 3; }));
    // The returned path is the finished file, compared further down with the path that reveal
    // received.
    const QString file = engine->finish(done);
    engine->fail(broken, QStringLiteral("Motor desatualizado. Clique em Reparar e tentar de novo."));
    // The queue takes in the engine's results through the event loop, so the lists are not checked
    // until both statuses have changed.
    ASSERT_TRUE(settle([&] { return statusOf(done) == Case::completed && statusOf(broken) == Case::failed; }));
    manager->pause(waiting);
    // A paused item counts as unfinished and stays in the upper list, while completed and failed
    // ones both go to the lower one.
    EXPECT_EQ(view->active()->count(), 1) << "the paused item runs on";
    EXPECT_EQ(view->finished()->count(), 2);
    EXPECT_FALSE(view->isEmpty());
    // With two rows, index 1 is the bottom one. Both rows are checked, so a role that was true
    // everywhere would fail.
    EXPECT_EQ(view->finished()->data(view->finished()->index(1), SocialDownloadRowsModel::IsLastRole), true);
    EXPECT_EQ(view->finished()->data(view->finished()->index(0), SocialDownloadRowsModel::IsLastRole), false);

    // Copy, reveal (the list's copy of the item), report.
    QGuiApplication::clipboard()->setText(QStringLiteral("outra coisa"));
    // Rows are addressed by the id without braces; the queue itself works with QUuid values.
    view->rowAction(done.toString(QUuid::WithoutBraces), QStringLiteral("copyLink"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://www.youtube.com/watch?v=done"));
    view->rowAction(done.toString(QUuid::WithoutBraces), QStringLiteral("reveal"));
    EXPECT_EQ(revealed, QStringList{file});
    // The failed item never produced a file, so this ends in the second toast, the one saying that
    // the file was not found.
    view->rowAction(broken.toString(QUuid::WithoutBraces), QStringLiteral("reveal"));
    view->rowAction(broken.toString(QUuid::WithoutBraces), QStringLiteral("report"));
    // A report carries the item's failure message and, as its source, the platform's name.
    EXPECT_EQ(reports, QStringList{QStringLiteral("Motor desatualizado. Clique em Reparar e tentar de novo. | YouTube")});
    EXPECT_EQ(toasts, (QStringList{QStringLiteral("Link original copiado"),
                                   QStringLiteral("Arquivo não encontrado — foi movido ou apagado")}));

    // The repair suggestion: its banner, counted candidates, closing it.
    EXPECT_TRUE(view->showsEngineBanner());
    EXPECT_EQ(view->engineRepairTitle(), QStringLiteral("1 download não terminou"));
    // Closing the banner hides it although the failed item is still in the list.
    view->dismissEngineBanner();
    EXPECT_FALSE(view->showsEngineBanner());

    // Resume from the row; "Limpar" keeps the running item.
    view->rowAction(waiting.toString(QUuid::WithoutBraces), QStringLiteral("resume"));
    // Resuming takes effect through the event loop, and the status it reaches first does not
    // matter here. It only has to stop being paused before the clearing is checked.
    ASSERT_TRUE(settle([&] { return statusOf(waiting) != Case::paused; }));
    view->clearFinished();
    EXPECT_EQ(view->finished()->count(), 0);
    ASSERT_EQ(manager->downloads().size(), 1);
    EXPECT_EQ(manager->downloads().first().id, waiting);
    // Cancelling takes effect at once and makes the item finished, so the second clearing removes
    // it and the list becomes empty.
    view->rowAction(waiting.toString(QUuid::WithoutBraces), QStringLiteral("cancel"));
    EXPECT_EQ(statusOf(waiting), Case::cancelled);
    view->clearFinished();
    EXPECT_TRUE(view->isEmpty());
}

TEST_F(SocialScreenTest, TheNoticesFollowTheToolsAndTheSessionSettingAsTheyChange)
{
    // Nothing here calls appeared(), changes the tab, adds or repairs: the
    // notices follow the change signals alone.
    auto view = screen(SocialPlatform::instagram);
    ASSERT_TRUE(view->showsInstagramNotice()) << "the setting is off by default";
    EXPECT_EQ(view->instagramNoticeTitle(), QStringLiteral("Sessão do navegador desligada"));
    EXPECT_FALSE(view->instagramNoticeDetail().contains(QStringLiteral("O app usa os cookies")));
    // The button does what the current notice is about: with the setting off it opens the settings
    // and not the browser. The counter and the empty list check both sides.
    view->instagramNoticeAction();
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_TRUE(opened.isEmpty());

    // The cookies change first and the setting second, because it is the setting's signal that
    // makes the screen look at both. In the other order it could read the old value.
    hasCookies = false;
    defaults->setBool(SettingKeys::allowBrowserCookies, true);
    ASSERT_TRUE(settle([&] { return view->instagramNoticeTitle() == QStringLiteral("Faça login no Instagram pelo navegador"); }));
    EXPECT_EQ(view->instagramNoticeActionTitle(), QStringLiteral("Abrir navegador"));
    view->instagramNoticeAction();
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(settingsOpened, 1);

    hasCookies = true;
    // A change in the cookies alone sends nothing, and the setting is already on. Switching it off
    // and on again makes a real change, which brings the screen to check the cookies anew.
    defaults->setBool(SettingKeys::allowBrowserCookies, false);
    defaults->setBool(SettingKeys::allowBrowserCookies, true);
    EXPECT_TRUE(settle([&] { return !view->showsInstagramNotice(); })) << "the session is used: nothing to say";

    EXPECT_FALSE(view->showsToolsBanner());
    // The engine's flag is a plain value that announces nothing, so each change is followed by the
    // signal. The banner then has to appear and go away without another action on the screen.
    engine->ytDlpAvailable = false;
    Q_EMIT toolsSignal.changed();
    EXPECT_TRUE(settle([&] { return view->showsToolsBanner(); }));
    engine->ytDlpAvailable = true;
    Q_EMIT toolsSignal.changed();
    EXPECT_TRUE(settle([&] { return !view->showsToolsBanner(); }));
}

TEST_F(SocialScreenTest, TheToolsRepairTellsHowItEnded)
{
    engine->ytDlpAvailable = false;
    auto view = screen();
    EXPECT_TRUE(view->showsToolsBanner());
    // The first repair changes nothing in the engine, so the tool is still missing afterwards. The
    // toast then advises opening the app again and the banner stays.
    view->repairMediaTools();
    EXPECT_TRUE(settle([&] { return !view->isRepairingTools(); }));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Reparo concluído. Tente abrir o app novamente.")});
    EXPECT_TRUE(view->showsToolsBanner());

    // Lets the second repair bring the tool back. The repair text is the same both times, so the
    // different toast must come from checking the tools after the repair.
    engine->onRepair = [this] { engine->ytDlpAvailable = true; };
    view->repairMediaTools();
    // The repair may already be over by this check, so either sign is accepted: still running, or
    // counted as the second run.
    EXPECT_TRUE(view->isRepairingTools() || engine->repairs == 2);
    // Waits for the second toast as well as the end of the repair, so the next check cannot read
    // the toast of the first attempt.
    EXPECT_TRUE(settle([&] { return !view->isRepairingTools() && toasts.size() == 2; }));
    EXPECT_EQ(toasts.last(), QStringLiteral("Motor de mídia reparado."));
    EXPECT_FALSE(view->showsToolsBanner());
}
