// segmented_download: one file through the segmented download engine, from the
// command line. It is what the kill-and-restart tests and the benchmarks drive,
// and a way to check the engine against any server that answers range requests.
//
//   segmented_download [--preset safe|fast|maxSpeed|slowDisk] [--size BYTES]
//                      [--md5 HEX] [--token TOKEN] URL PATH
//
// Without --size the size comes from a range probe of the server; without --md5
// the final comparison is skipped. Progress goes to standard error. The exit code
// is 0 only once the verified file is installed at PATH. SIGINT and SIGTERM stop
// the streams and keep what they received; running the same command again resumes
// from the parts beside PATH.
#include "ToolText.h"

#include "downloads/engine/DownloadErrors.h"
#include "downloads/engine/SegmentedDownloadEngine.h"
#include "downloads/engine/SegmentManifest.h"
#include "downloads/engine/SharedDownloadSession.h"
#include "downloads/engine/TransferPresets.h"
#include "foundation/concurrency/RunOn.h"
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"
#include "platform/http/UrlPolicy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <mutex>

namespace {

std::atomic<bool> stopRequested{false};

void onSignal(int) { stopRequested.store(true); }

struct Arguments {
    QString preset = QStringLiteral("Rápido");
    std::optional<qint64> size;
    std::optional<QString> md5;
    std::optional<QString> token;
    QString url;
    QString path;
};

void usage()
{
    std::fprintf(stderr, "uso: segmented_download [--preset safe|fast|maxSpeed|slowDisk] [--size BYTES] "
                         "[--md5 HEX] [--token TOKEN] URL PATH\n");
}

std::optional<Arguments> parse(const QStringList &args)
{
    static const std::map<QString, QString> presets{{QStringLiteral("safe"), QStringLiteral("Seguro")},
                                                    {QStringLiteral("fast"), QStringLiteral("Rápido")},
                                                    {QStringLiteral("maxSpeed"), QStringLiteral("Máxima velocidade")},
                                                    {QStringLiteral("slowDisk"), QStringLiteral("HD externo/lento")}};
    Arguments parsed;
    QStringList positional;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == QLatin1String("--preset") && hasValue) {
            const auto found = presets.find(args[++i]);
            if (found == presets.end())
                return std::nullopt;
            parsed.preset = found->second;
        } else if (arg == QLatin1String("--size") && hasValue) {
            bool ok = false;
            const qint64 size = args[++i].toLongLong(&ok);
            if (!ok || size <= 0)
                return std::nullopt;
            parsed.size = size;
        } else if (arg == QLatin1String("--md5") && hasValue) {
            parsed.md5 = args[++i];
        } else if (arg == QLatin1String("--token") && hasValue) {
            parsed.token = args[++i];
        } else if (arg.startsWith(QLatin1String("--"))) {
            return std::nullopt;
        } else {
            positional.append(arg);
        }
    }
    if (positional.size() != 2)
        return std::nullopt;
    parsed.url = positional[0];
    parsed.path = QFileInfo(positional[1]).absoluteFilePath();
    return parsed;
}

HttpRequest baseRequest(const Arguments &args)
{
    HttpRequest request;
    request.url = QUrl(args.url);
    if (args.token)
        request.headers.set("Authorization", QByteArrayLiteral("Bearer ") + args.token->toUtf8());
    request.followRedirects = true;
    return request;
}

QCoro::Task<int> download(Arguments args, const UserDefaults *defaults, std::stop_token stop)
{
    const HttpRequest request = baseRequest(args);
    std::optional<RangeDownloadInfo> probe;
    qint64 size = args.size.value_or(0);
    if (!args.size) {
        // Named, not a temporary: g++ 12 destroys a temporary of a co_await twice.
        auto probeJob = [request, stop, defaults] {
            return probeRangeSupport(request, stop, SharedDownloadSession::shared(), *defaults);
        };
        std::optional<DownloadResult<RangeDownloadInfo>> probed =
            co_await Async::runOnWorker(std::move(probeJob), stop);
        if (!probed || !probed->ok()) {
            std::fprintf(stderr, "erro: %s\n",
                         probed ? escapedField(radurevaVarorMessage(*probed->error)).c_str() : "interrompido");
            co_return 1;
        }
        probe = *probed->value;
        size = probe->totalBytes.value_or(0);
    }

    SegmentedDownloadRequest engine;
    // The address may carry a capability (a share link's key): only its digest is
    // written into the manifest.
    engine.file.id = sha256HexOfText(args.url);
    engine.file.directDownloadURL = args.url;
    engine.file.name = QFileInfo(args.path).fileName();
    engine.file.md5Checksum = args.md5;
    engine.request = request;
    engine.destination = args.path;
    engine.totalBytes = size;
    engine.maxConcurrentSegments = transferPresetLimits(*defaults).segmentsPerFile;
    engine.rangeInfo = probe;
    engine.defaults = defaults;
    // Replacing PATH is what the command asks for.
    engine.existing = ExistingDestination::replace;
    if (args.token) {
        const QString token = *args.token;
        engine.accessTokenProvider = [token](bool, std::stop_token) -> QCoro::Task<std::optional<QString>> {
            co_return token;
        };
    }
    engine.onPhase = [](const QString &phase) { std::fprintf(stderr, "%s\n", qPrintable(phase)); };
    auto mutex = std::make_shared<std::mutex>();
    auto lastShown = std::make_shared<std::chrono::steady_clock::time_point>();
    engine.onProgress = [mutex, lastShown](qint64 done, qint64 total) {
        std::lock_guard lock(*mutex);
        const auto now = std::chrono::steady_clock::now();
        if (done < total && now - *lastShown < std::chrono::milliseconds(500))
            return;
        *lastShown = now;
        std::fprintf(stderr, "progresso %lld/%lld\n", static_cast<long long>(done), static_cast<long long>(total));
    };
    const DownloadResult<QString> result = co_await downloadSegmented(engine, stop);
    if (!result.ok()) {
        // A server's text reaches the message (a range it sent, its error body).
        std::fprintf(stderr, "erro: %s\n", escapedField(radurevaVarorMessage(*result.error)).c_str());
        co_return isCancellationError(*result.error) ? 130 : 1;
    }
    std::fprintf(stderr, "instalado %s\n", escapedField(*result.value).c_str());
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const std::optional<Arguments> args = parse(app.arguments());
    if (!args) {
        usage();
        return 2;
    }
    // Plain http is refused except to this computer, as in the tests.
    UrlPolicy::setLoopbackHttpAllowed(true);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    QTemporaryDir settingsFolder;
    UserDefaults defaults(settingsFolder.filePath(QStringLiteral("settings.json")));
    defaults.setString(SettingKeys::transferPreset, args->preset);

    std::stop_source stop;
    QTimer signalWatch;
    QObject::connect(&signalWatch, &QTimer::timeout, [&] {
        if (stopRequested.load())
            stop.request_stop();
    });
    signalWatch.start(50);

    int exitCode = 1;
    auto run = [&]() -> QCoro::Task<void> {
        exitCode = co_await download(*args, &defaults, stop.get_token());
        QCoreApplication::quit();
    };
    QTimer::singleShot(0, [&] { run(); });
    app.exec();
    return exitCode;
}
