// The social downloads screen in the main window, over a real queue with a
// scripted media engine, at the window's minimum size and at 1440x900: the
// empty screen, the error line with the media-tools banner, the Instagram tab
// with its notice, MP3 and a missing folder, and rows in every state the queue
// reaches with the engine-repair banner (<build>/screenshots/social-*.png). Each
// picture's key parts are checked to lie whole on screen, and the window loads
// and works without a QML warning.
#include "SocialQueueFixture.h"

#include "foundation/SettingKeys.h"
#include "shell/mainwindow/MainWindowState.h"
#include "shell/mainwindow/TransferActivity.h"
#include "shell/services/SignInState.h"
#include "social/views/SocialScreenContext.h"
#include "support/OnScreen.h"
#include "support/QmlViewHarness.h"
#include "support/SyntheticInput.h"

#include <QQuickItem>

using namespace kovi::test;
using Case = SocialDownloadStatus::Case;

namespace {

// The order matters to the first test: it fills the queue on the pass for the first size and
// closes the engine banner on the pass for the last one, so a size added here belongs between
// those two roles.
const QList<QSize> windowSizes{QSize(900, 600), QSize(1440, 900)};

// Each test loads a fresh window per size, but the manager, the settings and the window state live
// for the whole test. What one size changes is therefore still there at the next, unless the test
// puts it back.
class SocialViewLook : public SocialQueueFixture {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the raw pointers to the manager, the settings
        // and the conflicts are taken from its members just below.
        SocialQueueFixture::SetUp();
        useNamesFromLinks();
        // A link containing "buscando" has its information held back by the engine, which keeps
        // one row in fetchingInfo for as long as the pictures need it.
        engine->holdInfo = [](const QString &text) { return text.contains(QStringLiteral("buscando")); };
        SocialScreenServices services;
        services.manager = manager.get();
        services.defaults = defaults.get();
        services.isToolAvailable = [this](const QString &tool) { return engine->isToolAvailable(tool); };
        services.downloadsRoot = [this] { return root.filePath(QStringLiteral("Downloads/KoviRadurevava")); };
        services.homeFolder = [this] { return root.path(); };
        // Read at each call, not copied, so a test can flip hasCookies halfway through without
        // installing the services again.
        services.hasBrowserCookies = [this] { return hasCookies; };
        // The lambda looks up state when a toast is raised, which is why it can be written before
        // state exists. No toast may be raised until the last line of this set-up has run.
        services.showToast = [this](const QString &message) { state->showToast(message); };
        SocialScreenContext::install(services);

        MainWindowServices window;
        window.signIn = &signIn;
        window.conflicts = conflicts.get();
        window.defaults = defaults.get();
        window.downloads = &downloadActivity;
        window.uploads = &uploadActivity;
        // Drops the task it is given, so nothing the window state asks to have done later can
        // change a picture or run after the test.
        window.schedule = [](std::chrono::milliseconds, std::function<void()>) {};
        state = std::make_unique<MainWindowState>(std::move(window));
    }

    void TearDown() override
    {
        // The installed services hold this fixture and raw pointers into it, so they are replaced
        // by empty ones first. The window state goes next, as it was handed pointers to base
        // members, and the base is taken down last.
        SocialScreenContext::install({});
        state.reset();
        SocialQueueFixture::TearDown();
    }

    // A null result means the item is not on screen. The test relies on this both to demand a part
    // and to prove that the closed engine banner is gone.
    QQuickItem *shown(QmlViewHarness &harness, const QString &name) const { return shownIn(*harness.window(), name); }

    // Lets the window settle, saves it and then checks the named parts. For "error" at 900x600 the
    // file name is social-error-900x600. The checks are EXPECTs, so one part cut off does not hide
    // the result for the others, and with no parts only the saving is checked.
    void picture(QmlViewHarness &harness, const char *name, QSize size, QStringList parts = {})
    {
        harness.settle(150);
        const QString file =
            QStringLiteral("social-%1-%2x%3").arg(QLatin1String(name)).arg(size.width()).arg(size.height());
        EXPECT_FALSE(harness.saveScreenshot(file).isEmpty()) << file.toStdString();
        for (const QString &part : parts)
            EXPECT_TRUE(wholeOnScreen(*harness.window(), part, 1)) << name << " " << size.width();
    }

    void scrollTo(QmlViewHarness &harness, bool bottom)
    {
        QQuickItem *scroll = shown(harness, QStringLiteral("socialScroll"));
        // An ASSERT in a helper leaves only the helper. The calling test goes on with the failure
        // recorded and the scroll position unchanged.
        ASSERT_NE(scroll, nullptr);
        auto *flickable = scroll->property("contentItem").value<QQuickItem *>();
        ASSERT_NE(flickable, nullptr);
        // The content height is read after this pause, so that rows just added or changed have
        // been laid out and counted.
        harness.settle(50);
        // The furthest scroll position is the content height less the visible height: 1000 of
        // content in a view of 600 gives 400. Content of 500 gives -100, which the next line
        // raises to 0 so that short content stays at the top.
        const qreal end = flickable->property("contentHeight").toReal() - flickable->height();
        flickable->setProperty("contentY", bottom ? std::max<qreal>(0, end) : 0);
    }

    // The model is reached through the view now shown, so ask for it again after changing section
    // instead of keeping the old pointer. It is null when no social view is on screen.
    SocialScreenModel *screenModel(QmlViewHarness &harness) const
    {
        QQuickItem *view = shown(harness, QStringLiteral("socialView"));
        return view ? view->property("screen").value<SocialScreenModel *>() : nullptr;
    }

    bool hasCookies = true;
    StaticSignInState signIn;
    StaticTransferActivity downloadActivity;
    StaticTransferActivity uploadActivity;
    // Declared after the sign-in and activity objects it points to, so it would be destroyed
    // before them even without the reset in TearDown.
    std::unique_ptr<MainWindowState> state;
};

}

TEST_F(SocialViewLook, EveryStateAtBothSizes)
{
    // The failure message given to the broken row. The engine banner and the repair entry in that
    // row's menu are looked for only after the engine has failed with this text.
    const QString marker = QStringLiteral("O motor de download não conseguiu ler este vídeo. Clique em Reparar e tentar de novo.");
    // These ids are kept outside the loop because the rows are added on the first pass only, and
    // the second pass looks up the same rows in its own window.
    QUuid done;
    QUuid broken;
    QUuid stopped;
    QUuid paused;
    QUuid running;
    QUuid fetching;
    QUuid waiting;
    for (const QSize size : windowSizes) {
        QmlViewHarness harness;
        // Chosen before loading, since the lookups that follow find only what is visible and need
        // a social screen in front.
        state->setSection(SidebarNav::youtube);
        QQuickItem *view = harness.loadItem(QStringLiteral("MainWindowView"),
                                            {{QStringLiteral("windowState"), QVariant::fromValue<QObject *>(state.get())}},
                                            size);
        ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
        // The parts of the download card asked for in pictures taken at the top of the screen.
        // Pictures taken after scrolling leave them out, as the card may have moved out of view.
        const QStringList cardParts{QStringLiteral("socialLinkField"), QStringLiteral("socialAddButton"),
                                    QStringLiteral("socialChooseFolder"), QStringLiteral("socialTab-Search")};

        // The link field's clear button by keyboard: Tab from the field passes
        // "Colar" and reaches it; Space clears, and so does Return.
        {
            SocialScreenModel *screen = screenModel(harness);
            ASSERT_NE(screen, nullptr);
            QQuickItem *field = shown(harness, QStringLiteral("socialLinkField"));
            ASSERT_NE(field, nullptr);
            for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
                // The text is set again for each key because the previous press emptied the field.
                // The clear button is looked up only once there is something to clear.
                screen->setUrlText(QStringLiteral("https://www.youtube.com/watch?v=teclado"));
                harness.settle(30);
                field->forceActiveFocus();
                pressTab(*harness.window());
                EXPECT_TRUE(shown(harness, QStringLiteral("socialPasteButton"))->hasActiveFocus());
                pressTab(*harness.window());
                QQuickItem *clear = shown(harness, QStringLiteral("socialClearButton"));
                ASSERT_NE(clear, nullptr);
                // Stops here when the focus is elsewhere, since the key goes to whatever has the
                // focus and the next check would then say nothing about this button.
                ASSERT_TRUE(clear->hasActiveFocus()) << "Tab does not reach the clear button";
                pressKey(*harness.window(), key);
                EXPECT_TRUE(screen->urlText().isEmpty()) << key;
            }
        }

        // True on the first pass only: the rows added at the end of this block stay in the
        // manager, so the next size starts with a full queue and goes straight to the row
        // pictures.
        if (manager->downloads().isEmpty()) {
            ASSERT_NE(shown(harness, QStringLiteral("socialEmptyState")), nullptr);
            picture(harness, "empty", size, cardParts);
            // The invitation's last line keeps clear of the window's bottom edge.
            {
                QQuickItem *hint = shown(harness, QStringLiteral("socialEmptyHint"));
                ASSERT_NE(hint, nullptr);
                // Mapped to the scene so that it can be compared with the window's height. In a
                // window 600 high, the line's bottom may be at 584 at most.
                const QRectF line = hint->mapRectToScene(hint->boundingRect());
                EXPECT_LE(line.bottom(), harness.window()->height() - 16.0)
                    << "the empty state's last line sits on the window's edge at " << size.width() << "x"
                    << size.height();
            }

            // The converter is missing: the banner, and the error of a try.
            engine->ffmpegAvailable = false;
            SocialScreenModel *screen = screenModel(harness);
            ASSERT_NE(screen, nullptr);
            // The window was loaded while the converter was still available, so the screen is told
            // it has appeared again after the switch and before the banner is looked for.
            screen->appeared();
            screen->setUrlText(QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ"));
            clickItem(*harness.window(), *shown(harness, QStringLiteral("socialAddButton")));
            EXPECT_EQ(screen->fetchError(), SocialScreenModel::ffmpegMissingMessage);
            ASSERT_NE(shown(harness, QStringLiteral("socialToolsBanner")), nullptr);
            ASSERT_NE(shown(harness, QStringLiteral("socialErrorLine")), nullptr);
            picture(harness, "error", size, cardParts);
            // Put back before the rows are added below, which have to get past the screen's check
            // and reach the engine.
            engine->ffmpegAvailable = true;

            // Instagram without a browser's cookies, MP3, and a folder that is gone.
            hasCookies = false;
            // A path under the test's own folder that is not created here, set before the
            // Instagram screen is brought up so that it shows the missing folder.
            defaults->setString(SettingKeys::downloadFolder, root.filePath(QStringLiteral("Disco removido/Reels")));
            state->setSection(SidebarNav::instagram);
            ASSERT_NE(shown(harness, QStringLiteral("socialInstagramNotice")), nullptr);
            clickItem(*harness.window(), *shown(harness, QStringLiteral("socialFormat-MP3")));
            screen = screenModel(harness);
            ASSERT_NE(screen, nullptr);
            EXPECT_EQ(screen->mediaFormat(), MediaFormat::audioOnly);
            ASSERT_NE(shown(harness, QStringLiteral("socialMissingFolder")), nullptr);
            EXPECT_FALSE(itemInTree(view, QStringLiteral("socialQualityPicker"))->isVisible());
            picture(harness, "instagram-mp3", size, cardParts + QStringList{QStringLiteral("socialMissingFolder")});
            // The notice says what the session setting does as it stands: off by
            // default (above), then on with no browser signed in.
            EXPECT_EQ(screen->instagramNoticeTitle(), QStringLiteral("Sessão do navegador desligada"));
            defaults->setBool(SettingKeys::allowBrowserCookies, true);
            // This settle waits for a condition and tells whether it came true, while
            // harness.settle only lets a number of milliseconds pass. The title follows the
            // setting with some delay, and hasCookies is still false, hence the request to sign
            // in.
            ASSERT_TRUE(settle([&] { return screen->instagramNoticeTitle() == QStringLiteral("Faça login no Instagram pelo navegador"); }));
            picture(harness, "instagram-session-on", size, {QStringLiteral("socialInstagramNotice")});
            // Both settings and the cookies go back to their starting values, so the rows below
            // and the next size do not inherit the Instagram case.
            defaults->remove(SettingKeys::allowBrowserCookies);
            defaults->remove(SettingKeys::downloadFolder);
            hasCookies = true;

            // Every row state the queue reaches.
            done = add(QStringLiteral("https://www.youtube.com/watch?v=done"), QStringLiteral("Aula de violão — parte 1"));
            broken = add(QStringLiteral("https://www.youtube.com/watch?v=broken"), QStringLiteral("Show ao vivo no Circo Voador (versão completa, remasterizada em 4K com todos os extras)"));
            stopped = add(QStringLiteral("https://www.tiktok.com/@ana/video/1"), QStringLiteral("Receita de pão de queijo"));
            // The engine holds each download until the test decides its end. All three have to be
            // in its hands before one can be finished, one failed and one cancelled.
            ASSERT_TRUE(settle([&] { return engine->waitingCount() == 3; }));
            engine->finish(done);
            engine->fail(broken, marker);
            manager->cancel(stopped);
            ASSERT_TRUE(settle([&] { return statusOf(done) == Case::completed && statusOf(broken) == Case::failed; }));
            paused = add(QStringLiteral("https://x.com/ana/status/1"), QStringLiteral("Entrevista completa"));
            ASSERT_TRUE(settle([&] { return engine->waiting(paused) != nullptr; }));
            // Progress is reported while the engine still holds the download, so the row has an
            // amount to show once it is paused.
            engine->progress(paused, 0.31);
            manager->pause(paused);
            running = add(QStringLiteral("https://www.instagram.com/reel/Cabc/"), QStringLiteral("Pôr do sol em Ipanema"));
            ASSERT_TRUE(settle([&] { return engine->waiting(running) != nullptr; }));
            engine->progress(running, 0.427);
            // Needs no id outside this block, as no later check looks for it. Its part is to be a
            // second download under way beside the running one.
            const QUuid second = add(QStringLiteral("https://www.tiktok.com/@bia/video/2"), QStringLiteral("Dança da semana"));
            ASSERT_TRUE(settle([&] { return engine->waiting(second) != nullptr; }));
            engine->progress(second, 0.03);
            // The link doubles as the title here, because the information that would bring a real
            // title is being held back.
            fetching = add(QStringLiteral("https://www.youtube.com/watch?v=buscando"), QStringLiteral("https://www.youtube.com/watch?v=buscando"));
            waiting = add(QStringLiteral("https://www.youtube.com/watch?v=fila"), QStringLiteral("Na fila de espera"));
            ASSERT_TRUE(settle([&] { return statusOf(fetching) == Case::fetchingInfo; }));
            // Two downloads under way and one fetching its information are ahead of this row, and
            // it is expected to wait behind them. The paused row is not running, so it does not
            // stand in for any of the three.
            EXPECT_EQ(statusOf(waiting), Case::queued);
            EXPECT_EQ(statusOf(running), Case::downloading);
            EXPECT_EQ(statusOf(paused), Case::paused);
            EXPECT_EQ(statusOf(stopped), Case::cancelled);
        }

        // The first pass arrives here from the Instagram section. The rows looked up below all
        // come from YouTube links.
        state->setSection(SidebarNav::youtube);
        ASSERT_NE(shown(harness, QStringLiteral("socialActiveSection")), nullptr);
        ASSERT_NE(shown(harness, QStringLiteral("socialEngineBanner")), nullptr);
        // Finds a named part inside the row of one download by walking the visible items from the
        // window's root. The result is null when the row is not shown or lacks that part. The walk
        // does not stop at a match, so a later one would replace an earlier one.
        const auto rowPart = [&](const QUuid &id, const QString &part) {
            QQuickItem *found = nullptr;
            const std::function<void(QQuickItem *)> findRow = [&](QQuickItem *item) {
                for (QQuickItem *child : item->childItems()) {
                    if (!child->isVisible())
                        continue; // another platform's screen, kept hidden
                    // The row gives its id without braces, while QUuid adds them by default, so
                    // the format has to be named for the two texts to match.
                    if (child->objectName() == QLatin1String("socialRow")
                        && child->property("itemId").toString() == id.toString(QUuid::WithoutBraces))
                        found = itemInTree(child, part);
                    findRow(child);
                }
            };
            findRow(harness.window()->contentItem());
            return found;
        };
        picture(harness, "rows-top", size, cardParts);
        // Closing the banner withdraws the suggestion in the manager that both sizes share. Done
        // at an earlier size, it would make the next pass fail where it demands the banner.
        if (size == windowSizes.last()) {
            // The engine banner's close by keyboard: Tab from its repair button,
            // then Return.
            QQuickItem *banner = shown(harness, QStringLiteral("socialEngineBanner"));
            QQuickItem *repair = itemInTree(banner, QStringLiteral("bannerAction"));
            ASSERT_NE(repair, nullptr);
            repair->forceActiveFocus(Qt::TabFocusReason);
            pressTab(*harness.window());
            QQuickItem *close = itemInTree(banner, QStringLiteral("bannerClose"));
            ASSERT_NE(close, nullptr);
            ASSERT_TRUE(close->hasActiveFocus()) << "Tab does not reach the banner's close";
            picture(harness, "engine-banner-close-focused", size);
            pressKey(*harness.window(), Qt::Key_Return);
            EXPECT_FALSE(manager->engineRepairSuggested());
            EXPECT_EQ(shown(harness, QStringLiteral("socialEngineBanner")), nullptr);
        }
        // "Buscando...": the fetching row's spinner is drawn, not an empty place.
        QQuickItem *fetchingSpinner = rowPart(fetching, QStringLiteral("socialRowSpinner"));
        ASSERT_NE(fetchingSpinner, nullptr) << "the fetching row shows no spinner";
        {
            QQuickItem *scroll = shown(harness, QStringLiteral("socialScroll"));
            ASSERT_NE(scroll, nullptr);
            auto *flickable = scroll->property("contentItem").value<QQuickItem *>();
            ASSERT_NE(flickable, nullptr);
            auto *content = flickable->property("contentItem").value<QQuickItem *>();
            ASSERT_NE(content, nullptr);
            // Measured within the scrolled content, so the value does not depend on how far the
            // view is scrolled at this moment.
            const qreal rowTop = fetchingSpinner->mapToItem(content, QPointF()).y();
            // Brings the spinner to the middle of the view: at 700 in a view 500 high the position
            // becomes 450. At 100 it would be -150, so it is held at 0.
            flickable->setProperty("contentY", std::max<qreal>(0, rowTop - flickable->height() / 2));
            harness.settle(100);
            picture(harness, "rows-fetching", size);
            // An item can count as visible and still paint nothing, so the pixels in the spinner's
            // area are counted. It has to be scrolled into view first, because the grab holds only
            // what the window shows.
            EXPECT_GE(inkedPixels(harness.grab(), *fetchingSpinner), 10) << size.width();
            flickable->setProperty("contentY", 0);
        }
        // The rows clicked next are finished ones, and a synthetic click needs its button inside
        // the window.
        scrollTo(harness, true);
        picture(harness, "rows-bottom", size);
        // The failed row's menu, open.
        QQuickItem *finished = shown(harness, QStringLiteral("socialFinishedSection"));
        ASSERT_NE(finished, nullptr);
        QQuickItem *menuButton = rowPart(broken, QStringLiteral("socialRowMenuButton"));
        ASSERT_NE(menuButton, nullptr);
        clickItem(*harness.window(), *menuButton);
        ASSERT_NE(shown(harness, QStringLiteral("socialMenu-report")), nullptr);
        picture(harness, "row-menu", size, {QStringLiteral("socialMenu-repair"), QStringLiteral("socialMenu-report")});
        pressKey(*harness.window(), Qt::Key_Escape);
        // Closes the menu directly as well, in case Escape did not reach it. A menu left open
        // could take the click meant for the next row's button.
        if (QObject *openMenu = menuButton->findChild<QObject *>(QStringLiteral("socialRowMenu")))
            QMetaObject::invokeMethod(openMenu, "close");
        harness.settle(100);

        // A finished download's menu: "Mostrar no gerenciador de arquivos" reads
        // whole, as does every other entry: the menu is as wide as its longest.
        menuButton = rowPart(done, QStringLiteral("socialRowMenuButton"));
        ASSERT_NE(menuButton, nullptr);
        ASSERT_TRUE(menuButton->isVisible());
        clickItem(*harness.window(), *menuButton);
        harness.settle(100);
        if (QObject *menu = menuButton->findChild<QObject *>(QStringLiteral("socialRowMenu"))) {
            EXPECT_TRUE(menu->property("visible").toBool()) << "the finished row's menu did not open";
        }
        ASSERT_NE(shown(harness, QStringLiteral("socialMenu-reveal")), nullptr);
        picture(harness, "row-menu-completed", size, {QStringLiteral("socialMenu-reveal")});
        int captions = 0;
        // Walks all items below the given one and checks that no visible caption is cut short. It
        // also counts them, because a walk that found no captions would otherwise pass.
        const std::function<void(QQuickItem *)> checkCaptions = [&](QQuickItem *item) {
            for (QQuickItem *child : item->childItems()) {
                if (child->objectName() == QLatin1String("socialMenuCaption") && child->isVisible()) {
                    ++captions;
                    EXPECT_FALSE(child->property("truncated").toBool())
                        << child->property("text").toString().toStdString() << " " << size.width();
                }
                checkCaptions(child);
            }
        };
        // Starts two parents above the reveal entry, so that the walk takes in its sibling entries
        // too.
        checkCaptions(shown(harness, QStringLiteral("socialMenu-reveal"))->parentItem()->parentItem());
        EXPECT_EQ(captions, 2); // "Copiar link original" and "Mostrar no gerenciador de arquivos"
        pressKey(*harness.window(), Qt::Key_Escape);
        harness.settle(100);
        // The harness is new for each size, so these warnings cover everything from loading the
        // window to closing the last menu at this size.
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
    }
}

// A download folder whose name looks like markup reads as it is in the
// destination's tooltip, as in the row below it.
TEST_F(SocialViewLook, TheDestinationsTooltipShowsAFolderNamedLikeMarkupAsItIs)
{
    // The slash in the closing tag is also a path separator, so this makes three nested folders:
    // "x", "<b>Pasta<" and "b>". Only the joined path holds a complete pair of tags.
    const QString folder = root.filePath(QStringLiteral("x/<b>Pasta</b>"));
    // The folder has to exist, or the screen would be showing the missing-folder case instead.
    ASSERT_TRUE(QDir().mkpath(folder));
    defaults->setString(SettingKeys::downloadFolder, folder);
    for (const QSize size : windowSizes) {
        QmlViewHarness harness;
        state->setSection(SidebarNav::youtube);
        QQuickItem *view = harness.loadItem(QStringLiteral("MainWindowView"),
                                            {{QStringLiteral("windowState"), QVariant::fromValue<QObject *>(state.get())}},
                                            size);
        ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
        SocialScreenModel *screen = screenModel(harness);
        ASSERT_NE(screen, nullptr);
        // Only the beginning is compared, as the destination may go on below the chosen folder.
        // The tooltip is then compared with the whole destination path.
        ASSERT_TRUE(screen->destinationPath().startsWith(folder)) << screen->destinationPath().toStdString();
        QQuickItem *destination = shown(harness, QStringLiteral("socialDestinationRow"));
        ASSERT_NE(destination, nullptr);
        harness.settle(200);
        hoverItem(*harness.window(), *destination);
        // A tooltip need not open at once after the pointer arrives, so the text is polled until
        // it equals the path, tags included.
        ASSERT_TRUE(settle([&] { return shownToolTipText(harness.window()->contentItem()) == screen->destinationPath(); }))
            << shownToolTipText(harness.window()->contentItem()).toStdString();
        picture(harness, "tooltip-markup-folder", size);
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
        harness.clearWarnings();
    }
}
