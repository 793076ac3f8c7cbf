// The page reader decodes a listing without a JSON document; a page it reads
// differently from the document path (DriveFileList::fromJson over the bounded
// parse) would show items that were never sent or hide ones that were.
#include "drive/DriveFile.h"
#include "drive/DriveFileListReader.h"
#include "drive/DriveRecordJson.h"
#include "foundation/RecordJson.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::optional<DriveFileList> throughDocument(const QByteArray &body)
{
    try {
        return DriveFileList::fromJson(DriveRecordJson::parseBody(body));
    } catch (const RecordJson::DecodeError &) {
        return std::nullopt;
    }
}

std::optional<DriveFileList> throughReader(const QByteArray &body)
{
    try {
        return DriveFileListReader::read(body);
    } catch (const RecordJson::DecodeError &) {
        return std::nullopt;
    }
}

// Both ways give the same page, or both refuse it.
void expectSameReading(const QByteArray &body, const char *label)
{
    const std::optional<DriveFileList> document = throughDocument(body);
    const std::optional<DriveFileList> reader = throughReader(body);
    ASSERT_EQ(document.has_value(), reader.has_value()) << label << ": " << body.constData();
    if (!document)
        return;
    EXPECT_EQ(reader->toJson(), document->toJson()) << label;
    EXPECT_EQ(reader->nextPageToken, document->nextPageToken) << label;
}

struct ReaderPageCase {
    const char *label;
    const char *body;
};

const ReaderPageCase kPages[] = {
    {"empty page", R"({"files":[]})"},
    {"every field", R"({"files":[{"id":"a","name":"Nome ção","mimeType":"text/plain","size":"12","modifiedTime":"t",
        "resourceKey":"k","parents":["p1","p2"],"starred":true,"thumbnailLink":"l","driveId":"d","md5Checksum":"m",
        "directDownloadURL":"u","sourceService":"s"}],"nextPageToken":"next"})"},
    {"nulls are absent", R"({"files":[{"id":"a","name":"n","mimeType":"m","size":null,"parents":null,"starred":null}],
        "nextPageToken":null})"},
    {"unknown keys of every shape", R"({"kind":"drive#fileList","x":{"y":[1,{"z":null}]},"files":[{"id":"a",
        "name":"n","mimeType":"m","capabilities":{"canEdit":true,"deep":[[[]]]},"owners":[{"a":1}],"n":1.5}],
        "incompleteSearch":false})"},
    {"escapes and surrogates", R"({"files":[{"id":"a\"b","name":"\u00e9\ud83d\ude00\n\t","mimeType":"m"}]})"},
    {"repeated keys: the last counts", R"({"files":[{"id":"a","id":"b","name":"n","mimeType":"m","size":"1",
        "size":null}],"nextPageToken":"x","nextPageToken":"y"})"},
    {"repeated files key", R"({"files":[{"id":"a","name":"n","mimeType":"m"}],"files":[]})"},
    {"bad files then good files", R"({"files":[1],"files":[{"id":"a","name":"n","mimeType":"m"}]})"},
    {"good files then null", R"({"files":[{"id":"a","name":"n","mimeType":"m"}],"files":null})"},
    {"wrong type then value", R"({"files":[{"id":1,"id":"a","name":"n","mimeType":"m"}]})"},
    {"value then wrong type", R"({"files":[{"id":"a","name":"n","mimeType":"m","starred":true,"starred":"sim"}]})"},
    {"parents then null", R"({"files":[{"id":"a","name":"n","mimeType":"m","parents":["p"],"parents":null}]})"},
    {"missing id", R"({"files":[{"name":"n","mimeType":"m"}]})"},
    {"null name", R"({"files":[{"id":"a","name":null,"mimeType":"m"}]})"},
    {"size as a number", R"({"files":[{"id":"a","name":"n","mimeType":"m","size":12}]})"},
    {"size as an object", R"({"files":[{"id":"a","name":"n","mimeType":"m","size":{"v":"1"}}]})"},
    {"parents with a number", R"({"files":[{"id":"a","name":"n","mimeType":"m","parents":["p",2]}]})"},
    {"parents as an object", R"({"files":[{"id":"a","name":"n","mimeType":"m","parents":{"p":1}}]})"},
    {"starred as text", R"({"files":[{"id":"a","name":"n","mimeType":"m","starred":"true"}]})"},
    {"item that is not an object", R"({"files":[{"id":"a","name":"n","mimeType":"m"},"b"]})"},
    {"item that is an array", R"({"files":[[]]})"},
    {"files missing", R"({"nextPageToken":"x"})"},
    {"files null", R"({"files":null})"},
    {"files an object", R"({"files":{"id":"a"}})"},
    {"token a number", R"({"files":[],"nextPageToken":3})"},
    {"token an object", R"({"files":[],"nextPageToken":{}})"},
    {"page an array", R"([{"files":[]}])"},
    {"page a text", R"("files")"},
    {"page null", "null"},
    {"trailing text", R"({"files":[]} x)"},
    {"cut short", R"({"files":[{"id":"a","name":"n")"},
    {"invalid UTF-8", "{\"files\":[{\"id\":\"a\xff\",\"name\":\"n\",\"mimeType\":\"m\"}]}"},
    {"empty body", ""},
};

TEST(DriveFileListReader, ReadsEveryPageAsTheDocumentPathDoes)
{
    for (const ReaderPageCase &page : kPages)
        expectSameReading(QByteArray(page.body), page.label);
}

TEST(DriveFileListReader, NestingBeyondTheLimitIsUnreadableAtTheSameDepth)
{
    // Inside an unknown key, at and around the bounded parse's limit of 64.
    for (int depth = 60; depth <= 68; ++depth) {
        for (const char *inner : {"", "1", "{}"}) {
            std::string body = R"({"files":[],"x":)";
            body += std::string(std::size_t(depth), '[') + inner + std::string(std::size_t(depth), ']') + "}";
            const std::string label = "depth " + std::to_string(depth) + " around '" + inner + "'";
            expectSameReading(QByteArray::fromStdString(body), label.c_str());
        }
    }
}

TEST(DriveFileListReader, AThousandItemsComeInOrderWithTheirToken)
{
    std::string body = R"({"files":[)";
    for (int i = 0; i < 1000; ++i) {
        body += (i ? "," : "") + std::string(R"({"id":"id)") + std::to_string(i) + R"(","name":"arquivo )"
            + std::to_string(i) + R"(.txt","mimeType":"text/plain","size":")" + std::to_string(i * 7) + R"("})";
    }
    body += R"(],"nextPageToken":"p2"})";
    const DriveFileList page = DriveFileListReader::read(QByteArray::fromStdString(body));
    ASSERT_EQ(page.files.size(), 1000);
    EXPECT_EQ(page.files[999].id, QStringLiteral("id999"));
    EXPECT_EQ(page.files[999].size, QStringLiteral("6993"));
    EXPECT_EQ(page.nextPageToken, QStringLiteral("p2"));
    expectSameReading(QByteArray::fromStdString(body), "a thousand items");
}

}
