// Public Drive files: their download records, and the API key that only ever
// travels on the request itself.
#include "links/DriveLink.h"
#include "links/GoogleExportFormat.h"
#include "platform/http/GoogleEndpoints.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

namespace {

DriveFile driveItem(const QString &mimeType, const QString &name = QStringLiteral("Relatório"))
{
    DriveFile file;
    file.id = QStringLiteral("1AbCdEfGhIjKlMnOpQ");
    file.name = name;
    file.mimeType = mimeType;
    file.size = QStringLiteral("2048");
    file.md5Checksum = QStringLiteral("0123456789abcdef0123456789abcdef");
    return file;
}

QStringList queryNames(const QUrl &url)
{
    QStringList names;
    for (const auto &[name, value] : QUrlQuery(url).queryItems())
        names.append(name);
    return names;
}

}

TEST(CleanDriveID, ShapeOfADriveIdOnly)
{
    EXPECT_TRUE(cleanDriveID(QStringLiteral("----______")));
    EXPECT_TRUE(cleanDriveID(QStringLiteral("1AbCdEfGhIjKlMnOpQ")));
    EXPECT_FALSE(cleanDriveID(QStringLiteral("123456789")));
    EXPECT_FALSE(cleanDriveID(QStringLiteral("12345.6789")));
    EXPECT_FALSE(cleanDriveID(QStringLiteral("12345é6789")));
    EXPECT_FALSE(cleanDriveID(QStringLiteral(" 1234567890")));
}

TEST(DriveCredential, TheKeyReplacesEveryKeyItemLastTheTokenIsAHeader)
{
    HttpRequest request;
    request.url = QUrl(QStringLiteral("https://www.googleapis.com/drive/v3/files/x?key=a&alt=media&key=b&q=a%2Bb"));
    applyDriveCredential(request, DriveAccess{DriveAccess::Kind::apiKey, QStringLiteral("chave&nova")});
    EXPECT_EQ(request.url.toString(QUrl::FullyEncoded),
              QStringLiteral("https://www.googleapis.com/drive/v3/files/x?alt=media&q=a%2Bb&key=chave%26nova"));
    EXPECT_FALSE(request.headers.contains("Authorization"));

    HttpRequest withToken;
    withToken.url = QUrl(QStringLiteral("https://www.googleapis.com/drive/v3/files/x?alt=media"));
    applyDriveCredential(withToken, DriveAccess{DriveAccess::Kind::token, QStringLiteral("ya29.t")});
    EXPECT_EQ(withToken.headers.value("Authorization"), QByteArray("Bearer ya29.t"));
    EXPECT_EQ(withToken.url.toString(), QStringLiteral("https://www.googleapis.com/drive/v3/files/x?alt=media"));
}

TEST(PublicDriveFile, MediaAndExportRecordsCarryTheResourceKeyButNeverTheApiKey)
{
    GoogleEndpoints::clearOverride();
    DriveFile pdf = driveItem(QStringLiteral("application/pdf"), QStringLiteral("a.pdf"));
    pdf.resourceKey = QStringLiteral("0-rk");
    const std::optional<DriveFile> media = makePublicDriveFile(pdf);
    ASSERT_TRUE(media);
    const QUrl mediaURL(*media->directDownloadURL);
    EXPECT_EQ(mediaURL.host(), QStringLiteral("www.googleapis.com"));
    EXPECT_EQ(mediaURL.path(), QStringLiteral("/drive/v3/files/1AbCdEfGhIjKlMnOpQ"));
    EXPECT_EQ(queryNames(mediaURL), (QStringList{"alt", "supportsAllDrives", "resourcekey"}));
    EXPECT_EQ(media->size, pdf.size);
    EXPECT_EQ(media->mimeType, QStringLiteral("application/pdf"));
    EXPECT_EQ(media->sourceService, QStringLiteral("google-drive-public"));
    EXPECT_EQ(media->md5Checksum, pdf.md5Checksum);
    EXPECT_TRUE(isPublicDriveDownloadURL(mediaURL));

    // The key is added to the request only, last.
    EXPECT_EQ(queryNames(withPublicAPIKey(mediaURL, QStringLiteral("k"))),
              (QStringList{"alt", "supportsAllDrives", "resourcekey", "key"}));

    const std::optional<DriveFile> document = makePublicDriveFile(driveItem(QStringLiteral("application/vnd.google-apps.document")));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->name, QStringLiteral("Relatório.docx"));
    EXPECT_FALSE(document->size);
    const QUrl exportURL(*document->directDownloadURL);
    EXPECT_EQ(exportURL.path(), QStringLiteral("/drive/v3/files/1AbCdEfGhIjKlMnOpQ/export"));
    EXPECT_EQ(QUrlQuery(exportURL).queryItemValue(QStringLiteral("mimeType"), QUrl::FullyDecoded),
              googleExportFormat(QStringLiteral("application/vnd.google-apps.document")).mimeType);
    EXPECT_EQ(makePublicDriveFile(driveItem(QStringLiteral("application/vnd.google-apps.document"),
                                            QStringLiteral("Ata.DOCX")))
                  ->name,
              QStringLiteral("Ata.DOCX"));

    for (const char *refused : {"application/vnd.google-apps.form", "application/vnd.google-apps.shortcut",
                                "application/vnd.google-apps.folder"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(makePublicDriveFile(driveItem(QString::fromUtf8(refused))));
    }
    DriveFile unclean = pdf;
    unclean.id = QStringLiteral("../../x");
    EXPECT_FALSE(makePublicDriveFile(unclean));
}

TEST(DriveListingOrder, FoldersFirstThenNamesByValue)
{
    DriveFile folder = driveItem(DriveFile::folderMimeType, QStringLiteral("zzz"));
    DriveFile two = driveItem(QStringLiteral("text/plain"), QStringLiteral("parte 2"));
    DriveFile ten = driveItem(QStringLiteral("text/plain"), QStringLiteral("Parte 10"));
    EXPECT_TRUE(driveListingOrder(folder, two));
    EXPECT_FALSE(driveListingOrder(two, folder));
    EXPECT_TRUE(driveListingOrder(two, ten));
    EXPECT_EQ(googleExportFormat(QStringLiteral("application/vnd.google-apps.form")).fileExtension, QStringLiteral("pdf"));
    EXPECT_EQ(googleExportFormat(QStringLiteral("application/pdf")).mimeType, QStringLiteral("application/pdf"));
}
