// The page reader decodes a listing without a JSON document; a page it reads
// differently from the document path (DriveFileList::fromJson over the bounded
// parse) would show items that were never sent or hide ones that were.
#include "drive/DriveFile.h"
#include "drive/DriveFileListReader.h"
#include "drive/DriveRecordJson.h"
#include "foundation/RecordJson.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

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
    std::string_view body;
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
    // Texts that repeat are handed out again from the last few seen under their key:
    // more values than are kept, values that come back, an escaped form of a value
    // seen plain, parents that change, repeat and empty.
    {"values that repeat, come back and change", R"({"files":[
        {"id":"1","name":"n","mimeType":"m1","size":"1","modifiedTime":"t1","driveId":"d","parents":["p"]},
        {"id":"2","name":"n","mimeType":"m2","size":"1","modifiedTime":"t1","driveId":"d","parents":["p"]},
        {"id":"3","name":"n","mimeType":"m3","size":"2","modifiedTime":"t2","parents":["q"]},
        {"id":"4","name":"n","mimeType":"m4","size":"3","modifiedTime":"t3","parents":["p","q"]},
        {"id":"5","name":"n","mimeType":"m5","size":"4","modifiedTime":"t4","parents":[]},
        {"id":"6","name":"n","mimeType":"m6","size":"5","modifiedTime":"t5","driveId":"","parents":["q","p"]},
        {"id":"7","name":"n","mimeType":"m1","size":"\u0031","modifiedTime":"t1","parents":["\u0070"]},
        {"id":"8","name":"n","mimeType":"\u006d\u0032","parents":["p"],"parents":["r"]},
        {"id":"9","name":"n","mimeType":"m\u00e9","sourceService":"dropbox","parents":["p\u00e9"]},
        {"id":"10","name":"n","mimeType":"mé","sourceService":"onedrive","parents":["pé"]},
        {"id":"11","name":"n","mimeType":"m1","sourceService":"dropbox","parents":null},
        {"id":"12","name":"n","mimeType":"m1","parents":["p"]}]})"},
    {"a bad item after shared values", R"({"files":[
        {"id":"1","name":"n","mimeType":"m","parents":["p"]},
        {"id":"2","name":"n","mimeType":"m","parents":["p",2]}]})"},
};

// The edges of the text itself, where a reader of its own could be more lenient or
// stricter than the document path: most sit in an unknown key, which is still read.
const ReaderPageCase kTextEdges[] = {
    {"byte-order mark", "\xEF\xBB\xBF{\"files\":[]}"},
    {"byte-order mark cut short", "\xEF\xBB{\"files\":[]}"},
    {"byte-order mark after a space", " \xEF\xBB\xBF{\"files\":[]}"},
    {"every kind of whitespace", " \t\r\n{ \"files\" :\n[ ]\t}\r\n "},
    {"form feed is not whitespace", "{\"files\":[]}\f"},
    {"NUL after the page", "{\"files\":[]}\0"sv},
    {"NUL then anything after the page", "{\"files\":[]} \0x{"sv},
    {"NUL between tokens", "{\"files\":[]\0}"sv},
    {"NUL before the page", "\0{\"files\":[]}"sv},
    {"NUL inside a text", "{\"files\":[],\"x\":\"a\0b\"}"sv},
    {"escaped key names", R"({"fil\u0065s":[{"\u0069d":"a","n\u0061me":"n","mimeType":"m"}],"next\u0050ageToken":"t"})"},
    {"every short escape", R"({"files":[{"id":"a\/\\\"\b\f\n\r\t","name":"\u0000\u001f\u007F\uFFFF","mimeType":"m"}]})"},
    {"unknown escape", R"({"files":[],"x":"\x41"})"},
    {"short \\u escape", R"({"files":[],"x":"\u12"})"},
    {"\\u escape with a non-hex digit", R"({"files":[],"x":"\u00g0"})"},
    {"low surrogate alone", R"({"files":[],"x":"\udc00"})"},
    {"high surrogate alone", R"({"files":[],"x":"\ud83d"})"},
    {"high surrogate then a letter", R"({"files":[],"x":"\ud83d\u0041"})"},
    {"two high surrogates", R"({"files":[],"x":"\ud83d\ud83d"})"},
    {"raw tab inside a text", "{\"files\":[],\"x\":\"a\tb\"}"},
    {"raw DEL inside a text", "{\"files\":[{\"id\":\"a\x7f\",\"name\":\"n\",\"mimeType\":\"m\"}]}"},
    {"UTF-8 of every length", "{\"files\":[{\"id\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\",\"name\":\"n\","
                              "\"mimeType\":\"m\"}]}"},
    {"overlong UTF-8", "{\"files\":[],\"x\":\"\xC0\xAF\"}"},
    {"overlong three-byte UTF-8", "{\"files\":[],\"x\":\"\xE0\x80\xAF\"}"},
    {"surrogate written in UTF-8", "{\"files\":[],\"x\":\"\xED\xA0\x80\"}"},
    {"UTF-8 beyond U+10FFFF", "{\"files\":[],\"x\":\"\xF4\x90\x80\x80\"}"},
    {"UTF-8 lead byte F5", "{\"files\":[],\"x\":\"\xF5\x80\x80\x80\"}"},
    {"UTF-8 continuation alone", "{\"files\":[],\"x\":\"\x80\"}"},
    {"UTF-8 cut by the quote", "{\"files\":[],\"x\":\"\xE2\x82\"}"},
    {"UTF-8 cut by the end", "{\"files\":[],\"x\":\"\xE2\x82"},
    {"bad UTF-8 in an unknown key's name", "{\"files\":[],\"\xFF\":1}"},
    {"bad UTF-8 in an item's unknown key", "{\"files\":[{\"id\":\"a\",\"name\":\"n\",\"mimeType\":\"m\",\"y\":[\"\xC1\x81\"]}]}"},
    {"numbers of every form", R"({"files":[],"x":[0,-0,12,-3.25,1E5,1e+2,2.5e-3,0.0e-0,18446744073709551616,
        -9223372036854775809,1e308,1e-400,4.9e-324]})"},
    {"number beyond a double", R"({"files":[],"x":1e309})"},
    {"negative number beyond a double", R"({"files":[],"x":-1.5e400})"},
    {"leading zero", R"({"files":[],"x":01})"},
    {"minus alone", R"({"files":[],"x":-})"},
    {"point without digits", R"({"files":[],"x":1.})"},
    {"point first", R"({"files":[],"x":.5})"},
    {"plus sign", R"({"files":[],"x":+1})"},
    {"exponent without digits", R"({"files":[],"x":1e+})"},
    {"NaN", R"({"files":[],"x":NaN})"},
    {"literal cut short", R"({"files":[],"x":tru})"},
    {"literal too long", R"({"files":[],"x":nulll})"},
    {"literal in capitals", R"({"files":[],"x":True})"},
    {"trailing comma in an array", R"({"files":[{"id":"a","name":"n","mimeType":"m"},]})"},
    {"trailing comma in an object", R"({"files":[],})"},
    {"missing comma", R"({"files":[] "nextPageToken":"x"})"},
    {"missing colon", R"({"files" []})"},
    {"key that is not a text", R"({"files":[],1:2})"},
    {"single quotes", R"({'files':[]})"},
    {"comment", R"({"files":[] /* c */})"},
    {"two pages", R"({"files":[]}{"files":[]})"},
};

TEST(DriveFileListReader, ReadsEveryPageAsTheDocumentPathDoes)
{
    for (const ReaderPageCase &page : kPages)
        expectSameReading(QByteArray(page.body.data(), qsizetype(page.body.size())), page.label);
}

// A listing reads each page onto the end of the items of the pages before it; a page
// that is not one must leave those items exactly as they were.
TEST(DriveFileListReader, APageReadOntoEarlierItemsAppendsOrLeavesThemAlone)
{
    const DriveFileList earlier = DriveFileListReader::read(
        R"({"files":[{"id":"e1","name":"n","mimeType":"m","parents":["p"]},{"id":"e2","name":"n","mimeType":"m"}]})");
    for (const ReaderPageCase &page : kPages) {
        const QByteArray body(page.body.data(), qsizetype(page.body.size()));
        QList<DriveFile> items = earlier.files;
        const std::optional<DriveFileList> alone = throughReader(body);
        std::optional<QString> token;
        try {
            token = DriveFileListReader::readOnto(body, items);
            EXPECT_TRUE(alone) << page.label << ": read onto items, refused alone";
        } catch (const RecordJson::DecodeError &) {
            EXPECT_FALSE(alone) << page.label << ": refused onto items, read alone";
        }
        QList<DriveFile> expected = earlier.files;
        if (alone) {
            expected.append(alone->files);
            EXPECT_EQ(token, alone->nextPageToken) << page.label;
        }
        const auto asJson = [](const QList<DriveFile> &files) { return DriveFileList{files, std::nullopt}.toJson(); };
        EXPECT_EQ(asJson(items), asJson(expected)) << page.label;
    }
}

TEST(DriveFileListReader, ReadsTheEdgesOfTheTextAsTheDocumentPathDoes)
{
    for (const ReaderPageCase &page : kTextEdges)
        expectSameReading(QByteArray(page.body.data(), qsizetype(page.body.size())), page.label);
    // Long numbers without an exponent: a double holds up to 309 integer digits.
    for (const int digits : {300, 308, 309, 310, 400}) {
        for (const char *fraction : {"", ".5"}) {
            const std::string body = R"({"files":[],"x":-9)" + std::string(std::size_t(digits - 1), '9') + fraction + "}";
            const std::string label = std::to_string(digits) + " digits" + fraction;
            expectSameReading(QByteArray::fromStdString(body), label.c_str());
        }
    }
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

TEST(DriveFileListReader, NestingCountsTheSameInsideItemsAndObjects)
{
    struct Place {
        const char *label;
        const char *before;
        const char *after;
    };
    const Place places[] = {
        {"an item's unknown key", R"({"files":[{"id":"a","name":"n","mimeType":"m","x":)", "}]}"},
        {"an item's parents", R"({"files":[{"id":"a","name":"n","mimeType":"m","parents":)", "}]}"},
        {"an item's size", R"({"files":[{"id":"a","name":"n","mimeType":"m","size":)", "}]}"},
        {"the page's token", R"({"files":[],"nextPageToken":)", "}"},
    };
    for (const Place &place : places) {
        for (int depth = 58; depth <= 66; ++depth) {
            for (const bool objects : {false, true}) {
                std::string nested;
                for (int i = 0; i < depth; ++i)
                    nested += objects ? R"({"k":)" : "[";
                nested += objects ? "null" : "\"p\"";
                for (int i = 0; i < depth; ++i)
                    nested += objects ? "}" : "]";
                const std::string body = place.before + nested + place.after;
                const std::string label = std::string(place.label) + ", depth " + std::to_string(depth)
                    + (objects ? " of objects" : " of arrays");
                expectSameReading(QByteArray::fromStdString(body), label.c_str());
            }
        }
    }
}

// The hint is what a listing sends its next request with before the page is read:
// a wrong one costs a request, one that misses costs the overlap.
TEST(DriveFileListReader, TheTokenHintIsFoundFirstOrLastAndOnlyWhenPlain)
{
    struct HintCase {
        const char *label;
        std::string_view body;
        std::optional<QString> hint;
    };
    const HintCase cases[] = {
        {"first member", R"({"nextPageToken":"abc","files":[]})", QStringLiteral("abc")},
        {"first, with spaces", " \n{ \"nextPageToken\" :\t\"abc\" , \"files\":[]}", QStringLiteral("abc")},
        {"first, after a byte-order mark", "\xEF\xBB\xBF{\"nextPageToken\":\"abc\"}", QStringLiteral("abc")},
        {"last member", R"({"files":[{"id":"a"}],"nextPageToken":"abc"})", QStringLiteral("abc")},
        {"last, with spaces", "{\"files\":[] ,\n \"nextPageToken\" : \"abc\" }\r\n", QStringLiteral("abc")},
        {"the only member", R"({"nextPageToken":"abc"})", QStringLiteral("abc")},
        {"not ASCII", R"({"files":[],"nextPageToken":"aç"})", QStringLiteral("aç")},
        {"no token", R"({"files":[]})", std::nullopt},
        {"in the middle", R"({"files":[],"nextPageToken":"abc","kind":"x"})", std::nullopt},
        {"with an escape, first", R"({"nextPageToken":"a\u0062","files":[]})", std::nullopt},
        {"with an escape, last", R"({"files":[],"nextPageToken":"a\"b"})", std::nullopt},
        {"an item's key", R"({"files":[{"id":"a","nextPageToken":"abc"}]})", std::nullopt},
        {"a nested object's key", R"({"files":[],"x":{"nextPageToken":"abc"}})", std::nullopt},
        {"inside another text", R"({"files":[],"x":"\"nextPageToken\":\"abc\"}"})", std::nullopt},
        {"a longer key", R"({"files":[],"xnextPageToken":"abc"})", std::nullopt},
        {"null", R"({"files":[],"nextPageToken":null})", std::nullopt},
        {"a number", R"({"nextPageToken":3,"files":[]})", std::nullopt},
        {"cut short", R"({"nextPageToken":"abc)", std::nullopt},
        {"a control character", "{\"files\":[],\"nextPageToken\":\"a\tb\"}", std::nullopt},
        {"empty body", "", std::nullopt},
        {"only a brace", "}", std::nullopt},
    };
    for (const HintCase &c : cases) {
        const QByteArray body(c.body.data(), qsizetype(c.body.size()));
        EXPECT_EQ(DriveFileListReader::nextPageTokenHint(body), c.hint) << c.label;
    }
    // Past a few kilobytes a text is not looked at as a token: the page is read first.
    for (const qsizetype size : {4096, 4097}) {
        const QByteArray token(size, 't');
        const std::optional<QString> expected =
            size <= 4096 ? std::optional<QString>(QString::fromLatin1(token)) : std::nullopt;
        EXPECT_EQ(DriveFileListReader::nextPageTokenHint(R"({"nextPageToken":")" + token + R"(","files":[]})"), expected)
            << size << " first";
        EXPECT_EQ(DriveFileListReader::nextPageTokenHint(R"({"files":[],"nextPageToken":")" + token + R"("})"), expected)
            << size << " last";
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
