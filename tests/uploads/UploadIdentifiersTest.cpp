#include "uploads/protocol/DriveInputRules.h"
#include "uploads/protocol/MultipartBody.h"
#include "uploads/protocol/UploadIdentifiers.h"

#include <QFile>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using UploadIdentifiers::MultipartResumeMarker;

namespace {

const QUuid kTask(QStringLiteral("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}"));

LocalFileIdentity sampleIdentity(std::optional<qint64> time = 1700000000123456789LL)
{
    return LocalFileIdentity{12, time, QStringLiteral("ab").repeated(32)};
}

}

TEST(UploadKeys, DigestOfTaskScopeAndIdentity)
{
    EXPECT_EQ(UploadIdentifiers::makeUploadKey(kTask, QStringLiteral("single"), sampleIdentity()),
              QStringLiteral("5d3a6d75045950d1b40f080b817d9963fc370ff92f9b37098640cc07ed23abf0"));
    // Without a time, -1 stands in its place; a folder file's scope is its relative path.
    EXPECT_EQ(UploadIdentifiers::makeUploadKey(kTask, QStringLiteral("fotos/férias.jpg"), sampleIdentity(std::nullopt)),
              QStringLiteral("5a221e89cc9da72a8e97a1f1be7ccf639c8d52e0d1a2cbb9ae47200099cf9cc0"));
    const QString key = UploadIdentifiers::makeUploadKey(kTask, QStringLiteral("a.txt"), sampleIdentity());
    EXPECT_EQ(key, UploadIdentifiers::makeUploadKey(kTask, QStringLiteral("a.txt"), sampleIdentity()));
    EXPECT_NE(key, UploadIdentifiers::makeUploadKey(kTask, QStringLiteral("b.txt"), sampleIdentity()));
    EXPECT_NE(key, UploadIdentifiers::makeUploadKey(QUuid::createUuid(), QStringLiteral("a.txt"), sampleIdentity()));
}

TEST(UploadMimeTypes, LowercasedExtensionOrGenericData)
{
    struct Case {
        const char *name;
        const char *mime;
    };
    const Case cases[] = {
        {"relatorio.pdf", "application/pdf"},
        {"RELATORIO.PDF", "application/pdf"},
        {"foto.JPG", "image/jpeg"},
        {"dados.json", "application/json"},
        {"notas.txt", "text/plain"},
        {"backup.tar.gz", "application/gzip"},
        {"LEIAME", "application/octet-stream"},
        {".bashrc", "application/octet-stream"},
        {"ponto.", "application/octet-stream"},
        {"estranho.qqqzzz", "application/octet-stream"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UploadIdentifiers::mimeType(QStringLiteral("/tmp/pasta.d/") + QString::fromUtf8(c.name)),
                  QString::fromLatin1(c.mime))
            << c.name;
}

TEST(MultipartMarkers, EncodedMarkersReadBackWhateverTheName)
{
    for (const QString &name : {QStringLiteral("a.txt"), QStringLiteral("com:dois:pontos.txt"),
                                QStringLiteral("relatório çãé 日本.pdf"), QStringLiteral(" ")}) {
        for (const auto &time : {std::optional<qint64>(-5), std::optional<qint64>()}) {
            const MultipartResumeMarker marker{QStringLiteral("1AbC_d-9"), name, sampleIdentity(time)};
            const QString text = marker.encode();
            EXPECT_TRUE(text.startsWith(QStringLiteral("kovi-multipart-id:1AbC_d-9:")));
            EXPECT_EQ(MultipartResumeMarker::parse(text), marker) << name.toStdString();
        }
    }
}

TEST(MultipartMarkers, MalformedMarkersAreRejected)
{
    const QString identity = QString::fromLatin1(QByteArray(R"({"size":3,"quickFingerprint":"ff"})").toBase64());
    const QString name = QString::fromLatin1(QByteArray("a.txt").toBase64());
    const auto parses = [](const QString &text) { return MultipartResumeMarker::parse(text).has_value(); };
    EXPECT_TRUE(parses(QStringLiteral("kovi-multipart-id:1abc:") + name + QLatin1Char(':') + identity));
    EXPECT_FALSE(MultipartResumeMarker::parse(std::nullopt));
    EXPECT_FALSE(parses(QStringLiteral("kovi-multipart:1abc:") + name + QLatin1Char(':') + identity));
    EXPECT_FALSE(parses(QStringLiteral("https://upload/session")));
    EXPECT_FALSE(parses(QStringLiteral("kovi-multipart-id:1abc:") + name));
    EXPECT_FALSE(parses(QStringLiteral("kovi-multipart-id::") + name + QLatin1Char(':') + identity));
    EXPECT_FALSE(parses(QStringLiteral("kovi-multipart-id:1abc:YS50eHQ:") + identity)) << "padding required";
    EXPECT_FALSE(parses(QStringLiteral("kovi-multipart-id:1abc::") + identity)) << "empty name";
    EXPECT_FALSE(parses(QStringLiteral("kovi-multipart-id:1abc:") + name + QLatin1Char(':')
                        + QString::fromLatin1(QByteArray(R"({"size":3})").toBase64())))
        << "identity without fingerprint";
    EXPECT_FALSE(parses(QStringLiteral("kovi-multipart-id:1abc:") + name + QLatin1Char(':') + identity
                        + QStringLiteral(":mais")));
    EXPECT_FALSE(parses(QStringLiteral("kovi-multipart-id:1abc:") + QString::fromLatin1(QByteArray("\xff\xfe").toBase64())
                        + QLatin1Char(':') + identity))
        << "name not UTF-8";
    // The id goes into request addresses later: only Drive's alphabet passes.
    EXPECT_FALSE(parses(QStringLiteral("kovi-multipart-id:../../about:") + name + QLatin1Char(':') + identity));
    EXPECT_FALSE(parses(QStringLiteral("kovi-multipart-id:a?b:") + name + QLatin1Char(':') + identity));
}

TEST(DriveInputs, IdsAreCheckedAndQueryTextIsEscaped)
{
    EXPECT_TRUE(DriveInputRules::isValidDriveID(QStringLiteral("1AbC_d-9")));
    EXPECT_TRUE(DriveInputRules::isValidFolderID(QStringLiteral("root")));
    EXPECT_FALSE(DriveInputRules::isValidDriveID(QStringLiteral("root'")));
    EXPECT_FALSE(DriveInputRules::isValidFolderID(QStringLiteral("x' or name contains '")));
    EXPECT_FALSE(DriveInputRules::isValidFolderID(QString()));
    EXPECT_FALSE(DriveInputRules::isValidFolderID(QString(129, QLatin1Char('a'))));
    EXPECT_TRUE(DriveInputRules::isValidFolderID(QString(128, QLatin1Char('a'))));
    EXPECT_FALSE(DriveInputRules::isValidFolderID(QStringLiteral("pasta/../x")));
    EXPECT_FALSE(DriveInputRules::isValidFolderID(QStringLiteral("pãsta")));

    EXPECT_EQ(DriveInputRules::escapeQueryValue(QStringLiteral("O'Brien")), QStringLiteral("O\\'Brien"));
    EXPECT_EQ(DriveInputRules::escapeQueryValue(QStringLiteral("a\\b")), QStringLiteral("a\\\\b"));
    // Backslashes first, so the one added before an apostrophe is not doubled.
    EXPECT_EQ(DriveInputRules::escapeQueryValue(QStringLiteral("\\'")), QStringLiteral("\\\\\\'"));
}

namespace {

class MultipartBodyTest : public ::testing::Test
{
protected:
    QString write(const QByteArray &bytes)
    {
        const QString path = folder.filePath(QStringLiteral("a.bin"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    QTemporaryDir folder;
};

}

TEST_F(MultipartBodyTest, MetadataThenTheFileBetweenBoundaries)
{
    QByteArray bytes("\r\n--not-the-boundary--\r\n");
    bytes.append('\0');
    bytes.append("fim");
    const QString path = write(bytes);
    const auto built = MultipartBody::buildMultipartBody(path, QStringLiteral("1abc"), QStringLiteral("relatório \"final\".pdf"),
                                                         QStringLiteral("pasta"), QStringLiteral("chave"),
                                                         QStringLiteral("application/pdf"), bytes.size());
    ASSERT_TRUE(built.ok());
    const MultipartUploadPayload &payload = built.value();
    EXPECT_EQ(payload.boundary.size(), 36);
    EXPECT_EQ(payload.boundary, payload.boundary.toUpper());
    EXPECT_EQ(payload.fileSize, bytes.size());
    EXPECT_EQ(payload.contentType(), "multipart/related; boundary=" + payload.boundary.toLatin1());

    const QByteArray b = payload.boundary.toLatin1();
    const QByteArray head = "--" + b + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n";
    ASSERT_TRUE(payload.body.startsWith(head));
    const qsizetype metadataEnd = payload.body.indexOf("\r\n--" + b + "\r\n");
    const auto metadata = nlohmann::json::parse(payload.body.mid(head.size(), metadataEnd - head.size()).toStdString());
    EXPECT_EQ(metadata, (nlohmann::json{{"id", "1abc"},
                                        {"name", "relatório \"final\".pdf"},
                                        {"parents", {"pasta"}},
                                        {"appProperties", {{"koviUploadKey", "chave"}}}}));
    const QByteArray media = "\r\n--" + b + "\r\nContent-Type: application/pdf\r\n\r\n" + bytes + "\r\n--" + b + "--";
    EXPECT_TRUE(payload.body.endsWith(media));
    EXPECT_EQ(payload.body.size(), metadataEnd + media.size());
}

TEST_F(MultipartBodyTest, EmptyFilesGrownFilesAndUnreadableFiles)
{
    const QString empty = write({});
    const auto built = MultipartBody::buildMultipartBody(empty, QStringLiteral("1abc"), QStringLiteral("vazio"),
                                                         QStringLiteral("pasta"), QStringLiteral("k"),
                                                         QStringLiteral("text/plain"), 0);
    ASSERT_TRUE(built.ok());
    EXPECT_EQ(built.value().fileSize, 0);
    EXPECT_TRUE(built.value().body.endsWith("Content-Type: text/plain\r\n\r\n\r\n--" + built.value().boundary.toLatin1() + "--"));

    // More bytes than the upload measured: the file grew, and is not read whole.
    const QString grown = write(QByteArray(1000, 'x'));
    const auto tooLong = MultipartBody::buildMultipartBody(grown, QStringLiteral("1abc"), QStringLiteral("a"),
                                                           QStringLiteral("pasta"), QStringLiteral("k"),
                                                           QStringLiteral("text/plain"), 999);
    ASSERT_FALSE(tooLong.ok());
    EXPECT_TRUE(tooLong.failure().is(UploadError::Case::localFileChanged));

    const auto missing = MultipartBody::buildMultipartBody(folder.filePath(QStringLiteral("nada")), QStringLiteral("1abc"),
                                                           QStringLiteral("a"), QStringLiteral("pasta"),
                                                           QStringLiteral("k"), QStringLiteral("text/plain"), 10);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.failure().platformError()->code, ENOENT);
}
