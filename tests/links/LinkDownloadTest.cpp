// Share links all the way to files on disk: the resolver's preview handed to the
// real download queue, which fetches every file over TLS from the fakes under
// their production names. A public Drive folder of 2,000 files in 200 folders is
// previewed whole and every file gets a place of its own inside the chosen
// folder; the queue takes a folder of that shape to disk (200 files in CI, all
// 2,000 with KOVI_LINK_FOLDER_FULL=1), names that collide stay apart, and
// nothing lands outside the chosen folder.
#include "LinkHostsFixture.h"

#include "conflicts/ConflictChecker.h"
#include "conflicts/ConflictCoordinator.h"
#include "downloads/engine/DirectRangeStreamSession.h"
#include "downloads/engine/DownloadDestinationRegistry.h"
#include "downloads/engine/DownloadSessions.h"
#include "downloads/engine/SharedDownloadSession.h"
#include "downloads/folder/ExistingFolderPrompt.h"
#include "downloads/manager/DownloadManager.h"
#include "drive/DriveMessages.h"
#include "fakes/GoogleErrors.h"
#include "foundation/HistoryStore.h"
#include "foundation/SettingKeys.h"
#include "foundation/TransferPersistenceStore.h"
#include "foundation/UserDefaults.h"
#include "links/LinkMessages.h"
#include "links/LocalNames.h"
#include "links/OneDriveLinkError.h"
#include "shell/startup/ShareLinkDownloads.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>

#include <map>
#include <set>

using namespace kovi::test;

namespace {

class LinkDownloadTest : public LinkHostsFixture {
protected:
    void SetUp() override
    {
        LinkHostsFixture::SetUp();
        ASSERT_TRUE(home.isValid());
        ASSERT_TRUE(QDir().mkpath(destination()));
        defaults = std::make_unique<UserDefaults>(home.filePath(QStringLiteral("defaults.json")));
        defaults->setInteger(SettingKeys::maxConcurrent, 10);
        store = std::make_unique<TransferPersistenceStore>(home.filePath(QStringLiteral("pending_transfers.json")));
        history = std::make_unique<HistoryStore>(home.filePath(QStringLiteral("history")), std::chrono::milliseconds(5));
        coordinator = std::make_unique<ConflictCoordinator>(*defaults);
        HttpSessionConfig config = downloadSessionConfiguration(QStringLiteral("test-link-downloads"));
        config.waitsForConnectivity = false;
        session = std::make_unique<SharedDownloadSession>(config);
        HttpSessionConfig rangeConfig = downloadSessionConfiguration(QStringLiteral("test-link-ranges"));
        rangeConfig.waitsForConnectivity = false;
        ranges = std::make_unique<DirectRangeStreamSession>(rangeConfig);

        DownloadManagerServices services;
        services.defaults = defaults.get();
        services.store = store.get();
        services.history = history.get();
        services.accountEmails = [] { return QStringList(); };
        services.currentAccountEmail = [] { return QString(); }; // nobody signed in
        services.notifyFailed = [this](const QString &name, const QString &message) {
            failures.append(name + QStringLiteral(": ") + message);
        };
        services.checkDownloadConflict = [this](DriveFile file, QString folder, QString name) {
            return checker.checkDownloadConflict(std::move(file), std::move(folder), std::move(name));
        };
        services.conflicts = coordinator.get();
        services.destinations = &registry;
        services.session = session.get();
        services.rangeSession = ranges.get();
        services.opener = DownloadOpener{[](const QString &) {}, [](const QString &) {}};
        services.progressFlushInterval = std::chrono::milliseconds(50);
        services.folderPrompt = &folderPrompt;
        manager = std::make_unique<DownloadManager>(std::move(services), nullptr);
        SharedLinkAddress::Services addresses;
        addresses.oneDriveDownloadURL = [this](QUrl link, std::stop_token stop) {
            return oneDrive->downloadURL(std::move(link), std::move(stop));
        };
        addresses.googleAPIKey = []() -> QCoro::Task<GoogleAPIKey::InForce> { co_return GoogleAPIKey::InForce{publicKey}; };
        manager->setResolveOneDriveLink([addresses](QString address, std::stop_token stop) {
            return resolveShareLinkAddress(std::move(address), std::move(stop), addresses);
        });
        queueForLinks = std::make_unique<DownloadQueueForLinks>(*manager);
    }

    void TearDown() override
    {
        if (manager) {
            manager->cancelAll();
            waitUntil([&] { return manager->isIdle(); }, 20000);
        }
        manager.reset();
        LinkHostsFixture::TearDown();
    }

    QString destination() const { return home.filePath(QStringLiteral("Destino")); }

    LinkRadurevava &resolverIntoQueue()
    {
        LinkRadurevava &links = resolver();
        links.setQueue(queueForLinks.get());
        return links;
    }

    bool allDone(int timeoutMs)
    {
        const bool idle = waitUntil([&] { return manager->isIdle(); }, timeoutMs);
        return idle && std::all_of(manager->tasks().cbegin(), manager->tasks().cend(), [](const DownloadTask &task) {
                   return task.status.state == DownloadTask::State::done;
               });
    }

    // Every file under `folder` (relative path -> bytes), working files included.
    static std::map<QString, QByteArray> filesBelow(const QString &folder)
    {
        std::map<QString, QByteArray> files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                files[QDir(folder).relativeFilePath(path)] = file.readAll();
        }
        return files;
    }

    QTemporaryDir home;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<TransferPersistenceStore> store;
    std::unique_ptr<HistoryStore> history;
    std::unique_ptr<ConflictCoordinator> coordinator;
    ConflictChecker checker;
    DownloadDestinationRegistry registry;
    std::unique_ptr<SharedDownloadSession> session;
    std::unique_ptr<DirectRangeStreamSession> ranges;
    ExistingFolderPrompt folderPrompt;
    std::unique_ptr<DownloadManager> manager;
    std::unique_ptr<DownloadQueueForLinks> queueForLinks;
    QStringList failures;
};

QByteArray contentOf(const std::shared_ptr<const fakes::ByteSource> &source)
{
    return QByteArray::fromStdString(source->readAll());
}

// A public folder "1BigSharedFolder0" of `tops` folders with `subs` folders each,
// `files` small files in each folder. Names repeat across the tree, siblings share
// a name in another letter case or after the queue's name rules, and some folder
// names are no path component at all ("..", "a/b").
struct SharedTree {
    int folders = 0;
    std::map<QByteArray, std::string> contents; // distinct bytes -> file id
};

SharedTree addSharedTree(fakes::FakeDrive &drive, int tops, int subs, int files)
{
    SharedTree tree;
    const std::string root = "1BigSharedFolder0";
    drive.addFolder(root, "Arquivo do projeto", "root").anyoneWithLink = true;
    std::vector<std::string> folders;
    for (int top = 0; top < tops; ++top) {
        const std::string topId = "1BigTop" + std::to_string(1000 + top) + "Fold";
        const char *special[] = {"..", "a/b", "Fotos", "fotos"};
        drive.addFolder(topId, top < 4 ? special[top] : "Pasta " + std::to_string(top), root);
        folders.push_back(topId);
        for (int sub = 0; sub < subs; ++sub) {
            const std::string subId = topId + "S" + std::to_string(sub);
            drive.addFolder(subId, "Dia " + std::to_string(sub + 1), topId);
            folders.push_back(subId);
        }
    }
    tree.folders = static_cast<int>(folders.size());
    int number = 0;
    for (const std::string &folder : folders) {
        for (int i = 0; i < files; ++i) {
            const std::string id = "1BigFile" + std::to_string(100000 + number);
            const char *special[] = {"foto.jpg", "FOTO.jpg", "nota:1.txt", "nota-1.txt", "Dia 1"};
            const std::string name = i < 5 ? special[i] : "arquivo " + std::to_string(i) + ".bin";
            // Small distinct bodies (a pattern source holds a table of its own).
            auto content = fakes::bytesOf("conteúdo do arquivo " + std::to_string(number) + std::string(number % 7, '.'));
            drive.addFile(id, name, folder, content);
            tree.contents[contentOf(content)] = id;
            ++number;
        }
    }
    return tree;
}

}

TEST_F(LinkDownloadTest, APublicFolderOf2000FilesIn200FoldersIsPreviewedWholeAndPlacedApart)
{
    const SharedTree tree = addSharedTree(hosts->drive(), 20, 9, 10);
    ASSERT_EQ(tree.folders, 200);
    ASSERT_EQ(tree.contents.size(), 2000u);

    LinkRadurevava &links = resolver(); // the recording queue
    inspect(QStringLiteral("https://drive.google.com/drive/folders/1BigSharedFolder0?usp=sharing"), 120000);
    ASSERT_TRUE(links.preview()) << links.errorText().toStdString();
    ASSERT_EQ(links.preview()->entries.size(), 2000);
    EXPECT_FALSE(links.listingWarning());

    const std::optional<bool> handed = awaitTask(links.download(destination()), 60000);
    ASSERT_TRUE(handed && *handed) << links.errorText().toStdString();
    ASSERT_EQ(queue.queued.size(), 2000);
    // Every file goes to its own place (folder and the name the queue gives it),
    // inside the destination, and no file takes the name of a sibling folder.
    QSet<QString> places;
    const QString root = QDir(destination()).canonicalPath();
    for (const RecordingLinkQueue::Queued &item : queue.queued) {
        SCOPED_TRACE(item.folder.toStdString());
        const QString folder = QDir(item.folder).canonicalPath();
        ASSERT_TRUE(folder == root || folder.startsWith(root + QLatin1Char('/')));
        const QString place = foldedKey(folder + QLatin1Char('/') + localFileName(item.file));
        EXPECT_FALSE(places.contains(place));
        places.insert(place);
        EXPECT_FALSE(QFileInfo(item.folder + QLatin1Char('/') + localFileName(item.file)).isDir());
    }
    EXPECT_EQ(places.size(), 2000);
    // The 200 folders were made, nothing else.
    int made = 0;
    QDirIterator folders(destination(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (folders.hasNext()) {
        folders.next();
        ++made;
    }
    EXPECT_EQ(made, 200);
}

TEST_F(LinkDownloadTest, APublicFolderComesDownWholeThroughTheQueueInsideTheDestination)
{
    // CI lists 200 files in 20 folders; KOVI_LINK_FOLDER_FULL=1 takes the
    // 2,000 files in 200 folders of the test above all the way to disk.
    const bool full = qEnvironmentVariableIntValue("KOVI_LINK_FOLDER_FULL") == 1;
    const SharedTree tree = full ? addSharedTree(hosts->drive(), 20, 9, 10) : addSharedTree(hosts->drive(), 4, 4, 10);
    const std::size_t count = tree.contents.size();

    LinkRadurevava &links = resolverIntoQueue();
    inspect(QStringLiteral("https://drive.google.com/drive/folders/1BigSharedFolder0?usp=sharing"), 120000);
    ASSERT_TRUE(links.preview()) << links.errorText().toStdString();
    ASSERT_EQ(std::size_t(links.preview()->entries.size()), count);

    const std::optional<bool> handed = awaitTask(links.download(destination()), full ? 600000 : 60000);
    ASSERT_TRUE(handed && *handed) << links.errorText().toStdString();
    ASSERT_EQ(std::size_t(manager->tasks().size()), count);
    ASSERT_TRUE(allDone(full ? 3600000 : 300000)) << failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(failures.isEmpty());

    // Exactly these files, each once, byte for byte, and nothing else.
    const std::map<QString, QByteArray> landed = filesBelow(destination());
    EXPECT_EQ(landed.size(), count);
    std::set<std::string> seen;
    for (const auto &[path, bytes] : landed) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(path.startsWith(QLatin1String("..")));
        EXPECT_FALSE(path.contains(QLatin1String("/.kovi-")) || path.startsWith(QLatin1String(".kovi-")));
        const auto found = tree.contents.find(bytes);
        ASSERT_NE(found, tree.contents.end());
        EXPECT_TRUE(seen.insert(found->second).second);
    }
    // Nothing of the download anywhere beside the chosen folder.
    QDirIterator outside(home.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (outside.hasNext()) {
        const QString path = outside.next();
        if (path.startsWith(destination() + QLatin1Char('/')))
            continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_EQ(tree.contents.count(bytes), 0u) << path.toStdString();
        // The records of the queue never hold the public API key.
        EXPECT_FALSE(bytes.contains(publicKey.toUtf8())) << path.toStdString();
    }
}

TEST_F(LinkDownloadTest, DropboxOneDriveSharePointAndPublicDriveFilesLandThroughTheQueue)
{
    // No two names differ only in letter case: the queue keeps such names apart
    // while both are being written, so which one got "(2)" would depend on timing.
    hosts->drive().addFile("1PublicFileAbCdEf", "relatório do drive.pdf", "root", fakes::bytesOf("drive-public")).anyoneWithLink =
        true;
    fakes::FakeDriveItem doc;
    doc.id = "1GoogleDocAbCdEf";
    doc.name = "Ata";
    doc.mimeType = "application/vnd.google-apps.document";
    doc.parents = {"root"};
    doc.anyoneWithLink = true;
    doc.exports["application/vnd.openxmlformats-officedocument.wordprocessingml.document"] = fakes::bytesOf("docx-export");
    hosts->drive().addItem(doc);
    hosts->dropbox().addShare({"/scl/fi/a1b2c3/Relat%C3%B3rio.pdf", "Relatório.pdf", "application/pdf",
                               fakes::bytesOf("%PDF dropbox")});
    // A host that names no type: the file's own bytes, a page among them, are
    // what was shared.
    hosts->dropbox().addShare({"/scl/fi/d4e5f6/sem-tipo.pdf", "sem-tipo.pdf", "", fakes::bytesOf("%PDF-1.7 sem tipo")});
    hosts->dropbox().addShare({"/scl/fi/g7h8i9/pagina.html", "pagina.html", "",
                               fakes::bytesOf("<!DOCTYPE html><html><body>minha página</body></html>")});
    hosts->oneDrive().addShare({{"https://1drv.ms/u/s!AkQ1Z9sPp2aBgQ?e=Xy12Ab"}, "planilha.xlsx", "application/vnd.ms-excel",
                                fakes::bytesOf("xlsx onedrive")});
    hosts->oneDrive().addSharePointLink({"/:b:/g/personal/ana_contoso_com/EaBcD", "contrato.pdf", "application/pdf",
                                         fakes::bytesOf("%PDF sharepoint")});

    LinkRadurevava &links = resolverIntoQueue();
    const std::pair<const char *, const char *> cases[] = {
        {"https://drive.google.com/file/d/1PublicFileAbCdEf/view?usp=sharing", "relatório do drive.pdf"},
        {"https://docs.google.com/document/d/1GoogleDocAbCdEf/edit?usp=sharing", "Ata.docx"},
        {"https://www.dropbox.com/scl/fi/a1b2c3/Relat%C3%B3rio.pdf?rlkey=k9&dl=0", "Relatório.pdf"},
        {"https://www.dropbox.com/scl/fi/d4e5f6/sem-tipo.pdf?dl=0", "sem-tipo.pdf"},
        {"https://www.dropbox.com/scl/fi/g7h8i9/pagina.html?dl=0", "pagina.html"},
        {"https://1drv.ms/u/s!AkQ1Z9sPp2aBgQ?e=Xy12Ab", "planilha.xlsx"},
        {"https://contoso.sharepoint.com/:b:/g/personal/ana_contoso_com/EaBcD?e=4hT", "contrato.pdf"},
    };
    for (const auto &[link, name] : cases) {
        SCOPED_TRACE(link);
        inspect(QString::fromUtf8(link));
        ASSERT_TRUE(links.preview()) << links.errorText().toStdString();
        const std::optional<bool> handed = awaitTask(links.download(destination()), 10000);
        ASSERT_TRUE(handed && *handed);
    }
    ASSERT_TRUE(allDone(60000)) << failures.join(QLatin1Char('\n')).toStdString();
    const std::map<QString, QByteArray> landed = filesBelow(destination());
    EXPECT_EQ(landed, (std::map<QString, QByteArray>{{"relatório do drive.pdf", "drive-public"},
                                                     {"Ata.docx", "docx-export"},
                                                     {"Relatório.pdf", "%PDF dropbox"},
                                                     {"sem-tipo.pdf", "%PDF-1.7 sem tipo"},
                                                     {"pagina.html",
                                                      "<!DOCTYPE html><html><body>minha página</body></html>"},
                                                     {"planilha.xlsx", "xlsx onedrive"},
                                                     {"contrato.pdf", "%PDF sharepoint"}}));
    // The public Drive requests carried the key; it went with the request only.
    int keyed = 0;
    for (const fakes::RecordedRequest &request : hosts->googleServer().requests())
        keyed += request.target.find("key=" + publicKey.toStdString()) != std::string::npos ? 1 : 0;
    EXPECT_GE(keyed, 4);
}

// A SharePoint link whose HEAD describes the document while its GET is sent to the
// work sign-in page: the preview shows the document, but the download fails with
// the link's own text, as soon as the page's head is in (before the size check
// could call it incomplete), and nothing is installed or left behind. With the
// size unknown the queue first probes the link; with it known it streams at once.
TEST_F(LinkDownloadTest, ASharePointLinkLandingOnTheSignInPageFailsWithTheLinksTextAndInstallsNothing)
{
    struct Case {
        const char *path;
        bool headOmitsSize;
        const char *previewSize; // as the preview holds it; none when unknown
    };
    const Case cases[] = {
        {"/:w:/g/personal/ana_contoso_com/ESemTamanho", true, nullptr},
        {"/:w:/g/personal/ana_contoso_com/EComTamanho", false, "50000"},
    };
    const QString requiresLogin = OneDriveLinkError::make(OneDriveLinkError::Case::requiresPublicLink).description;
    LinkRadurevava &links = resolverIntoQueue();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        fakes::FakeSharePointLink link{c.path, "contrato.docx",
                                       "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
                                       fakes::patternBytes(50000, 7)};
        link.signInOnGet = true;
        link.headOmitsSize = c.headOmitsSize;
        hosts->oneDrive().addSharePointLink(link);

        inspect(QStringLiteral("https://contoso.sharepoint.com") + QString::fromUtf8(c.path) + QStringLiteral("?e=x1"));
        ASSERT_TRUE(links.preview()) << links.errorText().toStdString();
        EXPECT_EQ(links.preview()->root.name, QStringLiteral("contrato.docx"));
        EXPECT_EQ(links.preview()->root.size,
                  c.previewSize ? std::optional<QString>(QString::fromUtf8(c.previewSize)) : std::nullopt);

        failures.clear();
        const auto signInPages = [&] {
            int pages = 0;
            for (const std::string &line : hosts->oneDrive().requestLog())
                pages += line.rfind("GET login.microsoftonline.com", 0) == 0 ? 1 : 0;
            return pages;
        };
        const int pagesBefore = signInPages();
        const std::optional<bool> handed = awaitTask(links.download(destination()), 10000);
        ASSERT_TRUE(handed && *handed);
        ASSERT_TRUE(waitUntil([&] { return manager->isIdle(); }, 60000));
        ASSERT_FALSE(manager->tasks().isEmpty());
        const DownloadTask &task = manager->tasks().last();
        EXPECT_EQ(task.status.state, DownloadTask::State::failed);
        EXPECT_EQ(task.status.failureMessage, requiresLogin);
        EXPECT_EQ(failures, QStringList{QStringLiteral("contrato.docx: ") + requiresLogin});
        // Not the page, not a working file: nothing at all.
        EXPECT_TRUE(filesBelow(destination()).empty());
        // No attempt after the first: a sign-in page does not go away. (Without a
        // size the queue's probe meets the page too.)
        EXPECT_LE(signInPages() - pagesBefore, c.headOmitsSize ? 2 : 1);
    }
}

// A Dropbox link whose download host answers with a web page (a sign-in page, as
// an attachment under the file's name) and names no type: the page is no file.
// The download fails with the link's own text, is not tried again, and leaves
// nothing behind: neither the page nor a working file. However the page begins,
// and whether it ends within the first bytes the check reads or goes on.
TEST_F(LinkDownloadTest, ADropboxPageSentWithoutATypeFailsWithTheLinksTextAndInstallsNothing)
{
    const std::string signIn = "<!DOCTYPE html>\n<html lang=\"pt-BR\"><head><title>Entrar - Dropbox</title></head>"
                               "<body><form action=\"/login\">Entre para ver relatorio.pdf</form></body></html>\n";
    struct Case {
        const char *id;
        std::string body;
    };
    const Case cases[] = {
        {"pagina", signIn},
        {"bom-e-brancos", "\xEF\xBB\xBF \r\n\t<HTML><HEAD><TITLE>Dropbox</TITLE></HEAD><BODY>Entrar</BODY></HTML>"},
        {"comentario", "<!-- dropbox -->\n<!doctype html><html><body>Entrar</body></html>"},
        {"so-head", "<head><meta charset=\"utf-8\"></head><body>Entrar</body>"},
        {"pagina-grande", signIn + std::string(300 * 1024, ' ') + "</html>"},
    };
    const auto dropboxGets = [&] {
        int count = 0;
        for (const std::string &line : hosts->dropbox().requestLog())
            count += line.rfind("GET ", 0) == 0 ? 1 : 0;
        return count;
    };
    LinkRadurevava &links = resolverIntoQueue();
    int expectedTasks = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        const std::string name = std::string("relatorio-") + c.id + ".pdf";
        const std::string path = std::string("/scl/fi/") + c.id + "/" + name;
        hosts->dropbox().addShare({path, name, "", fakes::bytesOf(c.body)});
        inspect(QStringLiteral("https://www.dropbox.com") + QString::fromStdString(path) + QStringLiteral("?dl=0"));
        ASSERT_TRUE(links.preview()) << links.errorText().toStdString();
        failures.clear();
        const int gets = dropboxGets();
        const std::optional<bool> handed = awaitTask(links.download(destination()), 10000);
        ASSERT_TRUE(handed && *handed);
        ++expectedTasks;
        ASSERT_TRUE(waitUntil([&] { return manager->isIdle(); }, 60000));
        ASSERT_EQ(manager->tasks().size(), expectedTasks);
        const DownloadTask &task = manager->tasks().last();
        EXPECT_EQ(task.status.state, DownloadTask::State::failed);
        EXPECT_EQ(task.status.failureMessage.toStdString(), LinkMessages::dropboxHtml.toStdString());
        EXPECT_EQ(failures.join(QLatin1Char('\n')).toStdString(),
                  name + ": " + LinkMessages::dropboxHtml.toStdString());
        EXPECT_TRUE(filesBelow(destination()).empty());
        // A page does not go away when asked again: one download request (two
        // lines, the link and the host it leads to).
        EXPECT_LE(dropboxGets() - gets, 2);
    }
}

// A public Drive file whose API key Google refuses by the time it is fetched (the
// key was revoked after the preview read the file), small (one stream) or large
// (in parts: refused at the first request, or only once the parts are asked
// for): the download fails with the text that says which key to mend, not with
// Google's English answer.
TEST_F(LinkDownloadTest, APublicDriveFileWhoseKeyGoogleRefusesFailsWithTheKeysText)
{
    const struct {
        const char *id;
        const char *name;
        std::int64_t size;
        bool refusedAfterFirstRequest;
    } cases[] = {
        {"1RefusedKeySmall0", "planilha.csv", 3, false},
        {"1RefusedKeyLarge0", "video.mp4", DownloadManager::segmentedThreshold + 1, false},
        {"1RefusedKeyParts0", "filme.mkv", DownloadManager::segmentedThreshold + 1, true},
    };
    // One attempt: the text comes from the very request that was refused.
    defaults->setInteger(SettingKeys::maxDownloadRetries, 1);
    LinkRadurevava &links = resolverIntoQueue();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        hosts->drive().setApiKey(publicKey.toStdString());
        hosts->drive().addFile(c.id, c.name, "root", fakes::patternBytes(c.size, 5)).anyoneWithLink = true;
        inspect(QStringLiteral("https://drive.google.com/file/d/") + QString::fromLatin1(c.id) + QStringLiteral("/view"));
        ASSERT_TRUE(links.preview()) << links.errorText().toStdString();

        if (c.refusedAfterFirstRequest) {
            fakes::FaultRule refused;
            refused.match = {"GET", std::string("/drive/v3/files/") + c.id, {{"alt", "media"}}};
            refused.skip = 1;
            refused.times = -1;
            refused.action.status = 400;
            refused.action.body = fakes::invalidAPIKeyBody();
            hosts->googleServer().addFault(refused);
        } else {
            hosts->drive().setApiKey("outra-chave");
        }
        failures.clear();
        const std::optional<bool> handed = awaitTask(links.download(destination()), 10000);
        ASSERT_TRUE(handed && *handed);
        ASSERT_TRUE(waitUntil([&] { return manager->isIdle(); }, 60000));
        const DownloadTask &task = manager->tasks().last();
        EXPECT_EQ(task.status.state, DownloadTask::State::failed);
        EXPECT_EQ(task.status.failureMessage.toStdString(), DriveMessages::rejectedAPIKey.toStdString());
        EXPECT_EQ(failures.join(QLatin1Char('\n')).toStdString(), c.name + (": " + DriveMessages::rejectedAPIKey.toStdString()));
        // Parts received before the refusal may stay for a later attempt; the
        // file itself is never installed.
        EXPECT_FALSE(QFileInfo::exists(destination() + QLatin1Char('/') + QString::fromUtf8(c.name)));
    }
}
