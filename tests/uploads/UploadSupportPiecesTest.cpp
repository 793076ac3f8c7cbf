// Small pieces the upload protocols stand on: the size texts of notices and the
// parts of the loopback upload endpoint that the benchmark uses.
#include "UploadTestSupport.h"

#include "foundation/ByteCountText.h"

TEST(UploadSizeTexts, DecimalUnitsWithADecimalComma)
{
    struct Case {
        qint64 bytes;
        const char *text;
    };
    const Case cases[] = {
        {1, "1 byte"},           {512, "512 bytes"},        {999, "999 bytes"},
        {1000, "1 KB"},          {70000, "70 KB"},          {999499, "999 KB"},
        {999999, "1 MB"},        {1500000, "1,5 MB"},       {5242880, "5,2 MB"},
        {20000000, "20 MB"},     {1073741824, "1,07 GB"},   {4290000000, "4,29 GB"},
        {999999999, "1 GB"},     {2500000000000, "2,5 TB"}, {7000000000000000, "7000 TB"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ByteCountText::fileStyle(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

namespace {

using UploadEndpointFake = uploadtest::UploadFixture;

}

TEST_F(UploadEndpointFake, AWholeFileInOnePutAndAStatusQueryOfAnEmptyFile)
{
    // What `curl -T file <session>` sends: one PUT, no Content-Range.
    const QUuid id = host.addTask(folder.filePath(QStringLiteral("x"))).id;
    const QByteArray bytes = uploadtest::patternBytes(3 * 1024 * 1024, 5);
    const QUrl whole = openSession(id, QStringLiteral("inteiro.bin"), bytes.size());
    HttpRequest put;
    put.method = "PUT";
    put.url = whole;
    put.body = bytes;
    const HttpResult result = session.perform(put);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.response.status, 200);
    EXPECT_EQ(onlyCopy(QStringLiteral("inteiro.bin"))->content->md5Hex(), uploadtest::md5Hex(bytes).toStdString());

    // A chunk that would leave a gap is refused; nothing is stored.
    const QUrl gap = openSession(id, QStringLiteral("lacuna.bin"), 1000);
    put.url = gap;
    put.body = QByteArray(10, 'a');
    put.headers.set("Content-Range", "bytes 10-19/1000");
    EXPECT_EQ(session.perform(put).response.status, 400);

    // An empty file is complete once its total is named.
    const QUrl empty = openSession(id, QStringLiteral("vazio.bin"), 0);
    const auto held = kovi::test::awaitTask(protocol->queryResumableOffset(empty, 0));
    ASSERT_TRUE(held && held->ok());
    EXPECT_EQ(held->value(), 0);
    ASSERT_TRUE(onlyCopy(QStringLiteral("vazio.bin")));
}
