// The desktop integration files and the Debian package: the icon set matches
// the logo, the desktop file and the AppStream metadata pass their validators,
// and the package CPack builds installs everything where the desktop looks.
#include "support/QmlViewHarness.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using kovi::test::QmlViewHarness;

namespace {

const QString appID = QStringLiteral("com.brenvald.KoviRadurevavaV2");

QString packagingDir()
{
    return qEnvironmentVariable("KOVI_SOURCE_DIR") + QStringLiteral("/packaging");
}

QList<int> iconSizes()
{
    QList<int> sizes;
    for (const QString &size : QStringLiteral(KOVI_ICON_SIZES).split(QLatin1Char(',')))
        sizes << size.toInt();
    return sizes;
}

struct ToolRun {
    int exitCode = -1;
    QString output;
};

ToolRun run(const QString &program, const QStringList &arguments, int timeoutMs = 600000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs))
        return {-1, QStringLiteral("timed out")};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

// Largest difference of one colour channel between two images of one size.
int largestDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            largest = std::max({largest, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                                std::abs(p.blue() - q.blue()), std::abs(p.alpha() - q.alpha())});
        }
    }
    return largest;
}

}

// The icons are the logo drawn at each size. KOVI_WRITE_ICONS=1 writes them anew
// into packaging/icons after a change of the logo.
TEST(Packaging, IconsAreTheLogoAtEveryHicolorSize)
{
    const bool write = qEnvironmentVariable("KOVI_WRITE_ICONS") == QLatin1String("1");
    for (const int size : iconSizes()) {
        QmlViewHarness harness;
        QQuickItem *mark = harness.loadItem(QStringLiteral("KoviMark"), {{QStringLiteral("size"), size}}, QSize(size, size));
        ASSERT_NE(mark, nullptr) << harness.warningText().toStdString();
        // The offscreen window has no alpha channel: the mark is drawn on black and
        // on white, and the transparency is what differs between the two.
        harness.window()->setColor(Qt::black);
        const QImage onBlack = harness.grab().convertToFormat(QImage::Format_ARGB32);
        harness.window()->setColor(Qt::white);
        const QImage onWhite = harness.grab().convertToFormat(QImage::Format_ARGB32);
        QImage rendered(onBlack.size(), QImage::Format_ARGB32);
        for (int y = 0; y < rendered.height(); ++y) {
            for (int x = 0; x < rendered.width(); ++x) {
                const QColor b = onBlack.pixelColor(x, y);
                const QColor w = onWhite.pixelColor(x, y);
                const int alpha = std::clamp(255 - (w.green() - b.green()), 0, 255);
                const auto channel = [alpha](int value) { return alpha == 0 ? 0 : std::clamp(value * 255 / alpha, 0, 255); };
                rendered.setPixelColor(x, y, QColor(channel(b.red()), channel(b.green()), channel(b.blue()), alpha));
            }
        }
        ASSERT_EQ(rendered.size(), QSize(size, size));
        const QString path = QStringLiteral("%1/icons/hicolor/%2x%2/apps/%3.png").arg(packagingDir()).arg(size).arg(appID);
        if (write) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            ASSERT_TRUE(rendered.save(path));
            continue;
        }
        QImage committed(path);
        ASSERT_FALSE(committed.isNull()) << path.toStdString();
        ASSERT_EQ(committed.size(), QSize(size, size)) << size;
        EXPECT_LE(largestDifference(committed.convertToFormat(QImage::Format_ARGB32), rendered), 8)
            << "the icon of " << size << " px differs from the logo; run with KOVI_WRITE_ICONS=1";
        // The corners are transparent, the centre is the opaque tile.
        EXPECT_EQ(committed.pixelColor(0, 0).alpha(), 0) << size;
        EXPECT_EQ(committed.pixelColor(size / 2, size / 2).alpha(), 255) << size;
    }
}

TEST(Packaging, DesktopFileAndMetadataPassTheirValidators)
{
    const QString desktop = packagingDir() + QLatin1Char('/') + appID + QStringLiteral(".desktop");
    const ToolRun desktopCheck = run(QStringLiteral("desktop-file-validate"), {desktop});
    EXPECT_EQ(desktopCheck.exitCode, 0) << desktopCheck.output.toStdString();
    EXPECT_TRUE(desktopCheck.output.trimmed().isEmpty()) << desktopCheck.output.toStdString();

    const ToolRun metadataCheck = run(QStringLiteral("appstreamcli"),
                                  {QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--pedantic"),
                                   packagingDir() + QLatin1Char('/') + appID + QStringLiteral(".metainfo.xml")});
    EXPECT_EQ(metadataCheck.exitCode, 0) << metadataCheck.output.toStdString();

    QFile file(desktop);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("MimeType=x-scheme-handler/kovidownloader;\n"));
    EXPECT_TRUE(text.contains("Exec=kovi-radurevava %u\n"));
    EXPECT_TRUE(text.contains("Icon=" + appID.toUtf8() + "\n"));
}

TEST(Packaging, TheDebianPackageInstallsTheProgramsAndTheDesktopFiles)
{
    const QString buildDir = qEnvironmentVariable("KOVI_BINARY_DIR");
    ASSERT_FALSE(buildDir.isEmpty());
    QTemporaryDir work;
    // No compression: the layout is what is checked, and the sanitised programs are large.
    const ToolRun pack = run(QStringLiteral("cpack"),
                         {QStringLiteral("--config"), buildDir + QStringLiteral("/CPackConfig.cmake"),
                          QStringLiteral("-B"), work.filePath(QStringLiteral("out")),
                          QStringLiteral("-D"), QStringLiteral("CPACK_DEBIAN_COMPRESSION_TYPE=none")});
    ASSERT_EQ(pack.exitCode, 0) << pack.output.toStdString();
    const QStringList packages = QDir(work.filePath(QStringLiteral("out"))).entryList({QStringLiteral("*.deb")});
    ASSERT_EQ(packages.size(), 1) << pack.output.toStdString();
    const QString deb = work.filePath(QStringLiteral("out/") + packages.first());

    const QString root = work.filePath(QStringLiteral("root"));
    const ToolRun extract = run(QStringLiteral("dpkg"), {QStringLiteral("-x"), deb, root});
    ASSERT_EQ(extract.exitCode, 0) << extract.output.toStdString();

    QStringList expected{QStringLiteral("usr/bin/kovi-radurevava"), QStringLiteral("usr/bin/kovi-mcp"),
                         QStringLiteral("usr/share/applications/") + appID + QStringLiteral(".desktop"),
                         QStringLiteral("usr/share/metainfo/") + appID + QStringLiteral(".metainfo.xml"),
                         QStringLiteral("usr/lib/kovi-radurevava/tools/yt-dlp"),
                         QStringLiteral("usr/lib/kovi-radurevava/tools/ffmpeg")};
    for (const int size : iconSizes())
        expected << QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(appID);
    QStringList files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    expected.sort();
    EXPECT_EQ(files, expected);
    for (const char *program : {"usr/bin/kovi-radurevava", "usr/bin/kovi-mcp", "usr/lib/kovi-radurevava/tools/yt-dlp"})
        EXPECT_TRUE(QFileInfo(root + QLatin1Char('/') + QLatin1String(program)).isExecutable()) << program;
    // The bundled ffmpeg is Debian's, which the package depends on.
    EXPECT_EQ(QFileInfo(root + QStringLiteral("/usr/lib/kovi-radurevava/tools/ffmpeg")).symLinkTarget(),
              QStringLiteral("/usr/bin/ffmpeg"));

    const ToolRun installed = run(QStringLiteral("desktop-file-validate"),
                              {root + QStringLiteral("/usr/share/applications/") + appID + QStringLiteral(".desktop")});
    EXPECT_EQ(installed.exitCode, 0) << installed.output.toStdString();

    const ToolRun fields = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Package"),
                                                        QStringLiteral("Depends")});
    ASSERT_EQ(fields.exitCode, 0);
    EXPECT_TRUE(fields.output.contains(QStringLiteral("Package: kovi-radurevava")));
    for (const char *dependency : {"qml6-module-qtquick-controls", "fonts-material-design-icons-iconfont", "libcurl",
                                   "yt-dlp", "ffmpeg", "python3"})
        EXPECT_TRUE(fields.output.contains(QLatin1String(dependency))) << dependency << fields.output.toStdString();
}
