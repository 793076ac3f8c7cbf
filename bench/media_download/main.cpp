// media_download: one social item through the yt-dlp runner, from the command
// line, with the managed yt-dlp and ffmpeg: media information, the name probe,
// the download and, for MP3, the conversion. It checks the runner against any
// server that yt-dlp can read (a loopback media server in the benchmarks).
//
//   media_download [--format mp4|mp3] [--quality Q] [--allow-host HOST] URL FOLDER
//
// Standard output: one line per progress event ("<percent>|<speed>|<eta>",
// percent as a fraction with three decimals), then the final path as the last
// line. The exit code is 0 on success; on failure it is 1 and the Portuguese
// message goes to standard error. A file of the target name already in FOLDER
// is neither replaced nor taken for the download: the tool says so, as the
// application's conflict question does, and fails. Q is one of Melhor, 1080p,
// 720p, 480p, 360p (or best, 1080, 720, 480, 360). --allow-host names a
// loopback host (127.x.x.x, ::1 or localhost) a test server answers on; link
// validation refuses no http(s) host, so it only confirms that the address is
// local.
#include "ToolText.h"

#include "conflicts/FileNameRules.h"
#include "social/BundledToolsManager.h"
#include "social/FinishedMediaPlacement.h"
#include "social/MediaToolPaths.h"
#include "social/YtDlpService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <map>

namespace {

struct Arguments {
    MediaFormat format = MediaFormat::video;
    MediaQuality quality = MediaQuality::best;
    QStringList allowedHosts;
    QString url;
    QString folder;
};

void usage()
{
    std::fprintf(stderr, "uso: media_download [--format mp4|mp3] [--quality Q] [--allow-host HOST] URL FOLDER\n");
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

std::optional<Arguments> parse(const QStringList &args)
{
    static const std::map<QString, MediaQuality> shortQualities{{QStringLiteral("best"), MediaQuality::best},
                                                                {QStringLiteral("1080"), MediaQuality::q1080},
                                                                {QStringLiteral("720"), MediaQuality::q720},
                                                                {QStringLiteral("480"), MediaQuality::q480},
                                                                {QStringLiteral("360"), MediaQuality::q360}};
    Arguments parsed;
    QStringList positional;
    for (int i = 1; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        const bool hasValue = i + 1 < args.size();
        if (arg == QLatin1String("--format") && hasValue) {
            const QString value = args.at(++i);
            if (value == QLatin1String("mp4"))
                parsed.format = MediaFormat::video;
            else if (value == QLatin1String("mp3"))
                parsed.format = MediaFormat::audioOnly;
            else
                return std::nullopt;
        } else if (arg == QLatin1String("--quality") && hasValue) {
            const QString value = args.at(++i);
            if (const std::optional<MediaQuality> raw = MediaQualities::fromRawValue(value))
                parsed.quality = *raw;
            else if (const auto found = shortQualities.find(value); found != shortQualities.end())
                parsed.quality = found->second;
            else
                return std::nullopt;
        } else if (arg == QLatin1String("--allow-host") && hasValue) {
            parsed.allowedHosts.append(args.at(++i));
        } else if (arg.startsWith(QLatin1String("--"))) {
            return std::nullopt;
        } else {
            positional.append(arg);
        }
    }
    if (positional.size() != 2)
        return std::nullopt;
    parsed.url = positional.at(0);
    parsed.folder = QDir(positional.at(1)).absolutePath();
    return parsed;
}

std::stop_source stopping;
std::atomic<bool> signalled{false};

void onSignal(int)
{
    signalled.store(true);
}

QCoro::Task<int> runOne(Arguments arguments)
{
    YtDlpService &runner = YtDlpService::shared();
    SocialDownloadItem item;
    // The same link, format and folder give the same item, so a run after a
    // killed one takes over (and empties) the working folder that one left.
    static const QUuid itemNamespace(QStringLiteral("6f1d2c4e-8b3a-4f5e-9c7d-2a1b0e9f8d6c"));
    item.id = QUuid::createUuidV5(itemNamespace, arguments.url + QChar(0x1F) + MediaFormats::rawValue(arguments.format)
                                                     + QChar(0x1F) + arguments.folder);
    item.url = arguments.url;
    item.title = arguments.url;
    item.platform = SocialPlatforms::detect(arguments.url);
    item.format = arguments.format;
    item.quality = arguments.quality;
    item.destinationPath = arguments.folder;

    const YtDlpResult<MediaInfo> info = co_await runner.fetchInfo(arguments.url, stopping.get_token());
    if (const YtDlpError *error = std::get_if<YtDlpError>(&info)) {
        std::fprintf(stderr, "%s\n", escapedField(error->description()).c_str());
        co_return 1;
    }
    // The site names the title and the file, and yt-dlp reports the speed: each is
    // outside text.
    std::fprintf(stderr, "título: %s\n", escapedField(std::get<MediaInfo>(info).title).c_str());
    const std::optional<QString> name = co_await runner.probeFileName(item, stopping.get_token());
    std::fprintf(stderr, "nome previsto: %s\n", escapedField(name.value_or(QStringLiteral("(desconhecido)"))).c_str());
    // The question the application would ask here has no answer on this command
    // line. (When the name is not known in advance, the download itself refuses
    // to place its file over an existing one.)
    if (name && FileNameRules::isSingleFileName(*name)) {
        const QFileInfo existing(FileNameRules::joined(item.destinationPath, *name));
        if (existing.exists() || existing.isSymLink()) {
            std::fprintf(stderr, "%s\n", escapedField(FinishedMediaPlacement::existingFileMessage(*name)).c_str());
            co_return 1;
        }
    }

    const auto print = [](const YtDlpProgress &progress) {
        if (progress.filePath)
            return;
        std::printf("%.3f|%s|%s\n", progress.percent, escapedField(progress.speed).c_str(),
                    escapedField(progress.eta).c_str());
        std::fflush(stdout);
    };
    const YtDlpResult<QString> result = co_await runner.download(item, print, stopping.get_token());
    if (const YtDlpError *error = std::get_if<YtDlpError>(&result)) {
        std::fprintf(stderr, "%s\n", escapedField(error->description()).c_str());
        co_return 1;
    }
    std::printf("%s\n", escapedField(std::get<QString>(result)).c_str());
    co_return 0;
}

QCoro::Task<void> runAndQuit(Arguments arguments)
{
    const int code = co_await runOne(std::move(arguments));
    QCoreApplication::exit(code);
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const std::optional<Arguments> arguments = parse(app.arguments());
    if (!arguments) {
        usage();
        return 1;
    }
    for (const QString &host : arguments->allowedHosts) {
        if (!isLoopbackHost(host)) {
            std::fprintf(stderr, "--allow-host aceita apenas endereços locais (127.x.x.x, ::1 ou localhost).\n");
            return 1;
        }
    }
    // SIGINT and SIGTERM stop the run (yt-dlp and its ffmpeg with it).
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [] {
        if (signalled.load())
            stopping.request_stop();
    });
    watch.start(100);
    BundledToolsManager::shared().provisionToolsIfNeeded();
    QTimer::singleShot(0, [arguments] { runAndQuit(*arguments); });
    return app.exec();
}
