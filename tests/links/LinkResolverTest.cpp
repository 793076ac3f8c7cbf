// The link resolver against loopback fakes of Google Drive, Dropbox and OneDrive
// under their real names: every shape of link people paste resolves to the
// preview they expect, and every refusal says so in the product's own words.
#include "LinkHostsFixture.h"

#include "accounts/AccountSecrets.h"
#include "accounts/GoogleAPIKey.h"
#include "drive/DriveMessages.h"
#include "foundation/KeychainStore.h"
#include "foundation/MemorySecretBackend.h"
#include "foundation/UserDefaults.h"
#include "links/DropboxLink.h"
#include "links/LinkMessages.h"
#include "links/OneDriveLinkError.h"
#include "links/OneDriveShareError.h"
#include "links/SharedLinkAddress.h"
#include "platform/http/GoogleEndpoints.h"

#include <QTemporaryDir>
#include <QUrlQuery>

using namespace kovi::test;

namespace {

const std::string fileId = "1PublicFileAbCdEf";
const std::string keyedFileId = "1KeyedFileAbCdEf";
const std::string docId = "1GoogleDocAbCdEf";
const std::string folderId = "1SharedFolderAbCd";
const std::string privateId = "1PrivateFileAbCd";

class LinkResolverTest : public LinkHostsFixture {
protected:
    void SetUp() override
    {
        LinkHostsFixture::SetUp();
        fakes::FakeDrive &drive = hosts->drive();
        drive.addFile(fileId, "relatório.pdf", "root", fakes::bytesOf("pdf-bytes")).anyoneWithLink = true;
        auto &keyed = drive.addFile(keyedFileId, "chaves.txt", "root", fakes::bytesOf("12345"));
        keyed.anyoneWithLink = true;
        keyed.resourceKey = "0-chave";
        keyed.resourceKeyRequired = true;
        fakes::FakeDriveItem doc;
        doc.id = docId;
        doc.name = "Ata";
        doc.mimeType = "application/vnd.google-apps.document";
        doc.parents = {"root"};
        doc.anyoneWithLink = true;
        drive.addItem(doc);
        drive.addFile(privateId, "segredo.pdf", "root", fakes::bytesOf("x"));
        drive.addFolder(folderId, "Fotos da viagem", "root").anyoneWithLink = true;
        drive.addFile("1FolderChildA0001", "b.jpg", folderId, fakes::bytesOf("bb"));
        drive.addFolder("1FolderSubA00001", "Dia 2", folderId);
        drive.addFile("1FolderChildB0001", "a.jpg", "1FolderSubA00001", fakes::bytesOf("a"));

        fakes::FakeDropbox &dropbox = hosts->dropbox();
        dropbox.addShare({"/scl/fi/a1b2c3/Relat%C3%B3rio.pdf", "Relatório.pdf", "application/pdf",
                          fakes::bytesOf("%PDF-1.7 dropbox")});
        dropbox.addShare({"/s/x9y8z7/foto.jpg", "foto.jpg", "image/jpeg", fakes::bytesOf("jpeg")});
        dropbox.addShare({"/scl/fo/f0ld3r/Pasta", "Pasta.zip", "application/zip", fakes::bytesOf("PK\x03\x04")});
        dropbox.addShare({"/s/gone/velho.txt", "velho.txt", "text/plain", fakes::bytesOf("x"), 404});
        dropbox.addShare({"/s/ok/Relatório final 2026.pdf", "Relatório final 2026.pdf", "application/pdf",
                          fakes::bytesOf("%PDF relatório")});

        fakes::FakeOneDrive &oneDrive = hosts->oneDrive();
        oneDrive.addShare({{"https://1drv.ms/u/s!AkQ1Z9sPp2aBgQ?e=Xy12Ab"},
                           "planilha.xlsx",
                           "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                           fakes::bytesOf("xlsx-bytes")});
        oneDrive.addShare({{"https://onedrive.live.com/download?cid=C1D&resid=C1D%21105&authkey=%21AbC"},
                           "video.mp4",
                           "video/mp4",
                           fakes::bytesOf("mp4")});
        oneDrive.addSharePointLink({"/:b:/g/personal/ana_contoso_com/EaBcD", "contrato.pdf", "application/pdf",
                                    fakes::bytesOf("%PDF sharepoint")});
        fakes::FakeSharePointLink noHead{"/:w:/g/personal/ana_contoso_com/EwHead", "notas.docx",
                                         "application/octet-stream", fakes::bytesOf("docx")};
        noHead.refusesHead = true;
        oneDrive.addSharePointLink(noHead);
    }
};

struct PreviewCase {
    const char *link;
    LinkPreview::Kind kind;
    const char *rootName;
    int entries;
    std::optional<const char *> size;
    std::optional<const char *> source;
    bool isPublic;
    std::optional<const char *> warning;
};

}

TEST_F(LinkResolverTest, EachKindOfLinkResolvesToItsPreviewSignedOut)
{
    using Kind = LinkPreview::Kind;
    const QString zipWarning = LinkMessages::dropboxFolderAsZip;
    const PreviewCase cases[] = {
        {"https://drive.google.com/file/d/1PublicFileAbCdEf/view?usp=sharing", Kind::file, "relatório.pdf", 1, "9",
         "google-drive-public", true, {}},
        {"https://drive.google.com/file/d/1KeyedFileAbCdEf/view?usp=drive_link&resourcekey=0-chave", Kind::file,
         "chaves.txt", 1, "5", "google-drive-public", true, {}},
        {"https://docs.google.com/document/d/1GoogleDocAbCdEf/edit?usp=sharing", Kind::file, "Ata.docx", 1, {},
         "google-drive-public", true, {}},
        {"https://drive.google.com/drive/folders/1SharedFolderAbCd?usp=sharing", Kind::folder, "Fotos da viagem", 2, {},
         {}, true, {}},
        // An "open?id=" link names the folder just as well.
        {"https://drive.google.com/open?id=1SharedFolderAbCd", Kind::folder, "Fotos da viagem", 2, {}, {}, true, {}},
        {"https://www.dropbox.com/scl/fi/a1b2c3/Relat%C3%B3rio.pdf?rlkey=k9&dl=0", Kind::file, "Relatório.pdf", 1, "16",
         "Dropbox", false, {}},
        {"www.dropbox.com/s/x9y8z7/foto.jpg", Kind::file, "foto.jpg", 1, "4", "Dropbox", false, {}},
        // As a chat shows it: literal blanks and accents.
        {"https://www.dropbox.com/s/ok/Relatório final 2026.pdf?dl=0", Kind::file, "Relatório final 2026.pdf", 1, "15",
         "Dropbox", false, {}},
        {"https://www.dropbox.com/scl/fo/f0ld3r/Pasta?rlkey=z&dl=0", Kind::file, "Pasta.zip", 1, "4", "Dropbox", false,
         "Pastas do Dropbox serão baixadas como um arquivo .zip."},
        {"https://1drv.ms/u/s!AkQ1Z9sPp2aBgQ?e=Xy12Ab", Kind::file, "planilha.xlsx", 1, "10", "OneDrive", false, {}},
        {"https://onedrive.live.com/?cid=C1D&resid=C1D%21105&authkey=%21AbC", Kind::file, "video.mp4", 1, "3",
         "OneDrive", false, {}},
        {"https://contoso.sharepoint.com/:b:/g/personal/ana_contoso_com/EaBcD?e=4hT", Kind::file, "contrato.pdf", 1, "15",
         "OneDrive", false, {}},
        {"https://contoso.sharepoint.com/:w:/g/personal/ana_contoso_com/EwHead", Kind::file, "notas.docx", 1, "4",
         "OneDrive", false, {}},
    };
    LinkRadurevava &links = resolver();
    for (const PreviewCase &c : cases) {
        SCOPED_TRACE(c.link);
        inspect(QString::fromUtf8(c.link));
        EXPECT_EQ(links.error(), std::nullopt);
        ASSERT_TRUE(links.preview());
        const LinkPreview &preview = *links.preview();
        EXPECT_EQ(preview.kind, c.kind);
        EXPECT_EQ(preview.root.name, QString::fromUtf8(c.rootName));
        EXPECT_EQ(preview.entries.size(), c.entries);
        EXPECT_EQ(preview.isPublic, c.isPublic);
        EXPECT_EQ(links.listingWarning(), c.warning ? std::optional<QString>(QString::fromUtf8(*c.warning)) : std::nullopt);
        if (c.kind == Kind::file) {
            EXPECT_EQ(preview.root.size, c.size ? std::optional<QString>(QString::fromUtf8(*c.size)) : std::nullopt);
            EXPECT_EQ(preview.root.sourceService, c.source ? std::optional<QString>(QString::fromUtf8(*c.source)) : std::nullopt);
            ASSERT_TRUE(preview.root.directDownloadURL);
            // No record ever holds the public API key.
            EXPECT_FALSE(preview.root.directDownloadURL->contains(publicKey));
            EXPECT_FALSE(QUrlQuery(QUrl(*preview.root.directDownloadURL)).hasQueryItem(QStringLiteral("key")));
        }
    }
}

TEST_F(LinkResolverTest, LinkRecordsPointWhereTheQueueMustFetch)
{
    LinkRadurevava &links = resolver();
    inspect(QStringLiteral("https://www.dropbox.com/s/x9y8z7/foto.jpg?dl=0"));
    ASSERT_TRUE(links.preview());
    EXPECT_EQ(links.preview()->root.id, QStringLiteral("dropbox:https://www.dropbox.com/s/x9y8z7/foto.jpg?dl=1"));
    EXPECT_EQ(links.preview()->root.directDownloadURL, QStringLiteral("https://www.dropbox.com/s/x9y8z7/foto.jpg?dl=1"));
    EXPECT_EQ(links.preview()->root.mimeType, QStringLiteral("image/jpeg"));

    // A consumer OneDrive record keeps its share link (the download address expires).
    inspect(QStringLiteral("https://1drv.ms/u/s!AkQ1Z9sPp2aBgQ?e=Xy12Ab"));
    ASSERT_TRUE(links.preview());
    EXPECT_EQ(links.preview()->root.directDownloadURL, QStringLiteral("https://1drv.ms/u/s!AkQ1Z9sPp2aBgQ?e=Xy12Ab"));
    EXPECT_EQ(links.preview()->root.id, QStringLiteral("onedrive:https://1drv.ms/u/s!AkQ1Z9sPp2aBgQ?e=Xy12Ab"));

    // A SharePoint record is the direct form that was probed.
    inspect(QStringLiteral("https://contoso.sharepoint.com/:b:/g/personal/ana_contoso_com/EaBcD?e=4hT&web=1"));
    ASSERT_TRUE(links.preview());
    EXPECT_EQ(links.preview()->root.directDownloadURL,
              QStringLiteral("https://contoso.sharepoint.com/:b:/g/personal/ana_contoso_com/EaBcD?e=4hT&download=1"));
    EXPECT_EQ(links.preview()->root.mimeType, QStringLiteral("application/pdf"));

    // A consumer link is looked up, never probed; a SharePoint link is probed.
    bool probedConsumer = false;
    for (const std::string &line : hosts->oneDrive().requestLog())
        probedConsumer = probedConsumer || line.find(" 1drv.ms") != std::string::npos;
    EXPECT_FALSE(probedConsumer);
}

TEST_F(LinkResolverTest, ALinkToAnotherHostIsRefusedWithoutAnyRequest)
{
    LinkRadurevava &links = resolver();
    for (const char *link : {"https://example.org/arquivo.zip", "", "   ", "drive.google.com/file/d/1PublicFileAbCdEf/view",
                             "https://drive.google.com.example.org/file/d/1PublicFileAbCdEf", "ftp://www.dropbox.com/s/x/a",
                             "https://sharepoint.com/:b:/g/x/y"}) {
        SCOPED_TRACE(link);
        inspect(QString::fromUtf8(link));
        EXPECT_EQ(links.error(), LinkMessages::invalidLink);
        EXPECT_FALSE(links.preview());
    }
    EXPECT_EQ(requestsToAnyHost(), 0);
}

TEST_F(LinkResolverTest, RefusalsSayWhyInTheProductsWords)
{
    hosts->dropbox().addShare({"/s/html/pagina.html", "pagina.html", "text/html; charset=utf-8", fakes::bytesOf("<p>")});
    hosts->dropbox().addShare({"/s/blocked/x.bin", "x.bin", "application/octet-stream", fakes::bytesOf("x"), 403});
    hosts->oneDrive().addShare({{"https://1drv.ms/f/s!Folder"}, "Pasta", "", nullptr, true});
    hosts->oneDrive().addShare({{"https://1drv.ms/u/s!IsFolder"}, "Pasta", "", nullptr, true});
    hosts->oneDrive().addShare({{"https://1drv.ms/u/s!Blocked"}, "x.pdf", "application/pdf", fakes::bytesOf("x"), false, true});
    hosts->oneDrive().addShare({{"https://1drv.ms/u/s!Private"}, "x.pdf", "application/pdf", fakes::bytesOf("x"), false,
                                false, 403});
    fakes::FakeSharePointLink signIn{"/:b:/g/personal/ana_contoso_com/EPrivate", "p.pdf", "application/pdf",
                                     fakes::bytesOf("p")};
    signIn.requiresSignIn = true;
    hosts->oneDrive().addSharePointLink(signIn);

    const QString oneDrivePrefix = LinkMessages::oneDriveUnreadablePrefix;
    const std::pair<const char *, QString> cases[] = {
        {"https://drive.google.com/file/d/1PrivateFileAbCd/view", LinkMessages::notShared(LinkMessages::DriveItem::file)},
        {"https://drive.google.com/drive/folders/1PrivateFileAbCd", LinkMessages::notShared(LinkMessages::DriveItem::folder)},
        {"https://drive.google.com/file/d/1NoSuchFileAtAll/view", LinkMessages::notShared(LinkMessages::DriveItem::file)},
        {"https://www.dropbox.com/s/gone/velho.txt?dl=0", LinkMessages::dropboxRefused(404)},
        {"https://www.dropbox.com/s/blocked/x.bin", LinkMessages::dropboxRefused(403)},
        {"https://www.dropbox.com/s/html/pagina.html", LinkMessages::dropboxHtml},
        {"https://1drv.ms/f/s!Folder", oneDrivePrefix + OneDriveLinkError::make(OneDriveLinkError::Case::folder).description},
        {"https://contoso.sharepoint.com/:f:/g/personal/ana_contoso_com/EFolder",
         oneDrivePrefix + OneDriveLinkError::make(OneDriveLinkError::Case::folder).description},
        {"https://contoso-my.sharepoint.com/personal/ana/_layouts/15/onedrive.aspx?id=x",
         oneDrivePrefix + OneDriveLinkError::make(OneDriveLinkError::Case::browserLibrary).description},
        {"https://1drv.ms/u/s!IsFolder", oneDrivePrefix + OneDriveShareError::make(OneDriveShareError::Case::folder).description},
        {"https://1drv.ms/u/s!Blocked",
         oneDrivePrefix + OneDriveShareError::make(OneDriveShareError::Case::downloadBlocked).description},
        {"https://1drv.ms/u/s!Private",
         oneDrivePrefix + OneDriveShareError::make(OneDriveShareError::Case::accessDenied).description},
        {"https://1drv.ms/u/s!Unknown", oneDrivePrefix + OneDriveShareError::make(OneDriveShareError::Case::notFound).description},
        {"https://contoso.sharepoint.com/:b:/g/personal/ana_contoso_com/EPrivate",
         oneDrivePrefix + OneDriveLinkError::make(OneDriveLinkError::Case::requiresPublicLink).description},
        {"https://contoso.sharepoint.com/:b:/g/personal/ana_contoso_com/ENothing",
         oneDrivePrefix + OneDriveLinkError::unavailable(404).description},
    };
    LinkRadurevava &links = resolver();
    for (const auto &[link, expected] : cases) {
        SCOPED_TRACE(link);
        inspect(QString::fromUtf8(link));
        EXPECT_EQ(links.error(), expected);
        EXPECT_FALSE(links.preview());
    }
    // Folders and library pages are refused before any request.
    for (const std::string &line : hosts->oneDrive().requestLog()) {
        EXPECT_EQ(line.find("EFolder"), std::string::npos) << line;
        EXPECT_EQ(line.find("onedrive.aspx"), std::string::npos) << line;
    }
}

// Signed out, a Drive link is read with the key in force, as the application
// looks it up: the user's own key from the keyring before the configured one.
// With neither, the error says what is missing, and nothing is asked of Google;
// with none configured and a keyring that cannot be read, it says that instead
// of calling a key the user may have stored missing. A queued public Drive file
// gets its address from the same lookup, with the same texts. Dropbox and
// OneDrive links never need a key.
TEST_F(LinkResolverTest, SignedOutDriveLinksUseTheKeyInForceOrSayTheKeyIsMissing)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    UserDefaults defaults(home.filePath(QStringLiteral("settings.json")));
    auto secrets = std::make_shared<MemorySecretBackend::State>();
    KeychainStore keychain(std::make_unique<MemorySecretBackend>(secrets), defaults);
    apiKey = [&keychain] { return GoogleAPIKey::effective(keychain); };
    LinkRadurevava &links = resolver();
    const QString folderLink = QStringLiteral("https://drive.google.com/drive/folders/1SharedFolderAbCd");
    SharedLinkAddress::Services addresses;
    addresses.googleAPIKey = apiKey;
    const QString queuedFile =
        GoogleEndpoints::current().drive(QStringLiteral("files/1PublicFileAbCdEf")).toString() + QStringLiteral("?alt=media");

    enum class Outcome { reads, keyMissing, keyUnreadable, keyRefused };
    const struct {
        const char *situation;
        const char *configured; // KOVI_GOOGLE_API_KEY; empty: none
        const char *own;        // the keyring item; empty: none
        Outcome outcome;
        bool locked = false; // the keyring cannot be read
    } cases[] = {
        {"no key anywhere", "", "", Outcome::keyMissing},
        {"a blank configured key", "   ", "", Outcome::keyMissing},
        {"the configured key", "chave-publica-de-teste", "", Outcome::reads},
        {"an own key before a wrong configured one", "chave-errada", "  chave-publica-de-teste\n", Outcome::reads},
        {"an own key that is no key, and none configured", "", "chave com espaços", Outcome::keyMissing},
        {"a configured key Google refuses", "chave-recusada", "", Outcome::keyRefused},
        {"an own key Google refuses", "chave-publica-de-teste", "chave-recusada", Outcome::keyRefused},
        {"an own key in a locked keyring, none configured", "", "chave-publica-de-teste", Outcome::keyUnreadable, true},
        {"an empty locked keyring, none configured", "", "", Outcome::keyUnreadable, true},
        {"the configured key, the own one in a locked keyring", "chave-publica-de-teste", "chave-recusada",
         Outcome::reads, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.situation);
        if (*c.configured)
            qputenv("KOVI_GOOGLE_API_KEY", c.configured);
        else
            qunsetenv("KOVI_GOOGLE_API_KEY");
        keychain.remove(AccountSecrets::customAPIKeyKey);
        keychain.queue().sync([] {});
        {
            // The item as the keyring holds it, unchecked and not yet read into the
            // store's memory: the lookup is what is tested.
            std::lock_guard lock(secrets->mutex);
            if (*c.own)
                secrets->items.insert(AccountSecrets::customAPIKeyKey, QString::fromUtf8(c.own));
            secrets->locked = c.locked;
        }
        const int before = hosts->googleServer().requestCount();
        inspect(folderLink);
        const std::optional<std::optional<LinkOutcome<QString>>> queued =
            awaitTask(SharedLinkAddress::resolve(queuedFile, addresses, {}));
        ASSERT_TRUE(queued && *queued);
        const LinkOutcome<QString> &address = **queued;
        const QString queuedError = address.error ? address.error->description : QString();
        switch (c.outcome) {
        case Outcome::reads:
            ASSERT_TRUE(links.preview()) << links.errorText().toStdString();
            EXPECT_TRUE(links.preview()->isPublic);
            EXPECT_EQ(links.preview()->entries.size(), 2);
            ASSERT_TRUE(address.ok()) << queuedError.toStdString();
            EXPECT_EQ(QUrlQuery(QUrl(*address.value)).queryItemValue(QStringLiteral("key")),
                      QStringLiteral("chave-publica-de-teste"));
            break;
        case Outcome::keyMissing:
            EXPECT_EQ(links.errorText().toStdString(), LinkMessages::publicDriveKeyMissing.toStdString());
            EXPECT_EQ(queuedError.toStdString(), LinkMessages::publicDriveKeyMissing.toStdString());
            EXPECT_EQ(hosts->googleServer().requestCount(), before);
            break;
        case Outcome::keyUnreadable:
            EXPECT_EQ(links.errorText().toStdString(), LinkMessages::publicDriveKeyUnreadable.toStdString());
            EXPECT_EQ(queuedError.toStdString(), LinkMessages::publicDriveKeyUnreadable.toStdString());
            EXPECT_EQ(hosts->googleServer().requestCount(), before);
            break;
        case Outcome::keyRefused:
            // Google's answer is English and names no setting: the text says which
            // key to mend, for a folder's information and for a file's.
            EXPECT_EQ(links.errorText().toStdString(), DriveMessages::rejectedAPIKey.toStdString());
            EXPECT_FALSE(links.preview());
            inspect(QStringLiteral("https://drive.google.com/file/d/1PublicFileAbCdEf/view"));
            EXPECT_EQ(links.errorText().toStdString(), DriveMessages::rejectedAPIKey.toStdString());
            EXPECT_FALSE(links.preview());
            EXPECT_TRUE(address.ok()) << queuedError.toStdString();
            break;
        }
    }
    {
        std::lock_guard lock(secrets->mutex);
        secrets->locked = false;
    }
    qunsetenv("KOVI_GOOGLE_API_KEY");
    inspect(QStringLiteral("https://www.dropbox.com/s/x9y8z7/foto.jpg?dl=0"));
    EXPECT_TRUE(links.preview()) << links.errorText().toStdString();
    inspect(QStringLiteral("https://1drv.ms/u/s!AkQ1Z9sPp2aBgQ?e=Xy12Ab"));
    EXPECT_TRUE(links.preview()) << links.errorText().toStdString();
}

TEST_F(LinkResolverTest, SignedInReadsWithTheAccountAndSaysNotFoundOrNoPermission)
{
    LinkRadurevava &links = resolver(QStringLiteral("token-da-conta"));
    inspect(QStringLiteral("https://drive.google.com/file/d/1PrivateFileAbCd/view"));
    ASSERT_TRUE(links.preview());
    EXPECT_FALSE(links.preview()->isPublic);
    EXPECT_FALSE(links.preview()->root.directDownloadURL);
    EXPECT_EQ(hosts->googleServer().requests().back().header("Authorization"), "Bearer token-da-conta");

    inspect(QStringLiteral("https://drive.google.com/file/d/1NoSuchFileAtAll/view"));
    EXPECT_EQ(links.error(), QStringLiteral("Arquivo não encontrado. O link pode estar desatualizado."));

    hosts->googleServer().addFault({{"GET", "/drive/v3/files/1PrivateFileAbCd"}, 0, 1,
                                    {403, "", R"({"error":{"code":403,"message":"Nope","errors":[{"reason":"forbidden"}]}})"}});
    const int before = hosts->googleServer().requestCount();
    inspect(QStringLiteral("https://drive.google.com/drive/folders/1PrivateFileAbCd"));
    EXPECT_EQ(links.error(), QStringLiteral("Sem permissão para acessar esta pasta. Verifique o link e seu acesso."));
    // A 403 that is no rate limit is not tried again.
    EXPECT_EQ(hosts->googleServer().requestCount() - before, 1);

    hosts->googleServer().addFault({{"GET", "/drive/v3/files/1PublicFileAbCdEf"}, 0, 1,
                                    {401, "", R"({"error":{"code":401,"message":"Invalid Credentials"}})"}});
    inspect(QStringLiteral("https://drive.google.com/file/d/1PublicFileAbCdEf/view"));
    EXPECT_EQ(links.error(), QStringLiteral("Erro ao ler informações do arquivo: Invalid Credentials (HTTP 401)"));
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.back().message, QStringLiteral("LinkRadurevava: fetchDriveItem parse falhou"));
    EXPECT_EQ(reports.back().context.value(QStringLiteral("status")).toInt(), 401);

    hosts->googleServer().addFault({{"GET", "/drive/v3/files/1PublicFileAbCdEf"}, 0, 1, {200, "", "isto não é JSON"}});
    inspect(QStringLiteral("https://drive.google.com/file/d/1PublicFileAbCdEf/view"));
    EXPECT_EQ(links.error(), QStringLiteral("Erro ao ler informações do arquivo: Resposta inesperada (HTTP 200)"));
}

TEST_F(LinkResolverTest, RateLimitsWaitAsAskedOtherForbiddenAnswersDoNot)
{
    LinkRadurevava &links = resolver();
    const std::string rateLimited = R"({"error":{"code":403,"message":"Rate","errors":[{"reason":"userRateLimitExceeded"}]}})";
    hosts->googleServer().addFault({{"GET", "/drive/v3/files/1PublicFileAbCdEf"}, 0, 1, {403, "7", rateLimited}});
    hosts->googleServer().addFault({{"GET", "/drive/v3/files/1PublicFileAbCdEf"}, 0, 1, {503, "", ""}});
    inspect(QStringLiteral("https://drive.google.com/file/d/1PublicFileAbCdEf/view"));
    ASSERT_TRUE(links.preview()) << links.errorText().toStdString();
    // 7 s as the server asked, then 2 s of the back-off.
    EXPECT_EQ(sleeper.requests(), (std::vector<ManualSleeper::Request>{{std::chrono::seconds(7), Async::SleepClock::monotonic},
                                                                      {std::chrono::seconds(2), Async::SleepClock::monotonic}}));

    // A public link that is not shared fails at once.
    const int before = hosts->googleServer().requestCount();
    inspect(QStringLiteral("https://drive.google.com/file/d/1PrivateFileAbCd/view"));
    EXPECT_EQ(links.error(), LinkMessages::notShared(LinkMessages::DriveItem::file));
    EXPECT_EQ(hosts->googleServer().requestCount() - before, 1);
}

TEST_F(LinkResolverTest, AStopDuringARetryWaitSendsNothingMoreAndPublishesNothing)
{
    ManualSleeper waiting(ManualSleeper::Mode::waitForAdvance);
    Async::ScopedSleeper scope(waiting);
    LinkRadurevava &links = resolver();
    hosts->googleServer().addFault({{"GET", "/drive/v3/files/1PublicFileAbCdEf"}, 0, -1, {503}});
    std::stop_source stop;
    bool ended = false;
    auto run = [&]() -> QCoro::Task<void> {
        co_await links.inspect(QStringLiteral("https://drive.google.com/file/d/1PublicFileAbCdEf/view"), stop.get_token());
        ended = true;
    };
    auto task = run();
    ASSERT_TRUE(waitUntil([&] { return waiting.waitingCount() == 1; }, 10000));
    const int sent = hosts->googleServer().requestCount();
    stop.request_stop();
    ASSERT_TRUE(waitUntil([&] { return ended; }, 10000));
    EXPECT_EQ(hosts->googleServer().requestCount(), sent);
    EXPECT_FALSE(links.error());
    EXPECT_FALSE(links.preview());
    EXPECT_FALSE(links.isResolving());
}

TEST_F(LinkResolverTest, OnlyTheLatestInspectionPublishesAndResetSilencesTheOneInFlight)
{
    LinkRadurevava &links = resolver();
    hosts->googleServer().addFault({{"GET", "/drive/v3/files/1PublicFileAbCdEf"}, 0, 1, {0, "", "", {}, std::chrono::milliseconds(800)}});
    auto first = links.inspect(QStringLiteral("https://drive.google.com/file/d/1PublicFileAbCdEf/view"));
    ASSERT_TRUE(links.isResolving());
    ASSERT_TRUE(awaitTask(links.inspect(QStringLiteral("https://www.dropbox.com/s/x9y8z7/foto.jpg")), 10000));
    ASSERT_TRUE(links.preview());
    EXPECT_EQ(links.preview()->root.name, QStringLiteral("foto.jpg"));
    ASSERT_TRUE(awaitTask(std::move(first), 10000));
    EXPECT_EQ(links.preview()->root.name, QStringLiteral("foto.jpg"));
    EXPECT_FALSE(links.isResolving());

    hosts->googleServer().addFault({{"GET", "/drive/v3/files/1PublicFileAbCdEf"}, 0, 1, {0, "", "", {}, std::chrono::milliseconds(800)}});
    auto third = links.inspect(QStringLiteral("https://drive.google.com/file/d/1PublicFileAbCdEf/view"));
    links.reset();
    EXPECT_FALSE(links.isResolving());
    ASSERT_TRUE(awaitTask(std::move(third), 10000));
    EXPECT_FALSE(links.preview());
    EXPECT_FALSE(links.error());
    EXPECT_FALSE(links.isResolving());
}

TEST_F(LinkResolverTest, UncheckableDropboxLinksStillPreviewWithAWarning)
{
    LinkRadurevava &links = resolver();
    hosts->dropboxServer().addFault({{"HEAD", "/s/x9y8z7/foto.jpg"}, 0, 1, {500}});
    inspect(QStringLiteral("https://www.dropbox.com/s/x9y8z7/foto.jpg"));
    ASSERT_TRUE(links.preview());
    EXPECT_EQ(links.listingWarning(), LinkMessages::dropboxUnchecked(500));
    EXPECT_EQ(links.preview()->root.name, QStringLiteral("foto.jpg"));
    EXPECT_FALSE(links.preview()->root.size);
}

TEST(DropboxProbeErrors, OnlyFailuresThatMayPassMakeTheLinkWorthAWarning)
{
    for (const qint64 code : {UrlErrorCode::timedOut, UrlErrorCode::networkConnectionLost, UrlErrorCode::badServerResponse,
                              UrlErrorCode::unknown})
        EXPECT_TRUE(DropboxLink::isRecoverableDropboxProbeError(PlatformError::url(code, {}))) << code;
    for (const qint64 code : {UrlErrorCode::cancelled, UrlErrorCode::notConnectedToInternet, UrlErrorCode::cannotFindHost,
                              UrlErrorCode::cannotConnectToHost, UrlErrorCode::secureConnectionFailed,
                              UrlErrorCode::serverCertificateUntrusted, UrlErrorCode::serverCertificateHasUnknownRoot})
        EXPECT_FALSE(DropboxLink::isRecoverableDropboxProbeError(PlatformError::url(code, {}))) << code;
    EXPECT_FALSE(DropboxLink::isRecoverableDropboxProbeError(PlatformError::cancellation()));
    EXPECT_TRUE(DropboxLink::isRecoverableDropboxProbeError(PlatformError::posix(5)));
}

TEST_F(LinkResolverTest, MalformedRepliesEndInAPortugueseErrorWithoutAPreview)
{
    using fakes::FaultAction;
    using fakes::FaultRule;
    using fakes::RequestMatch;
    auto answerWith = [](fakes::FakeHttpServer &server, const std::string &pathPrefix, std::string body) {
        FaultRule rule;
        rule.match = RequestMatch{"", pathPrefix, {}, std::nullopt};
        rule.times = -1;
        rule.action.status = 200;
        rule.action.body = std::move(body);
        server.addFault(std::move(rule));
    };
    fakes::FakeDrive &drive = hosts->drive();
    drive.addFile("1HtmlReplyAbCdEf", "a.txt", "root", fakes::bytesOf("a")).anyoneWithLink = true;
    drive.addFile("1HalfReplyAbCdEf", "b.txt", "root", fakes::bytesOf("b")).anyoneWithLink = true;
    drive.addFile("1WrongTypeAbCdEf", "c.txt", "root", fakes::bytesOf("c")).anyoneWithLink = true;
    answerWith(hosts->googleServer(), "/drive/v3/files/1HtmlReplyAbCdEf", "<html><body>Oops</body></html>");
    answerWith(hosts->googleServer(), "/drive/v3/files/1HalfReplyAbCdEf", R"({"id":"1HalfReplyAbCdEf","name":)");
    answerWith(hosts->googleServer(), "/drive/v3/files/1WrongTypeAbCdEf",
               R"({"id":"1WrongTypeAbCdEf","name":["c.txt"],"mimeType":7})");
    hosts->oneDrive().addShare({{"https://1drv.ms/u/s!GarbledItem"}, "x.pdf", "application/pdf", fakes::bytesOf("x")});

    const QString unreadableFile = LinkMessages::unreadable(LinkMessages::DriveItem::file, LinkMessages::unexpectedReply, 200);
    const std::pair<const char *, QString> cases[] = {
        {"https://drive.google.com/file/d/1HtmlReplyAbCdEf/view", unreadableFile},
        {"https://drive.google.com/file/d/1HalfReplyAbCdEf/view", unreadableFile},
        {"https://drive.google.com/file/d/1WrongTypeAbCdEf/view", unreadableFile},
        // Ids too short, with other characters or missing: refused before any request.
        {"https://drive.google.com/file/d/curto/view", LinkMessages::invalidLink},
        {"https://drive.google.com/open?id=", LinkMessages::invalidLink},
        {"https://drive.google.com/drive/folders/..%2F..%2Fetc", LinkMessages::invalidLink},
        {"https://www.dropbox.com:8443/s/x9y8z7/foto.jpg", LinkMessages::invalidLink},
        {"https://usuario:senha@www.dropbox.com/s/x9y8z7/foto.jpg", LinkMessages::invalidLink},
        {"ftp://www.dropbox.com/s/x9y8z7/foto.jpg", LinkMessages::invalidLink},
        {"   ", LinkMessages::invalidLink},
    };
    LinkRadurevava &links = resolver();
    for (const auto &[link, expected] : cases) {
        SCOPED_TRACE(link);
        inspect(QString::fromUtf8(link));
        EXPECT_EQ(links.errorText().toStdString(), expected.toStdString());
        EXPECT_FALSE(links.preview());
    }

    // The OneDrive share service answering what no client can read: first its
    // token, then (with a token) the item.
    auto changed = [](const char *reason) {
        return (LinkMessages::oneDriveUnreadablePrefix + OneDriveShareError::apiChanged(QString::fromLatin1(reason)).description)
            .toStdString();
    };
    answerWith(hosts->microsoftServer(), "/v1.0/token", R"({"token":42})");
    inspect(QStringLiteral("https://1drv.ms/u/s!GarbledItem"));
    EXPECT_EQ(links.errorText().toStdString(), changed("token-json"));
    EXPECT_FALSE(links.preview());
    hosts->microsoftServer().clearFaults();
    answerWith(hosts->microsoftServer(), "/_api/v2.0/shares/", "isto não é JSON");
    inspect(QStringLiteral("https://1drv.ms/u/s!GarbledItem"));
    EXPECT_EQ(links.errorText().toStdString(), changed("item-json"));
    EXPECT_FALSE(links.preview());
}
