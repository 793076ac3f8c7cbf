// The desktop integration files and the Debian package: the icon set matches
// the logo, the desktop file and the AppStream metadata pass their validators,
// and the package CPack builds installs everything where the desktop looks.
#include "support/QmlViewHarness.h"

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using kovi::test::QmlViewHarness;

namespace {

// Names the desktop file, the metadata file and every icon. The desktop file's Icon line must hold
// the same text, or the desktop would not find the icons.
const QString appID = QStringLiteral("com.brenvald.KoviRadurevavaV2");

// The source folder comes from the environment when the tests run. Without the variable the path
// becomes "/packaging" at the root of the disk, and the tests that read from it fail.
QString packagingDir()
{
    return qEnvironmentVariable("KOVI_SOURCE_DIR") + QStringLiteral("/packaging");
}

// The sizes are compiled in as comma-separated text: "16,32" would give 16 and 32. The icon test
// and the package test both read them from here, so a size added to the build is looked for in
// both places.
QList<int> iconSizes()
{
    QList<int> sizes;
    for (const QString &size : QStringLiteral(KOVI_ICON_SIZES).split(QLatin1Char(',')))
        sizes << size.toInt();
    return sizes;
}

// An exit code of -1 means there was no normal exit, which keeps it apart from the 0 that the
// tests look for.
struct ToolRun {
    int exitCode = -1;
    QString output;
};

// Runs a tool to its end and blocks meanwhile, for ten minutes at most by default. The arguments
// go to the program as they are, with no shell in between, so spaces and wildcards need no
// quoting.
ToolRun run(const QString &program, const QStringList &arguments, int timeoutMs = 600000)
{
    QProcess process;
    // Errors and normal output arrive as one text, so a failed check can print everything the tool
    // said. Callers that parse the output must allow for warnings in it.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // This is also false when the program could not be started, so a tool that is not installed
    // gives -1 and the same text. A process still running is killed when the object goes out of
    // scope.
    if (!process.waitForFinished(timeoutMs))
        return {-1, QStringLiteral("timed out")};
    // After a crash the exit code has no meaning, so it is replaced by -1.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

// Largest difference of one colour channel between two images of one size.
int largestDifference(const QImage &a, const QImage &b)
{
    // The loops follow the size of the first image, so the second must be at least as large; the
    // caller compares the sizes beforehand. Pixels (10, 20, 30, 255) and (12, 20, 25, 255), for
    // example, give 5, from the blue channel.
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

// The package CPack builds from this build folder, made once for every test here.
struct BuiltPackage {
    // Owns the folder that holds the package, which is deleted together with this object. It is
    // held by pointer so that the whole struct can be moved out of the function that fills it.
    std::unique_ptr<QTemporaryDir> work;
    QString deb;
    // Tests look at this before using the path above, which is set only once the build has
    // succeeded.
    QString failure;
};

// The first test to call this pays for the build, and later calls in the same process get the same
// result, a failure included. The reference stays valid until the process ends.
const BuiltPackage &builtPackage()
{
    static const BuiltPackage package = [] {
        BuiltPackage built;
        built.work = std::make_unique<QTemporaryDir>();
        const QString buildDir = qEnvironmentVariable("KOVI_BINARY_DIR");
        // Checked first, because an empty value would send CPack looking for its configuration at
        // the root of the disk.
        if (buildDir.isEmpty()) {
            built.failure = QStringLiteral("KOVI_BINARY_DIR is not set");
            return built;
        }
        // No compression: the layout is what is checked, and the sanitised programs are large.
        const ToolRun pack = run(QStringLiteral("cpack"),
                                 {QStringLiteral("--config"), buildDir + QStringLiteral("/CPackConfig.cmake"),
                                  QStringLiteral("-B"), built.work->filePath(QStringLiteral("out")),
                                  QStringLiteral("-D"), QStringLiteral("CPACK_DEBIAN_COMPRESSION_TYPE=none")});
        // The package's file name is not assumed; it is found by its extension in an output folder
        // that was empty before.
        const QStringList packages =
            QDir(built.work->filePath(QStringLiteral("out"))).entryList({QStringLiteral("*.deb")});
        // A good exit code is not enough: no package, or more than one, is a failure too, since it
        // would be unclear which one to test.
        if (pack.exitCode != 0 || packages.size() != 1) {
            built.failure = pack.output;
            return built;
        }
        built.deb = built.work->filePath(QStringLiteral("out/") + packages.first());
        return built;
    }();
    return package;
}

// The package names of a Debian package's Depends, alternatives included,
// without versions or architectures.
QSet<QString> dependencyNames(const QString &deb)
{
    // For example "libc6 (>= 2.38), python3:any, a | b" gives libc6, python3, a and b.
    const ToolRun field = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Depends")});
    QSet<QString> names;
    for (const QString &alternatives : field.output.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        for (const QString &choice : alternatives.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            // Trimming comes first: the pieces after a comma begin with a space, and the part
            // before the first space would then be empty. The second cut removes an architecture
            // such as ":any".
            const QString name = choice.trimmed().section(QLatin1Char(' '), 0, 0).section(QLatin1Char(':'), 0, 0);
            if (!name.isEmpty())
                names.insert(name);
        }
    }
    // As alternatives are all included, a name found here may be just one of several choices that
    // satisfy the package.
    return names;
}

}

// The icons are the logo drawn at each size. KOVI_WRITE_ICONS=1 writes them anew
// into packaging/icons after a change of the logo.
TEST(Packaging, IconsAreTheLogoAtEveryHicolorSize)
{
    const bool write = qEnvironmentVariable("KOVI_WRITE_ICONS") == QLatin1String("1");
    for (const int size : iconSizes()) {
        QmlViewHarness harness;
        // The window is exactly as large as the mark, so the picture has no margin and can be
        // compared pixel by pixel with the icon file.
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
                // On black a pixel shows its colour times its opacity; on white it shows the same
                // plus 255 minus alpha, in every channel alike, so green alone is enough.
                // Half-transparent red gives (128, 0, 0) on black and (255, 127, 127) on white:
                // the difference of 127 makes an alpha of 128.
                const int alpha = std::clamp(255 - (w.green() - b.green()), 0, 255);
                // Undoes the darkening by the black background: red 128 at alpha 128 becomes 128 *
                // 255 / 128 = 255. An alpha of 0 has no colour to recover and would divide by
                // zero. Rounding can go past the top, as 129 at alpha 128 gives 256, hence the
                // clamp.
                const auto channel = [alpha](int value) { return alpha == 0 ? 0 : std::clamp(value * 255 / alpha, 0, 255); };
                rendered.setPixelColor(x, y, QColor(channel(b.red()), channel(b.green()), channel(b.blue()), alpha));
            }
        }
        // Fails if the grab is scaled, for instance by a display factor, since the picture would
        // then not be the icon's size.
        ASSERT_EQ(rendered.size(), QSize(size, size));
        const QString path = QStringLiteral("%1/icons/hicolor/%2x%2/apps/%3.png").arg(packagingDir()).arg(size).arg(appID);
        // In this mode the files are replaced and nothing is compared, so a second run without the
        // variable is what checks them. The folders are made first, because saving an image does
        // not create them.
        if (write) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            ASSERT_TRUE(rendered.save(path));
            continue;
        }
        QImage committed(path);
        ASSERT_FALSE(committed.isNull()) << path.toStdString();
        ASSERT_EQ(committed.size(), QSize(size, size)) << size;
        // Up to 8 steps of 255 in a channel are let through, so small differences in smoothing
        // between renderers do not fail the test while a changed shape or colour does.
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
    // The validator can print warnings and still exit with 0, so the output must be empty as well.
    EXPECT_TRUE(desktopCheck.output.trimmed().isEmpty()) << desktopCheck.output.toStdString();

    // Without the network the result does not depend on whether linked pages can be reached. The
    // pedantic level makes the report more detailed, but only the exit code decides here.
    const ToolRun metadataCheck = run(QStringLiteral("appstreamcli"),
                                  {QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--pedantic"),
                                   packagingDir() + QLatin1Char('/') + appID + QStringLiteral(".metainfo.xml")});
    EXPECT_EQ(metadataCheck.exitCode, 0) << metadataCheck.output.toStdString();

    QFile file(desktop);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Each line is matched with its line break, so nothing may follow the value. The scheme
    // handler makes the desktop send links of that kind to the program, and %u in the Exec line is
    // where the link is put.
    EXPECT_TRUE(text.contains("MimeType=x-scheme-handler/kovidownloader;\n"));
    EXPECT_TRUE(text.contains("Exec=kovi-radurevava %u\n"));
    // The icon is given by name, without path or extension, so the desktop picks the size it needs
    // from the icon theme.
    EXPECT_TRUE(text.contains("Icon=" + appID.toUtf8() + "\n"));
}

// The store listings describe what the program does today; the share-link and
// media downloads come back into them when those features land.
TEST(Packaging, TheListingsPromiseNothingTheProgramCannotDoYet)
{
    QFile metainfo(packagingDir() + QLatin1Char('/') + appID + QStringLiteral(".metainfo.xml"));
    ASSERT_TRUE(metainfo.open(QIODevice::ReadOnly));
    const QString listing = QString::fromUtf8(metainfo.readAll());
    const BuiltPackage &package = builtPackage();
    ASSERT_TRUE(package.failure.isEmpty()) << package.failure.toStdString();
    // The Debian text is read from the built package, so it is what a user would see and not a
    // template for it.
    const ToolRun description = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), package.deb, QStringLiteral("Description")});
    ASSERT_EQ(description.exitCode, 0);
    // Shows that the listing was really read: an empty text would pass all the checks below.
    EXPECT_TRUE(listing.contains(QStringLiteral("Google Drive")));

    const char *notYet[] = {"links compartilhados", "Dropbox", "OneDrive", "YouTube", "Instagram", "TikTok",
                            "vídeos", "áudios", "MP3", "MP4"};
    // The comparison ignores case, and the words are decoded as UTF-8 because some of them have
    // accents.
    for (const char *promise : notYet) {
        EXPECT_FALSE(listing.contains(QString::fromUtf8(promise), Qt::CaseInsensitive)) << "AppStream: " << promise;
        EXPECT_FALSE(description.output.contains(QString::fromUtf8(promise), Qt::CaseInsensitive)) << "Debian: " << promise;
    }
}

TEST(Packaging, TheDebianPackageInstallsTheProgramsAndTheDesktopFiles)
{
    const BuiltPackage &package = builtPackage();
    ASSERT_TRUE(package.failure.isEmpty()) << package.failure.toStdString();
    const QString &deb = package.deb;

    // Lies inside the package's work folder, so it is removed along with it.
    const QString root = package.work->filePath(QStringLiteral("root"));
    // This only unpacks the files: nothing is installed, no package scripts run, and no
    // administrator rights are needed.
    const ToolRun extract = run(QStringLiteral("dpkg"), {QStringLiteral("-x"), deb, root});
    ASSERT_EQ(extract.exitCode, 0) << extract.output.toStdString();

    // The complete list of files, compared for equality below: a file too many in the package
    // fails the test just like a missing one.
    QStringList expected{QStringLiteral("usr/bin/kovi-radurevava"), QStringLiteral("usr/bin/kovi-mcp"),
                         QStringLiteral("usr/share/applications/") + appID + QStringLiteral(".desktop"),
                         QStringLiteral("usr/share/metainfo/") + appID + QStringLiteral(".metainfo.xml"),
                         QStringLiteral("usr/lib/kovi-radurevava/tools/yt-dlp"),
                         QStringLiteral("usr/lib/kovi-radurevava/tools/ffmpeg")};
    for (const int size : iconSizes())
        expected << QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(appID);
    QStringList files;
    // The tools' ffmpeg is a link to an absolute path, and a link whose target does not exist is
    // not listed as a file. The machine running this test therefore needs ffmpeg installed.
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    // The folder walk has no set order, so both lists are sorted before they are compared.
    files.sort();
    expected.sort();
    EXPECT_EQ(files, expected);
    // The tools' ffmpeg is left out because it is a link; its target is checked next instead.
    for (const char *program : {"usr/bin/kovi-radurevava", "usr/bin/kovi-mcp", "usr/lib/kovi-radurevava/tools/yt-dlp"})
        EXPECT_TRUE(QFileInfo(root + QLatin1Char('/') + QLatin1String(program)).isExecutable()) << program;
    // The bundled ffmpeg is Debian's, which the package depends on.
    EXPECT_EQ(QFileInfo(root + QStringLiteral("/usr/lib/kovi-radurevava/tools/ffmpeg")).symLinkTarget(),
              QStringLiteral("/usr/bin/ffmpeg"));

    // The copy inside the package is validated too, since the earlier test reads only the one in
    // the source folder.
    const ToolRun installed = run(QStringLiteral("desktop-file-validate"),
                              {root + QStringLiteral("/usr/share/applications/") + appID + QStringLiteral(".desktop")});
    EXPECT_EQ(installed.exitCode, 0) << installed.output.toStdString();

    const ToolRun name = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Package")});
    ASSERT_EQ(name.exitCode, 0);
    EXPECT_EQ(name.output.trimmed(), QStringLiteral("kovi-radurevava"));
    const QSet<QString> depends = dependencyNames(deb);
    for (const char *dependency : {"qml6-module-qtquick-controls", "fonts-material-design-icons-iconfont", "yt-dlp",
                                   "ffmpeg", "python3"})
        EXPECT_TRUE(depends.contains(QLatin1String(dependency))) << dependency;
    // Matched by its beginning because the full name varies between distributions, such as
    // libcurl4 and libcurl4t64.
    EXPECT_TRUE(std::any_of(depends.begin(), depends.end(),
                            [](const QString &name) { return name.startsWith(QLatin1String("libcurl")); }))
        << "the libraries come from dpkg-shlibdeps";
}

// A clean machine gets only what the package names: every QML module the views
// import, directly or through another module, and the platform plugins must come
// from a package in its Depends, or the window cannot load.
TEST(Packaging, EveryQmlModuleTheViewsLoadComesFromAPackageItDependsOn)
{
    const BuiltPackage &package = builtPackage();
    ASSERT_TRUE(package.failure.isEmpty()) << package.failure.toStdString();
    const QSet<QString> depends = dependencyNames(package.deb);

    // The modules are looked for in the Qt used by this build. That Qt must come from distribution
    // packages, since dpkg is asked below who owns its files.
    const QString qmlRoot = QLibraryInfo::path(QLibraryInfo::QmlImportsPath);
    const ToolRun scan = run(QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/qmlimportscanner"),
                             {QStringLiteral("-rootPath"), qEnvironmentVariable("KOVI_SOURCE_DIR") + QStringLiteral("/app"),
                              QStringLiteral("-importPath"), qmlRoot});
    ASSERT_EQ(scan.exitCode, 0) << scan.output.toStdString();
    // The scanner may print warnings before its JSON.
    const QJsonDocument imports = QJsonDocument::fromJson(scan.output.mid(scan.output.indexOf(QLatin1Char('['))).toUtf8());
    ASSERT_TRUE(imports.isArray()) << scan.output.toStdString();

    // The modules installed here, each with the file that only its package holds.
    QMap<QString, QString> owned; // module -> qmldir
    for (const QJsonValue &entry : imports.array()) {
        const QJsonObject module = entry.toObject();
        const QString path = module.value(QStringLiteral("path")).toString();
        if (module.value(QStringLiteral("type")).toString() != QLatin1String("module") || path.isEmpty())
            continue; // our own module, or optional styles that are not installed
        owned.insert(module.value(QStringLiteral("name")).toString(), path + QStringLiteral("/qmldir"));
    }
    // Guards against a scan that finds too little: with an empty map the loop below would have
    // nothing to check and the test would pass.
    for (const char *module : {"QtQuick", "QtQuick.Controls", "QtQuick.Layouts", "QtQuick.Shapes", "QtQuick.Pdf",
                               "QtQuick.Dialogs"})
        EXPECT_TRUE(owned.contains(QLatin1String(module))) << module << " was not found among the views' imports";
    // No view imports the platform plugin, so the scanner cannot report it and it is added by
    // hand. The brackets in its name set it apart from the modules in a failure message.
    owned.insert(QStringLiteral("(platform plugin xcb)"),
                 QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/libqxcb.so"));

    for (auto it = owned.cbegin(); it != owned.cend(); ++it) {
        // Asks which installed package owns the file. The exit code is not 0 when none does, as
        // with a module copied in by hand, and the message then names the module.
        const ToolRun owner = run(QStringLiteral("dpkg-query"), {QStringLiteral("--search"), it.value()});
        ASSERT_EQ(owner.exitCode, 0) << it.key().toStdString() << ": " << owner.output.toStdString();
        // "qml6-module-qtquick-pdf:amd64: /usr/lib/.../qmldir"
        const QString name = owner.output.section(QLatin1Char(':'), 0, 0).trimmed();
        // Both sides are bare package names: the architecture is cut off here by the first colon
        // and in the dependencies by dependencyNames.
        EXPECT_TRUE(depends.contains(name))
            << it.key().toStdString() << " comes from " << name.toStdString()
            << ", which the package does not depend on: add it to deps/runtime.txt";
    }
}
