// The main window content against a real window state, at the window's minimum
// size and a wide size (pictures in <build>/screenshots), and a walk through it
// with mouse and keyboard events.
#include "BuildConfig.h"
#include "conflicts/ConflictCoordinator.h"
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"
#include "links/ExternalLinkRequests.h"
#include "platform/PortalFolderPicker.h"
#include "settings/SettingsContext.h"
#include "shell/conflictsheets/BulkConflictSheetModel.h"
#include "shell/conflictsheets/ConflictSheetModel.h"
#include "shell/mainwindow/MainWindowReleaseNotes.h"
#include "shell/mainwindow/MainWindowState.h"
#include "shell/releasenotes/WhatsNewCenter.h"
#include "shell/services/SignInState.h"
#include "support/AwaitTask.h"
#include "support/EventLoopWait.h"
#include "support/ManualSleeper.h"
#include "support/QmlViewHarness.h"
#include "support/SyntheticInput.h"
#include "WindowDriveBrowser.h"

#include <QQuickItem>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kovi::test::QmlViewHarness;

namespace {

using kovi::test::itemInTree;

// The first size is the small one and the second the wide one. Tests that loop over this list
// build a fresh fixture or window state and a fresh harness for each size, so no state passes from
// one size to the next.
const QList<QSize> windowSizes{QSize(900, 600), QSize(1440, 900)};

// A window state whose Drive is a folder stack held here: going back pops it, a
// crumb cuts it, and creating a folder and searching are recorded.
struct ViewFixture {
    // Signed in or not when the window state is made (its first section follows).
    explicit ViewFixture(bool signedIn = false)
    {
        // Has to come before the window state is made at the end of this constructor, because the
        // state picks its first section from the sign-in it finds. A later setSignedIn() changes
        // the sign-in, and tests that need a given section then set it themselves.
        signIn.setSignedIn(signedIn);
        // Builds five entries, each an id and a name. The first gets the id "root", the other four
        // use their name as id, so "Projetos" becomes {"Projetos", "Projetos"}. The names carry
        // accents, an ampersand and a space on purpose for the path to draw.
        for (const QString &name : {QStringLiteral("Meu Drive"), QStringLiteral("Projetos"),
                                    QStringLiteral("Cliente Álvares & Filhos"), QStringLiteral("2026"),
                                    QStringLiteral("Vídeos em 4K")})
            stack.append({name == QStringLiteral("Meu Drive") ? QStringLiteral("root") : name, name});
        // Collects what the window state may call. The pointers lead to members of this fixture
        // and the functions capture `this`, so the fixture must outlive the state and must not be
        // moved after construction.
        MainWindowServices services;
        services.externalLinks = &inbox;
        services.signIn = &signIn;
        services.conflicts = &conflicts;
        services.defaults = &defaults;
        services.downloads = &downloads;
        services.uploads = &uploads;
        // Reads the member on each call and holds no copy, so a test may cut or replace `stack`
        // after construction. Once a view is loaded, such a change needs driveFolderChanged() as
        // well, as the two functions below do it.
        services.folderStack = [this] { return stack; };
        // Pops one folder but leaves the root in place: with five entries the result is four, with
        // one entry nothing is removed. The lambda uses `state`, which is still null while
        // MainWindowState is being constructed, so it can't be called from there.
        services.goBack = [this] {
            if (stack.size() >= 2)
                stack.removeLast();
            // Sent even when nothing was popped; the state can't see a change in `stack` by
            // itself.
            state->driveFolderChanged();
        };
        // Keeps the entries up to and including the clicked one. Position 1 in a path of four
        // gives mid(0, 2), which leaves "Meu Drive" and "Projetos". A position outside the path
        // leaves the stack as it was.
        services.navigateToBreadcrumb = [this](int position) {
            if (position >= 0 && position < stack.size())
                stack = stack.mid(0, position + 1);
            state->driveFolderChanged();
        };
        // Records the text and looks nothing up, so a test can compare the exact calls and their
        // order.
        services.search = [this](const QString &text) { searches.append(text); };
        // Drops the callback, so work the window state hands over for later does not run in these
        // tests. Nothing timed this way can change the window between two checks, and a test must
        // not wait for it.
        services.schedule = [](std::chrono::milliseconds, std::function<void()>) {};
        // Comes last, when sign-in, stack and the functions are ready. The services are moved into
        // the state, so a field set on the local variable after this line would not reach it.
        state = std::make_unique<MainWindowState>(std::move(services));
    }

    // Loads the main view at the given size with the window state as a property. `extra` carries
    // further objects, such as a conflict sheet model; it is taken by value, so the caller's map
    // stays unchanged. The view gets plain pointers, which is why tests declare the fixture and
    // the models before the harness: the harness is then destroyed first.
    QQuickItem *load(QmlViewHarness &harness, QSize size, QVariantMap extra = {})
    {
        // The pointer is stored as QObject *, the form a QML property of object type can take from
        // a variant.
        extra.insert(QStringLiteral("windowState"), QVariant::fromValue<QObject *>(state.get()));
        return harness.loadItem(QStringLiteral("MainWindowView"), extra, size);
    }

    // Member order matters from here on. The settings file lies in this folder, `conflicts` is
    // built on `defaults`, and destruction runs the other way round, so the folder is removed
    // after the objects that use it are gone.
    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
    ConflictCoordinator conflicts{defaults};
    StaticSignInState signIn;
    ExternalLinkRequests inbox;
    StaticTransferActivity downloads;
    StaticTransferActivity uploads;
    // The Drive path from the root to the folder on screen; empty stands for no open folder, as
    // the cases with depth 0 use it.
    QList<DropUploadFolder> stack;
    QStringList searches;
    // Declared last so that it is destroyed first, while the services it points to still exist. It
    // is a pointer because the constructor has to fill `stack` and the services before it can make
    // the state.
    std::unique_ptr<MainWindowState> state;
};

// Looks below `root` only and does not wait. Content that QML places in the window's overlay, such
// as a popup, is not below the view, so for that use shownItem() or a search from the window's
// content item.
QQuickItem *child(QQuickItem *root, const QString &name) { return itemInTree(root, name); }


// Waits until the named item exists, is visible and has a width, searching from the window's
// content item so that popups are found too. After a timeout it returns the last lookup as it
// stands: null if there was no such item, otherwise the item even though it does not show yet.
QQuickItem *shownItem(QmlViewHarness &harness, const QString &name)
{
    QQuickItem *found = nullptr;
    kovi::test::waitUntil([&] {
        // Searched again on each round, since the item may be created or replaced while the event
        // loop runs.
        found = itemInTree(harness.window()->contentItem(), name);
        return found != nullptr && found->isVisible() && found->width() > 0;
    });
    return found;
}

QString pictureName(const char *picture, QSize size)
{
    // Puts the size in the name so that the two sizes don't write over each other:
    // "main-window-settings" at 900 by 600 becomes "main-window-settings-900x600".
    return QStringLiteral("%1-%2x%3").arg(QString::fromLatin1(picture)).arg(size.width()).arg(size.height());
}

// Whether all of `item` shows in a window of `size`: inside the window and
// inside every clipping ancestor (a scrolled area hides what lies below it).
bool wholeOnScreen(const QQuickItem &item, QSize size)
{
    // Both this rectangle and those of the ancestors are in scene coordinates, so they compare
    // directly whatever scrolling or offset lies between them. An edge that just touches the
    // border still counts as inside; an item without any size does not.
    const QRectF rect = item.mapRectToScene(item.boundingRect());
    if (!QRectF(QPointF(0, 0), QSizeF(size)).contains(rect))
        return false;
    // Starts at the parent, because an item's own clipping hides its children and not itself.
    // Ancestors that don't clip are passed over: an item may stick out of them and still be seen.
    for (const QQuickItem *ancestor = item.parentItem(); ancestor; ancestor = ancestor->parentItem()) {
        if (ancestor->clip() && !ancestor->mapRectToScene(ancestor->boundingRect()).contains(rect))
            return false;
    }
    return true;
}

TEST(MainWindowViewLook, SectionsAtMinimumAndWideSizes)
{
    // One picture and the state it needs. `depth` is how many entries of the fixture's path stay,
    // 0 for none; an empty `toast` means no toast; `dragging` asks for files held over the window.
    // Thirteen cases at two sizes make 26 windows.
    struct Case {
        const char *picture;
        bool signedIn;
        SidebarNav section;
        int depth;
        TransferActivitySummary activity;
        const char *toast;
        bool dragging;
    };
    // A notice too long for one line, naming a folder, must be read whole.
    const QByteArray noFolderChooser =
        PortalFolderPicker::unavailableNotice(QStringLiteral("/home/ana/Downloads/KoviRadurevava")).toUtf8();
    const Case cases[] = {
        {"main-window-drive-deep-path", true, SidebarNav::drive, 5, {24, false, 12'500'000}, "", false},
        {"main-window-drive-root", true, SidebarNav::drive, 1, {}, "", false},
        {"main-window-shared-failed", true, SidebarNav::sharedWithMe, 2, {0, true, 0}, "", false},
        {"main-window-favorites", true, SidebarNav::favorites, 1, {3, true, 800'000}, "", false},
        {"main-window-history-toast", true, SidebarNav::history, 1, {1, false, 0}, "Pasta \"Fotos\" criada", false},
        {"main-window-settings", true, SidebarNav::settings, 1, {}, "", false},
        {"main-window-social", false, SidebarNav::social, 0, {}, "", false},
        {"main-window-transfers", true, SidebarNav::transfers, 1, {2, false, 1'500'000}, "", false},
        {"main-window-home-signed-out", false, SidebarNav::home, 0, {}, "", false},
        {"main-window-drive-signed-out", false, SidebarNav::drive, 0, {}, "", false},
        {"main-window-drop-overlay", true, SidebarNav::drive, 3, {}, "", true},
        {"main-window-home-no-folder-chooser", false, SidebarNav::home, 0, {}, noFolderChooser.constData(), false},
        {"main-window-drive-no-folder-chooser", true, SidebarNav::drive, 2, {}, noFolderChooser.constData(), false},
    };
    for (const QSize size : windowSizes) {
        for (const auto &c : cases) {
            ViewFixture fixture;
            // Cuts the path before the view is loaded, so no change signal is needed. Depth 3
            // leaves "Meu Drive", "Projetos" and "Cliente Álvares & Filhos", the same folder the
            // browser opens below for the drag case.
            fixture.stack = fixture.stack.mid(0, c.depth);
            // The fixture was built signed out, so its first section is not the one wanted here;
            // the section is therefore set explicitly once the sign-in is right.
            fixture.signIn.setSignedIn(c.signedIn);
            fixture.state->setSection(c.section);
            fixture.downloads.setSummary(c.activity);
            if (*c.toast)
                fixture.state->showToast(QString::fromUtf8(c.toast));
            // Files over the window: the overlay is the Drive browser's, naming
            // the folder its rules would upload into.
            std::unique_ptr<kovi::test::WindowDriveBrowser> browser;
            if (c.dragging) {
                browser = std::make_unique<kovi::test::WindowDriveBrowser>(*fixture.state);
                ASSERT_TRUE(browser->started());
                ASSERT_TRUE(browser->openPath({QStringLiteral("Projetos"), QStringLiteral("Cliente Álvares & Filhos")}));
                // The drag is already on when the view loads, so the picture also covers an
                // overlay that is due from the very start.
                browser->browser->hoverPane(true);
            }
            QmlViewHarness harness;
            QQuickItem *view = fixture.load(harness, size);
            ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
            // Longer than the default wait, so that fades such as the overlay's have ended before
            // anything is measured or drawn.
            harness.settle(300);
            const std::string label = pictureName(c.picture, size).toStdString();
            // The column belongs to Drive sections of a signed-in user. The signed-out Drive case
            // checks the other half: the section alone must not bring it up.
            EXPECT_EQ(child(view, QStringLiteral("driveSidebarColumn"))->isVisible(),
                      c.signedIn && SidebarNavs::isDriveSection(c.section))
                << label;
            // Home and the transfers have no header whatever the sign-in. Other sections show it,
            // except a Drive section while signed out; so settings has one, and the Drive has one
            // just for a signed-in user.
            EXPECT_EQ(child(view, QStringLiteral("sectionHeader"))->isVisible(),
                      c.section != SidebarNav::home && c.section != SidebarNav::transfers
                          && (c.signedIn || !SidebarNavs::isDriveSection(c.section)))
                << label;
            if (*c.toast) {
                // The toast lies over the window, above its popups.
                QQuickItem *toastText = itemInTree(harness.window()->contentItem(), QStringLiteral("toastText"));
                ASSERT_NE(toastText, nullptr) << label;
                EXPECT_EQ(toastText->property("text").toString(), QString::fromUtf8(c.toast)) << label;
                // A QML Text sets `truncated` when it elides or cuts its content. Comparing `text`
                // is not enough, as that property keeps the full string even when part of it is
                // not drawn.
                EXPECT_FALSE(toastText->property("truncated").toBool()) << label << ": the toast lost its end";
                // It keeps clear of the rail: the settings button at its foot stays in reach.
                QQuickItem *toast = itemInTree(harness.window()->contentItem(), QStringLiteral("toast"));
                QQuickItem *rail = child(view, QStringLiteral("mainRail"));
                ASSERT_TRUE(toast && rail) << label;
                const QRectF toastRect = toast->mapRectToScene(toast->boundingRect());
                const QRectF railRect = rail->mapRectToScene(rail->boundingRect());
                // Asks for a gap of at least 24 units between the rail's right edge and the toast,
                // in scene coordinates. With a rail ending at 80, the toast could start at 104 but
                // not at 103. The narrow window with the long notice is the tight case.
                EXPECT_GE(toastRect.left(), railRect.right() + 24) << label << ": the toast covers the rail";
                QQuickItem *settings = child(view, QStringLiteral("railSettings"));
                // Checked apart from the gap, since this one still holds if the button should ever
                // reach past the rail's own box.
                EXPECT_FALSE(toastRect.intersects(settings->mapRectToScene(settings->boundingRect())))
                    << label << ": the toast covers the rail's settings button";
            }
            EXPECT_FALSE(harness.saveScreenshot(pictureName(c.picture, size)).isEmpty());
            // Warnings are read from this case's own harness, so a QML warning is reported under
            // the picture that caused it.
            EXPECT_TRUE(harness.warnings().isEmpty()) << label << harness.warningText().toStdString();
        }
    }
}

TEST(MainWindowViewLook, NewFolderDialogAndConflictSheetsAtBothSizes)
{
    for (const QSize size : windowSizes) {
        {
            // Three blocks, each with its own fixture and harness, so an open dialog or a pending
            // conflict from one is gone before the next begins.
            ViewFixture fixture(true);
            // Puts the path on "Projetos", and the browser opens the same folder below. The two
            // are separate, so both have to be set for the header and the dialog to speak of the
            // same place.
            fixture.stack = fixture.stack.mid(0, 2);
            kovi::test::WindowDriveBrowser browser(*fixture.state);
            ASSERT_TRUE(browser.started());
            ASSERT_TRUE(browser.openPath({QStringLiteral("Projetos")}));
            QmlViewHarness harness;
            QQuickItem *view = fixture.load(harness, size);
            ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
            harness.settle();
            kovi::test::clickItem(*harness.window(), *child(view, QStringLiteral("newFolderButton")));
            QQuickItem *prompt = shownItem(harness, QStringLiteral("newFolderPrompt"));
            ASSERT_NE(prompt, nullptr);
            // The prompt names the folder on screen, not the root: the user reads where the new
            // folder will go before typing a name.
            EXPECT_EQ(prompt->property("text").toString(), QStringLiteral("Nome da pasta em \"Projetos\":"));
            harness.settle(300);
            EXPECT_FALSE(harness.saveScreenshot(pictureName("main-window-new-folder", size)).isEmpty());
            EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
        }
        {
            ViewFixture fixture;
            fixture.signIn.setSignedIn(true);
            // Made before the request and before the harness: it is there when the conflict
            // arrives, and the view that points to it is destroyed first.
            ConflictSheetModel sheet{fixture.conflicts};
            QmlViewHarness harness;
            QQuickItem *view = fixture.load(harness, size,
                                            {{QStringLiteral("conflictSheet"), QVariant::fromValue<QObject *>(&sheet)}});
            ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
            ConflictInfo info;
            info.id = QUuid::createUuid();
            info.fileName = QStringLiteral("Relatório anual de vendas 2026 (versão final).mp4");
            // 734,003,200 bytes is exactly 700 times 1024 times 1024, while the incoming size is a
            // round decimal number. With unequal sizes and unequal hashes the sheet has a real
            // difference to show, next to a long file name.
            info.existingSize = 734'003'200;
            info.incomingSize = 812'000'000;
            info.existingHash = QStringLiteral("9e107d9d372bb6826bd81d3542a419d6");
            info.incomingHash = QStringLiteral("e4d909c290d0fb1ca068ffaddf22cbd0");
            info.existingModifiedAt = QDateTime(QDate(2026, 3, 14), QTime(9, 26));
            std::stop_source stop;
            // Held and not awaited: the test wants the sheet open, and awaiting the answer would
            // block it, since nobody clicks here. The stop request further down ends the wait
            // instead.
            auto pending = fixture.conflicts.requestResolution(info, QUuid::createUuid(), stop.get_token());
            ASSERT_NE(shownItem(harness, QStringLiteral("choiceReplace")), nullptr);
            harness.settle(300);
            EXPECT_FALSE(harness.saveScreenshot(pictureName("main-window-conflict-sheet", size)).isEmpty());
            stop.request_stop();
            // Lets the stopped request leave the coordinator while the fixture, the model and the
            // view still exist, and before the warnings are read, so warnings from closing the
            // sheet count too.
            ASSERT_TRUE(kovi::test::waitUntil([&] { return !fixture.conflicts.hasPendingConflict(); }));
            EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
        }
        {
            ViewFixture fixture;
            fixture.signIn.setSignedIn(true);
            BulkConflictSheetModel bulk{fixture.conflicts};
            QmlViewHarness harness;
            QQuickItem *view = fixture.load(
                harness, size, {{QStringLiteral("bulkConflictSheet"), QVariant::fromValue<QObject *>(&bulk)}});
            ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
            QList<ConflictInfo> conflicts;
            // Mixes two kinds of conflict. Every fourth has equal sizes and matching hashes, seven
            // of the thirty; the other 23 are larger on the incoming side. Number 4 is "Gravação
            // da reunião 4 — parte 2.mov" with 4,000,000 bytes on both sides, number 5 goes from
            // 5,000,000 to 6,000,000.
            for (int i = 1; i <= 30; ++i) {
                ConflictInfo info;
                info.id = QUuid::createUuid();
                info.fileName = QStringLiteral("Gravação da reunião %1 — parte %2.mov").arg(i).arg(i % 3 + 1);
                info.existingSize = 1'000'000LL * i;
                info.incomingSize = i % 4 == 0 ? 1'000'000LL * i : 1'200'000LL * i;
                info.hashesMatch = i % 4 == 0;
                conflicts.append(info);
            }
            std::stop_source stop;
            auto pending = fixture.conflicts.requestBulkResolution(conflicts, stop.get_token());
            // Waits for the full count, so the picture is not taken with a partly filled list.
            ASSERT_TRUE(kovi::test::waitUntil([&] { return bulk.rowCount() == 30; }));
            harness.settle(300);
            EXPECT_FALSE(harness.saveScreenshot(pictureName("main-window-bulk-conflicts-30", size)).isEmpty());
            stop.request_stop();
            ASSERT_TRUE(kovi::test::waitUntil([&] { return !fixture.conflicts.hasPendingBulkConflicts(); }));
            EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
        }
    }
}

// Every section from the rail, a folder up with the back button, a crumb, a new
// folder typed in the dialog and the search field, all through mouse and key
// events on the real QML; the header and the path follow each step.
TEST(MainWindowViewLook, WalkThroughTheWindowWithMouseAndKeys)
{
    // Signed in from the start, which is what makes the Drive the first section, as checked below.
    ViewFixture fixture(true);
    fixture.downloads.setSummary({2, false, 0});
    // Two sources stand behind this walk: the path comes from the fixture's stack, while new
    // folders are counted in `drive`. No folder is opened in `drive`, so the folder test below,
    // which looks under "root", comes after the walk has cut the stack back to its first entry.
    kovi::test::WindowDriveBrowser drive(*fixture.state);
    ASSERT_TRUE(drive.started());
    QmlViewHarness harness;
    // Wide enough for the whole path: at the minimum size the path scrolls and
    // its first crumbs are out of sight.
    QQuickItem *view = fixture.load(harness, QSize(1440, 900));
    ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
    harness.settle();
    QQuickWindow &window = *harness.window();
    QQuickItem *title = child(view, QStringLiteral("sectionTitle"));
    QQuickItem *subtitle = child(view, QStringLiteral("sectionSubtitle"));
    QQuickItem *crumbs = child(view, QStringLiteral("headerBreadcrumb"));
    // Reads the property from the QML item on each call, so it checks what the header was given
    // and not just what the fixture holds.
    auto crumbCount = [&] { return crumbs->property("folderStack").toList().size(); };

    // Signed in: the Drive, its path and search, no title.
    EXPECT_EQ(fixture.state->section(), SidebarNav::drive);
    EXPECT_TRUE(crumbs->isVisible());
    EXPECT_FALSE(title->isVisible());
    EXPECT_EQ(crumbCount(), 5);

    // One rail button and the section it must lead to. A null subtitle skips the title checks for
    // that step, which makes it different from an empty string.
    struct Step {
        const char *button;
        SidebarNav section;
        const char *subtitle; // null: no title block
    };
    const Step steps[] = {
        {"railHome", SidebarNav::home, nullptr},
        {"railSocial", SidebarNav::social, "Cole um link para começar"},
        {"railHistory", SidebarNav::history, "Consulte o que já foi transferido"},
        {"railSettings", SidebarNav::settings, "Contas, destinos, desempenho e privacidade"},
        {"railTransfers", SidebarNav::transfers, nullptr},
        {"railDrive", SidebarNav::drive, nullptr},
    };
    for (const Step &step : steps) {
        kovi::test::clickItem(window, *child(view, QString::fromLatin1(step.button)));
        harness.settle();
        EXPECT_EQ(fixture.state->section(), step.section) << step.button;
        if (step.subtitle) {
            EXPECT_TRUE(title->isVisible()) << step.button;
            // The section's raw value is also the title on screen, so changing a raw value changes
            // what the user reads. selectSection() at the end of this test takes the same kind of
            // text.
            EXPECT_EQ(title->property("text").toString(), SidebarNavs::rawValue(step.section));
            EXPECT_EQ(subtitle->property("text").toString(), QString::fromUtf8(step.subtitle));
        }
    }

    // The transfers capsule opens the panel; its back button returns.
    kovi::test::clickItem(window, *child(view, QStringLiteral("railHistory")));
    harness.settle();
    kovi::test::clickItem(window, *child(view, QStringLiteral("transfersStatus")));
    harness.settle();
    EXPECT_EQ(fixture.state->section(), SidebarNav::transfers);
    QQuickItem *transfersBack = shownItem(harness, QStringLiteral("transfersBack"));
    ASSERT_NE(transfersBack, nullptr);
    kovi::test::clickItem(window, *transfersBack);
    EXPECT_EQ(fixture.state->section(), SidebarNav::history);

    // Keyboard: focus the Drive button and press Space.
    child(view, QStringLiteral("railDrive"))->forceActiveFocus();
    kovi::test::pressKey(window, Qt::Key_Space);
    harness.settle();
    EXPECT_EQ(fixture.state->section(), SidebarNav::drive);
    EXPECT_TRUE(crumbs->isVisible());

    // One folder up with the back button, then a crumb back to the root.
    QQuickItem *back = child(view, QStringLiteral("backButton"));
    ASSERT_TRUE(back->isVisible());
    kovi::test::clickItem(window, *back);
    harness.settle();
    // Five entries became four: the click reached goBack(), and the header read the stack again
    // after driveFolderChanged().
    EXPECT_EQ(crumbCount(), 4);
    // Looked up now and not at the start, because the path has just changed and its crumbs may
    // have been made anew. Crumb names count from 0, so this one is "Projetos", and the click
    // leaves two entries.
    QQuickItem *second = itemInTree(crumbs, QStringLiteral("crumb1"));
    ASSERT_NE(second, nullptr);
    kovi::test::clickItem(window, *second);
    harness.settle();
    EXPECT_EQ(crumbCount(), 2);
    // The first crumb from the keyboard.
    itemInTree(crumbs, QStringLiteral("crumb0"))->forceActiveFocus();
    kovi::test::pressKey(window, Qt::Key_Space);
    harness.settle();
    EXPECT_EQ(crumbCount(), 1);
    // With only the root left there is nowhere to go up to, which matches goBack() leaving a
    // single entry alone.
    EXPECT_FALSE(back->isVisible());

    // A new folder: the button, a typed name, Return.
    kovi::test::clickItem(window, *child(view, QStringLiteral("newFolderButton")));
    QQuickItem *name = shownItem(harness, QStringLiteral("newFolderName"));
    ASSERT_NE(name, nullptr);
    // Keys go to whichever item has the focus. Without this wait the first letters could be typed
    // before the dialog has given it to the field.
    ASSERT_TRUE(kovi::test::waitUntil([&] { return name->hasActiveFocus(); }));
    // The spaces at both ends are part of the check: the folder and the toast must both carry
    // "Notas fiscais" without them.
    kovi::test::typeText(window, QStringLiteral(" Notas fiscais "));
    kovi::test::pressKey(window, Qt::Key_Return);
    // Relies on no toast having been shown earlier in this test: the first message that isn't
    // empty then means the creation has finished, and the folder can be counted.
    ASSERT_TRUE(kovi::test::waitUntil([&] { return !fixture.state->toastMessage().isEmpty(); }));
    EXPECT_EQ(drive.foldersNamed("Notas fiscais", "root"), 1) << "trimmed, in the folder on screen";
    EXPECT_EQ(fixture.state->toastMessage(), QStringLiteral("Pasta \"Notas fiscais\" criada"));
    harness.settle();

    // Escape leaves the dialog without a folder.
    kovi::test::clickItem(window, *child(view, QStringLiteral("newFolderButton")));
    // Uses the field found at the first opening again, so the dialog has to keep its items after
    // closing. If it were rebuilt each time, the field would have to be looked up here.
    ASSERT_TRUE(kovi::test::waitUntil([&] { return name->hasActiveFocus(); }));
    kovi::test::typeText(window, QStringLiteral("Rascunho"));
    kovi::test::pressKey(window, Qt::Key_Escape);
    // There is no toast to wait for when nothing is created, and the earlier message may still be
    // set, so a plain settle stands before the count.
    harness.settle();
    EXPECT_EQ(drive.foldersNamed("Rascunho", "root"), 0);

    // Ctrl+F reaches the search field; typing searches the Drive.
    kovi::test::pressKey(window, Qt::Key_F, Qt::ControlModifier);
    QQuickItem *search = child(view, QStringLiteral("driveSearchInput"));
    ASSERT_TRUE(kovi::test::waitUntil([&] { return search->hasActiveFocus(); }));
    // The text arrives key by key, and each key starts a search: first "n", then "nf". As the
    // fixture's schedule function drops what it gets, a search put off through it would not show
    // up in this list.
    kovi::test::typeText(window, QStringLiteral("nf"));
    EXPECT_EQ(fixture.state->searchText(), QStringLiteral("nf"));
    EXPECT_EQ(fixture.searches, (QStringList{QStringLiteral("n"), QStringLiteral("nf")}));

    // Favourites: the title block in place of the path.
    kovi::test::clickItem(window, *child(view, QStringLiteral("railHome")));
    // The section is chosen by its text, as none of the rail buttons walked above leads to it.
    // Coming from home, the header has to appear again and to show the title, though the user is
    // signed in and the path still exists.
    fixture.state->selectSection(QStringLiteral("Favoritos"));
    harness.settle();
    EXPECT_FALSE(crumbs->isVisible());
    EXPECT_TRUE(title->isVisible());
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Favoritos"));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

TEST(MainWindowViewLook, TabReachesEveryRailButtonWithItsName)
{
    // Runs at the small size, where the rail has the least height for its buttons.
    ViewFixture fixture;
    fixture.signIn.setSignedIn(true);
    QmlViewHarness harness;
    QQuickItem *view = fixture.load(harness, QSize(900, 600));
    ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
    harness.settle();
    QQuickWindow &window = *harness.window();
    child(view, QStringLiteral("railHome"))->forceActiveFocus();
    QStringList names;
    // The label is read before Tab is pressed, so the home button is the first name and the sixth
    // Tab just moves on past the last one. The list therefore checks order and names together: a
    // button skipped or a foreign item in between changes it.
    for (int i = 0; i < 6; ++i) {
        QQuickItem *focused = window.activeFocusItem();
        ASSERT_NE(focused, nullptr);
        names.append(focused->property("label").toString());
        kovi::test::pressTab(window);
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Início"), QStringLiteral("Google Drive (Beta)"),
                                  QStringLiteral("Redes sociais"), QStringLiteral("Histórico"),
                                  QStringLiteral("Transferências"), QStringLiteral("Configurações")}));
}

// Asks the coordinator and stores the answer where the test can poll it; the optional stays empty
// until then. The info, the stop token and the shared pointer are taken by value because the
// coroutine outlives the call, and references to the caller's temporaries would dangle. The
// coordinator is a plain pointer and must outlive the request. Callers may drop the returned task:
// a QCoro task starts at once and runs on without it.
QCoro::Task<void> waitForAnswer(ConflictCoordinator *coordinator, ConflictInfo info, std::stop_token stop,
                                std::shared_ptr<std::optional<ConflictResolution>> answer)
{
    *answer = co_await coordinator->requestResolution(std::move(info), QUuid::createUuid(), std::move(stop));
}

TEST(MainWindowViewLook, ConflictSheetAnswersForEveryWayItCloses)
{
    ViewFixture fixture;
    fixture.signIn.setSignedIn(true);
    ConflictSheetModel sheet{fixture.conflicts};
    QmlViewHarness harness;
    QQuickItem *view = fixture.load(harness, QSize(900, 600),
                                    {{QStringLiteral("conflictSheet"), QVariant::fromValue<QObject *>(&sheet)}});
    ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
    // Found with findChild() and not itemInTree(): a QML Popup is not an item, so it does not
    // appear in the tree of visual items.
    QObject *popup = view->findChild<QObject *>(QStringLiteral("conflictPopup"));
    ASSERT_NE(popup, nullptr);

    // A choice clicked in the sheet.
    ConflictInfo info;
    // The same info is used for all three requests, but each gets a new id, so they count as
    // separate conflicts over one file name.
    info.id = QUuid::createUuid();
    info.fileName = QStringLiteral("Relatório.pdf");
    auto answer = std::make_shared<std::optional<ConflictResolution>>();
    // Shared by the first two requests and never stopped, so their answers can come only from the
    // sheet. The third request has a source of its own.
    std::stop_source stop;
    waitForAnswer(&fixture.conflicts, info, stop.get_token(), answer);
    QQuickItem *replace = shownItem(harness, QStringLiteral("choiceReplace"));
    ASSERT_NE(replace, nullptr);
    kovi::test::clickItem(*harness.window(), *replace);
    ASSERT_TRUE(kovi::test::waitUntil([&] { return answer->has_value(); }));
    // The first star opens the shared pointer, the second the optional, which the wait above has
    // shown to be filled.
    EXPECT_EQ(**answer, ConflictResolution::replace);

    // Escape keeps the existing file.
    info.id = QUuid::createUuid();
    auto kept = std::make_shared<std::optional<ConflictResolution>>();
    waitForAnswer(&fixture.conflicts, info, stop.get_token(), kept);
    ASSERT_NE(shownItem(harness, QStringLiteral("choiceReplace")), nullptr);
    // Gives the reopened sheet time to take the keyboard before Escape is sent.
    harness.settle();
    kovi::test::pressKey(*harness.window(), Qt::Key_Escape);
    ASSERT_TRUE(kovi::test::waitUntil([&] { return kept->has_value(); }));
    EXPECT_EQ(**kept, ConflictResolution::ignore);

    // A transfer paused while its sheet shows takes the sheet away.
    info.id = QUuid::createUuid();
    auto second = std::make_shared<std::optional<ConflictResolution>>();
    std::stop_source pause;
    waitForAnswer(&fixture.conflicts, info, pause.get_token(), second);
    ASSERT_TRUE(kovi::test::waitUntil([&] { return popup->property("visible").toBool(); }));
    pause.request_stop();
    // Waits for both effects together, as the test assumes no order between the answer arriving
    // and the popup closing.
    ASSERT_TRUE(kovi::test::waitUntil([&] { return second->has_value() && !popup->property("visible").toBool(); }));
    // A stopped request still gets an answer, the same one Escape gives, so the caller never stays
    // suspended and the existing file is kept.
    EXPECT_EQ(**second, ConflictResolution::ignore);
    EXPECT_FALSE(fixture.conflicts.canAnswer());
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

}

namespace {

// Whatever the notes do not fit shows a sign that more follows, and scrolling
// brings each example and the privacy line, centred, whole on screen.
void expectEveryNoteWithinReach(QmlViewHarness &harness, QSize size, const QString &picture)
{
    QQuickItem *scroll = shownItem(harness, QStringLiteral("whatsNewScroll"));
    QQuickItem *more = itemInTree(harness.window()->contentItem(), QStringLiteral("whatsNewMoreBelow"));
    QQuickItem *privacy = shownItem(harness, QStringLiteral("whatsNewPrivacy"));
    ASSERT_TRUE(scroll && more && privacy);
    // The half unit absorbs fractions from the layout: content of 420.3 in a height of 420 counts
    // as fitting, content of 421 does not. The sign for more must show in exactly the overflowing
    // case.
    const bool overflows = scroll->property("contentHeight").toReal() > scroll->height() + 0.5;
    EXPECT_EQ(more->isVisible(), overflows) << picture.toStdString();
    if (overflows) {
        // The lowest position the notes can scroll to: content of 700 in a view of 500 gives 200.
        // At that point nothing follows, so the sign must have gone after the wait.
        scroll->setProperty("contentY", scroll->property("contentHeight").toReal() - scroll->height());
        harness.settle(250);
        EXPECT_FALSE(more->isVisible()) << picture.toStdString();
        EXPECT_FALSE(harness.saveScreenshot(picture + QStringLiteral("-end")).isEmpty());
    }
    // The privacy line and the three examples are checked at this one position, with no scrolling
    // in between. They have to fit together at the end of the notes, so only what stands above
    // them may scroll out of sight.
    EXPECT_TRUE(wholeOnScreen(*privacy, size)) << picture.toStdString();
    for (int i = 0; i < 3; ++i) {
        QQuickItem *example = itemInTree(harness.window()->contentItem(), QStringLiteral("whatsNewExample%1").arg(i));
        ASSERT_NE(example, nullptr) << i;
        EXPECT_TRUE(wholeOnScreen(*example, size)) << picture.toStdString() << " example " << i;
    }
    // The drawn line, from the lock to the end of the text, in the middle of the notes.
    QRectF line;
    for (QQuickItem *part : privacy->childItems())
        line |= part->mapRectToScene(part->boundingRect());
    const QRectF area = scroll->mapRectToScene(scroll->boundingRect());
    EXPECT_NEAR(line.center().x(), area.center().x(), 1.0) << picture.toStdString();
    // Everything stays inside the sheet: nothing wider than the notes pushes it out.
    QQuickItem *connect = itemInTree(harness.window()->contentItem(), QStringLiteral("whatsNewConnect"));
    QQuickItem *understood = itemInTree(harness.window()->contentItem(), QStringLiteral("whatsNewUnderstood"));
    // Which of the two buttons is there depends on whether Claude is connected, so a missing or
    // hidden one is passed over and the other is measured.
    for (QQuickItem *button : {connect, understood}) {
        if (button && button->isVisible()) {
            EXPECT_LE(button->mapRectToScene(button->boundingRect()).right(), area.right() + 0.5)
                << picture.toStdString();
        }
    }
    // Back to the top, so the keys that follow meet the sheet as the user first sees it.
    scroll->setProperty("contentY", 0);
    harness.settle(50);
}

}

// The release notes over the real notes' centre: as offered to a user whose
// Claude is not connected (Escape is "Agora não", Return "Conectar ao Claude")
// and to one whose Claude is (only "Entendi", Return), at both sizes.
TEST(MainWindowViewLook, ReleaseNotesSheetAnswersItsKeysAtBothSizes)
{
    // One key press and the section it must end in. The first two rows share a picture name; only
    // rows with Return save a picture, so the Escape row doesn't write over the other's.
    struct Case {
        const char *picture;
        bool connected;
        Qt::Key key;
        SidebarNav sectionAfter;
    };
    const Case cases[] = {
        {"main-window-release-notes", false, Qt::Key_Escape, SidebarNav::drive},
        {"main-window-release-notes", false, Qt::Key_Return, SidebarNav::settings},
        {"main-window-release-notes-connected", true, Qt::Key_Return, SidebarNav::drive},
    };
    for (const QSize size : windowSizes) {
        for (const Case &c : cases) {
            ViewFixture fixture(true);
            // Set before the notes object is made, so the offer is decided with the first steps
            // already marked as done.
            fixture.defaults.setBool(SettingKeys::onboardingCompleted, true);
            WhatsNewCenter center(WhatsNew::current());
            // A local copy, so the function given to the notes holds its own bool and doesn't
            // depend on the loop variable.
            const bool connected = c.connected;
            MainWindowReleaseNotes notes(center, *fixture.state, fixture.defaults, [connected] { return connected; });
            // Sleeps made through this sleeper end at once, so a delay before the notes doesn't
            // slow the test. The scoped object has to be in place before windowShown() is called
            // and stay until its task is done.
            kovi::test::ManualSleeper sleeper(kovi::test::ManualSleeper::Mode::completeAtOnce);
            Async::ScopedSleeper useSleeper(sleeper);
            QmlViewHarness harness;
            QQuickItem *view = fixture.load(harness, size,
                                            {{QStringLiteral("releaseNotes"), QVariant::fromValue<QObject *>(&notes)}});
            ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
            // Shared with the wrapped task, so the flag stays valid for it even if a failed check
            // leaves this scope early.
            auto shown = std::make_shared<bool>(false);
            auto task = kovi::test::detail::markDone(notes.windowShown(), shown);
            ASSERT_TRUE(kovi::test::waitUntil([&] { return *shown; }));
            // The button for this user is also the sign that the right variant of the sheet came
            // up: "Entendi" with Claude connected, "Conectar ao Claude" without.
            QQuickItem *button = shownItem(harness, c.connected ? QStringLiteral("whatsNewUnderstood")
                                                                : QStringLiteral("whatsNewConnect"));
            ASSERT_NE(button, nullptr);
            harness.settle(300);
            // The default button is on screen without scrolling, even in the
            // lowest window.
            EXPECT_TRUE(wholeOnScreen(*button, size)) << c.picture << " at " << size.width() << "x" << size.height();
            // One version, the build's, here and in "Sobre"; the hint names this application's settings.
            const QString version = SettingsContext::instance()->appVersion();
            EXPECT_EQ(version, QString::fromUtf8(BuildConfig::version));
            EXPECT_EQ(shownItem(harness, QStringLiteral("whatsNewVersion"))->property("text").toString(),
                      QStringLiteral("NOVIDADE · VERSÃO ") + version);
            QQuickItem *hint = shownItem(harness, QStringLiteral("whatsNewHint"));
            ASSERT_NE(hint, nullptr);
            EXPECT_EQ(hint->property("text").toString(), QStringLiteral("Depois: Configurações > Geral > Claude"));
            if (c.key == Qt::Key_Return) {
                EXPECT_FALSE(harness.saveScreenshot(pictureName(c.picture, size)).isEmpty());
                expectEveryNoteWithinReach(harness, size, pictureName(c.picture, size));
            }
            kovi::test::pressKey(*harness.window(), c.key);
            // Checked right after the key with no wait: closing, saving the version and changing
            // the section all have to happen within the key event.
            EXPECT_FALSE(center.isPresented()) << c.picture;
            EXPECT_EQ(fixture.defaults.string(SettingKeys::whatsNewLastSeenVersion), version);
            // The window started in the Drive. Only "Conectar ao Claude" moves it to the settings;
            // "Agora não" and "Entendi" leave the section as it was.
            EXPECT_EQ(fixture.state->section(), c.sectionAfter);
            harness.settle(300);
            if (c.sectionAfter == SidebarNav::settings) {
                // The settings section came on screen, took the request and focused the Claude card.
                EXPECT_FALSE(center.openClaudeSettings());
                QQuickItem *settings = shownItem(harness, QStringLiteral("mainSettingsView"));
                ASSERT_NE(settings, nullptr);
                // Tells a request that was taken from one that was never made, since the flag on
                // the centre reads false in both cases.
                EXPECT_TRUE(settings->property("viewState").value<QObject *>()->property("focusClaude").toBool());
            } else {
                // Here the flag is false because neither "Agora não" nor "Entendi" asks for the
                // Claude settings.
                EXPECT_FALSE(center.openClaudeSettings());
            }
            // Expects the item to be gone from the tree and not just hidden, so the sheet is
            // unloaded once it has closed.
            EXPECT_EQ(itemInTree(harness.window()->contentItem(), QStringLiteral("whatsNewVersion")), nullptr);
            EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
        }
    }
}

// A link sent from outside opens the link sheet filled with it; a second one
// replaces it; Escape closes the sheet and the window state knows.
// The upload chips open the pickers where an upload is possible: files from
// "Enviar arquivo", a folder from "Enviar pasta".
TEST(MainWindowViewLook, UploadChipsOpenThePickers)
{
    ViewFixture fixture(true);
    QmlViewHarness harness;
    QQuickItem *view = fixture.load(harness, QSize(1100, 720));
    ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
    harness.settle();
    // The pickers (and the dialogs module) load at the first request only.
    EXPECT_EQ(view->findChild<QObject *>(QStringLiteral("uploadFilesPicker")), nullptr);
    // Records the argument of each request, false for files and true for a folder. The final
    // {false, true} thus proves that each chip sent one request, of the right kind and in the
    // order of the clicks.
    QList<bool> asked;
    QObject::connect(fixture.state.get(), &MainWindowState::uploadPickerRequested,
                     [&](bool folders) { asked.append(folders); });
    QQuickItem *filesChip = shownItem(harness, QStringLiteral("chipUploadFiles"));
    QQuickItem *folderChip = shownItem(harness, QStringLiteral("chipUploadFolder"));
    ASSERT_NE(filesChip, nullptr);
    ASSERT_NE(folderChip, nullptr);
    kovi::test::clickItem(*harness.window(), *filesChip);
    harness.settle(300);
    QObject *files = view->findChild<QObject *>(QStringLiteral("uploadFilesPicker"));
    // Looked up after the first click alone, before the folder chip is touched: one request loads
    // both pickers, and just the one asked for becomes visible.
    QObject *folders = view->findChild<QObject *>(QStringLiteral("uploadFolderPicker"));
    ASSERT_NE(files, nullptr);
    ASSERT_NE(folders, nullptr);
    EXPECT_TRUE(files->property("visible").toBool());
    kovi::test::clickItem(*harness.window(), *folderChip);
    harness.settle(300);
    EXPECT_EQ(asked, (QList<bool>{false, true}));
    EXPECT_TRUE(folders->property("visible").toBool());
    // The pickers' own views load without a warning.
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
    // Called by name, as the test knows the pickers merely as QObject. Rejecting closes them as a
    // user does who picks nothing.
    QMetaObject::invokeMethod(files, "reject");
    QMetaObject::invokeMethod(folders, "reject");
    // Nothing was picked: nothing queued, the section stays.
    EXPECT_EQ(fixture.state->section(), SidebarNav::drive);
}

// The signed-out home builds none of the Drive-only items; the drop overlay
// loads at the first drag over the window and still fades in that first time.
TEST(MainWindowViewLook, DriveOnlyItemsLoadAtTheirFirstNeed)
{
    {
        ViewFixture fixture;
        QmlViewHarness harness;
        QQuickItem *view = fixture.load(harness, QSize(1100, 720));
        ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
        harness.settle();
        ASSERT_EQ(fixture.state->section(), SidebarNav::home);
        // Searches the whole object tree under the view, so an item that exists but is hidden
        // would be found too. Null therefore means it was not built.
        for (const char *name : {"driveSearchField", "newFolderButton", "chipLink", "newFolderPrompt", "dropOverlay"})
            EXPECT_EQ(view->findChild<QObject *>(QString::fromLatin1(name)), nullptr) << name;
        // Its first visit builds the header, which then stays.
        fixture.state->setSection(SidebarNav::history);
        harness.settle();
        QQuickItem *title = child(view, QStringLiteral("sectionTitle"));
        ASSERT_NE(title, nullptr);
        EXPECT_TRUE(title->isVisible());
        fixture.state->setSection(SidebarNav::home);
        harness.settle();
        // Compares the pointers: the same object must still be there after going home, so the
        // header was hidden and not built a second time.
        EXPECT_EQ(child(view, QStringLiteral("sectionTitle")), title);
        EXPECT_FALSE(title->isVisible());
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
    }
    {
        ViewFixture fixture(true);
        kovi::test::WindowDriveBrowser browser(*fixture.state);
        ASSERT_TRUE(browser.started());
        QmlViewHarness harness;
        QQuickItem *view = fixture.load(harness, QSize(1100, 720));
        ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
        harness.settle();
        EXPECT_EQ(child(view, QStringLiteral("dropOverlay")), nullptr) << "nothing dragged yet";
        // From here to the opacity check there must be no wait: the overlay has to be built and
        // marked as shown at once, while its fade has not yet ended. A settle in between would let
        // the fade finish and the check below 1.0 would fail.
        browser.browser->hoverPane(true);
        QQuickItem *overlay = child(view, QStringLiteral("dropOverlay"));
        ASSERT_NE(overlay, nullptr);
        EXPECT_TRUE(overlay->property("shown").toBool());
        EXPECT_LT(overlay->opacity(), 1.0) << "it fades in, the first time too";
        harness.settle(300);
        // The fade has to reach exactly full opacity within this wait; a longer fade needs a
        // longer settle here and in the pictures of the drag case.
        EXPECT_EQ(overlay->opacity(), 1.0);
        browser.browser->hoverPane(false);
        harness.settle(300);
        // The overlay is hidden after the drag but not destroyed, which is why the pointer from
        // before can still be used.
        EXPECT_FALSE(overlay->isVisible());
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
    }
}

// The browser-extension invitation: only with a store page, after the first
// steps and until one of its buttons; Return installs (the page opens and the
// invitation ends), a click on the backdrop leaves it in place.
TEST(MainWindowViewLook, ChromeExtensionInviteShowsOnceAtBothSizes)
{
    const QUrl store(QStringLiteral("https://chromewebstore.google.com/detail/abcdefghijklmnopabcdefghijklmnop"));
    // The arguments are the store page, whether the first steps are over and whether the
    // invitation was already answered. Each of the three refusals breaks one condition and keeps
    // the other two, so each condition is shown to count by itself.
    EXPECT_FALSE(MainWindowState::shouldShowChromeExtensionInvite(std::nullopt, true, false));
    EXPECT_FALSE(MainWindowState::shouldShowChromeExtensionInvite(store, false, false));
    EXPECT_FALSE(MainWindowState::shouldShowChromeExtensionInvite(store, true, true));
    EXPECT_TRUE(MainWindowState::shouldShowChromeExtensionInvite(store, true, false));

    for (const QSize size : windowSizes) {
        // Builds the services by hand and not through ViewFixture, because the store page and the
        // function that opens it must be set before the window state is made, and the fixture
        // makes its state in the constructor.
        QTemporaryDir folder;
        UserDefaults defaults{folder.filePath(QStringLiteral("settings.json"))};
        // Has to be stored before the state is constructed: the invitation is expected to be on
        // right after construction, with no later event to bring it up.
        defaults.setBool(SettingKeys::onboardingCompleted, true);
        ConflictCoordinator conflicts{defaults};
        StaticSignInState signIn;
        StaticTransferActivity downloads;
        StaticTransferActivity uploads;
        QList<QUrl> opened;
        MainWindowServices services;
        services.signIn = &signIn;
        services.conflicts = &conflicts;
        services.defaults = &defaults;
        services.downloads = &downloads;
        services.uploads = &uploads;
        services.chromeWebStoreURL = store;
        services.openUrl = [&opened](const QUrl &url) {
            opened.append(url);
            return false; // no browser: the invitation ends all the same
        };
        services.schedule = [](std::chrono::milliseconds, std::function<void()>) {};
        MainWindowState state(std::move(services));
        ASSERT_TRUE(state.chromeExtensionInviteShown());

        QmlViewHarness harness;
        QQuickItem *view = harness.loadItem(QStringLiteral("MainWindowView"),
                                            {{QStringLiteral("windowState"), QVariant::fromValue<QObject *>(&state)}},
                                            size);
        ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
        QQuickItem *card = shownItem(harness, QStringLiteral("chromeInviteCard"));
        ASSERT_NE(card, nullptr);
        EXPECT_TRUE(wholeOnScreen(*card, size));
        EXPECT_FALSE(harness.saveScreenshot(pictureName("chrome-extension-invite", size)).isEmpty());
        {
            // The card lifts off the backdrop with its shadow, and its icon is
            // painted with the accent gradient (both ends of it show).
            const QImage lit = harness.grab();
            // The grabbed image counts device pixels, the items count logical units. An image 1800
            // wide for a window of 900 gives 2, and each position below is multiplied by it before
            // a pixel is read.
            const qreal scale = lit.width() / qreal(size.width());
            const QRectF cardArea = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
            // A point 18 units under the middle of the card's lower edge, outside the card but
            // where its shadow falls.
            const QPoint below(int(cardArea.center().x() * scale), int((cardArea.bottom() + 18) * scale));
            QQuickItem *shadow = shownItem(harness, QStringLiteral("chromeInviteShadow"));
            ASSERT_NE(shadow, nullptr);
            // Hides just the shadow and grabs again, so the same pixel can be compared with and
            // without it, whatever colour the backdrop has. It is switched back on afterwards for
            // the rest of the test.
            shadow->setVisible(false);
            harness.settle(50);
            const QImage unlit = harness.grab();
            shadow->setVisible(true);
            const QColor with = lit.pixelColor(below);
            const QColor without = unlit.pixelColor(below);
            // Adds up the three channels and asks for a drop of more than 6, so a tiny rendering
            // difference doesn't pass as a shadow: 300 against 306 fails, 300 against 307 passes.
            EXPECT_LT(with.red() + with.green() + with.blue() + 6, without.red() + without.green() + without.blue())
                << "no shadow under the card";

            QQuickItem *icon = shownItem(harness, QStringLiteral("chromeInviteIcon"));
            ASSERT_NE(icon, nullptr);
            const QRectF iconArea = icon->mapRectToScene(QRectF(0, 0, icon->width(), icon->height()));
            // Gives the smallest distance between the target and a pixel of the icon, as the sum
            // of the three channel differences. The start value lies far above the largest
            // possible sum, 765, so an icon area without pixels fails the checks below.
            const auto nearest = [&](QColor target) {
                int best = 1 << 20;
                for (int y = int(iconArea.top() * scale); y < int(iconArea.bottom() * scale); ++y)
                    for (int x = int(iconArea.left() * scale); x < int(iconArea.right() * scale); ++x) {
                        const QColor c = lit.pixelColor(x, y);
                        best = std::min(best, std::abs(c.red() - target.red()) + std::abs(c.green() - target.green())
                                                  + std::abs(c.blue() - target.blue()));
                    }
                return best;
            };
            // Under 50 allows about 16 per channel, 48 in all, as blending may keep a pixel from
            // hitting the exact colour. Checking both ends shows a gradient; a flat fill near one
            // end would fail the other check unless the colours were that close.
            EXPECT_LT(nearest(QColor(0x4C, 0x3C, 0xC6)), 50) << "the gradient's accent end";
            EXPECT_LT(nearest(QColor(0x9A, 0x85, 0xFF)), 50) << "the gradient's light end";
        }

        // The backdrop, where the rail's settings button lies beneath it.
        const QPointF corner(12, size.height() - 12);
        QMouseEvent press(QEvent::MouseButtonPress, corner, harness.window()->mapToGlobal(corner), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(harness.window(), &press);
        // A release names the button that was let go but reports no buttons as still held, unlike
        // the press above.
        QMouseEvent release(QEvent::MouseButtonRelease, corner, harness.window()->mapToGlobal(corner), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(harness.window(), &release);
        EXPECT_TRUE(state.chromeExtensionInviteShown());
        // Shows that the backdrop kept the click: had it passed through, the settings button
        // beneath would have changed the section.
        EXPECT_NE(state.section(), SidebarNav::settings);
        kovi::test::pressKey(*harness.window(), Qt::Key_Return);
        // Compares the whole list, so a page opened twice, or already opened by the click on the
        // backdrop, fails as well.
        EXPECT_EQ(opened, QList<QUrl>{store});
        EXPECT_FALSE(state.chromeExtensionInviteShown());
        // The stored value is an optional: comparing with a filled true tells it from a key that
        // was never written. This is the record that keeps the invitation from coming back, as the
        // third refusal at the top of the test shows.
        EXPECT_EQ(defaults.boolean(SettingKeys::chromeExtensionInviteSeen), std::optional<bool>(true));
        harness.settle();
        EXPECT_EQ(itemInTree(harness.window()->contentItem(), QStringLiteral("chromeInviteCard")), nullptr);
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
    }
}
