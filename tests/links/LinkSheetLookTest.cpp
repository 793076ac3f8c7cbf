// The "Baixar por link" sheet in the main window against the loopback share-link
// hosts, at the window's minimum size and at 1440x900: every state it shows is
// pictured (<build>/screenshots/link-sheet-*.png), and the pictures' key parts
// are checked to lie whole on screen.
#include "LinkHostsFixture.h"

#include "conflicts/ConflictCoordinator.h"
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"
#include "links/ExternalLinkRequests.h"
#include "links/LinkSheetModel.h"
#include "platform/PortalFolderPicker.h"
#include "shell/mainwindow/MainWindowState.h"
#include "shell/mainwindow/TransferActivity.h"
#include "shell/services/SignInState.h"
#include "support/EventLoopWait.h"
#include "support/OnScreen.h"
#include "support/QmlViewHarness.h"
#include "support/SyntheticInput.h"

#include <QDir>
#include <QQuickItem>
#include <QTemporaryDir>

using namespace kovi::test;

namespace {

const QList<QSize> windowSizes{QSize(900, 600), QSize(1440, 900)};

class LinkSheetLook : public LinkHostsFixture {
protected:
    void SetUp() override
    {
        LinkHostsFixture::SetUp();
        ASSERT_TRUE(home.isValid());
        fakes::FakeDrive &drive = hosts->drive();
        drive.addFolder("1LookFolderAbCdEf", "Casamento Ana & João — fotos e vídeos", "root").anyoneWithLink = true;
        const auto add = [&](const char *id, const char *name, const char *parent, const char *mime, int size) {
            drive.addFile(id, name, parent, fakes::patternBytes(size, 3)).mimeType = mime;
        };
        add("1LookFile000001", "cerimônia.mp4", "1LookFolderAbCdEf", "video/mp4", 48'000);
        add("1LookFile000002", "convite.pdf", "1LookFolderAbCdEf", "application/pdf", 2'200);
        add("1LookFile000003", "lista de convidados.xlsx", "1LookFolderAbCdEf",
            "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", 900);
        add("1LookFile000004", "valsa.mp3", "1LookFolderAbCdEf", "audio/mpeg", 12'000);
        drive.addFolder("1LookSubFolder01", "Recepção", "1LookFolderAbCdEf");
        for (int i = 1; i <= 12; ++i) {
            const std::string id = "1LookPhoto0000" + std::string(i < 10 ? "0" : "") + std::to_string(i);
            const std::string name = "IMG_" + std::to_string(2000 + i) + ".jpg";
            drive.addFile(id, name, "1LookSubFolder01", fakes::patternBytes(3'000 + i * 150, i)).mimeType = "image/jpeg";
        }
        add("1LookFile000005", "álbum.zip", "1LookFolderAbCdEf", "application/zip", 64'000);
        drive.addFolder("1LookEmptyFolder", "Pasta vazia", "root").anyoneWithLink = true;
        hosts->dropbox().addShare({"/s/k3j2h1/Relatório final 2026.pdf", "Relatório final 2026.pdf", "application/pdf",
                                   fakes::patternBytes(734'000, 5)});
        hosts->dropbox().addShare({"/scl/fo/p0o9i8/Projeto", "Projeto.zip", "application/zip", fakes::bytesOf("PK")});
        resolver();
        sheet = std::make_unique<LinkSheetModel>(*radurevava, [this] { return downloads(); }, defaults);
        // Long waits, so that a picture is taken while the sheet still waits.
        sheet->setPauses(std::chrono::seconds(30), std::chrono::milliseconds(150));
        ASSERT_TRUE(QDir().mkpath(downloads()));
        defaults.setString(SettingKeys::downloadFolder, downloads());

        MainWindowServices services;
        services.signIn = &signIn;
        services.conflicts = &conflicts;
        services.defaults = &defaults;
        services.downloads = &downloadActivity;
        services.uploads = &uploadActivity;
        services.externalLinks = &inbox;
        services.linkSheet = sheet.get();
        services.schedule = [](std::chrono::milliseconds, std::function<void()>) {};
        state = std::make_unique<MainWindowState>(std::move(services));
    }

    void TearDown() override
    {
        state.reset();
        sheet.reset();
        LinkHostsFixture::TearDown();
    }

    QString downloads() const { return home.filePath(QStringLiteral("Downloads")); }

    QQuickItem *shown(QmlViewHarness &harness, const QString &name) const { return shownIn(*harness.window(), name); }

    void picture(QmlViewHarness &harness, const char *state, QSize size)
    {
        harness.settle(120);
        const QString name =
            QStringLiteral("link-sheet-%1-%2x%3").arg(QLatin1String(state)).arg(size.width()).arg(size.height());
        EXPECT_FALSE(harness.saveScreenshot(name).isEmpty()) << name.toStdString();
        for (const char *part : {"linkSheetField", "linkSheetVerify", "linkSheetDownload", "linkSheetClose"})
            EXPECT_TRUE(wholeOnScreen(*harness.window(), QString::fromLatin1(part))) << state << " " << size.width();
    }

    // Opens the sheet on `link` as a link from outside does, and waits for its end.
    void resolve(const QString &link)
    {
        state->openLinkSheet(link);
        ASSERT_TRUE(waitUntil([&] { return !sheet->inspectionScheduled() && !sheet->isResolving()
                                           && (sheet->hasPreview() || !sheet->error().isEmpty()); }, 20000))
            << link.toStdString();
    }

    QTemporaryDir home;
    UserDefaults defaults{home.filePath(QStringLiteral("settings.json"))};
    ConflictCoordinator conflicts{defaults};
    StaticSignInState signIn;
    StaticTransferActivity downloadActivity;
    StaticTransferActivity uploadActivity;
    ExternalLinkRequests inbox;
    std::unique_ptr<LinkSheetModel> sheet;
    std::unique_ptr<MainWindowState> state;
};

const QString lookFolderLink = QStringLiteral("https://drive.google.com/drive/folders/1LookFolderAbCdEf?usp=sharing");

}

TEST_F(LinkSheetLook, EveryStateAtBothSizes)
{
    for (const QSize size : windowSizes) {
        QmlViewHarness harness;
        QQuickItem *view = harness.loadItem(QStringLiteral("MainWindowView"),
                                            {{QStringLiteral("windowState"), QVariant::fromValue<QObject *>(state.get())}},
                                            size);
        ASSERT_NE(view, nullptr) << harness.warningText().toStdString();

        // Empty, from the window's own button.
        state->openLinkSheet();
        ASSERT_NE(shown(harness, QStringLiteral("linkSheetWaiting")), nullptr);
        picture(harness, "empty", size);

        // Typing: the link waits for the pause before it is read.
        sheet->setLink(QStringLiteral("https://drive.google.com/drive/folders/1LookFold"));
        EXPECT_TRUE(sheet->inspectionScheduled());
        EXPECT_FALSE(sheet->isResolving());
        picture(harness, "typing", size);

        // Reading: the Drive answers slowly.
        // Long enough to outlast the pictures: a turning spinner keeps each
        // picture from settling, so each takes its full second.
        hosts->googleServer().setLatency(std::chrono::milliseconds(8000));
        sheet->setLink(lookFolderLink);
        sheet->startInspection();
        ASSERT_TRUE(waitUntil([&] { return sheet->isResolving(); }));
        picture(harness, "resolving", size);
        // "Lendo..." turns a spinner that a user can see.
        QQuickItem *verifySpinner =
            itemInTree(shown(harness, QStringLiteral("linkSheetVerify")), QStringLiteral("buttonSpinner"));
        ASSERT_NE(verifySpinner, nullptr) << "the verify button shows no spinner while reading";
        EXPECT_GE(inkedPixels(harness.grab(), *verifySpinner), 12) << size.width();
        EXPECT_TRUE(sheet->isResolving()) << "the pictures above were taken after the reading ended";
        hosts->googleServer().setLatency(std::chrono::milliseconds(0));
        ASSERT_TRUE(waitUntil([&] { return sheet->hasPreview(); }, 30000)) << sheet->error().toStdString();

        // A folder: every file chosen, then the images only, one left out.
        EXPECT_EQ(sheet->selectedCount(), 17);
        picture(harness, "folder", size);
        sheet->setTypeFilter(LinkTypeFilter::images);
        sheet->setSortOrder(LinkSortOrder::size);
        sheet->select(QStringLiteral("1LookPhoto000003"), false, true);
        EXPECT_EQ(sheet->downloadButtonTitle(), QStringLiteral("Baixar 16 arquivos"));
        picture(harness, "folder-images", size);

        // A file, its link pasted with blanks and accents as a chat shows it.
        resolve(QStringLiteral("https://www.dropbox.com/s/k3j2h1/Relatório final 2026.pdf?dl=0"));
        EXPECT_EQ(sheet->error(), QString());
        EXPECT_TRUE(sheet->hasPreview());
        EXPECT_FALSE(sheet->previewIsFolder());
        EXPECT_EQ(sheet->rootName(), QStringLiteral("Relatório final 2026.pdf"));
        EXPECT_EQ(sheet->rootSource(), QStringLiteral("Dropbox"));
        EXPECT_FALSE(sheet->downloadDisabled());
        harness.settle(120);
        EXPECT_EQ(shown(harness, QStringLiteral("linkSheetError")), nullptr);
        ASSERT_NE(shown(harness, QStringLiteral("linkSheetPreview")), nullptr);
        QQuickItem *rootName = shown(harness, QStringLiteral("linkSheetRootName"));
        ASSERT_NE(rootName, nullptr);
        EXPECT_EQ(rootName->property("text").toString(), QStringLiteral("Relatório final 2026.pdf"));
        picture(harness, "file", size);

        // A Dropbox folder: a warning above the preview.
        resolve(QStringLiteral("https://www.dropbox.com/scl/fo/p0o9i8/Projeto?dl=0"));
        EXPECT_FALSE(sheet->listingWarning().isEmpty());
        picture(harness, "warning", size);

        // A public folder without files: nothing to download.
        resolve(QStringLiteral("https://drive.google.com/drive/folders/1LookEmptyFolder"));
        EXPECT_TRUE(sheet->wholeFolderDisabled());
        EXPECT_TRUE(sheet->downloadDisabled());
        picture(harness, "empty-folder", size);
        // The selection's size is shown for an empty folder too, and the disabled
        // download button keeps its white title on the raised surface.
        QQuickItem *selectedSize = shown(harness, QStringLiteral("linkSheetSelectedSize"));
        ASSERT_NE(selectedSize, nullptr);
        EXPECT_EQ(selectedSize->property("text").toString(), sheet->selectedSizeLabel());
        EXPECT_FALSE(sheet->selectedSizeLabel().isEmpty());
        QQuickItem *downloadLabel =
            itemInTree(shown(harness, QStringLiteral("linkSheetDownload")), QStringLiteral("buttonLabel"));
        ASSERT_NE(downloadLabel, nullptr);
        EXPECT_EQ(downloadLabel->property("color").value<QColor>(), QColor(Qt::white));

        // Errors: a link of no known service, and a Drive file that is not there.
        resolve(QStringLiteral("https://example.com/arquivo.zip"));
        EXPECT_FALSE(sheet->error().isEmpty());
        picture(harness, "error-unknown", size);
        resolve(QStringLiteral("https://drive.google.com/file/d/1NaoExisteEsteArquivo/view"));
        EXPECT_FALSE(sheet->error().isEmpty());
        picture(harness, "error-missing", size);

        // The stored download folder is gone: the default one, and the notice.
        defaults.setString(SettingKeys::downloadFolder, home.filePath(QStringLiteral("Pendrive/Fotos")));
        state->closeLinkSheet();
        state->openLinkSheet();
        EXPECT_FALSE(sheet->missingFolderNotice().isEmpty());
        picture(harness, "missing-folder", size);
        defaults.setString(SettingKeys::downloadFolder, downloads());
        state->closeLinkSheet();

        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
    }
}

// A link from outside opens the sheet with it; a second one replaces it; Escape
// closes the sheet and Ctrl+L opens it again, empty.
TEST_F(LinkSheetLook, LinksFromOutsideFillTheSheetAndKeysCloseAndOpenIt)
{
    sheet->setPauses(std::chrono::seconds(30), std::chrono::seconds(30));
    for (const QSize size : windowSizes) {
        QmlViewHarness harness;
        QQuickItem *view = harness.loadItem(QStringLiteral("MainWindowView"),
                                            {{QStringLiteral("windowState"), QVariant::fromValue<QObject *>(state.get())}},
                                            size);
        ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
        harness.settle();
        inbox.setPendingLink(QStringLiteral("https://www.dropbox.com/s/abc/apresentação.zip"));
        QQuickItem *field = shown(harness, QStringLiteral("linkSheetField"));
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->property("text").toString(), QStringLiteral("https://www.dropbox.com/s/abc/apresentação.zip"));
        inbox.setPendingLink(QStringLiteral("https://drive.google.com/file/d/1AbC/view"));
        harness.settle(100);
        EXPECT_EQ(field->property("text").toString(), QStringLiteral("https://drive.google.com/file/d/1AbC/view"));
        kovi::test::pressKey(*harness.window(), Qt::Key_Escape);
        EXPECT_FALSE(state->isLinkSheetShown());
        kovi::test::pressKey(*harness.window(), Qt::Key_L, Qt::ControlModifier);
        EXPECT_TRUE(state->isLinkSheetShown());
        harness.settle(100);
        EXPECT_TRUE(field->property("text").toString().isEmpty());
        state->closeLinkSheet();
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
    }
}

// Without a folder chooser, "Alterar" leaves the folder as it is and the window
// says so in its toast, which shows whole above the sheet and its shade.
TEST_F(LinkSheetLook, TheToastOfAMissingFolderChooserShowsAboveTheSheet)
{
    sheet->setPauses(std::chrono::seconds(30), std::chrono::seconds(30));
    sheet->setFolderChooser([this](const QString &start, std::function<void(std::optional<QString>)> chosen) {
        state->showToast(PortalFolderPicker::unavailableNotice(start));
        chosen(std::nullopt);
    });
    for (const QSize size : windowSizes) {
        QmlViewHarness harness;
        QQuickItem *view = harness.loadItem(QStringLiteral("MainWindowView"),
                                            {{QStringLiteral("windowState"), QVariant::fromValue<QObject *>(state.get())}},
                                            size);
        ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
        state->openLinkSheet();
        QQuickItem *change = shown(harness, QStringLiteral("linkSheetChooseFolder"));
        ASSERT_NE(change, nullptr);
        harness.settle(300);
        clickItem(*harness.window(), *change);
        EXPECT_EQ(state->toastMessage(), PortalFolderPicker::unavailableNotice(downloads()));
        QQuickItem *toast = shown(harness, QStringLiteral("toast"));
        ASSERT_NE(toast, nullptr);
        harness.settle(400); // the toast rises and the sheet stays
        EXPECT_TRUE(state->isLinkSheetShown());

        // Inside the toast's frame, left of its text: the toast's own colour,
        // neither the sheet nor its shade.
        const QRectF frame = toast->mapRectToScene(toast->boundingRect());
        const QImage image = harness.grab();
        const QPoint inside(qRound(frame.left() + 8), qRound(frame.center().y()));
        const QColor expected = harness.evaluate(QStringLiteral("KoviTheme.surfaceRaised")).value<QColor>();
        const QColor seen = image.pixelColor(inside * image.devicePixelRatio());
        EXPECT_LE(std::abs(seen.red() - expected.red()) + std::abs(seen.green() - expected.green())
                      + std::abs(seen.blue() - expected.blue()),
                  6)
            << "at " << size.width() << ": the toast is drawn beneath the sheet (" << seen.name().toStdString()
            << " where the toast is " << expected.name().toStdString() << ")";
        picture(harness, "toast-no-folder-chooser", size);
        state->closeLinkSheet();
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
    }
}

// A folder whose name looks like markup reads as it is in the destination's
// tooltip, as everywhere else.
TEST_F(LinkSheetLook, TheDestinationsTooltipShowsAFolderNamedLikeMarkupAsItIs)
{
    sheet->setPauses(std::chrono::seconds(30), std::chrono::seconds(30));
    const QString folder = home.filePath(QStringLiteral("x/<b>Pasta</b>"));
    ASSERT_TRUE(QDir().mkpath(folder));
    defaults.setString(SettingKeys::downloadFolder, folder);
    for (const QSize size : windowSizes) {
        QmlViewHarness harness;
        QQuickItem *view = harness.loadItem(QStringLiteral("MainWindowView"),
                                            {{QStringLiteral("windowState"), QVariant::fromValue<QObject *>(state.get())}},
                                            size);
        ASSERT_NE(view, nullptr) << harness.warningText().toStdString();
        state->openLinkSheet();
        sheet->setDestination(folder);
        QQuickItem *destination = shown(harness, QStringLiteral("linkSheetDestination"));
        ASSERT_NE(destination, nullptr);
        harness.settle(300);
        hoverItem(*harness.window(), *destination);
        ASSERT_TRUE(waitUntil([&] { return shownToolTipText(harness.window()->contentItem()) == folder; }))
            << shownToolTipText(harness.window()->contentItem()).toStdString();
        picture(harness, "tooltip-markup-folder", size);
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
        harness.clearWarnings();
        state->closeLinkSheet();
    }
}
