#include "foundation/PendingTransfer.h"

#include "drive/DriveFile.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

// Every one of the 26 keys, values that a real upload and download would carry.
const char *fullRecord = R"({
  "id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","type":"upload","fileName":"vídeo final.mov","fileSize":8589934592,
  "driveFileID":"1AbC_d-E","driveMimeType":"video/quicktime","driveSizeString":"8589934592",
  "directDownloadURL":"https://example.com/s/abc?dl=1","sourceService":"dropbox","driveModifiedTime":"2025-01-02T03:04:05.678Z",
  "driveResourceKey":"0-key","driveMD5Checksum":"d41d8cd98f00b204e9800998ecf8427e","sharedDriveID":"0AAbc",
  "resolvedLocalName":"vídeo final (1).mov","localPath":"/home/ana/Vídeos/vídeo final.mov","driveFolderID":"root",
  "resumeUploadURI":"kovi-multipart-id:{\"size\":1}",
  "localFileIdentity":{"size":8589934592,"modificationTimeNanoseconds":1734567890123456789,"quickFingerprint":"ab12"},
  "pendingReplacementFileID":"old-id","folderExistingPolicy":"skipComplete","isFolderUpload":false,
  "confirmedSource":{"path":"/home/ana/Vídeos/vídeo final.mov","isFolder":false,"device":18446744073709551615,
                     "inode":9223372036854775809,"size":8589934592,"modifiedNs":1734567890123456789,
                     "createdNs":1734567890000000001},
  "accountEmail":"ana@example.com","startedAt":756864000.5,"bytesTransferred":4294967296,"status":"paused"})";

json withChange(const char *key, json value)
{
    json object = json::parse(fullRecord);
    if (value.is_discarded())
        object.erase(key);
    else
        object[key] = std::move(value);
    return object;
}

}

TEST(PendingTransfer, RoundTripKeepsEveryKeyAndExactSixtyFourBitNumbers)
{
    const PendingTransfer record = PendingTransfer::fromJson(json::parse(fullRecord));
    EXPECT_EQ(record.type, PendingTransfer::TransferType::upload);
    EXPECT_EQ(record.status, PendingTransfer::PendingStatus::paused);
    ASSERT_TRUE(record.localFileIdentity);
    EXPECT_EQ(record.localFileIdentity->modificationTimeNanoseconds, 1734567890123456789LL);
    EXPECT_EQ(record.fileSize, 8589934592LL);
    ASSERT_TRUE(record.confirmedSource);
    EXPECT_EQ(record.confirmedSource->device, 18446744073709551615ULL);
    EXPECT_EQ(record.confirmedSource->inode, 9223372036854775809ULL);
    EXPECT_EQ(record.startedAt, QDateTime(QDate(2024, 12, 26), QTime(0, 0, 0, 500), Qt::UTC));

    const json written = record.toJson();
    EXPECT_EQ(written, json::parse(fullRecord));
    EXPECT_EQ(written.size(), 26u);
    EXPECT_EQ(written["id"], "6F9619FF-8B86-D011-B42D-00C04FC964FF");

    // The file form: an array, compact, and integers never pass through a double.
    const QByteArray file = PendingTransfers::encode({record});
    EXPECT_TRUE(file.contains("\"modificationTimeNanoseconds\":1734567890123456789"));
    EXPECT_TRUE(file.contains(R"("directDownloadURL":"https:\/\/example.com\/s\/abc?dl=1")"));
    EXPECT_EQ(PendingTransfers::decode(file).front().toJson(), written);
}

TEST(PendingTransfer, ReadsLowercaseIdsAndDropsNullOptionals)
{
    json object = withChange("id", "6f9619ff-8b86-d011-b42d-00c04fc964ff");
    object["resumeUploadURI"] = nullptr;
    object["unknownKey"] = {1, 2};
    const PendingTransfer record = PendingTransfer::fromJson(object);
    EXPECT_FALSE(record.resumeUploadURI);
    const json written = record.toJson();
    EXPECT_EQ(written["id"], "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_FALSE(written.contains("resumeUploadURI"));
    EXPECT_FALSE(written.contains("unknownKey"));
}

TEST(PendingTransfer, RejectsRecordsTheFormatDoesNotAllow)
{
    const std::pair<const char *, json> cases[] = {
        {"status", "Paused"},                 // letter case matters
        {"status", "done"},
        {"type", "Download"},
        {"bytesTransferred", json(json::value_t::discarded)}, // no default
        {"startedAt", json(json::value_t::discarded)},
        {"accountEmail", nullptr},
        {"fileSize", "12"},                   // a text where a number belongs
        {"fileSize", 1.5},
        {"id", "not-a-uuid"},
        {"isFolderUpload", "yes"},
        {"localFileIdentity", json{{"size", 1}}}, // nested required key missing
        {"localFileIdentity", "x"},
        {"confirmedSource", json{{"path", "/x"}}},
        {"confirmedSource", json::parse(R"({"path":"/x","isFolder":false,"device":-1,"inode":2,"size":0,"modifiedNs":0})")},
        {"confirmedSource", json::parse(R"({"path":"/x","isFolder":"no","device":1,"inode":2,"size":0,"modifiedNs":0})")},
    };
    for (const auto &[key, value] : cases)
        EXPECT_ANY_THROW(PendingTransfer::fromJson(withChange(key, value))) << key << " = " << value.dump();
    EXPECT_ANY_THROW(PendingTransfers::decode(QByteArray("{}")));
}

TEST(PendingTransfer, DriveFileConversion)
{
    PendingTransfer download;
    download.type = PendingTransfer::TransferType::download;
    download.fileName = QStringLiteral("a.zip");
    download.driveSizeString = QStringLiteral("10");
    download.sourceService = QStringLiteral("dropbox");

    PendingTransfer link = download;
    link.directDownloadURL = QStringLiteral("https://example.com/a.zip");
    auto file = DriveFile::fromPendingRecord(link);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->id, QStringLiteral("https://example.com/a.zip"));
    EXPECT_EQ(file->mimeType, QStringLiteral("application/octet-stream"));
    EXPECT_EQ(file->sourceService, QStringLiteral("dropbox"));
    EXPECT_EQ(file->size, QStringLiteral("10"));

    link.driveFileID = QStringLiteral("abc");
    file = DriveFile::fromPendingRecord(link);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->id, QStringLiteral("abc"));
    EXPECT_EQ(file->directDownloadURL, QStringLiteral("https://example.com/a.zip"));

    PendingTransfer drive = download;
    drive.driveFileID = QStringLiteral("abc");
    EXPECT_FALSE(DriveFile::fromPendingRecord(drive)); // no MIME type
    drive.driveMimeType = QStringLiteral("application/zip");
    file = DriveFile::fromPendingRecord(drive);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->mimeType, QStringLiteral("application/zip"));
    EXPECT_FALSE(file->sourceService); // not carried over for Drive items
    EXPECT_FALSE(file->directDownloadURL);

    PendingTransfer upload = link;
    upload.type = PendingTransfer::TransferType::upload;
    EXPECT_FALSE(DriveFile::fromPendingRecord(upload));
}

TEST(PendingTransfer, LocalFileIdentityEquality)
{
    const LocalFileIdentity base{10, 5, QStringLiteral("fp")};
    EXPECT_EQ(base, (LocalFileIdentity{10, 5, QStringLiteral("fp")}));
    EXPECT_NE(base, (LocalFileIdentity{11, 5, QStringLiteral("fp")}));
    EXPECT_NE(base, (LocalFileIdentity{10, 6, QStringLiteral("fp")}));
    EXPECT_NE(base, (LocalFileIdentity{10, 5, QStringLiteral("fq")}));
    EXPECT_NE((LocalFileIdentity{10, 0, QStringLiteral("fp")}), (LocalFileIdentity{10, std::nullopt, QStringLiteral("fp")}));
}
