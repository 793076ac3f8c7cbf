#include "shell/update/UpdaterService.h"

#include "conflicts/FileHashing.h"
#include "foundation/AppConfig.h"
#include "foundation/AppFolders.h"
#include "foundation/concurrency/RunOn.h"
#include "foundation/CrashReporter.h"
#include "foundation/HandledErrorReporter.h"
#include "platform/http/FileBodySink.h"
#include "platform/http/HttpSession.h"
#include "shell/lifecycle/ShellLog.h"
#include "shell/update/UpdateSignature.h"
#include "shell/update/VersionOrder.h"

#include "BuildConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString feedURLKey = QStringLiteral("UpdateFeedURL");

QString text(const char *source)
{
    return QString::fromUtf8(source);
}

}

UpdaterService::Config UpdaterService::defaultConfig()
{
    Config config;
    if (const auto feed = AppConfig::string(feedURLKey))
        config.feedURL = QUrl(feed->trimmed(), QUrl::StrictMode);
    config.publicKeyBase64 = QByteArray(BuildConfig::updatePublicKey).trimmed();
    config.currentVersion = text(BuildConfig::version);
    config.installLocation = QCoreApplication::applicationFilePath();
    config.downloadDirectory = QDir(AppFolders::cachesDirectory()).filePath(QStringLiteral("Updates"));
    config.session = &HttpSession::shared();
    config.openInstaller = [](const QString &packagePath) {
        // One argument, a file URI: the path is never read by a shell or as an option.
        return QProcess::startDetached(QStringLiteral("xdg-open"),
                                       {QUrl::fromLocalFile(packagePath).toString(QUrl::FullyEncoded)});
    };
    return config;
}

UpdaterService::UpdaterService(Config config, CrashReporter &reporter, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_reporter(reporter)
{
    if (!m_config.feedURL.isEmpty() && !m_config.feedURL.isValid())
        m_config.feedURL.clear();
    if (!m_config.session)
        m_config.session = &HttpSession::shared();
}

UpdaterService::~UpdaterService()
{
    *m_alive = false;
}

bool UpdaterService::canCheckForUpdates() const
{
    return !m_config.feedURL.isEmpty() && !m_config.publicKeyBase64.isEmpty() && !m_busy;
}

void UpdaterService::setPhase(const QString &phase, const QString &message)
{
    m_phase = phase;
    m_message = message;
    Q_EMIT phaseChanged();
}

void UpdaterService::checkForUpdates()
{
    if (!canCheckForUpdates())
        return;
    runCheck();
}

QCoro::Task<> UpdaterService::runCheck()
{
    auto alive = m_alive;
    m_busy = true;
    Q_EMIT canCheckForUpdatesChanged();
    m_offer.reset();
    setPhase(QStringLiteral("checking"), QStringLiteral("Procurando atualizações…"));

    HttpRequest request;
    request.url = m_config.feedURL;
    request.headers.set("Accept", "application/json");
    request.maxMemoryBodyBytes = UpdateFeed::maxFeedBytes;
    request.totalTimeout = m_config.feedTimeout;
    request.followRedirects = true;
    // Named tasks and callables, never temporaries, in a co_await (see
    // app/foundation/concurrency/README.md).
    auto sending = m_config.session->send(std::move(request));
    const HttpResult result = co_await sending;
    if (!*alive)
        co_return;
    m_busy = false;
    Q_EMIT canCheckForUpdatesChanged();

    if (!result.isSuccessStatus()) {
        setPhase(QStringLiteral("failed"),
                 QStringLiteral("Não foi possível procurar atualizações agora. Verifique a conexão e tente de novo."));
        co_return;
    }
    const std::optional<UpdateFeed> feed = UpdateFeed::parse(result.response.body);
    if (!feed) {
        setPhase(QStringLiteral("failed"),
                 QStringLiteral("O servidor de atualizações respondeu algo que não pôde ser lido."));
        co_return;
    }
    if (VersionOrder::compare(feed->version, m_config.currentVersion) <= 0) {
        setPhase(QStringLiteral("upToDate"),
                 QStringLiteral("Você já tem a versão mais recente (%1).").arg(m_config.currentVersion));
        co_return;
    }
    m_offer = feed;
    setPhase(QStringLiteral("available"), QStringLiteral("A versão %1 está disponível. Você tem a %2.")
                                              .arg(feed->version, m_config.currentVersion));
}

void UpdaterService::installUpdate()
{
    if (m_phase != QLatin1String("available") || !m_offer)
        return;
    userDidMakeChoice(Choice::install, m_offer->version);
}

void UpdaterService::dismissUpdate()
{
    if (m_phase != QLatin1String("available") || !m_offer)
        return;
    userDidMakeChoice(Choice::dismiss, m_offer->version);
}

void UpdaterService::userDidMakeChoice(Choice choice, const QString &version)
{
    if (choice != Choice::install) {
        m_offer.reset();
        setPhase(QStringLiteral("idle"));
        didFinishUpdateCycle();
        return;
    }
    logUpdateStart(version);
    if (warnIfPasswordNeeded(version))
        return; // the install goes on once the user has read the warning
    if (m_offer)
        runInstall(*m_offer);
}

void UpdaterService::acknowledgePasswordWarning()
{
    if (m_phase != QLatin1String("passwordWarning") || !m_offer)
        return;
    m_passwordWarning.clear();
    runInstall(*m_offer);
}

void UpdaterService::closeDialog()
{
    if (m_busy || m_phase == QLatin1String("downloading") || m_phase == QLatin1String("verifying"))
        return;
    if (m_phase == QLatin1String("passwordWarning") || m_phase == QLatin1String("available")) {
        m_passwordWarning.clear();
        m_offer.reset();
        didFinishUpdateCycle();
    }
    setPhase(QStringLiteral("idle"));
}

QCoro::Task<> UpdaterService::runInstall(UpdateFeed offer)
{
    auto alive = m_alive;
    m_busy = true;
    Q_EMIT canCheckForUpdatesChanged();
    setPhase(QStringLiteral("downloading"), QStringLiteral("Baixando a versão %1…").arg(offer.version));

    const auto finishWith = [this](const QString &phase, const QString &message) {
        m_busy = false;
        Q_EMIT canCheckForUpdatesChanged();
        setPhase(phase, message);
    };

    QDir().mkpath(m_config.downloadDirectory);
    QFile::setPermissions(m_config.downloadDirectory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Earlier packages, verified or not, are never reused.
    for (const QFileInfo &old : QDir(m_config.downloadDirectory).entryInfoList(QDir::Files | QDir::Hidden))
        QFile::remove(old.absoluteFilePath());
    const QString partialPath = QDir(m_config.downloadDirectory).filePath(QStringLiteral(".download.part"));
    const QString packagePath =
        QDir(m_config.downloadDirectory).filePath(QStringLiteral("kovi-radurevava-%1.deb").arg(offer.version));

    auto sink = std::make_shared<FileBodySink>();
    if (sink->open(partialPath, 0, FileBodySink::Mode::truncate) != 0) {
        finishWith(QStringLiteral("failed"), QStringLiteral("Não foi possível baixar a atualização. Tente de novo mais tarde."));
        didAbortWithError();
        co_return;
    }
    HttpRequest request;
    request.url = offer.artifactURL;
    request.followRedirects = true;
    request.sink = sink;
    const std::int64_t expected = offer.size;
    request.onResponseHead = [expected](const HttpResponseHead &head) {
        const QByteArray length = head.headers.valueOr("Content-Length");
        return length.isEmpty() || length.toLongLong() == expected;
    };
    auto sending = m_config.session->send(std::move(request));
    const HttpResult result = co_await sending;
    sink->close();
    if (!*alive)
        co_return;
    if (!result.isSuccessStatus() || result.response.stoppedAtHead || result.response.bodyBytes != expected) {
        QFile::remove(partialPath);
        finishWith(QStringLiteral("failed"), QStringLiteral("Não foi possível baixar a atualização. Tente de novo mais tarde."));
        didAbortWithError();
        co_return;
    }

    setPhase(QStringLiteral("verifying"), QStringLiteral("Verificando a assinatura da atualização…"));
    const QByteArray key = m_config.publicKeyBase64;
    auto check = [partialPath, offer, key] {
        const FileHash hash = streamHash(partialPath, HashAlgorithm::sha256);
        const QByteArray digest = hash ? hash.digest->toLatin1() : QByteArray();
        return !digest.isEmpty() && digest == offer.sha256Hex
            && UpdateSignature::verify(offer.version, digest, offer.signatureBase64, key);
    };
    auto checking = Async::runOnWorker(std::move(check));
    const std::optional<bool> verified = co_await checking;
    if (!*alive)
        co_return;
    if (!verified.value_or(false)) {
        QFile::remove(partialPath);
        qCWarning(koviShellLog, "update %s refused: its signature does not verify", qUtf8Printable(offer.version));
        finishWith(QStringLiteral("failed"),
                   QStringLiteral("A atualização baixada não passou na verificação de assinatura e foi descartada."));
        didAbortWithError();
        co_return;
    }
    QFile::remove(packagePath);
    if (!QFile::rename(partialPath, packagePath)) {
        QFile::remove(partialPath);
        finishWith(QStringLiteral("failed"), QStringLiteral("Não foi possível baixar a atualização. Tente de novo mais tarde."));
        didAbortWithError();
        co_return;
    }

    willExtractUpdate(offer.version);
    const bool opened = m_config.openInstaller && m_config.openInstaller(packagePath);
    m_offer.reset();
    if (opened)
        finishWith(QStringLiteral("handedOff"),
                   QStringLiteral("A versão %1 foi verificada e aberta no instalador do sistema.").arg(offer.version));
    else
        finishWith(QStringLiteral("failed"),
                   QStringLiteral("Não foi possível abrir o instalador do sistema. O pacote verificado está em %1.")
                       .arg(packagePath));
    didFinishUpdateCycle();
}

void UpdaterService::willExtractUpdate(const QString &version)
{
    logUpdateStart(version);
}

void UpdaterService::didAbortWithError()
{
    resumeHangTrackingIfPaused();
}

void UpdaterService::didFinishUpdateCycle()
{
    resumeHangTrackingIfPaused();
}

bool UpdaterService::installNeedsAdministrator(const QString &installLocation)
{
    const QFileInfo info(installLocation);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const QByteArray file = QFile::encodeName(info.absoluteFilePath());
    if (::access(folder.constData(), W_OK) != 0)
        return true;
    if (::access(file.constData(), W_OK) != 0)
        return true;
    struct stat attributes {};
    if (::stat(file.constData(), &attributes) != 0)
        return false;
    return attributes.st_uid != ::geteuid();
}

QString UpdaterService::passwordWarningText(const QString &folderPath)
{
    return QStringLiteral("O Kovi Radurevava está numa pasta em que sua conta não pode gravar (") + folderPath
        + QStringLiteral("). ")
        + QStringLiteral("Para instalar a atualização, o sistema vai pedir a senha de um administrador deste computador. ")
        + QStringLiteral("Se você não tiver a senha, peça a quem administra este computador para instalar a atualização.");
}

void UpdaterService::logUpdateStart(const QString &version)
{
    const bool needs = installNeedsAdministrator(m_config.installLocation);
    m_reporter.setTag(QStringLiteral("update_requires_auth"), needs ? QStringLiteral("true") : QStringLiteral("false"));
    const QString message = needs
        ? QStringLiteral("Atualização ") + version + QStringLiteral(" vai pedir senha de administrador")
        : QStringLiteral("Atualização ") + version + QStringLiteral(" iniciando");
    CrashBreadcrumb breadcrumb;
    breadcrumb.level = ReportLevel::info;
    breadcrumb.category = QStringLiteral("update");
    breadcrumb.message = HandledErrorReporter::redact(message);
    m_reporter.addBreadcrumb(std::move(breadcrumb));
    if (needs && !m_pausedHangTrackingForUpdate) {
        m_pausedHangTrackingForUpdate = true;
        m_reporter.pauseAppHangTracking();
    }
}

bool UpdaterService::warnIfPasswordNeeded(const QString &version)
{
    if (!installNeedsAdministrator(m_config.installLocation))
        return false;
    if (m_warnedAboutPasswordForVersion == version)
        return false;
    m_warnedAboutPasswordForVersion = version;
    m_passwordWarning = passwordWarningText(QFileInfo(m_config.installLocation).absolutePath());
    setPhase(QStringLiteral("passwordWarning"), QStringLiteral("A atualização vai pedir uma senha"));
    return true;
}

void UpdaterService::resumeHangTrackingIfPaused()
{
    if (!m_pausedHangTrackingForUpdate)
        return;
    m_pausedHangTrackingForUpdate = false;
    m_reporter.resumeAppHangTracking();
}

#include "moc_UpdaterService.cpp"
