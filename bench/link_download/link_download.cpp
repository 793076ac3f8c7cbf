// link_download: resolves one Google Drive, Dropbox or OneDrive share link through
// the application's link resolver, prints its preview (one line per file: name,
// size, kind) and, without --list, downloads every file through the application's
// download queue into FOLDER, printing the installed paths. --connect-to goes to
// libcurl as given, so the product's own https addresses reach another server
// (a loopback fake) whose certificate authority SSL_CERT_FILE names. It is the
// hand-run check of the share-link road against any server that speaks these
// providers' protocols. Exit 0 when everything was resolved (and downloaded), 1
// with the Portuguese message of what failed, 2 for bad arguments.
//
// A run may be killed at any instant: the queue's records live in a hidden folder
// of FOLDER until every file is in place, and running the same command again
// resumes them, queues what was never queued, counts a file already there with
// the same content as downloaded (never a second copy) and removes the working
// files the killed run left.
#include "conflicts/ConflictChecker.h"
#include "conflicts/ConflictCoordinator.h"
#include "conflicts/ConflictResolution.h"
#include "conflicts/FileNameRules.h"
#include "downloads/engine/DirectRangeStreamSession.h"
#include "downloads/engine/DownloadDestinationRegistry.h"
#include "downloads/engine/DownloadSessions.h"
#include "downloads/engine/SharedDownloadSession.h"
#include "downloads/folder/ExistingFolderPrompt.h"
#include "downloads/manager/DownloadManager.h"
#include "foundation/AppConfig.h"
#include "foundation/concurrency/Sleeper.h"
#include "foundation/HistoryStore.h"
#include "foundation/SettingKeys.h"
#include "foundation/TransferPersistenceStore.h"
#include "foundation/UserDefaults.h"
#include "links/LinkRadurevava.h"
#include "links/LocalNames.h"
#include "platform/http/HttpRouting.h"
#include "platform/http/HttpSession.h"
#include "shell/startup/ShareLinkDownloads.h"
#include "ToolText.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QHash>
#include <QFileInfo>
#include <QLockFile>
#include <QSet>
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

Um arquivo que já está na pasta com o mesmo conteúdo conta como baixado; outro
arquivo de mesmo nome fica, e o novo recebe um nome livre. Interrompido, o mesmo
comando retoma o que faltava (o estado fica em PASTA/.kovi-link-download-* até o fim).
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

// The hidden folder of FOLDER that holds the queue's records of one link while its
// files come down; gone once every file is in place.
QString stateFolderFor(const Arguments &arguments)
{
    const QByteArray digest = QCryptographicHash::hash(arguments.link.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(arguments.folder).filePath(QStringLiteral(".kovi-link-download-") + QString::fromLatin1(digest.left(16)));
}

// The working files a killed run leaves beside its destinations: streams that
// were coming in and joins that were under way. Their records are not resumable
// (a stream's resume point lives in memory only), so the rerun starts those
// files again and these go. The application's launch sweep
// (removeWorkingFilesOfEarlierRuns) spares files changed since its own start, so
// it would spare a run killed within that second; here the lock proves that no
// other run is alive, and the folders the link made are walked too.
void removeWorkingFilesOfAKilledRun(const QString &folder, const QString &stateFolder)
{
    QDirIterator walk(folder, {QStringLiteral(".kovi-incoming-*"), QStringLiteral(".kovi-merge-*")},
                      QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        if (!path.startsWith(stateFolder + QLatin1Char('/')))
            QFile::remove(path);
    }
}

class Run {
public:
    explicit Run(Arguments arguments)
        : m_arguments(std::move(arguments))
        , m_state(stateFolderFor(m_arguments))
        , m_resuming(QFileInfo::exists(m_state))
        , m_lock(m_state + QStringLiteral(".lock"))
    {
    }

    QCoro::Task<int> run()
    {
        auto inspecting = resolver().inspect(m_arguments.link);
        co_await inspecting;
        if (resolver().listingWarning())
            std::cerr << "aviso\t" << escapedField(*resolver().listingWarning()) << '\n';
        if (!resolver().preview()) {
            std::cerr << escapedField(resolver().errorText()) << '\n';
            co_return 1;
        }
        for (const LinkPreviewEntry &entry : resolver().preview()->entries) {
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
        // Two runs of one link into one folder would write the same files.
        m_lock.setStaleLockTime(0);
        if (!m_lock.tryLock()) {
            std::cerr << "Outro link_download já baixa este link nesta pasta.\n";
            co_return 1;
        }
        if (!QDir().mkpath(m_state)) {
            std::cerr << "Não foi possível criar a pasta " << escapedField(m_state) << '\n';
            co_return 1;
        }
        if (m_resuming)
            removeWorkingFilesOfAKilledRun(m_arguments.folder, m_state);
        openQueue();

        // What the killed run had queued goes on from its records; the rest is
        // handed over now.
        QSet<QString> remaining;
        for (const LinkPreviewEntry &entry : resolver().preview()->entries)
            remaining.insert(entry.id());
        for (const PendingTransfer &record : m_store->allTransfers()) {
            const std::optional<DriveFile> file = DriveFile::fromPendingRecord(record);
            if (file && remaining.contains(file->id) && m_manager->restorePending(record))
                remaining.remove(file->id);
            else
                m_store->remove(record.id);
        }
        if (!m_resuming || remaining.size() == resolver().preview()->entries.size()) {
            auto handing = resolver().download(m_arguments.folder);
            if (!co_await handing) {
                std::cerr << escapedField(resolver().errorText()) << '\n';
                co_return 1;
            }
        } else if (!remaining.isEmpty()) {
            auto handing = resolver().startDownload(m_arguments.folder, remaining);
            if (!co_await handing) {
                std::cerr << escapedField(resolver().errorText()) << '\n';
                co_return 1;
            }
        }
        while (!m_manager->isIdle()) {
            auto pausing = Async::sleepFor(std::chrono::milliseconds(50));
            co_await pausing;
            noteInstalledFiles();
        }
        noteInstalledFiles();
        int failed = 0;
        for (const DownloadTask &task : m_manager->tasks()) {
            const bool installed = task.status.state == DownloadTask::State::done && task.localPath;
            const bool alreadyThere = task.status.state == DownloadTask::State::skipped && m_alreadyThere.contains(task.id);
            if (installed)
                std::cout << "baixado\t" << escapedField(*task.localPath) << '\n';
            else if (alreadyThere)
                std::cout << "baixado\t" << escapedField(m_alreadyThere.value(task.id)) << '\n';
            else
                ++failed;
        }
        if (failed > 0)
            co_return 1;
        // Everything is in place: nothing is left to resume.
        m_store->flushSynchronously();
        closeQueue();
        QDir(m_state).removeRecursively();
        co_return 0;
    }

private:
    LinkRadurevava &resolver()
    {
        if (!m_links) {
            LinkRadurevavaServices links = LinkRadurevavaServices::standard();
            // A command line has no account: Drive links are read with the public key.
            links.isSignedIn = [] { return false; };
            links.accessToken = nullptr;
            links.captureMessage = nullptr;
            m_links = std::make_unique<LinkRadurevava>(std::move(links));
        }
        return *m_links;
    }

    void openQueue()
    {
        m_defaults = std::make_unique<UserDefaults>(m_state + QStringLiteral("/settings.json"));
        m_store = std::make_unique<TransferPersistenceStore>(m_state + QStringLiteral("/pending_transfers.json"));
        m_history = std::make_unique<HistoryStore>(m_state + QStringLiteral("/history"));
        // No one to ask: every conflict is answered here (see answerConflict).
        m_defaults->setString(SettingKeys::conflictResolutionDefault,
                              ConflictResolutions::rawValue(ConflictResolution::ask));
        m_defaults->setInteger(SettingKeys::maxConcurrent, 4);
        m_conflicts = std::make_unique<ConflictCoordinator>(*m_defaults);
        QObject::connect(m_conflicts.get(), &ConflictCoordinator::pendingConflictChanged, m_conflicts.get(),
                         [this] { answerConflict(); }, Qt::QueuedConnection);
        HttpSessionConfig config = downloadSessionConfiguration(QStringLiteral("link-download"));
        config.waitsForConnectivity = false;
        m_session = std::make_unique<SharedDownloadSession>(config);
        HttpSessionConfig rangeConfig = downloadSessionConfiguration(QStringLiteral("link-download-ranges"));
        rangeConfig.waitsForConnectivity = false;
        m_ranges = std::make_unique<DirectRangeStreamSession>(rangeConfig);

        DownloadManagerServices services;
        services.defaults = m_defaults.get();
        services.store = m_store.get();
        services.history = m_history.get();
        services.accountEmails = [] { return QStringList(); };
        services.currentAccountEmail = [] { return QString(); };
        services.notifyFailed = [](const QString &name, const QString &message) {
            std::cerr << "falhou\t" << escapedField(name) << '\t' << escapedField(message) << '\n';
        };
        services.checkDownloadConflict = [this](DriveFile file, QString folder, QString name) {
            return checkConflict(std::move(file), std::move(folder), std::move(name));
        };
        services.conflicts = m_conflicts.get();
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
        resolver().setQueue(m_queue.get());
    }

    void closeQueue()
    {
        resolver().setQueue(nullptr);
        m_queue.reset();
        m_manager.reset();
        m_history.reset();
        m_store.reset();
        m_conflicts.reset();
        m_defaults->flushSynchronously();
        m_defaults.reset();
    }

    // The conflict check, remembering which task asks about which file, so that
    // the answer can tell whose file is there. A download that got a free name
    // because another download of the same name holds its own is checked under
    // its own name as well: an earlier run may have put its content there.
    QCoro::Task<std::optional<ConflictInfo>> checkConflict(DriveFile file, QString folder, QString name)
    {
        auto checking = m_checker.checkDownloadConflict(file, folder, name);
        std::optional<ConflictInfo> conflict = co_await checking;
        const QString own = localFileName(file);
        if (!conflict && own != name) {
            auto checkingOwn = m_checker.checkDownloadConflict(file, folder, own);
            conflict = co_await checkingOwn;
        }
        if (conflict) {
            for (const DownloadTask &task : m_manager->tasks()) {
                if (task.file.id == file.id && task.destinationFolder == folder)
                    m_askingTask.insert(conflict->id, task.id);
            }
        }
        co_return conflict;
    }

    // A file already in place with the download's content (an earlier or killed
    // run's) counts as downloaded, under its own name or a free name an earlier
    // run gave it, unless another download of this run has claimed it (two
    // equal files of one folder stay two files). Anything else is kept, and the
    // download takes a free name.
    void answerConflict()
    {
        if (!m_conflicts->canAnswer() || !m_conflicts->pendingConflict())
            return;
        const ConflictInfo info = *m_conflicts->pendingConflict();
        const std::optional<QUuid> task = m_askingTask.take(info.id);
        noteInstalledFiles();
        const std::optional<QString> same = task ? sameContentInPlace(info, *task) : std::nullopt;
        if (same) {
            m_alreadyThere.insert(*task, *same);
            m_claimed.insert(*same);
        }
        m_conflicts->answer(same ? ConflictResolution::ignore : ConflictResolution::rename, false);
        m_conflicts->deliverPendingResolution();
    }

    std::optional<QString> sameContentInPlace(const ConflictInfo &info, const QUuid &task)
    {
        if (!info.existingFilePath || info.incomingSize <= 0)
            return std::nullopt;
        const QFileInfo existing(*info.existingFilePath);
        const FileNameRules::NameParts parts = FileNameRules::splitExtension(existing.fileName());
        const QString suffix = parts.extension ? QLatin1Char('.') + *parts.extension : QString();
        for (int n = 1; n < 10000; ++n) {
            const QString candidate = n == 1
                ? existing.absoluteFilePath()
                : existing.absolutePath() + QLatin1Char('/') + parts.stem + QStringLiteral(" (%1)").arg(n) + suffix;
            const QFileInfo file(candidate);
            if (!file.exists())
                return std::nullopt;
            const std::optional<QUuid> writer = m_registry.ownerOf(candidate);
            if (m_claimed.contains(candidate) || (writer && *writer != task) || !file.isFile()
                || file.size() != info.incomingSize)
                continue;
            if (!info.incomingHash.isEmpty()) {
                const FileHash digest = m_checker.hashBlocking(candidate, HashAlgorithm::md5);
                if (!digest || !hashesMatch(*digest.digest, info.incomingHash))
                    continue;
            }
            return candidate;
        }
        return std::nullopt;
    }

    void noteInstalledFiles()
    {
        for (const DownloadTask &task : m_manager->tasks()) {
            if (task.status.state == DownloadTask::State::done && task.localPath)
                m_claimed.insert(QFileInfo(*task.localPath).absoluteFilePath());
        }
    }

    Arguments m_arguments;
    QString m_state;
    bool m_resuming = false;
    QLockFile m_lock;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<TransferPersistenceStore> m_store;
    std::unique_ptr<HistoryStore> m_history;
    std::unique_ptr<ConflictCoordinator> m_conflicts;
    ConflictChecker m_checker;
    DownloadDestinationRegistry m_registry;
    ExistingFolderPrompt m_folderPrompt;
    std::unique_ptr<SharedDownloadSession> m_session;
    std::unique_ptr<DirectRangeStreamSession> m_ranges;
    std::unique_ptr<DownloadManager> m_manager;
    std::unique_ptr<DownloadQueueForLinks> m_queue;
    std::unique_ptr<LinkRadurevava> m_links;
    QHash<QUuid, QUuid> m_askingTask;   // conflict id → the task that asked
    QHash<QUuid, QString> m_alreadyThere; // task → the file in place with its content
    QSet<QString> m_claimed;            // files of this run's downloads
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
