// The last step of a media download: the finished file leaves the working
// folder under its final name, never over a file already there and never
// outside the destination, whatever the name holds.
#include "social/FinishedMediaPlacement.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened reads as empty, so a missing file fails the comparisons with "new"
// and "old" below just as a wrong one does.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT here returns from this helper alone and the calling test goes on. The file
// closes when the helper returns, so the bytes are on disk before the placement runs.
void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

}

TEST(FinishedMediaPlacementTest, TheFileTakesItsFinalNameInTheDestinationOrStaysWhereItWas)
{
    struct Case {
        const char *what;
        std::optional<QString> customName;
        QString existing;        // a file already in the destination, by name
        // This field picks the branch of checks below: a name expects success, an empty one
        // expects an error whose text starts with messageStart.
        QString placedName;      // empty: nothing is placed
        QString messageStart;    // of the failure
    };
    const std::vector<Case> cases = {
        {"yt-dlp's own name", std::nullopt, {}, QStringLiteral("clip_clip.mp4"), {}},
        {"a chosen name, taken literally", QStringLiteral("${HOME} (1)_page-1 (2).mp4"), {},
         QStringLiteral("${HOME} (1)_page-1 (2).mp4"), {}},
        {"a name leading elsewhere", QStringLiteral("../fora.mp4"), {}, {},
         QStringLiteral("Nome de arquivo inválido para a pasta de destino")},
        {"a file of that name is there", std::nullopt, QStringLiteral("clip_clip.mp4"), {},
         QStringLiteral("Arquivo já existe no destino: \"clip_clip.mp4\".")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        // The destination's own name has a colon, a space and a final dot, and must be used as it
        // stands. From this folder "../fora.mp4" resolves to out/fora.mp4 under the root, the path
        // checked at the end of each round.
        const QString destination = root.filePath(QStringLiteral("out/colon: x."));
        const QString work = destination + QStringLiteral("/.kovi-1.partial");
        // The working folder lies inside the destination, so this one call creates both.
        ASSERT_TRUE(QDir().mkpath(work));
        const QString finished = work + QStringLiteral("/clip_clip.mp4");
        write(finished, "new");
        if (!c.existing.isEmpty())
            write(QDir(destination).filePath(c.existing), "old");

        SocialDownloadItem item;
        item.destinationPath = destination;
        item.customOutputName = c.customName;
        const YtDlpResult<QString> placed = FinishedMediaPlacement::place(finished, item);

        if (!c.placedName.isEmpty()) {
            // The message is evaluated only when the check fails, that is when the variant holds
            // the error, so its std::get does not throw.
            ASSERT_TRUE(std::holds_alternative<QString>(placed)) << std::get<YtDlpError>(placed).description().toStdString();
            EXPECT_EQ(std::get<QString>(placed), QDir(destination).filePath(c.placedName));
            EXPECT_EQ(bytesOf(std::get<QString>(placed)), "new");
            // The file must have been moved: a copy left in the working folder fails here.
            EXPECT_FALSE(QFile::exists(finished));
        } else {
            ASSERT_TRUE(std::holds_alternative<YtDlpError>(placed));
            EXPECT_TRUE(std::get<YtDlpError>(placed).description().startsWith(c.messageStart))
                << std::get<YtDlpError>(placed).description().toStdString();
            EXPECT_EQ(bytesOf(finished), "new") << "a refused file stays in the working folder";
        }
        if (!c.existing.isEmpty()) {
            EXPECT_EQ(bytesOf(QDir(destination).filePath(c.existing)), "old");
        }
        EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("out/fora.mp4"))));
    }
}
