#include "drive/DriveFile.h"
#include "drive/DriveFilesBatch.h"
#include "drive/SharedDrive.h"
#include "foundation/RecordJson.h"

#include <QMimeData>

#include <gtest/gtest.h>

namespace {

DriveFile fileWithSize(std::optional<QString> size)
{
    DriveFile file{QStringLiteral("id1"), QStringLiteral("a.bin"), QStringLiteral("application/octet-stream")};
    file.size = std::move(size);
    return file;
}

TEST(DriveFileRecord, MinimalObjectDecodesWithEveryOptionalAbsentAndEncodesBackToThreeKeys)
{
    const nlohmann::json object = nlohmann::json::parse(R"({"id":"x","name":"n","mimeType":"text/plain","unknown":1})");
    const DriveFile file = DriveFile::fromJson(object);
    EXPECT_EQ(file.id, "x");
    EXPECT_FALSE(file.size || file.modifiedTime || file.resourceKey || file.parents || file.starred
                 || file.thumbnailLink || file.driveId || file.md5Checksum || file.directDownloadURL
                 || file.sourceService);
    EXPECT_EQ(file.toJson(), nlohmann::json::parse(R"({"id":"x","name":"n","mimeType":"text/plain"})"));
}

TEST(DriveFileRecord, NullOptionalCountsAsAbsentAndEveryFieldRoundTrips)
{
    const nlohmann::json full = nlohmann::json::parse(R"({
        "id":"x","name":"n","mimeType":"video/mp4","size":"12","modifiedTime":"2024-01-02T03:04:05.000Z",
        "resourceKey":"rk","parents":["p1","p2"],"starred":true,"thumbnailLink":"https://t/x",
        "driveId":"d","md5Checksum":"abc","directDownloadURL":"https://dl/x","sourceService":"dropbox"})");
    EXPECT_EQ(DriveFile::fromJson(full).toJson(), full);

    const DriveFile withNull = DriveFile::fromJson(
        nlohmann::json::parse(R"({"id":"x","name":"n","mimeType":"m","size":null,"parents":null})"));
    EXPECT_FALSE(withNull.size);
    EXPECT_FALSE(withNull.parents);
}

struct PageCase
{
    const char *label;
    const char *body;
    bool decodes;
};

class DriveFileListDecoding : public ::testing::TestWithParam<PageCase> {};

TEST_P(DriveFileListDecoding, OneBadItemFailsTheWholePage)
{
    const PageCase &c = GetParam();
    bool decoded = true;
    try {
        DriveFileList::decode(QByteArray(c.body));
    } catch (const RecordJson::DecodeError &) {
        decoded = false;
    }
    EXPECT_EQ(decoded, c.decodes) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, DriveFileListDecoding,
    ::testing::Values(
        PageCase{"page without token", R"({"files":[{"id":"a","name":"a","mimeType":"m"}]})", true},
        PageCase{"item without name", R"({"files":[{"id":"a","name":"a","mimeType":"m"},{"id":"b","mimeType":"m"}]})", false},
        PageCase{"size as a number", R"({"files":[{"id":"a","name":"a","mimeType":"m","size":12}]})", false},
        PageCase{"starred as text", R"({"files":[{"id":"a","name":"a","mimeType":"m","starred":"true"}]})", false},
        PageCase{"required key null", R"({"files":[{"id":null,"name":"a","mimeType":"m"}]})", false},
        PageCase{"parents with a number", R"({"files":[{"id":"a","name":"a","mimeType":"m","parents":[1]}]})", false},
        PageCase{"no files key", R"({"nextPageToken":"t"})", false},
        PageCase{"not json", "<html>oops</html>", false},
        PageCase{"top level array", "[]", false}));

TEST(DriveFileRecord, PageTokenIsOptional)
{
    EXPECT_FALSE(DriveFileList::decode(R"({"files":[]})").nextPageToken);
    EXPECT_EQ(DriveFileList::decode(R"({"files":[],"nextPageToken":"t2"})").nextPageToken, QStringLiteral("t2"));
}

TEST(DriveFileRecord, SizeTextFollowsTheByteCountRules)
{
    const std::vector<std::pair<std::optional<QString>, QString>> cases = {
        {std::nullopt, "--"},
        {QString(), "--"},
        {"+", "--"},
        {"-", "--"},
        {"12a", "--"},
        {" 12", "--"},
        {"1 2", "--"},
        {"9223372036854775808", "--"},      // one beyond the signed 64-bit range
        {"0", "Zero KB"},
        {"1", "1 byte"},
        {"999", "999 bytes"},
        {"+1000", "1 KB"},
        {"1500", "2 KB"},
        {"1500000", "1,5 MB"},
        {"1234567890", "1,23 GB"},
        {"9223372036854775807", "9,22 EB"},
    };
    for (const auto &[size, expected] : cases)
        EXPECT_EQ(fileWithSize(size).formattedSize(), expected) << size.value_or("<absent>").toStdString();
}

TEST(DriveFileRecord, IconAndFolderTestsCompareExactly)
{
    const std::vector<std::pair<QString, QString>> icons = {
        {"application/vnd.google-apps.folder", "folder.fill"},
        {"application/pdf", "doc.fill"},
        {"image/heic", "photo.fill"},
        {"Image/png", "doc.fill"},
        {"video/mp4", "film.fill"},
        {"audio/flac", "music.note"},
        {"application/zip", "archivebox.fill"},
        {"application/x-zip-compressed", "archivebox.fill"},
        {"application/x-7z-compressed", "doc.fill"},
        {"application/vnd.google-apps.document", "doc.fill"},
        {"application/vnd.google-apps.shortcut", "doc.fill"},
    };
    for (const auto &[mime, icon] : icons)
        EXPECT_EQ((DriveFile{"i", "n", mime}.iconName()), icon) << mime.toStdString();

    EXPECT_TRUE((DriveFile{"i", "n", "application/vnd.google-apps.folder"}.isFolder()));
    EXPECT_FALSE((DriveFile{"i", "n", "application/vnd.google-apps.folder "}.isFolder()));
    EXPECT_FALSE((DriveFile{"i", "n", "application/vnd.google-apps.shortcut"}.isFolder()));
}

TEST(DriveIntegerText, ReadsSignedDecimalSixtyFourBitTextOnly)
{
    EXPECT_EQ(parseDriveInteger("-9223372036854775808"), std::numeric_limits<qint64>::min());
    EXPECT_EQ(parseDriveInteger("+42"), 42);
    EXPECT_EQ(parseDriveInteger("0042"), 42);
    EXPECT_FALSE(parseDriveInteger("-9223372036854775809"));
    EXPECT_FALSE(parseDriveInteger("٤٢")); // digits of another script
    EXPECT_FALSE(parseDriveInteger("4.2"));
}

TEST(SharedDriveRecord, RequiredKeysAndOptionalColour)
{
    const SharedDriveList page = SharedDriveList::fromJson(nlohmann::json::parse(
        R"({"drives":[{"id":"d1","name":"Equipe","colorRgb":"#ff0000"},{"id":"d2","name":"B"}],"nextPageToken":"n"})"));
    ASSERT_EQ(page.drives.size(), 2);
    EXPECT_EQ(page.drives[0].colorRgb, QStringLiteral("#ff0000"));
    EXPECT_FALSE(page.drives[1].colorRgb);
    EXPECT_EQ(page.nextPageToken, QStringLiteral("n"));
    EXPECT_THROW(SharedDriveList::fromJson(nlohmann::json::parse(R"({"drives":[{"id":"d1"}]})")),
                 RecordJson::DecodeError);
    EXPECT_THROW(SharedDriveList::fromJson(nlohmann::json::parse(R"({"nextPageToken":"n"})")),
                 RecordJson::DecodeError);
}

TEST(DriveFilesBatchDrag, RoundTripsThroughMimeDataInOrderWithOwnFields)
{
    DriveFile shared{"s1", "vídeo.mp4", "video/mp4"};
    shared.directDownloadURL = QStringLiteral("https://dl.example/x?raw=1");
    shared.sourceService = QStringLiteral("dropbox");
    const DriveFilesBatch batch{{DriveFile{"b", "B", "text/plain"}, shared, DriveFile{"a", "A", "text/plain"}}};

    const std::unique_ptr<QMimeData> data = batch.toMimeData();
    EXPECT_EQ(data->formats(), QStringList{DriveFilesBatch::mimeType}); // no other representation
    EXPECT_FALSE(data->hasText());
    EXPECT_FALSE(data->hasUrls());

    const std::optional<DriveFilesBatch> dropped = DriveFilesBatch::fromMimeData(data.get());
    ASSERT_TRUE(dropped);
    ASSERT_EQ(dropped->files.size(), 3);
    EXPECT_EQ(dropped->files[0].id, "b");
    EXPECT_EQ(dropped->files[1].directDownloadURL, shared.directDownloadURL);
    EXPECT_EQ(dropped->files[1].sourceService, shared.sourceService);
    EXPECT_EQ(dropped->files[2].id, "a");
}

TEST(DriveFilesBatchDrag, ForeignOrBrokenPayloadsGiveNothing)
{
    QMimeData text;
    text.setText(QStringLiteral("{\"files\":[]}"));
    EXPECT_FALSE(DriveFilesBatch::fromMimeData(&text));
    EXPECT_FALSE(DriveFilesBatch::fromMimeData(nullptr));

    QMimeData broken;
    broken.setData(DriveFilesBatch::mimeType, R"({"files":[{"id":"x"}]})");
    EXPECT_FALSE(DriveFilesBatch::fromMimeData(&broken));
}

}
