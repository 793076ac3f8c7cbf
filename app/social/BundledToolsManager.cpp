#include "social/BundledToolsManager.h"

#include "BuildConfig.h"
#include "foundation/AppFolders.h"
#include "foundation/AtomicFile.h"
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"
#include "social/MediaToolPaths.h"
#include "social/ToolVerificationFingerprint.h"
#include "social/TrustedToolFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t managedCopyMode = 0755;
constexpr mode_t privateFolderMode = 0700;

QString executableFolder()
{
    // Not QCoreApplication's: the manager may be made before the application object.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

// The managed folder holds programs this user runs: nobody else may enter or
// write to it. An existing folder with a wider mode (a umask of 002 makes new
// folders group-writable) is narrowed, since the copies in it would otherwise
// never count as runnable; a link, or a folder of another user, is refused
// rather than changed. Gives the reason it cannot hold the copies.
std::optional<QString> claimPrivateFolder(const QString &folder)
{
    const QByteArray name = QFile::encodeName(folder);
    struct stat attributes {};
    if (::lstat(name.constData(), &attributes) != 0 && !QDir().mkpath(folder))
        return QStringLiteral("Não foi possível criar a pasta das ferramentas de mídia (%1).").arg(folder);
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &attributes) != 0 || attributes.st_uid != ::geteuid()) {
        if (fd >= 0)
            ::close(fd);
        return QStringLiteral("A pasta das ferramentas de mídia (%1) não é uma pasta do seu usuário: é um link "
                              "simbólico, outro tipo de arquivo ou pertence a outra conta. Remova-a e tente de novo.")
            .arg(folder);
    }
    const bool isPrivate = (attributes.st_mode & 07777) == privateFolderMode || ::fchmod(fd, privateFolderMode) == 0;
    ::close(fd);
    if (!isPrivate)
        return QStringLiteral("Não foi possível proteger a pasta das ferramentas de mídia (%1).").arg(folder);
    return std::nullopt;
}

}

BundledToolsManager &BundledToolsManager::shared()
{
    // Never destroyed: background verification may still run while the process
    // exits, and the settings it uses are not destroyed either.
    static BundledToolsManager *manager = new BundledToolsManager(defaultSetup());
    return *manager;
}

BundledToolsManager::Setup BundledToolsManager::defaultSetup()
{
    Setup setup;
    setup.managedFolder = AppFolders::applicationSupportDirectory();
    setup.bundledFolder = MediaToolPaths::bundledToolsFolder(executableFolder());
    setup.systemFolders = MediaToolPaths::systemCandidateFolders();
    setup.appBuild = applicationBuild();
    setup.defaults = &UserDefaults::shared();
    return setup;
}

QString BundledToolsManager::applicationBuild()
{
    const QString version = QString::fromUtf8(BuildConfig::version);
    const QString build = QString::fromUtf8(BuildConfig::buildNumber).trimmed();
    return build.isEmpty() ? version : version + QLatin1Char('+') + build;
}

BundledToolsManager::BundledToolsManager(Setup setup) : m_setup(std::move(setup))
{
    Q_ASSERT(m_setup.defaults);
}

BundledToolsManager::~BundledToolsManager()
{
    stopChildProcesses();
}

void BundledToolsManager::stopChildProcesses()
{
    m_stopping.request_stop();
    // The verification runs on a thread of its own: left running, it would go
    // on to its next version run while the process is ending.
    waitForBackgroundWork();
}

ToolRunContext BundledToolsManager::runContext() const
{
    return ToolRunContext{m_setup.limits, m_stopping.get_token(), m_setup.onLaunch};
}

bool BundledToolsManager::mayRun(const QString &path) const
{
    return TrustedToolFile::isRunnable(path);
}

// --- Which file to run -----------------------------------------------------

QString BundledToolsManager::managedToolPath(const QString &tool) const
{
    return QDir(m_setup.managedFolder).filePath(tool);
}

std::optional<QString> BundledToolsManager::bundledToolPath(const QString &tool) const
{
    if (m_setup.bundledFolder.isEmpty())
        return std::nullopt;
    const QString path = QDir(m_setup.bundledFolder).filePath(tool);
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return path;
}

QStringList BundledToolsManager::candidatePaths(const QString &tool) const
{
    QStringList paths{managedToolPath(tool)};
    if (const std::optional<QString> bundled = bundledToolPath(tool))
        paths.append(*bundled);
    for (const QString &folder : m_setup.systemFolders)
        paths.append(QDir(folder).filePath(tool));
    return paths;
}

std::optional<QString> BundledToolsManager::cachedVerifiedPath(const QString &tool) const
{
    std::lock_guard lock(m_verifiedLock);
    const auto found = m_verifiedPaths.find(tool);
    if (found == m_verifiedPaths.end())
        return std::nullopt;
    return found->second;
}

void BundledToolsManager::setVerifiedPath(const QString &tool, const std::optional<QString> &path)
{
    {
        std::lock_guard lock(m_verifiedLock);
        if (path)
            m_verifiedPaths[tool] = *path;
        else
            m_verifiedPaths.erase(tool);
    }
    Q_EMIT m_availability->changed();
}

QString BundledToolsManager::toolPath(const QString &tool) const
{
    // The proof of a version run says the file worked, not that nobody changed
    // it since: its attributes are looked at again every time.
    if (const std::optional<QString> verified = cachedVerifiedPath(tool); verified && mayRun(*verified))
        return *verified;
    for (const QString &candidate : candidatePaths(tool)) {
        if (mayRun(candidate))
            return candidate;
    }
    const QString fallbackFolder = m_setup.systemFolders.isEmpty() ? m_setup.managedFolder
                                                                   : m_setup.systemFolders.first();
    return QDir(fallbackFolder).filePath(tool);
}

bool BundledToolsManager::isToolAvailable(const QString &tool) const
{
    if (const std::optional<QString> verified = cachedVerifiedPath(tool); verified && mayRun(*verified))
        return true;
    const QStringList candidates = candidatePaths(tool);
    return std::any_of(candidates.begin(), candidates.end(), [this](const QString &path) { return mayRun(path); });
}

std::shared_lock<std::shared_timed_mutex> BundledToolsManager::holdForLaunch(const QString &tool)
{
    return m_fileLocks.holdForLaunch(tool);
}

// --- Provisioning ----------------------------------------------------------

std::optional<QString> BundledToolsManager::provisionToolsIfNeeded()
{
    std::optional<QString> problem = provisionToolsIfNeeded(QString());
    Q_EMIT m_availability->changed();
    return problem;
}

std::optional<QString> BundledToolsManager::provisionToolsIfNeeded(const QString &heldTool)
{
    if (std::optional<QString> problem = claimPrivateFolder(m_setup.managedFolder))
        return problem;
    const QString build = currentAppBuild();
    const bool force =
        !build.isEmpty() && m_setup.defaults->string(SettingKeys::toolsProvisionedBuild) != std::optional(build);
    for (const QString &tool : MediaToolPaths::managedToolNames()) {
        if (tool == heldTool)
            provisionToolHolding(tool, force);
        else
            provisionTool(tool, force);
    }
    if (!force)
        return std::nullopt;
    // A new build proves every tool again by a version run.
    m_setup.defaults->setString(SettingKeys::toolsProvisionedBuild, build);
    forgetFingerprints();
    std::lock_guard lock(m_verifiedLock);
    m_verifiedPaths.clear();
    return std::nullopt;
}

void BundledToolsManager::provisionTool(const QString &tool, bool force)
{
    // Without a copy to make, only the leftovers of a killed run are swept,
    // and only when no replacement or launch holds the tool right now.
    const bool copies = force || !QFileInfo::exists(managedToolPath(tool));
    {
        const ToolFileLocks::Exclusive hold =
            m_fileLocks.holdForReplacement(tool, copies ? m_setup.replacementWait : std::chrono::milliseconds(0));
        if (hold.owns_lock())
            provisionToolHolding(tool, force);
    }
    Q_EMIT m_availability->changed();
}

void BundledToolsManager::provisionToolHolding(const QString &tool, bool force)
{
    removeLeftoversOfKilledRuns(tool, force);
    if (!force && QFileInfo::exists(managedToolPath(tool)))
        return;
    // A managed yt-dlp that a killed update left missing: the copy it backed up
    // is newer than the bundled one.
    if (!force && restoreLeftoverBackup(tool))
        return;
    copyBundledTool(tool);
}

void BundledToolsManager::removeLeftoversOfKilledRuns(const QString &tool, bool newBuild)
{
    AtomicFile::removeAbandonedTemporaries(managedToolPath(tool));
    if (tool != MediaToolPaths::ytDlp)
        return;
    AtomicFile::removeAbandonedTemporaries(backupPath());
    // A new build's copy supersedes whatever an update of the old one kept.
    if (newBuild && isLeftoverBackup())
        QFile::remove(backupPath());
}

bool BundledToolsManager::isLeftoverBackup() const
{
    struct stat attributes {};
    return ::lstat(QFile::encodeName(backupPath()).constData(), &attributes) == 0 && S_ISREG(attributes.st_mode)
        && attributes.st_uid == ::geteuid();
}

bool BundledToolsManager::restoreLeftoverBackup(const QString &tool)
{
    if (tool != MediaToolPaths::ytDlp || !isLeftoverBackup())
        return false;
    const bool restored = bool(AtomicFile::copyFile(backupPath(), managedToolPath(tool), managedCopyMode));
    QFile::remove(backupPath());
    return restored;
}

bool BundledToolsManager::copyBundledTool(const QString &tool)
{
    const std::optional<QString> source = bundledToolPath(tool);
    if (!source)
        return false;
    // Beside the target, then renamed over it: a program started from the
    // managed path sees the old copy or the new one, never a part of either.
    return bool(AtomicFile::copyFile(*source, managedToolPath(tool), managedCopyMode));
}

bool BundledToolsManager::repairManagedCopy(const QString &tool, Repair from)
{
    const ToolFileLocks::Exclusive hold = m_fileLocks.holdForReplacement(tool, m_setup.replacementWait);
    if (!hold.owns_lock())
        return false;
    return from == Repair::fromLeftoverBackup ? restoreLeftoverBackup(tool) : copyBundledTool(tool);
}

// --- Fingerprints ----------------------------------------------------------

std::optional<QString> BundledToolsManager::isFingerprintCurrent(const QString &tool)
{
    std::lock_guard lock(m_verificationCacheLock);
    const ToolFingerprintCache cache = ToolFingerprintCacheJson::decode(
        m_setup.defaults->data(SettingKeys::toolsVerificationV1).value_or(QByteArray()));
    const auto entry = cache.find(tool);
    if (entry == cache.end())
        return std::nullopt;
    const std::optional<ToolVerificationFingerprint> now =
        ToolVerificationFingerprint::make(entry->second.path, currentAppBuild());
    if (!now || *now != entry->second)
        return std::nullopt;
    return entry->second.path;
}

void BundledToolsManager::recordFingerprint(const std::optional<QString> &path, const QString &tool)
{
    std::lock_guard lock(m_verificationCacheLock);
    ToolFingerprintCache cache = ToolFingerprintCacheJson::decode(
        m_setup.defaults->data(SettingKeys::toolsVerificationV1).value_or(QByteArray()));
    std::optional<ToolVerificationFingerprint> fingerprint;
    if (path)
        fingerprint = ToolVerificationFingerprint::make(*path, currentAppBuild());
    if (fingerprint)
        cache[tool] = *fingerprint;
    else
        cache.erase(tool);
    if (cache.empty())
        m_setup.defaults->remove(SettingKeys::toolsVerificationV1);
    else
        m_setup.defaults->setData(SettingKeys::toolsVerificationV1, ToolFingerprintCacheJson::encode(cache));
}

void BundledToolsManager::forgetFingerprints()
{
    std::lock_guard lock(m_verificationCacheLock);
    m_setup.defaults->remove(SettingKeys::toolsVerificationV1);
}
