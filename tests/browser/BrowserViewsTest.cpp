// The browser's views on the real models over the Drive fake: pictures of the
// list and the grid at three icon sizes, each menu open, the empty, error and
// no-result states and a preview (in <build>/screenshots), then selection,
// drags and drops driven by synthetic mouse, key and drop events.
#include "browser/BrowserDoors.h"
#include "browser/DriveBrowser.h"
#include "browser/PreviewViewer.h"
#include "browser/ThumbnailCache.h"
#include "browser/ThumbnailView.h"
#include "drive/DriveFilesBatch.h"
#include "drive/DriveFixture.h"
#include "foundation/UserDefaults.h"
#include "LoopbackUploadQueue.h"
#include "shell/mainwindow/MainWindowState.h"
#include "support/QmlViewHarness.h"
#include "support/SyntheticInput.h"

#include <QBuffer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace kovi::test;

// Records what the browser hands over, in order, and downloads nothing. Files and folders share
// one list, so a test sees which ids arrived but not through which of the two calls, and the
// second argument is dropped.
struct ViewDownloads final : BrowserDownloadQueue {
    QStringList handed;
    void enqueueFile(const DriveFile &file, const QString &) override { handed.append(file.id); }
    void enqueueFolder(const DriveFile &folder, const QString &) override { handed.append(folder.id); }
};
// Answers without a dialog: the callback runs before chooseDownloadFolder returns, so a test can
// check the outcome straight after the key press that started the download.
struct ViewPicker final : BrowserFolderPicker {
    QString folder;
    void chooseDownloadFolder(const QString &, std::function<void(std::optional<QString>, bool)> chosen) override
    {
        chosen(folder, true);
    }
};

// Encodes a two-tone picture in memory. The darker block takes half of each side, so with the
// default size it covers the top left 160 by 100 of 320 by 200.
QByteArray jpegOf(QColor color, QSize size = QSize(320, 200))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QPainter painter(&image);
    painter.fillRect(QRect(QPoint(0, 0), size / 2), color.darker(160));
    // Painting has to end before the image is saved, while nothing else is drawing on it.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

// Delivers the event directly instead of queueing it, so the handlers have run when this returns.
// The point is in window coordinates; the global position is derived from it.
void sendMouse(QQuickWindow &window, QEvent::Type type, QPointF point, Qt::MouseButton button,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // Follows Qt's convention: a release lists the buttons still held afterwards, here none, while
    // a move names no causing button but keeps the dragging one in the held set.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, point, window.mapToGlobal(point), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                      modifiers);
    QCoreApplication::sendEvent(&window, &event);
}

// Gives the scene position that sendMouse expects. The item is taken by reference, so callers must
// have found it before they dereference it.
QPointF centreOf(const QQuickItem &item)
{
    return item.mapToScene(QPointF(item.width() / 2, item.height() / 2));
}

void clickAt(QQuickWindow &window, QPointF point, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             Qt::MouseButton button = Qt::LeftButton)
{
    // Press and release share one point with no move between them, so this cannot turn into a
    // drag.
    sendMouse(window, QEvent::MouseButtonPress, point, button, modifiers);
    sendMouse(window, QEvent::MouseButtonRelease, point, button, modifiers);
}

// Builds the chain from user defaults through window state, upload queue and browser to the QML
// harness, each from the parts before it. A test then loads a pane on top, acts through synthetic
// events and reads the outcome from the model objects, the fake Drive or the recorded requests.
class BrowserViewsTest : public DriveFixture
{
protected:
    void SetUp() override
    {
        // Comes first, because the client, server, tokens and session used below belong to the
        // base fixture.
        DriveFixture::SetUp();
        defaults = std::make_unique<UserDefaults>(scratch.filePath(QStringLiteral("defaults.json")));
        MainWindowServices windowServices;
        windowServices.defaults = defaults.get();
        // Drops the function it is given, so work that the window state schedules for later does
        // not run in these tests.
        windowServices.schedule = [](std::chrono::milliseconds, std::function<void()>) {};
        window = std::make_unique<MainWindowState>(std::move(windowServices));
        picker.folder = scratch.filePath(QStringLiteral("baixados"));
        uploads = std::make_unique<LoopbackUploadQueue>(server, drive, tokens, *defaults, scratch.path());
        // The services are filled in by position, so this order must match the fields of Services.
        // The lambdas capture the fixture and write to its members, which is how tests see
        // previews, clipboard text and cleared searches.
        browser = std::make_unique<DriveBrowser>(DriveBrowser::Services{
            *client,
            *defaults,
            downloads,
            uploads->door(),
            picker,
            [this] { return canWrite; },
            [this] { ++driveSearchesCleared; },
            [this](const DriveFile &file) { previewed.append(file.id); },
            [this](const QString &text) { clipboard = text; },
            [this](std::chrono::milliseconds, std::function<void()> clear) { toastTimers.push_back(std::move(clear)); },
        });
        // A fixed noon on 9 January 2024 keeps relative dates independent of the day the tests
        // run. The contract below, changed at 11:42 on that date, therefore counts as changed on
        // the reference day.
        browser->files()->setReferenceDate(QDateTime(QDate(2024, 1, 9), QTime(12, 0), Qt::UTC));
        browser->setSection(BrowserActions::Section::drive, QStringLiteral("Arquivos"));
        thumbnails = std::make_unique<ThumbnailCache>(scratch.filePath(QStringLiteral("thumbs")));
        // A static setting shared by all thumbnail views; it keeps these raw pointers until
        // TearDown replaces them with null.
        ThumbnailView::useServices(thumbnails.get(), &session);
        // The last part of the path picks the answer: "ausente" gives a 404, "texto" gives plain
        // text labelled as a JPEG, "azul" and "verde" give their colours, and other names, such as
        // "laranja", give orange. The handler runs on a server thread and captures nothing from
        // the fixture.
        server.server().Get(R"(/thumb/([a-z]+))", [](const httplib::Request &request, httplib::Response &response) {
            const std::string colour = request.matches[1];
            if (colour == "ausente") {
                response.status = 404;
                return;
            }
            if (colour == "texto") {
                response.set_content("isto não é uma imagem", "image/jpeg");
                return;
            }
            const QColor fill = colour == "azul" ? QColor(0x3b, 0x82, 0xf6)
                                : colour == "verde" ? QColor(0x22, 0xc5, 0x5e) : QColor(0xf9, 0x73, 0x16);
            const QByteArray bytes = jpegOf(fill);
            response.set_content(bytes.toStdString(), "image/jpeg");
        });
        harness = std::make_unique<QmlViewHarness>();
    }

    void TearDown() override
    {
        // The loaded QML holds pointers to the browser and the window state, so it has to go
        // before them.
        harness.reset();
        // The thumbnail views must let go of the cache before it is destroyed a few lines down.
        ThumbnailView::useServices(nullptr, nullptr);
        // Goes before the upload queue, whose door it was given.
        browser.reset();
        uploads.reset();
        thumbnails.reset();
        // Goes last, because the upload queue was built on the base fixture's server, drive and
        // tokens.
        DriveFixture::TearDown();
    }

    // Valid once SetUp has started the server and registered the route; the name chooses the
    // answer given there.
    std::string thumb(const std::string &colour) const { return server.baseUrl() + "/thumb/" + colour; }

    // "Projetos" with folders, documents, pictures (with thumbnails), media and
    // an item of a shared drive, opened in the browser.
    void openProjectFolder()
    {
        // The folder comes before its children, and the listing is requested only after all items
        // have their final fields, so the browser sees them complete.
        drive.addFolder("projetos", "Projetos", "root");
        drive.addFolder("pasta-clientes", "Clientes", "projetos");
        drive.addFolder("pasta-2024", "Relatórios 2024", "projetos");
        drive.addFolder("pasta-vazia", "Vazia", "projetos");
        // The returned reference is used to fill in the item and then left alone once the next one
        // is added. The content is filler; its length gives the file its size, here 180,000 bytes.
        auto &contract = drive.addFile("contrato", "Contrato de prestação de serviços.pdf", "projetos", fakes::bytesOf(std::string(180'000, 'p')));
        contract.mimeType = "application/pdf";
        contract.modifiedTime = "2024-01-09T11:42:00.000Z";
        // The one starred item, which the star button test relies on to find the "remove" wording.
        contract.starred = true;
        auto &photo = drive.addFile("foto-praia", "Praia de Copacabana.jpg", "projetos", fakes::bytesOf(std::string(2'400'000, 'j')));
        photo.mimeType = "image/jpeg";
        // Points back to the fixture's own server, so a test can count how often the picture was
        // fetched.
        photo.thumbnailLink = thumb("azul");
        photo.modifiedTime = "2024-01-06T09:00:00.000Z";
        auto &plant = drive.addFile("planta", "Planta baixa.png", "projetos", fakes::bytesOf(std::string(830'000, 'n')));
        plant.mimeType = "image/png";
        plant.thumbnailLink = thumb("verde");
        plant.modifiedTime = "2023-11-20T10:00:00.000Z";
        auto &video = drive.addFile("video", "Apresentação final do projeto em 4K.mp4", "projetos", fakes::bytesOf(std::string(4'000'000, 'v')));
        video.mimeType = "video/mp4";
        video.modifiedTime = "2024-01-02T03:04:05Z"; // no fraction: told as "—"
        auto &song = drive.addFile("audio", "Entrevista.m4a", "projetos", fakes::bytesOf(std::string(95'000, 'a')));
        song.mimeType = "audio/mp4";
        song.driveId = "drive-equipe";
        // A document in Google's own format has no stored bytes, hence the null content.
        auto &doc = drive.addFile("doc", "Ata da reunião", "projetos", nullptr);
        doc.mimeType = "application/vnd.google-apps.document";
        auto &sheet = drive.addFile("planilha", "Orçamento.xlsx", "projetos", fakes::bytesOf(std::string(42'000, 's')));
        sheet.mimeType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
        // A failed assertion here leaves this helper but not the calling test, which would then go
        // on with a missing listing.
        ASSERT_TRUE(awaitTask(client->openFolder({"projetos", "Projetos", DriveFile::folderMimeType})));
    }

    // Loads the pane with the current browser and window state, and returns null if that fails, so
    // callers assert on it. Tests fetch the window and its items again after each call instead of
    // keeping pointers from an earlier pane.
    QQuickItem *loadPane(QSize size = QSize(1100, 680))
    {
        QQuickItem *pane = harness->loadItem(QStringLiteral("BrowserPane"),
                                             {{QStringLiteral("browser"), QVariant::fromValue<QObject *>(browser.get())},
                                              {QStringLiteral("windowState"), QVariant::fromValue<QObject *>(window.get())}},
                                             size);
        if (pane) {
            // Keyboard focus and shortcuts in Qt depend on the window being active; settling gives
            // the request time to take effect.
            harness->window()->requestActivate();
            harness->settle(80);
        }
        return pane;
    }

    // Searches the whole visual tree of the current window by name. Rows and cells carry their
    // file id in the name, as in row-contrato or cell-contrato, which lets a test reach one item
    // directly.
    QQuickItem *find(const QString &name) const { return itemInTree(harness->window()->contentItem(), name); }
    // For list mode only, since the grid has cells instead of rows. The row is looked up first
    // because the name nameColumn repeats in each of them.
    QQuickItem *nameOf(const QString &id) const
    {
        return itemInTree(find(QStringLiteral("row-") + id), QStringLiteral("nameColumn"));
    }
    QStringList selected() const
    {
        QStringList ids(browser->selection()->selectedIds().begin(), browser->selection()->selectedIds().end());
        // The ids come from an unordered set, so they are sorted to be comparable; expected lists
        // must be sorted as well.
        ids.sort();
        return ids;
    }
    // Lets thumbnails arrive, then the picture settle.
    void letThumbnailsLoad()
    {
        // The condition cannot become true, which turns this into a wait for the whole limit while
        // requests finish.
        waitUntil([] { return false; }, 300);
        harness->settle(80);
    }

    // Declared first among these members and so destroyed last, after the objects that were given
    // paths inside it.
    QTemporaryDir scratch;
    // The window state holds a raw pointer to this. Members are destroyed in reverse order, so the
    // defaults outlive it.
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<MainWindowState> window;
    ViewDownloads downloads;
    // The application's upload queue over the fake, behind the browser's door.
    std::unique_ptr<LoopbackUploadQueue> uploads;
    ViewPicker picker;
    // Raised by the browser's callback; shows that clearing the filters also asked to clear the
    // Drive search.
    int driveSearchesCleared = 0;
    QStringList previewed;
    QString clipboard;
    // Keeps the callbacks that would clear a toast but does not run them, so a toast stays up
    // however slow the test is.
    std::vector<std::function<void()>> toastTimers;
    std::unique_ptr<ThumbnailCache> thumbnails;
    std::unique_ptr<DriveBrowser> browser;
    std::unique_ptr<QmlViewHarness> harness;
};

TEST_F(BrowserViewsTest, ListAndGridAtThreeIconSizes)
{
    openProjectFolder();
    // Each scale is loaded in both modes, six panes in all, with the scale and mode set before the
    // load.
    for (const double scale : {0.6, 1.0, 1.8}) {
        window->setIconScale(scale);
        for (const QString &mode : {QStringLiteral("list"), QStringLiteral("grid")}) {
            window->setViewMode(mode);
            ASSERT_NE(loadPane(), nullptr) << harness->warningText().toStdString();
            letThumbnailsLoad();
            // The scale goes into the name as tenths, so 0.6, 1.0 and 1.8 give 6, 10 and 18, as in
            // browser-list-6.
            const QString name = QStringLiteral("browser-%1-%2").arg(mode).arg(int(scale * 10));
            EXPECT_FALSE(harness->saveScreenshot(name).isEmpty());
            EXPECT_EQ(find(QStringLiteral("listHeader"))->isVisible(), mode == QLatin1String("list"));
            if (mode == QLatin1String("grid")) {
                EXPECT_EQ(find(QStringLiteral("cell-foto-praia"))->property("fileId").toString(), QStringLiteral("foto-praia"));
            } else {
                QQuickItem *row = find(QStringLiteral("row-contrato"));
                ASSERT_NE(row, nullptr);
                // The icon shrinks with the scale down to a floor of 11: 0.6 would give 9 and is
                // raised to 11, 1.0 gives 15 and 1.8 gives 27.
                EXPECT_DOUBLE_EQ(row->property("listIconSize").toDouble(), std::max(15 * scale, 11.0));
            }
        }
    }
    // A narrow body: the location and date columns go, size and actions narrow.
    window->setViewMode(QStringLiteral("list"));
    window->setIconScale(1.0);
    // 719 and 720 sit on either side of the switch: the narrower width is compact, the wider one
    // is not.
    ASSERT_NE(loadPane(QSize(719, 600)), nullptr);
    EXPECT_TRUE(find(QStringLiteral("row-contrato"))->property("compact").toBool());
    EXPECT_FALSE(harness->saveScreenshot(QStringLiteral("browser-list-compact")).isEmpty());
    ASSERT_NE(loadPane(QSize(720, 600)), nullptr);
    EXPECT_FALSE(find(QStringLiteral("row-contrato"))->property("compact").toBool());
    // Errors in QML bindings are reported as warnings and do not stop a load, so they have to be
    // checked for explicitly.
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warningText().toStdString();
    // Each thumbnail was fetched once; every later grid found it in the cache.
    EXPECT_EQ(requestsTo("GET", "/thumb/azul").size(), 1u);
    EXPECT_EQ(requestsTo("GET", "/thumb/verde").size(), 1u);
}

TEST_F(BrowserViewsTest, EveryMenuOpens)
{
    openProjectFolder();
    window->setViewMode(QStringLiteral("list"));
    // The extra height leaves free space below the ten rows, which the right click on the
    // background needs.
    QQuickItem *pane = loadPane(QSize(1100, 900));
    ASSERT_NE(pane, nullptr);
    QQuickWindow &view = *harness->window();
    // One menu object serves all rows, so the pointer stays good for the whole test and fileId
    // tells which item it was opened for.
    auto *itemMenu = pane->property("itemMenu").value<QObject *>();
    auto *backgroundMenu = pane->property("backgroundMenu").value<QObject *>();

    // Right click on a row: the item menu of that item.
    clickAt(view, centreOf(*nameOf(QStringLiteral("contrato"))), Qt::NoModifier, Qt::RightButton);
    // Popups open over several frames, so their state is read only after a pause.
    harness->settle(120);
    ASSERT_TRUE(itemMenu->property("visible").toBool());
    EXPECT_EQ(itemMenu->property("fileId").toString(), QStringLiteral("contrato"));
    // Tells a right click apart from the row's own button, which opens the same menu object.
    EXPECT_FALSE(itemMenu->property("fromRowButton").toBool());
    // Seven in the Drive section; the same row yields two after the switch to shared-with-me
    // below.
    EXPECT_EQ(itemMenu->property("count").toInt(), 7);
    EXPECT_FALSE(harness->saveScreenshot(QStringLiteral("browser-menu-item")).isEmpty());
    // Called by name because the test knows the menu only as a QObject. It must be closed before
    // the next click, or that click would meet the open menu instead of the pane.
    QMetaObject::invokeMethod(itemMenu, "close");
    harness->settle(120);

    // The row's "..." button: the same menu, marked as the row's.
    QQuickItem *dots = itemInTree(find(QStringLiteral("row-pasta-clientes")), QStringLiteral("rowMenuButton"));
    clickAt(view, centreOf(*dots));
    harness->settle(120);
    ASSERT_TRUE(itemMenu->property("visible").toBool());
    EXPECT_TRUE(itemMenu->property("fromRowButton").toBool());
    EXPECT_FALSE(harness->saveScreenshot(QStringLiteral("browser-menu-row")).isEmpty());
    QMetaObject::invokeMethod(itemMenu, "close");
    harness->settle(120);

    // Right click below the rows: the background menu.
    QQuickItem *list = find(QStringLiteral("browserList"));
    // Ten pixels above the lower edge of the list, so the click falls past the last row.
    clickAt(view, list->mapToScene(QPointF(list->width() / 2, list->height() - 10)), Qt::NoModifier, Qt::RightButton);
    harness->settle(120);
    ASSERT_TRUE(backgroundMenu->property("visible").toBool());
    EXPECT_EQ(backgroundMenu->property("count").toInt(), 3);
    EXPECT_FALSE(harness->saveScreenshot(QStringLiteral("browser-menu-background")).isEmpty());
    QMetaObject::invokeMethod(backgroundMenu, "close");
    harness->settle(120);

    // "Filtrar": order and type, the current ones checked; choosing sorts at once.
    QQuickItem *filterButton = find(QStringLiteral("filterMenuButton"));
    clickAt(view, centreOf(*filterButton));
    harness->settle(120);
    // This menu hangs on its button, unlike the other two, which are properties of the pane.
    auto *filterMenu = filterButton->property("menu").value<QObject *>();
    ASSERT_TRUE(filterMenu->property("visible").toBool());
    EXPECT_EQ(filterMenu->property("count").toInt(), 12);
    EXPECT_FALSE(harness->saveScreenshot(QStringLiteral("browser-menu-filter")).isEmpty());
    QMetaObject::invokeMethod(filterMenu, "close");

    // In the shared-with-me view the item menu holds only the read-only entries.
    browser->setSection(BrowserActions::Section::sharedWithMe, QStringLiteral("Compartilhados"));
    harness->settle(50);
    clickAt(view, centreOf(*nameOf(QStringLiteral("contrato"))), Qt::NoModifier, Qt::RightButton);
    harness->settle(120);
    EXPECT_EQ(itemMenu->property("count").toInt(), 2);
    EXPECT_EQ(itemInTree(find(QStringLiteral("row-contrato")), QStringLiteral("starButton"))->isVisible(), false);
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warningText().toStdString();
}

TEST_F(BrowserViewsTest, StarButtonsSayWhatAClickWouldDo)
{
    openProjectFolder();
    for (const QString &mode : {QStringLiteral("list"), QStringLiteral("grid")}) {
        window->setViewMode(mode);
        ASSERT_NE(loadPane(), nullptr) << harness->warningText().toStdString();
        letThumbnailsLoad();
        // Rows and cells differ in their name prefix, which lets the rest of the loop serve both
        // modes.
        const QString holder = mode == QLatin1String("list") ? QStringLiteral("row-") : QStringLiteral("cell-");
        struct Case {
            const char *id;
            const char *help;
        };
        // The tip names the action, not the state: the starred contract offers removal, the
        // unstarred plan offers adding.
        for (const Case &c : {Case{"contrato", "Remover dos favoritos"}, Case{"planta", "Adicionar aos favoritos"}}) {
            QQuickItem *star = itemInTree(find(holder + QString::fromLatin1(c.id)), QStringLiteral("starButton"));
            // The pointer is tested before isVisible is called, so a missing button fails here
            // rather than crashing.
            ASSERT_TRUE(star && star->isVisible()) << c.id;
            hoverItem(*harness->window(), *star);
            // A tooltip may appear with a delay, so the text is polled; on failure the message
            // shows the text that was there instead.
            EXPECT_TRUE(waitUntil([&] { return shownToolTipText(harness->window()->contentItem()) == QString::fromUtf8(c.help); }))
                << mode.toStdString() << " " << c.id << ": "
                << shownToolTipText(harness->window()->contentItem()).toStdString();
            // One picture per mode is enough, so the second case skips it; the pause lets the tip
            // finish appearing.
            if (QLatin1String(c.id) == QLatin1String("contrato")) {
                harness->settle(200);
                EXPECT_FALSE(harness->saveScreenshot(QStringLiteral("browser-%1-star-tooltip").arg(mode)).isEmpty());
            }
        }
    }
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warningText().toStdString();
}

TEST_F(BrowserViewsTest, EmptyErrorAndNoResultStates)
{
    // A folder without children, so the listing succeeds but holds nothing.
    drive.addFolder("vazia", "Vazia", "root");
    ASSERT_TRUE(awaitTask(client->openFolder({"vazia", "Vazia", DriveFile::folderMimeType})));
    window->setViewMode(QStringLiteral("list"));
    ASSERT_NE(loadPane(), nullptr);
    EXPECT_EQ(browser->bodyState(), QStringLiteral("emptyFolder"));
    EXPECT_TRUE(find(QStringLiteral("emptyFolderActions"))->isVisible());
    EXPECT_FALSE(harness->saveScreenshot(QStringLiteral("browser-state-empty")).isEmpty());

    // The same empty folder in the shared-with-me view offers no action.
    browser->setSection(BrowserActions::Section::sharedWithMe, QStringLiteral("Compartilhados"));
    harness->settle(50);
    EXPECT_FALSE(find(QStringLiteral("emptyFolderActions"))->isVisible());
    // Goes back to the Drive section so that the following states are judged under its rules.
    browser->setSection(BrowserActions::Section::drive, QStringLiteral("Arquivos"));

    // A filter that matches nothing, then "Limpar busca e filtros".
    drive.addFile("nota", "nota.txt", "vazia", fakes::bytesOf("x"));
    ASSERT_TRUE(awaitTask(client->reloadCurrentFolder()));
    browser->files()->setFileSearch(QStringLiteral("orçamento"));
    harness->settle(50);
    EXPECT_EQ(browser->bodyState(), QStringLiteral("noResults"));
    EXPECT_FALSE(harness->saveScreenshot(QStringLiteral("browser-state-no-results")).isEmpty());
    // The same button serves two states: here it clears the filters, and in the error state below
    // it loads again.
    clickAt(*harness->window(), centreOf(*find(QStringLiteral("stateButton"))));
    // Read without waiting, as the click is handled before clickAt returns. The item is already
    // loaded, so the body goes back to items at once.
    EXPECT_EQ(browser->files()->fileSearch(), QString());
    EXPECT_EQ(driveSearchesCleared, 1);
    EXPECT_EQ(browser->bodyState(), QStringLiteral("items"));

    // A listing that fails shows Drive's message and "Tentar novamente", which
    // loads again.
    fakes::FaultRule failing;
    // Matching on the path prefix catches the listing request, which is a GET under this path.
    failing.match.method = "GET";
    failing.match.pathPrefix = "/drive/v3/files";
    failing.times = -1;
    failing.action.status = 404;
    server.addFault(failing);
    (void)awaitTask(client->reloadCurrentFolder());
    // The reload above is meant to fail, so its result is dropped and the body state is checked
    // instead.
    harness->settle(50);
    // The click further down is a retry only in this state, so the test stops if it was not
    // reached.
    ASSERT_EQ(browser->bodyState(), QStringLiteral("error"));
    EXPECT_FALSE(browser->errorText().isEmpty());
    EXPECT_FALSE(harness->saveScreenshot(QStringLiteral("browser-state-error")).isEmpty());
    server.clearFaults();
    // Taken after the fault is gone and just before the click, so growth from here on belongs to
    // the retry.
    const std::size_t before = listRequests().size();
    clickAt(*harness->window(), centreOf(*find(QStringLiteral("stateButton"))));
    // The retry runs asynchronously, so the request count is compared only after the items are
    // back.
    ASSERT_TRUE(waitUntil([&] { return browser->bodyState() == QLatin1String("items"); }));
    EXPECT_GT(listRequests().size(), before);
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warningText().toStdString();
}

TEST_F(BrowserViewsTest, SelectionWithMouseAndKeyboard)
{
    openProjectFolder();
    window->setViewMode(QStringLiteral("list"));
    ASSERT_NE(loadPane(QSize(1100, 900)), nullptr);
    QQuickWindow &view = *harness->window();
    // The positions below index this order, which is taken from the model so that the test does
    // not depend on how the items are sorted.
    const QStringList order = browser->files()->visibleIds();
    // The positions used below go up to 6, so a shorter listing has to stop the test here.
    ASSERT_GE(order.size(), 8);
    const auto click = [&](int position, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        clickAt(view, centreOf(*nameOf(order.at(position))), modifiers);
    };
    // Turns positions into ids, sorted the same way as selected() so that the two lists can be
    // compared.
    const auto idsAt = [&](std::initializer_list<int> positions) {
        QStringList ids;
        for (int position : positions)
            ids.append(order.at(position));
        ids.sort();
        return ids;
    };

    click(1);
    EXPECT_EQ(selected(), idsAt({1}));
    // The plain click on 1 set the anchor, so the range covers 1 to 4 inclusive.
    click(4, Qt::ShiftModifier);
    EXPECT_EQ(selected(), idsAt({1, 2, 3, 4}));
    // Position 2 lies inside the range, so Ctrl takes it out and leaves 1, 3 and 4.
    click(2, Qt::ControlModifier);
    EXPECT_EQ(selected(), idsAt({1, 3, 4}));
    // The checkbox adds its row, whatever else is selected.
    clickAt(view, centreOf(*itemInTree(find(QStringLiteral("row-") + order.at(6)), QStringLiteral("checkbox"))));
    EXPECT_EQ(selected(), idsAt({1, 3, 4, 6}));
    EXPECT_EQ(find(QStringLiteral("selectionCount"))->property("text").toString(), QStringLiteral("4 selecionados"));
    harness->settle(50);
    EXPECT_FALSE(harness->saveScreenshot(QStringLiteral("browser-selection")).isEmpty());

    // Ctrl+A selects every visible item, and again clears them.
    pressKey(view, Qt::Key_A, Qt::ControlModifier);
    // Four items were selected before, not all of them, so the first press fills up the selection;
    // the second press finds everything selected and empties it.
    EXPECT_EQ(browser->selection()->count(), order.size());
    EXPECT_TRUE(browser->allVisibleSelected());
    pressKey(view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(browser->selection()->count(), 0);

    // Typing a filter prunes the selection to what stays visible.
    click(0);
    // Looked up by id because its position depends on the sort order. The count of 2 that follows
    // confirms that position 0 was a different item.
    click(order.indexOf(QStringLiteral("foto-praia")), Qt::ControlModifier);
    ASSERT_EQ(browser->selection()->count(), 2);
    QQuickItem *field = find(QStringLiteral("filterField"));
    // The click gives the field the focus, so that the typed text goes there.
    clickAt(view, centreOf(*field));
    typeText(view, QStringLiteral("praia"));
    EXPECT_EQ(browser->files()->fileSearch(), QStringLiteral("praia"));
    // "praia" matches "Praia de Copacabana.jpg" whatever the case of the letters; the other
    // selected item is hidden by the filter and drops out.
    EXPECT_EQ(selected(), QStringList{QStringLiteral("foto-praia")});

    // Ctrl+D hands the selection to the downloads and opens the transfers.
    clickAt(view, centreOf(*nameOf(QStringLiteral("foto-praia"))));
    pressKey(view, Qt::Key_D, Qt::ControlModifier);
    // Can be checked at once, because the folder picker of this fixture answers inside the call.
    EXPECT_EQ(downloads.handed, QStringList{QStringLiteral("foto-praia")});
    EXPECT_EQ(window->section(), SidebarNav::transfers);
    // Handing the items over also empties the selection.
    EXPECT_EQ(browser->selection()->count(), 0);
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warningText().toStdString();
}

TEST_F(BrowserViewsTest, DoubleClickPreviewsFilesAndOpensFolders)
{
    openProjectFolder();
    // The single child makes it visible later that the folder was really opened.
    drive.addFile("dentro", "dentro.txt", "pasta-clientes", fakes::bytesOf("x"));
    for (const QString &mode : {QStringLiteral("list"), QStringLiteral("grid")}) {
        SCOPED_TRACE(mode.toStdString());
        // Needed for the second pass, since the first one ends inside "Clientes".
        ASSERT_TRUE(awaitTask(client->openFolder({"projetos", "Projetos", DriveFile::folderMimeType})));
        window->setViewMode(mode);
        ASSERT_NE(loadPane(QSize(1100, 900)), nullptr);
        QQuickWindow &view = *harness->window();
        const auto target = [&](const QString &id) {
            return mode == QLatin1String("list") ? nameOf(id) : find(QStringLiteral("cell-") + id);
        };
        // Qt reports a double click as press, release, press, double-click, release, so the
        // synthetic events replay that order. The position is taken once, so all five land on the
        // same point even if the view changes in between.
        const auto doubleClick = [&](const QString &id) {
            const QPointF at = centreOf(*target(id));
            clickAt(view, at);
            sendMouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton);
            sendMouse(view, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
            sendMouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton);
        };
        // Emptied for each mode, so the comparison below covers one double click alone.
        previewed.clear();
        doubleClick(QStringLiteral("contrato"));
        // Exactly one entry: the single click that starts the sequence must not preview anything
        // by itself.
        EXPECT_EQ(previewed, QStringList{QStringLiteral("contrato")});

        browser->files()->setFileSearch(QStringLiteral("Cli"));
        // Lets the view rebuild its rows for the filter, as the folder may then sit in a new
        // place.
        harness->settle(30);
        doubleClick(QStringLiteral("pasta-clientes"));
        EXPECT_EQ(browser->files()->fileSearch(), QString()) << "opening a folder empties the filter";
        EXPECT_EQ(browser->selection()->count(), 0);
        // The folder's listing arrives later, so its content is waited for, while the filter and
        // the selection were checked straight away.
        ASSERT_TRUE(waitUntil([&] { return browser->files()->visibleIds() == QStringList{QStringLiteral("dentro")}; }));
    }
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warningText().toStdString();
}

TEST_F(BrowserViewsTest, DraggingItemsOntoAFolderRowMovesThemAtDrive)
{
    openProjectFolder();
    window->setViewMode(QStringLiteral("list"));
    ASSERT_NE(loadPane(QSize(1100, 900)), nullptr);
    QQuickWindow &view = *harness->window();

    // Two selected items, dragged by one of them onto the folder "Clientes".
    clickAt(view, centreOf(*nameOf(QStringLiteral("planta"))));
    clickAt(view, centreOf(*nameOf(QStringLiteral("audio"))), Qt::ControlModifier);
    ASSERT_EQ(browser->selection()->count(), 2);
    // Both points are taken before the press, while the rows are at rest.
    const QPointF from = centreOf(*nameOf(QStringLiteral("audio")));
    const QPointF to = centreOf(*nameOf(QStringLiteral("pasta-clientes")));
    // Pressing on an item that is already selected must leave both selected; the preview text
    // below counts them.
    sendMouse(view, QEvent::MouseButtonPress, from, Qt::LeftButton);
    // Small moves carry the pointer past Qt's drag threshold and through the rows on the way. The
    // last one has step / 12.0 equal to 1 and so ends exactly on the target.
    for (int step = 1; step <= 12; ++step) {
        sendMouse(view, QEvent::MouseMove, from + (to - from) * (step / 12.0), Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    harness->settle(30);
    // The target is known while hovering, before the button is released, which is what highlights
    // the folder.
    EXPECT_EQ(browser->drops()->dropTargetFolderId(), QStringLiteral("pasta-clientes"));
    EXPECT_EQ(itemInTree(find(QStringLiteral("row-audio")), QStringLiteral("dragPreviewText"))->property("text").toString(),
              QStringLiteral("2 itens"));
    EXPECT_FALSE(harness->saveScreenshot(QStringLiteral("browser-drag-over-folder")).isEmpty());
    sendMouse(view, QEvent::MouseButtonRelease, to, Qt::LeftButton);

    // Comparing the whole parent list shows a move: the old parent "projetos" has to be gone, not
    // just the new one added.
    ASSERT_TRUE(waitUntil([&] {
        return drive.item("planta")->parents == std::vector<std::string>{"pasta-clientes"}
               && drive.item("audio")->parents == std::vector<std::string>{"pasta-clientes"};
    }));
    EXPECT_EQ(browser->selection()->count(), 0) << "a drop on a list row clears the selection";
    // The message is waited for separately, as the browser may learn of the result after the fake
    // Drive has applied it.
    ASSERT_TRUE(waitUntil([&] { return browser->toast()->message() == QStringLiteral("2 itens movidos para \"Clientes\""); }));
    EXPECT_TRUE(browser->drops()->dropTargetFolderId().isEmpty());
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warningText().toStdString();
}

// Drops as another program would offer them: through the window's drag events,
// with no drag of this application running.
class ForeignDrop
{
public:
    // Takes over the data and keeps it for all three events; the position is rounded to whole
    // pixels.
    ForeignDrop(QQuickWindow &window, QPointF at, std::unique_ptr<QMimeData> data)
        : m_window(window), m_at(at.toPoint()), m_data(std::move(data))
    {
    }
    // Plays the order in which Qt delivers a drag: enter, move, drop. The answer is whether the
    // drop event itself was accepted. Copy and move are both offered, so a refusal is not due to a
    // lack of permitted actions.
    bool drop()
    {
        QDragEnterEvent enter(m_at, Qt::CopyAction | Qt::MoveAction, m_data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&m_window, &enter);
        QDragMoveEvent move(m_at, Qt::CopyAction | Qt::MoveAction, m_data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&m_window, &move);
        QDropEvent dropped(m_at, Qt::CopyAction | Qt::MoveAction, m_data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&m_window, &dropped);
        return dropped.isAccepted();
    }

private:
    QQuickWindow &m_window;
    QPoint m_at;
    std::unique_ptr<QMimeData> m_data;
};

TEST_F(BrowserViewsTest, DropsFromOtherProgramsUploadFilesAndMoveNothing)
{
    openProjectFolder();
    for (const QString &mode : {QStringLiteral("list"), QStringLiteral("grid")}) {
        SCOPED_TRACE(mode.toStdString());
        window->setViewMode(mode);
        ASSERT_NE(loadPane(QSize(1100, 900)), nullptr);
        QQuickWindow &view = *harness->window();
        QQuickItem *folder = mode == QLatin1String("list") ? nameOf(QStringLiteral("pasta-2024"))
                                                           : find(QStringLiteral("cell-pasta-2024"));
        ASSERT_NE(folder, nullptr);

        // The Drive type offered by another program, naming items of this listing.
        const std::size_t patches = requestsTo("PATCH", "/drive/v3/files/contrato").size();
        // The ids match items on screen and the type is the browser's own, yet the drop must be
        // refused because no drag of this application is running.
        EXPECT_FALSE(ForeignDrop(view, centreOf(*folder), DriveFilesBatch{{*browser->files()->visibleFile(QStringLiteral("contrato"))}}.toMimeData()).drop());
        // Waits out the full time, so that a move request sent late would still be counted.
        waitUntil([] { return false; }, 100);
        EXPECT_EQ(requestsTo("PATCH", "/drive/v3/files/contrato").size(), patches);
        EXPECT_EQ(drive.item("contrato")->parents, std::vector<std::string>{"projetos"});

        // Local files on a folder: uploaded into it, byte for byte, and the
        // transfers open. A link of another scheme in the same drop is left out.
        const std::string textName = QStringLiteral("relatório-%1.txt").arg(mode).toStdString();
        const std::string binaryName = QStringLiteral("planta-%1.bin").arg(mode).toStdString();
        const QByteArray text = QStringLiteral("conteúdo do relatório — %1\n").arg(mode).toUtf8();
        // 307,207 bytes, which is not a multiple of 1024, so the last chunk is an odd one.
        QByteArray binary(300 * 1024 + 7, Qt::Uninitialized);
        // Since 131 is odd, the low byte runs through all 256 values in 256 steps. A text
        // conversion or a stop at a zero byte would therefore show in the comparison below.
        for (int i = 0; i < binary.size(); ++i)
            binary[i] = char((i * 131 + mode.size()) & 0xff);
        const QString textPath = scratch.filePath(QString::fromStdString(textName));
        const QString binaryPath = scratch.filePath(QString::fromStdString(binaryName));
        for (const auto &[path, bytes] : {std::pair{textPath, text}, std::pair{binaryPath, binary}}) {
            // Closed at the end of each pass of the loop, which puts the bytes on disk before the
            // drop reads them.
            QFile local(path);
            ASSERT_TRUE(local.open(QIODevice::WriteOnly));
            local.write(bytes);
        }
        auto files = std::make_unique<QMimeData>();
        files->setUrls({QUrl::fromLocalFile(textPath), QUrl(QStringLiteral("https://exemplo.com/x")),
                        QUrl::fromLocalFile(binaryPath)});
        // Starts from a known section, so that the change to transfers can only come from the
        // drop.
        window->setSection(SidebarNav::drive);
        // A conflict answered "for all" before this drop does not answer for it.
        uploads->conflicts().setSessionDefault(ConflictResolution::replace);
        EXPECT_TRUE(ForeignDrop(view, centreOf(*folder), std::move(files)).drop());
        EXPECT_EQ(window->section(), SidebarNav::transfers);
        EXPECT_FALSE(uploads->conflicts().sessionDefault().has_value());
        // Gets a longer limit than the other waits, as whole files go through the server.
        ASSERT_TRUE(waitUntil([&] { return uploads->allCompleted(); }, 10000));
        EXPECT_EQ(uploads->bytesAtDrive(textName, "pasta-2024"), text.toStdString());
        EXPECT_EQ(uploads->bytesAtDrive(binaryName, "pasta-2024"), binary.toStdString());
        EXPECT_EQ(uploads->copiesAtDrive(textName, "projetos"), 0) << "not into the folder on screen";

        // Local files on the empty part of the browser go to the folder on screen.
        auto elsewhere = std::make_unique<QMimeData>();
        elsewhere->setUrls({QUrl::fromLocalFile(textPath)});
        QQuickItem *header = find(QStringLiteral("browserHeader"));
        // Four pixels above the header's lower edge: inside the browser but on no row or cell, so
        // no folder is the target.
        EXPECT_TRUE(ForeignDrop(view, header->mapToScene(QPointF(header->width() / 2, header->height() - 4)), std::move(elsewhere)).drop());
        // The earlier uploads are already complete, so allCompleted alone could be true before the
        // new one is queued; the copy count closes that gap.
        ASSERT_TRUE(waitUntil([&] { return uploads->allCompleted() && uploads->copiesAtDrive(textName, "projetos") == 1; }, 10000));
        EXPECT_EQ(uploads->bytesAtDrive(textName, "projetos"), text.toStdString());
        // Still the one copy from the first drop, so the second drop did not reach that folder as
        // well.
        EXPECT_EQ(uploads->copiesAtDrive(textName, "pasta-2024"), 1);
    }
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warningText().toStdString();
}

TEST_F(BrowserViewsTest, ThumbnailsComeFromTheCacheOrOneGetAndFailQuietly)
{
    struct Case {
        const char *colour;
        const char *status;
    };
    // Covers a real picture, a 404 and bytes that do not decode despite their image type. The last
    // two must end in the same quiet state.
    for (const Case &c : {Case{"laranja", "shown"}, Case{"ausente", "failed"}, Case{"texto", "failed"}}) {
        SCOPED_TRACE(c.colour);
        // The image component is loaded alone, without a pane, so the requests counted later come
        // from nothing else.
        QQuickItem *image = harness->loadItem(QStringLiteral("CachedDriveImage"),
                                              {{QStringLiteral("urlString"), QString::fromStdString(thumb(c.colour))},
                                               {QStringLiteral("width"), 84},
                                               {QStringLiteral("height"), 60}},
                                              QSize(100, 80));
        ASSERT_NE(image, nullptr);
        // Waits for any final state, so that a wrong one is reported by value below instead of as
        // a timeout.
        ASSERT_TRUE(waitUntil([&] { return image->property("status").toString() != QLatin1String("loading"); }));
        EXPECT_EQ(image->property("status").toString(), QString::fromLatin1(c.status));
    }
    // Shown again: from the cache, without a request; a link that is not https
    // (or loopback in tests) is never fetched.
    const std::size_t sent = server.requests().size();
    QQuickItem *again = harness->loadItem(QStringLiteral("CachedDriveImage"),
                                          {{QStringLiteral("urlString"), QString::fromStdString(thumb("laranja"))},
                                           {QStringLiteral("width"), 84}, {QStringLiteral("height"), 60}},
                                          QSize(100, 80));
    ASSERT_TRUE(waitUntil([&] { return again->property("status").toString() == QLatin1String("shown"); }));
    // These links must end as failed, and the request count after the loop confirms that nothing
    // was sent to the server for them.
    for (const char *link : {"file:///etc/passwd", "data:image/png;base64,AAAA", ""}) {
        QQuickItem *refused = harness->loadItem(QStringLiteral("CachedDriveImage"),
                                                {{QStringLiteral("urlString"), QString::fromLatin1(link)},
                                                 {QStringLiteral("width"), 84}, {QStringLiteral("height"), 60}},
                                                QSize(100, 80));
        ASSERT_TRUE(waitUntil([&] { return refused->property("status").toString() == QLatin1String("failed"); })) << link;
    }
    EXPECT_EQ(server.requests().size(), sent);
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warningText().toStdString();
}

TEST_F(BrowserViewsTest, PreviewWindowShowsImagesPdfAndText)
{
    PreviewViewer viewer;
    const QString picture = scratch.filePath(QStringLiteral("kovi_preview_foto.jpg"));
    {
        QFile file(picture);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(jpegOf(QColor(QStringLiteral("#3b82f6")), QSize(800, 500)));
    }
    const QString pdf = scratch.filePath(QStringLiteral("kovi_preview_ata.pdf"));
    {
        // The painter is declared after the writer and so destroyed first, which finishes the
        // painting before the PDF is closed.
        QPdfWriter writer(pdf);
        QPainter painter(&writer);
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 18));
        painter.drawText(QRect(0, 0, writer.width(), 800), Qt::AlignLeft, QStringLiteral("Ata da reunião de janeiro"));
        // The second page gives the document a count of 2, by which the test later knows that it
        // was loaded.
        writer.newPage();
        painter.drawText(QRect(0, 0, writer.width(), 800), Qt::AlignLeft, QStringLiteral("Página 2"));
    }
    const QString text = scratch.filePath(QStringLiteral("kovi_preview_notas.txt"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Notas da reunião\n- orçamento aprovado\n- próxima entrega em março\n");
    }

    // Called before the window is loaded, so the window starts with content and must be visible
    // from the beginning.
    viewer.show({picture, QStringLiteral("Praia de Copacabana.jpg"), PreviewRules::Road::image});
    QObject *shown = harness->load(QStringLiteral("PreviewWindow"), {{QStringLiteral("viewer"), QVariant::fromValue<QObject *>(&viewer)}});
    ASSERT_NE(shown, nullptr) << harness->warningText().toStdString();
    // Unlike the pane, the root of this component is a window of its own, so items are searched
    // under its content item.
    auto *previewWindow = qobject_cast<QQuickWindow *>(shown);
    ASSERT_NE(previewWindow, nullptr);
    EXPECT_TRUE(previewWindow->isVisible());
    QQuickItem *root = previewWindow->contentItem();
    // 1 is the Ready status of a Qt Quick Image, so this waits until the picture is decoded.
    ASSERT_TRUE(waitUntil([&] { return itemInTree(root, QStringLiteral("previewImage"))->property("status").toInt() == 1; }));
    EXPECT_FALSE(harness->saveScreenshot(QStringLiteral("browser-preview-image")).isEmpty());

    viewer.show({pdf, QStringLiteral("Ata da reunião.pdf"), PreviewRules::Road::pdf});
    // The document is a plain object rather than a visual item, so it is reached through the
    // object tree instead of itemInTree.
    QObject *document = previewWindow->findChild<QObject *>(QStringLiteral("previewPdfDocument"));
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(waitUntil([&] { return document->property("pageCount").toInt() == 2; }));
    // The page count is known before the page is drawn, so the picture needs a further pause.
    harness->settle(150);
    EXPECT_FALSE(harness->saveScreenshot(QStringLiteral("browser-preview-pdf")).isEmpty());

    // The same window switches its content with each show call; it is not loaded again.
    viewer.show({text, QStringLiteral("notas.txt"), PreviewRules::Road::text});
    harness->settle(50);
    EXPECT_TRUE(itemInTree(root, QStringLiteral("previewText"))->property("text").toString().contains(QStringLiteral("orçamento aprovado")));
    EXPECT_FALSE(harness->saveScreenshot(QStringLiteral("browser-preview-text")).isEmpty());

    // Closing the viewer hides the window, but the window object is still there to be asked.
    viewer.close();
    EXPECT_FALSE(previewWindow->isVisible());
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warningText().toStdString();
}

TEST_F(BrowserViewsTest, OverlayToastAndDialogsLook)
{
    drive.addFolder("projetos", "Projetos", "root");
    ASSERT_TRUE(awaitTask(client->openFolder({"projetos", "Projetos", DriveFile::folderMimeType})));
    // Shown through its property, without a drag, because only its look is pictured here.
    ASSERT_NE(harness->loadItem(QStringLiteral("DropUploadOverlay"),
                                {{QStringLiteral("shown"), true}, {QStringLiteral("destinationName"), QStringLiteral("Projetos")}},
                                QSize(900, 560)),
              nullptr);
    harness->settle(250);
    EXPECT_FALSE(harness->saveScreenshot(QStringLiteral("browser-drop-overlay")).isEmpty());

    ASSERT_NE(loadPane(QSize(900, 560)), nullptr);
    // The background menu's "Nova pasta": the window's dialog, naming the folder on screen.
    QObject *newFolder = find(QStringLiteral("browserPane"))->findChild<QObject *>(QStringLiteral("browserNewFolderDialog"));
    ASSERT_NE(newFolder, nullptr);
    // QML functions take their untyped arguments as QVariant, so the string has to be passed as
    // one for the call to be matched.
    QMetaObject::invokeMethod(find(QStringLiteral("browserPane")), "runPaneAction", Q_ARG(QVariant, QStringLiteral("newFolder")));
    // The dialog opens with an animation; "opened" turns true once it has finished, and the pause
    // after it precedes the picture.
    ASSERT_TRUE(waitUntil([&] { return newFolder->property("opened").toBool(); }));
    harness->settle(250);
    EXPECT_EQ(find(QStringLiteral("newFolderPrompt"))->property("text").toString(),
              QStringLiteral("Nome da pasta em \"Projetos\":"));
    EXPECT_FALSE(harness->saveScreenshot(QStringLiteral("browser-new-folder")).isEmpty());
    QMetaObject::invokeMethod(newFolder, "close");
    harness->settle(250);

    // Set directly on the model. The fixture does not run the clearing callback, so the toast is
    // still there when it is pictured.
    browser->toast()->showToast(QStringLiteral("Pasta \"Relatórios\" criada"));
    harness->settle(350);
    EXPECT_TRUE(find(QStringLiteral("toast"))->isVisible());
    EXPECT_FALSE(harness->saveScreenshot(QStringLiteral("browser-toast")).isEmpty());
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warningText().toStdString();
}

}
