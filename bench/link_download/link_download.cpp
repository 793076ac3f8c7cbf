// link_download: resolves one Google Drive, Dropbox or OneDrive share link through
// the application's link resolver, prints its preview (one line per file: name,
// size, kind) and, without --list, downloads every file through the application's
// download queue into FOLDER, printing the installed paths. --connect-to goes to
// libcurl as given, so the product's own https addresses reach another server
// (a loopback fake) whose certificate authority SSL_CERT_FILE names. It is the
// hand-run check of the share-link road against any server that speaks these
// providers' protocols. Exit 0 when everything was resolved (and downloaded), 1
// with the Portuguese message of what failed, 2 for bad arguments.
#include "ToolText.h"
#include "conflicts/ConflictChecker.h"
#include "conflicts/ConflictCoordinator.h"
#include "conflicts/ConflictResolution.h"
#include "downloads/engine/DirectRangeStreamSession.h"
#include "downloads/engine/DownloadDestinationRegistry.h"
#include "downloads/engine/DownloadSessions.h"
#include "downloads/engine/SharedDownloadSession.h"
#include "downloads/folder/ExistingFolderPrompt.h"
#include "downloads/manager/DownloadManager.h"
#include "foundation/AppConfig.h"
#include "foundation/HistoryStore.h"
#include "foundation/SettingKeys.h"
#include "foundation/TransferPersistenceStore.h"
#include "foundation/concurrency/Sleeper.h"
#include "links/LinkRadurevava.h"
#include "platform/UserDefaults.h"
#include "platform/http/HttpRouting.h"
#include "platform/http/HttpSession.h"
#include "shell/startup/ShareLinkDownloads.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <iostream>

namespace {

const char *kUsage = R"(uso: link_download [--connect-to HOST:PORTA:ENDERECO:PORTA]... [--list] URL PASTA

URL     um link compartilhado do Google Drive, do Dropbox ou do OneDrive/SharePoint
PASTA   a pasta que recebe os arquivos (criada quando não existe)
--connect-to  repassado à libcurl (CURLOPT_CONNECT_TO), pode se repetir: os endereços
        https do produto vão a outro servidor sem mudar o nome conferido no certificado
--list  só mostra a prévia, sem baixar

Ambiente: SSL_CERT_FILE (autoridade certificadora a usar), KOVI_GOOGLE_API_KEY (links
públicos do Drive), KOVI_ONE_DRIVE_APP_ID (links do OneDrive pessoal).

Saída: uma linha por arquivo da prévia, "nome<TAB>tamanho<TAB>tipo" (o nome com o
caminho dentro da pasta compartilhada; tamanho "-" quando desconhecido); depois,
sem --list, uma linha "baixado<TAB>caminho" por arquivo instalado.
)";

[[noreturn]] void usageError(const std::string &message)
{
    std::cerr << "link_download: " << message << "\n\n" << kUsage;
    std::exit(2);
}

struct Arguments {
    QStringList connectTo;
    bool listOnly = false;
    QString link;
    QString folder;
};

Arguments parse(const QStringList &arguments)
{
    Arguments parsed;
    QStringList positional;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1String("--connect-to")) {
            if (i + 1 >= arguments.size())
                usageError("--connect-to espera HOST:PORTA:ENDERECO:PORTA");
            const QString entry = arguments[++i];
            if (!HttpRouting::isValidConnectToEntry(entry))
                usageError("--connect-to inválido: " + entry.toStdString());
            parsed.connectTo.append(entry);
        } else if (argument == QLatin1String("--list")) {
            parsed.listOnly = true;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            std::cout << kUsage;
            std::exit(0);
        } else if (argument.startsWith(QLatin1String("--"))) {
            usageError("opção desconhecida: " + argument.toStdString());
        } else {
            positional.append(argument);
        }
    }
    if (positional.size() != 2)
        usageError("espera um URL e uma PASTA");
    parsed.link = positional[0];
    parsed.folder = QDir(positional[1]).absolutePath();
    return parsed;
}

class Run {
public:
    explicit Run(Arguments arguments)
        : m_arguments(std::move(arguments))
        , m_defaults(m_work.filePath(QStringLiteral("settings.json")))
        , m_store(m_work.filePath(QStringLiteral("pending_transfers.json")))
        , m_history(m_work.filePath(QStringLiteral("history")))
        , m_conflicts(m_defaults)
    {
        // No one to ask: a file already in the folder stays, and the new one gets a free name.
        m_defaults.setString(SettingKeys::conflictResolutionDefault,
                             ConflictResolutions::rawValue(ConflictResolution::rename));
        m_defaults.setInteger(SettingKeys::maxConcurrent, 4);
        HttpSessionConfig config = downloadSessionConfiguration(QStringLiteral("link-download"));
        config.waitsForConnectivity = false;
        m_session = std::make_unique<SharedDownloadSession>(config);
        HttpSessionConfig rangeConfig = downloadSessionConfiguration(QStringLiteral("link-download-ranges"));
        rangeConfig.waitsForConnectivity = false;
        m_ranges = std::make_unique<DirectRangeStreamSession>(rangeConfig);

        DownloadManagerServices services;
        services.defaults = &m_defaults;
        services.store = &m_store;
        services.history = &m_history;
        services.accountEmails = [] { return QStringList(); };
        services.currentAccountEmail = [] { return QString(); };
        services.notifyFailed = [](const QString &name, const QString &message) {
            std::cerr << "falhou\t" << escapedField(name) << '\t' << escapedField(message) << '\n';
        };
        services.checkDownloadConflict = [this](DriveFile file, QString folder, QString name) {
            return m_checker.checkDownloadConflict(std::move(file), std::move(folder), std::move(name));
        };
        services.conflicts = &m_conflicts;
        services.destinations = &m_registry;
        services.session = m_session.get();
        services.rangeSession = m_ranges.get();
        services.opener = DownloadOpener{[](const QString &) {}, [](const QString &) {}};
        services.folderPrompt = &m_folderPrompt;
        m_manager = std::make_unique<DownloadManager>(std::move(services));
        m_queue = std::make_unique<DownloadQueueForLinks>(*m_manager);
        m_manager->setResolveOneDriveLink([](QString address, std::stop_token stop) {
            return resolveShareLinkAddress(std::move(address), std::move(stop));
        });

        LinkRadurevavaServices links = LinkRadurevavaServices::standard();
        // A command line has no account: Drive links are read with the public key.
        links.isSignedIn = [] { return false; };
        links.accessToken = nullptr;
        links.captureMessage = nullptr;
        links.queue = m_queue.get();
        m_radurevava = std::make_unique<LinkRadurevava>(std::move(links));
    }

    QCoro::Task<int> run()
    {
        auto inspecting = m_radurevava->inspect(m_arguments.link);
        co_await inspecting;
        if (m_radurevava->listingWarning())
            std::cerr << "aviso\t" << escapedField(*m_radurevava->listingWarning()) << '\n';
        if (!m_radurevava->preview()) {
            std::cerr << escapedField(m_radurevava->errorText()) << '\n';
            co_return 1;
        }
        for (const LinkPreviewEntry &entry : m_radurevava->preview()->entries) {
            const std::optional<qint64> size = parseDriveInteger(entry.file.size.value_or(QString()));
            std::cout << escapedField(entry.displayPath()) << '\t'
                      << (size ? std::to_string(*size) : std::string("-")) << '\t'
                      << escapedField(entry.file.mimeType) << '\n';
        }
        std::cout.flush();
        if (m_arguments.listOnly)
            co_return 0;
        if (!QDir().mkpath(m_arguments.folder)) {
            std::cerr << "Não foi possível criar a pasta " << escapedField(m_arguments.folder) << '\n';
            co_return 1;
        }
        auto handing = m_radurevava->download(m_arguments.folder);
        const bool handed = co_await handing;
        if (!handed) {
            std::cerr << escapedField(m_radurevava->errorText()) << '\n';
            co_return 1;
        }
        while (!m_manager->isIdle()) {
            auto pausing = Async::sleepFor(std::chrono::milliseconds(50));
            co_await pausing;
        }
        int failed = 0;
        for (const DownloadTask &task : m_manager->tasks()) {
            if (task.status.state == DownloadTask::State::done && task.localPath)
                std::cout << "baixado\t" << escapedField(*task.localPath) << '\n';
            else
                ++failed;
        }
        co_return failed == 0 ? 0 : 1;
    }

private:
    Arguments m_arguments;
    QTemporaryDir m_work;
    UserDefaults m_defaults;
    TransferPersistenceStore m_store;
    HistoryStore m_history;
    ConflictCoordinator m_conflicts;
    ConflictChecker m_checker;
    DownloadDestinationRegistry m_registry;
    ExistingFolderPrompt m_folderPrompt;
    std::unique_ptr<SharedDownloadSession> m_session;
    std::unique_ptr<DirectRangeStreamSession> m_ranges;
    std::unique_ptr<DownloadManager> m_manager;
    std::unique_ptr<DownloadQueueForLinks> m_queue;
    std::unique_ptr<LinkRadurevava> m_radurevava;
};

QCoro::Task<void> runAndQuit(Run &run)
{
    auto running = run.run();
    const int status = co_await running;
    std::cout.flush();
    QCoreApplication::exit(status);
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const Arguments arguments = parse(app.arguments());
    HttpRouting::setConnectTo(arguments.connectTo);
    const QString caFile = qEnvironmentVariable("SSL_CERT_FILE");
    if (!caFile.isEmpty())
        HttpRouting::setCertificateAuthorityFile(caFile);

    Run run(arguments);
    QTimer::singleShot(0, &app, [&run] { runAndQuit(run); });
    return app.exec();
}
