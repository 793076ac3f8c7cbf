// yt-dlp's output as it arrives in pipe-sized chunks: lines and characters cut
// between reads, progress lines, the printed path and the error line chosen.
#include "social/MediaInfo.h"
#include "social/YtDlpOutputLines.h"

#include <gtest/gtest.h>

using namespace YtDlpOutputLines;

TEST(YtDlpOutputLinesTest, ALineAndACharacterCutBetweenReadsArriveWhole)
{
    const QByteArray path = QStringLiteral("__KOVI_FILEPATH__:/m/Título 🎬 ção.mp4\n").toUtf8();
    // Every cut of the line, including inside the four bytes of the emoji.
    for (qsizetype cut = 1; cut < path.size(); ++cut) {
        // A fresh splitter for each cut, so bytes held back from the previous cut cannot complete
        // this one.
        LineSplitter splitter;
        std::vector<QByteArray> lines = splitter.append(path.left(cut));
        // The newline is the last byte and the cut stays below the size, so the first piece holds
        // no complete line and nothing may come out yet.
        EXPECT_TRUE(lines.empty());
        lines = splitter.append(path.mid(cut));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(valueAfterPrefix(decode(lines[0]), filePathPrefix), QStringLiteral("/m/Título 🎬 ção.mp4"));
        EXPECT_TRUE(splitter.pending().isEmpty());
    }

    LineSplitter splitter;
    // Two ended lines and a tail: the tail has no newline, so it stays pending and is not handed
    // out as a line.
    const std::vector<QByteArray> lines = splitter.append("PROG: 1%|a|b\nPROG: 2%|c|d\r\nhalf");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(splitter.pending(), QByteArray("half"));
    // The line ended in "\r\n", yet one part comes back without the carriage return and without an
    // empty part after it.
    EXPECT_EQ(handledParts(decode(lines[1])), std::vector<QString>{QStringLiteral("PROG: 2%|c|d")});
    // A byte that is not valid UTF-8 becomes the replacement character and the rest of the line
    // survives. The space after \xff also ends the escape, which would otherwise swallow the hex
    // digit that follows.
    EXPECT_EQ(decode(QByteArray("bad \xff byte")), QStringLiteral("bad \uFFFD byte"));
}

TEST(YtDlpOutputLinesTest, ProgressLinesGiveEventsCappedBelowOne)
{
    struct Case {
        const char *line;
        std::optional<YtDlpProgress> expected;
    };
    // The percentage is divided by 100, so 45.3 gives 0.453, and 100.0 is held at 0.99. Missing
    // speed or eta fields stay empty, while a percentage that is no finite number gives no event.
    const Case cases[] = {
        {"PROG: 45.3%| 2.50MiB/s|00:42", YtDlpProgress{0.453, QStringLiteral("2.50MiB/s"), QStringLiteral("00:42"), {}}},
        {"PROG:100.0%|  16.69MiB/s|00:00", YtDlpProgress{0.99, QStringLiteral("16.69MiB/s"), QStringLiteral("00:00"), {}}},
        {"PROG:12%", YtDlpProgress{0.12, {}, {}, {}}},
        {"[download] PROG: 5%|x", YtDlpProgress{0.05, QStringLiteral("x"), {}, {}}},
        {"PROG:Unknown%| Unknown B/s|Unknown", std::nullopt},
        {"PROG:nan%|a|b", std::nullopt},
        {"[download] 45.3% of 10MiB", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<YtDlpProgress> parsed = parseProgress(QString::fromUtf8(c.line));
        // This has to be fatal: going on after a mismatch could read an expected value that is not
        // there.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (!parsed)
            continue;
        EXPECT_NEAR(parsed->percent, c.expected->percent, 1e-9);
        EXPECT_EQ(parsed->speed, c.expected->speed);
        EXPECT_EQ(parsed->eta, c.expected->eta);
        EXPECT_FALSE(parsed->filePath);
    }
    // Blanks and the carriage return around the value go; the space inside the file name stays.
    EXPECT_EQ(valueAfterPrefix(QStringLiteral("  __KOVI_FILEPATH__:  /a b.mp4 \r"), filePathPrefix),
              QStringLiteral("/a b.mp4"));
    // Unlike the PROG marker, which is found after "[download] ", this prefix must open the line.
    EXPECT_EQ(valueAfterPrefix(QStringLiteral("x __KOVI_FILEPATH__:/a"), filePathPrefix), std::nullopt);
}

TEST(YtDlpOutputLinesTest, TheReasonOfTheLastErrorLineIsClassifiedWithoutExtractorAndId)
{
    EXPECT_EQ(errorTextToClassify(QStringLiteral("WARNING: [youtube] early trouble\n"
                                                 "ERROR: [youtube] dQw4w9WgXcQ: Video unavailable\n")),
              QStringLiteral("ERROR: Video unavailable"));
    // Nothing but the marker is left of the last error line: that is what is classified.
    EXPECT_EQ(errorTextToClassify(QStringLiteral("ERROR: first\nsome trace\nERROR: [generic] id:\n")),
              QStringLiteral("ERROR: "));
    // A carriage return inside the error line does not end it.
    EXPECT_EQ(errorTextToClassify(QStringLiteral("ERROR: \r[download] Got error: timed out. Giving up after 3 retries\n")),
              QStringLiteral("ERROR: [download] Got error: timed out. Giving up after 3 retries"));
    // With no ERROR line, the last line that is not blank is used, trimmed.
    EXPECT_EQ(errorTextToClassify(QStringLiteral("Traceback\n  line two  \n\n")), QStringLiteral("line two"));
    // Text with nothing but blanks comes back unchanged.
    EXPECT_EQ(errorTextToClassify(QStringLiteral("  \n ")), QStringLiteral("  \n "));
}

TEST(MediaInfoJsonTest, TheFirstObjectOfTheOutputGivesTheFieldsWithTheirFallbacks)
{
    // The second line has a brace but is no object, so reading must go on to the third; the fourth
    // comes too late to count.
    const QString noisy = QStringLiteral("[generic] Extracting URL\nnot json {\n"
                                         "{\"title\":\"Vídeo\",\"thumbnail\":\"https://t/1.jpg\",\"duration\":12.0,"
                                         "\"channel\":\"Canal\",\"id\":\"abc\"}\n{\"title\":\"second\"}\n");
    const std::optional<MediaInfo> info = MediaInfoJson::read(noisy, QStringLiteral("texto"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->title, QStringLiteral("Vídeo"));
    EXPECT_EQ(info->thumbnailURL, QStringLiteral("https://t/1.jpg"));
    EXPECT_EQ(info->duration, 12);
    EXPECT_EQ(info->uploader, QStringLiteral("Canal"));
    EXPECT_EQ(info->videoID, QStringLiteral("abc"));

    const std::optional<MediaInfo> bare =
        MediaInfoJson::read(QStringLiteral("\n{\"duration\":12.5,\"uploader\":\"U\",\"channel\":\"C\",\"id\":7}\n"),
                            QStringLiteral("as typed"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->title, QStringLiteral("as typed"));
    // A fractional duration is dropped, not rounded, whereas 12.0 above counts as the whole number
    // 12.
    EXPECT_EQ(bare->duration, std::nullopt);
    // The uploader wins when both are present; the channel is the fallback, as in the first
    // object.
    EXPECT_EQ(bare->uploader, QStringLiteral("U"));
    // A numeric id is not turned into text.
    EXPECT_EQ(bare->videoID, std::nullopt);

    // Both lines are valid JSON, but neither is an object.
    EXPECT_FALSE(MediaInfoJson::read(QStringLiteral("[1,2]\nnull\n"), QString()));
}
