// Share links end to end: the link_download tool (resolver, hand-off, download
// queue) against curl on the same loopback https fakes of the link hosts, in one
// run. Two cases: one big Dropbox file behind its "?dl=0" share link (curl follows
// the "dl=1" redirect to the content host, as a user would type it), and a public
// Drive folder of many small files in sub-folders (curl fetches the same listings
// and media addresses with the key, four at a time, as the queue's four downloads
// run). Prints each side's median wall time over the runs and the ratio.
//
//   bench_share_link_download [link_download=build/ci/link_download] [runs=3] [dropbox-mb=256]
//                             [folders=20] [files-per-folder=10] [file-kb=256]

#include "fakes/FakeLinkHosts.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string apiKey = "chave-do-benchmark";
const std::string oneDriveAppId = "00000000-0000-4000-8000-000000000000";

struct Setup {
    QString linkDownload;
    int runs = 3;
    int dropboxMegabytes = 256;
    int folders = 20;
    int filesPerFolder = 10;
    int fileKilobytes = 256;
};

QStringList routes(const fakes::FakeLinkHosts &hosts)
{
    QStringList out;
    for (const std::string &entry : hosts.connectTo())
        out << QStringLiteral("--connect-to") << QString::fromStdString(entry);
    return out;
}

// Wall time of one child in milliseconds, or a negative value when it failed.
double timed(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    child.start(program, arguments);
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        std::fprintf(stderr, "%s falhou (código %d)\n", qPrintable(program), child.exitCode());
        return -1;
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void report(const char *name, const std::vector<double> &ours, const std::vector<double> &curl)
{
    const double a = median(ours);
    const double b = median(curl);
    std::printf("%-34s link_download %9.1f ms   curl %9.1f ms   razão %.2f\n", name, a, b, b > 0 ? a / b : 0.0);
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Setup setup;
    const QStringList arguments = app.arguments();
    setup.linkDownload = arguments.value(1, QStringLiteral("build/ci/link_download"));
    setup.runs = arguments.value(2, QStringLiteral("3")).toInt();
    setup.dropboxMegabytes = arguments.value(3, QStringLiteral("256")).toInt();
    setup.folders = arguments.value(4, QStringLiteral("20")).toInt();
    setup.filesPerFolder = arguments.value(5, QStringLiteral("10")).toInt();
    setup.fileKilobytes = arguments.value(6, QStringLiteral("256")).toInt();

    QTemporaryDir work;
    fakes::FakeLinkHosts hosts(work.path().toStdString());
    if (!hosts.start()) {
        std::fprintf(stderr, "os servidores falsos não iniciaram\n");
        return 1;
    }
    hosts.drive().setApiKey(apiKey);
    const std::string dropboxPath = "/s/benchbig01/grande.bin";
    hosts.dropbox().addShare({dropboxPath, "grande.bin", "application/octet-stream",
                              fakes::patternBytes(std::int64_t(setup.dropboxMegabytes) * 1024 * 1024, 7)});
    hosts.drive().addFolder("1BenchFolder00000", "Compartilhada", "root").anyoneWithLink = true;
    QStringList driveAddresses;
    const QString api = QStringLiteral("https://www.googleapis.com/drive/v3/files");
    auto listing = [&](const QString &id) {
        return api + QStringLiteral("?q=%27") + id
            + QStringLiteral("%27%20in%20parents%20and%20trashed%3Dfalse&fields=nextPageToken%2Cfiles(id%2Cname%2C"
                             "mimeType%2Csize%2CmodifiedTime%2CresourceKey)&pageSize=1000&supportsAllDrives=true&"
                             "includeItemsFromAllDrives=true&key=")
            + QString::fromStdString(apiKey);
    };
    driveAddresses << listing(QStringLiteral("1BenchFolder00000"));
    for (int folder = 0; folder < setup.folders; ++folder) {
        const std::string folderId = "1BenchSub" + std::to_string(100000000 + folder);
        hosts.drive().addFolder(folderId, "Pasta " + std::to_string(folder), "1BenchFolder00000");
        driveAddresses << listing(QString::fromStdString(folderId));
        for (int index = 0; index < setup.filesPerFolder; ++index) {
            const std::string fileId = "1BenchFile" + std::to_string(100000000 + folder * 1000 + index);
            hosts.drive().addFile(fileId, "arquivo-" + std::to_string(index) + ".bin", folderId,
                                  fakes::patternBytes(std::int64_t(setup.fileKilobytes) * 1024, folder * 1000 + index));
            driveAddresses << api + QLatin1Char('/') + QString::fromStdString(fileId)
                    + QStringLiteral("?alt=media&supportsAllDrives=true&key=") + QString::fromStdString(apiKey);
        }
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SSL_CERT_FILE"), QString::fromStdString(hosts.caFile()));
    environment.insert(QStringLiteral("KOVI_GOOGLE_API_KEY"), QString::fromStdString(apiKey));
    environment.insert(QStringLiteral("KOVI_ONE_DRIVE_APP_ID"), QString::fromStdString(oneDriveAppId));

    // curl's list of the folder case: every address with its own output file.
    const QString curlConfig = work.filePath(QStringLiteral("curl-folder.txt"));
    {
        QFile config(curlConfig);
        if (!config.open(QIODevice::WriteOnly))
            return 1;
        int n = 0;
        for (const QString &address : driveAddresses)
            config.write(QStringLiteral("url = \"%1\"\noutput = \"saida-%2\"\n").arg(address).arg(n++).toUtf8());
    }

    std::vector<double> oursBig, curlBig, oursFolder, curlFolder;
    for (int run = 0; run < setup.runs; ++run) {
        QTemporaryDir target(work.filePath(QStringLiteral("alvo-XXXXXX")));
        const QString dropboxLink = QStringLiteral("https://www.dropbox.com") + QString::fromStdString(dropboxPath);
        oursBig.push_back(timed(setup.linkDownload,
                                routes(hosts) << dropboxLink + QStringLiteral("?dl=0") << target.filePath("ours"),
                                environment));
        QDir(target.path()).mkpath(QStringLiteral("curl"));
        curlBig.push_back(timed(QStringLiteral("curl"),
                                routes(hosts) << QStringLiteral("--cacert") << QString::fromStdString(hosts.caFile())
                                              << QStringLiteral("-sSfL") << QStringLiteral("-o")
                                              << target.filePath("curl/grande.bin") << dropboxLink + QStringLiteral("?dl=1"),
                                environment));
        const QString folderLink = QStringLiteral("https://drive.google.com/drive/folders/1BenchFolder00000?usp=sharing");
        oursFolder.push_back(timed(setup.linkDownload, routes(hosts) << folderLink << target.filePath("ours-folder"),
                                   environment));
        QProcess curlFolderRun;
        QDir(target.path()).mkpath(QStringLiteral("curl-folder"));
        QStringList curlArguments = routes(hosts);
        curlArguments << QStringLiteral("--cacert") << QString::fromStdString(hosts.caFile()) << QStringLiteral("-sSf")
                      << QStringLiteral("--parallel") << QStringLiteral("--parallel-max") << QStringLiteral("4")
                      << QStringLiteral("--output-dir") << target.filePath("curl-folder") << QStringLiteral("-K")
                      << curlConfig;
        curlFolder.push_back(timed(QStringLiteral("curl"), curlArguments, environment));
    }
    std::printf("%d execuções, mediana; Dropbox %d MiB; pasta pública do Drive %d arquivos de %d KiB em %d pastas\n",
                setup.runs, setup.dropboxMegabytes, setup.folders * setup.filesPerFolder, setup.fileKilobytes,
                setup.folders);
    report("Dropbox, um arquivo grande", oursBig, curlBig);
    report("Drive, pasta pública", oursFolder, curlFolder);
    hosts.stop();
    return 0;
}
