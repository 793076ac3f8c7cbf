#include "browser/CappedFileSink.h"
#include "browser/DriveWebLinks.h"
#include "browser/PreviewFolder.h"
#include "browser/PreviewManager.h"
#include "browser/PreviewRules.h"
#include "drive/DriveFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace kovi::test;
using Outcome = PreviewManager::Outcome;
using Road = PreviewRules::Road;

int modeOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

TEST(PreviewRules, SizeCapsAndRoads)
{
    EXPECT_TRUE(PreviewRules::declaredSizeFits(QStringLiteral("262144000")));
    EXPECT_FALSE(PreviewRules::declaredSizeFits(QStringLiteral("262144001")));
    EXPECT_TRUE(PreviewRules::declaredSizeFits(QStringLiteral("abc")));
    EXPECT_TRUE(PreviewRules::declaredSizeFits(QStringLiteral("")));
    EXPECT_TRUE(PreviewRules::declaredSizeFits(std::nullopt));
    EXPECT_FALSE(PreviewRules::contentLengthFits(QByteArray("262144001")));
    EXPECT_TRUE(PreviewRules::contentLengthFits(QByteArray("262144000")));
    EXPECT_TRUE(PreviewRules::contentLengthFits(std::nullopt));

    struct Case {
        const char *title;
        const char *extension;
        Road road;
    };
    const Case cases[] = {
        {"foto.JPG", "jpg", Road::image},       {"manual.pdf", "pdf", Road::pdf},
        {"notas.txt", "txt", Road::text},       {"planilha.xlsx", "xlsx", Road::document},
        {"video.mp4", "mp4", Road::document},   {"instalar.sh", "sh", Road::folder},
        {"app.desktop", "desktop", Road::folder}, {"pagina.html", "html", Road::folder},
        {"programa.jar", "jar", Road::folder}, {"sem extensao", "", Road::folder},
        {"a.b/c", "", Road::folder},           {"x.pdf\n.sh", "sh", Road::folder},
        {"truque.p df", "", Road::folder},     {"longa.abcdefghijklmnopq", "", Road::folder},
    };
    for (const Case &c : cases) {
        const QString extension = PreviewRules::safeExtension(QString::fromUtf8(c.title));
        EXPECT_EQ(extension, QString::fromLatin1(c.extension)) << c.title;
        EXPECT_EQ(PreviewRules::road(extension), c.road) << c.title;
    }
}

TEST(PreviewRules, SourcesAndResourceKeys)
{
    const QUrl api("https://www.googleapis.com/drive/v3");
    struct Case {
        const char *mime;
        const char *suffix;
        const char *exportName;
    };
    const Case cases[] = {
        {"application/vnd.google-apps.document", "/export?mimeType=application/pdf", "Doc.pdf"},
        {"application/vnd.google-apps.spreadsheet",
         "/export?mimeType=application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "Doc.xlsx"},
        {"application/vnd.google-apps.presentation",
         "/export?mimeType=application/vnd.openxmlformats-officedocument.presentationml.presentation", "Doc.pptx"},
        {"application/vnd.google-apps.drawing", "/export?mimeType=image/png", "Doc.png"},
        {"application/vnd.google-apps.form", "?alt=media", nullptr},
        {"image/png", "?alt=media", nullptr},
    };
    for (const Case &c : cases) {
        const PreviewRules::Source source = PreviewRules::previewSource({"id1", "Doc", c.mime}, api);
        EXPECT_EQ(source.url.toString(), "https://www.googleapis.com/drive/v3/files/id1" + QString::fromLatin1(c.suffix));
        EXPECT_EQ(source.exportFileName, c.exportName ? std::optional<QString>(c.exportName) : std::nullopt);
    }
    DriveFile keyed{"id1", "a", "image/png"};
    EXPECT_EQ(PreviewRules::resourceKeyHeader(keyed), std::nullopt);
    keyed.resourceKey = QStringLiteral("0-abc");
    EXPECT_EQ(PreviewRules::resourceKeyHeader(keyed), QByteArray("id1/0-abc"));
    keyed.resourceKey = QStringLiteral("0-abc\r\nX-Forjado: 1");
    EXPECT_EQ(PreviewRules::resourceKeyHeader(keyed), std::nullopt);
}

TEST(PreviewFolder, IsPrivateRepairedAndSweptOfPreviewsOnly)
{
    QTemporaryDir parent;
    const std::optional<QString> folder = PreviewFolder::ensure(parent.path());
    ASSERT_TRUE(folder);
    EXPECT_EQ(modeOf(*folder), 0700);
    ::chmod(QFile::encodeName(*folder).constData(), 0755);
    ASSERT_EQ(PreviewFolder::ensure(parent.path()), folder);
    EXPECT_EQ(modeOf(*folder), 0700);

    const QString preview = PreviewFolder::newFilePath(*folder, QStringLiteral("pdf"));
    EXPECT_TRUE(QFileInfo(preview).fileName().startsWith("kovi_preview_"));
    EXPECT_TRUE(preview.endsWith(".pdf"));
    EXPECT_EQ(QFileInfo(PreviewFolder::newFilePath(*folder, {})).fileName().size(), 13 + 36);
    QFile(preview).open(QIODevice::WriteOnly);
    QFile other(QDir(*folder).filePath("outro.txt"));
    other.open(QIODevice::WriteOnly);
    other.close();
    PreviewFolder::sweep(*folder);
    EXPECT_FALSE(QFile::exists(preview));
    EXPECT_TRUE(other.exists());

    // A link planted where the folder should be is refused.
    QTemporaryDir trap;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), QDir(trap.path()).filePath("kovi-preview")));
    EXPECT_FALSE(PreviewFolder::ensure(trap.path()));
}

class PreviewManagerTest : public DriveFixture
{
protected:
    void SetUp() override
    {
        DriveFixture::SetUp();
        DriveWebLinks::setSiteBaseForTesting(QUrl("https://drive.example"));
        folder = *PreviewFolder::ensure(parent.path());
        manager = makeManager();
    }
    void TearDown() override
    {
        manager.reset();
        DriveWebLinks::setSiteBaseForTesting(QUrl("https://drive.google.com"));
        DriveFixture::TearDown();
    }

    std::unique_ptr<PreviewManager> makeManager(qint64 maxBody = PreviewRules::maxPreviewBytes, QUrl api = {})
    {
        return std::make_unique<PreviewManager>(PreviewManager::Services{
            tokens, session, api.isEmpty() ? base() : api, folder,
            [this](const QUrl &url) { opened.append(url); },
            [this](const PreviewManager::Shown &shown) { viewer.push_back(shown); },
            [this](const QString &path) { revealed.append(path); }, maxBody});
    }

    // A new manager, as a new run of the application would have (the old one took
    // its folder with it).
    void restartManager(qint64 maxBody = PreviewRules::maxPreviewBytes, QUrl api = {})
    {
        manager.reset();
        folder = *PreviewFolder::ensure(parent.path());
        manager = makeManager(maxBody, api);
    }

    std::optional<Outcome> preview(const DriveFile &file) { return awaitTask(manager->loadPreview(file)); }
    std::size_t mediaRequests() const { return requestsTo("GET", "/drive/v3/files/" + std::string("p1")).size(); }

    QTemporaryDir parent;
    QString folder;
    QList<QUrl> opened;
    QStringList revealed;
    std::vector<PreviewManager::Shown> viewer;
    std::unique_ptr<PreviewManager> manager;
};

TEST_F(PreviewManagerTest, AFileIsShownFromAPrivateCopyThatTheNextPreviewDeletes)
{
    drive.addFile("p1", "foto.png", "root", fakes::bytesOf("imagem")).mimeType = "image/png";
    drive.addFile("p2", "notas.txt", "root", fakes::bytesOf("texto")).mimeType = "text/plain";
    EXPECT_EQ(preview({"p1", "foto.png", "image/png", QStringLiteral("262144000")}), Outcome::shownInViewer);
    ASSERT_EQ(viewer.size(), 1u);
    const QString first = viewer[0].path;
    EXPECT_EQ(viewer[0].title, QStringLiteral("foto.png"));
    EXPECT_EQ(viewer[0].road, Road::image);
    EXPECT_EQ(QFileInfo(first).absolutePath(), folder);
    EXPECT_EQ(modeOf(first), 0600);
    QFile shown(first);
    ASSERT_TRUE(shown.open(QIODevice::ReadOnly));
    EXPECT_EQ(shown.readAll(), QByteArray("imagem"));
    const auto request = requestsTo("GET", "/drive/v3/files/p1").at(0);
    EXPECT_EQ(request.header("Authorization"), "Bearer token-de-teste");
    EXPECT_EQ(param(request, "alt"), "media");

    EXPECT_EQ(preview({"p2", "notas.txt", "text/plain"}), Outcome::shownInViewer);
    EXPECT_FALSE(QFile::exists(first)) << "the previous preview's copy goes";
    EXPECT_EQ(viewer.back().road, Road::text);
    const QString second = viewer.back().path;
    QFile leftover(PreviewFolder::newFilePath(folder, QStringLiteral("png"))); // as a crash would leave it
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    manager.reset();
    EXPECT_FALSE(QFile::exists(second)) << "nothing outlives the manager";
    EXPECT_FALSE(QFile::exists(leftover.fileName()));
    EXPECT_FALSE(QFileInfo::exists(folder)) << "the private folder goes at quit";

    // The next launch sweeps what a crash left.
    folder = *PreviewFolder::ensure(parent.path());
    QFile crashed(PreviewFolder::newFilePath(folder, QStringLiteral("pdf")));
    ASSERT_TRUE(crashed.open(QIODevice::WriteOnly));
    crashed.close();
    manager = makeManager();
    EXPECT_FALSE(crashed.exists());
}

TEST_F(PreviewManagerTest, ExportsAreTitledByTheirFormatAndOpenedOnlyWhenInert)
{
    fakes::FakeDriveItem sheet;
    sheet.id = "s1";
    sheet.name = "Planilha";
    sheet.mimeType = "application/vnd.google-apps.spreadsheet";
    sheet.parents = {"root"};
    sheet.exports["application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"] = fakes::bytesOf("PK xlsx");
    drive.addItem(sheet);
    EXPECT_EQ(preview({"s1", "Planilha", "application/vnd.google-apps.spreadsheet"}), Outcome::openedExternally);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].isLocalFile());
    EXPECT_TRUE(opened[0].toLocalFile().endsWith(".xlsx"));
    EXPECT_TRUE(opened[0].toLocalFile().startsWith(folder));
    EXPECT_EQ(manager->temporaryFile(), opened[0].toLocalFile());

    // Programs, scripts and desktop entries are shown in their folder, never opened.
    opened.clear();
    struct Case {
        const char *id;
        const char *name;
        const char *content;
        Outcome outcome;
    };
    const Case cases[] = {
        {"x1", "instalar.sh", "#!/bin/sh\nrm -rf ~\n", Outcome::shownInFolder},
        {"x2", "atalho.desktop", "[Desktop Entry]\nExec=xterm\n", Outcome::shownInFolder},
        {"x3", "pagina.html", "<script>alert(1)</script>", Outcome::shownInFolder},
        {"x4", "binario", "\x7f" "ELF\x02\x01\x01", Outcome::shownInFolder},
        {"x5", "LEIAME", "texto simples sem extensao\n", Outcome::shownInViewer},
    };
    for (const Case &c : cases) {
        drive.addFile(c.id, c.name, "root", fakes::bytesOf(c.content));
        EXPECT_EQ(preview({c.id, c.name, "application/octet-stream"}), c.outcome) << c.name;
    }
    EXPECT_TRUE(opened.isEmpty()) << "nothing was handed to another program";
    ASSERT_EQ(revealed.size(), 4);
    EXPECT_TRUE(revealed[0].endsWith(".sh"));
    EXPECT_TRUE(revealed[0].startsWith(folder));
    ASSERT_FALSE(viewer.empty());
    EXPECT_EQ(viewer.back().title, QStringLiteral("LEIAME"));
    EXPECT_EQ(viewer.back().road, Road::text);
    EXPECT_FALSE(QFileInfo(viewer.back().path).fileName().contains('.'));
}

TEST_F(PreviewManagerTest, TooLargeOrFailedPreviewsOpenTheWebPageAndLeaveNoFile)
{
    drive.addFile("p1", "grande.png", "root", fakes::patternBytes(5000)).mimeType = "image/png";

    // Declared above the cap: nothing is requested.
    EXPECT_EQ(preview({"p1", "grande.png", "image/png", QStringLiteral("262144001")}), Outcome::openedWebPage);
    EXPECT_EQ(mediaRequests(), 0u);

    // The body outgrows the cap while streaming.
    restartManager(1000);
    EXPECT_EQ(preview({"p1", "grande.png", "image/png"}), Outcome::openedWebPage);
    EXPECT_EQ(mediaRequests(), 1u);

    // Drive refuses.
    restartManager();
    server.queueStatuses({404}, {}, "/drive/v3/files/p1");
    EXPECT_EQ(preview({"p1", "grande.png", "image/png"}), Outcome::openedWebPage);
    EXPECT_EQ(opened.size(), 3);
    EXPECT_TRUE(QDir(folder).isEmpty());
    EXPECT_FALSE(manager->isLoading());
}

TEST_F(PreviewManagerTest, AnAnnouncedLengthAboveTheCapStopsAtTheHead)
{
    server.server().Get("/enorme/files/g1", [](const httplib::Request &, httplib::Response &response) {
        response.set_content_provider(std::size_t(PreviewRules::maxPreviewBytes) + 1, "image/png",
                                      [](std::size_t, std::size_t, httplib::DataSink &sink) {
                                          static const std::string chunk(64 * 1024, 'x');
                                          return sink.write(chunk.data(), chunk.size());
                                      });
    });
    restartManager(PreviewRules::maxPreviewBytes, QUrl(QString::fromStdString(server.baseUrl() + "/enorme")));
    EXPECT_EQ(preview({"g1", "enorme.png", "image/png"}), Outcome::openedWebPage);
    EXPECT_TRUE(QDir(folder).isEmpty());
}

TEST_F(PreviewManagerTest, ResourceKeyTravelsAndMissingTokenOrFolderDoNothing)
{
    fakes::FakeDriveItem &item = drive.addFile("p1", "chave.pdf", "root", fakes::bytesOf("%PDF"));
    item.mimeType = "application/pdf";
    item.resourceKey = "0-segredo";
    item.resourceKeyRequired = true;
    DriveFile file{"p1", "chave.pdf", "application/pdf"};
    file.resourceKey = QStringLiteral("0-segredo");
    EXPECT_EQ(preview(file), Outcome::shownInViewer);
    EXPECT_EQ(viewer.back().road, Road::pdf);

    tokens.token.reset();
    EXPECT_EQ(preview(file), Outcome::noToken);
    EXPECT_FALSE(manager->isLoading());
    EXPECT_EQ(preview({"pasta", "Pasta", DriveFile::folderMimeType}), Outcome::ignored);
}

TEST(CappedFileSink, RefusesThePieceThatWouldCrossTheLimit)
{
    QTemporaryDir dir;
    CappedFileSink sink(10);
    ASSERT_EQ(sink.open(dir.filePath("f")), 0);
    EXPECT_EQ(sink.write("123456", 6).kind, SinkVerdict::Kind::accepted);
    EXPECT_EQ(sink.write("7890", 4).kind, SinkVerdict::Kind::accepted);
    EXPECT_EQ(sink.write("x", 1).kind, SinkVerdict::Kind::failed);
    EXPECT_TRUE(sink.exceededLimit());
    sink.close();
    EXPECT_EQ(QFileInfo(dir.filePath("f")).size(), 10);
}

}
