#include "downloads/engine/SegmentManifest.h"

#include "downloads/engine/FilePlacement.h"
#include "downloads/engine/SegmentedRadurevaVaror.h"
#include "foundation/AtomicFile.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

using Json = nlohmann::json;

// A manifest of 4096 ranges is about 300 KB; anything far larger is no manifest.
constexpr qint64 largestManifestBytes = 8 * 1024 * 1024;

QByteArray fsPathBytes(const QString &path) { return QFile::encodeName(path); }

QString manifestCleanPath(const QString &path)
{
    QString cleaned = QDir::cleanPath(path);
    while (cleaned.size() > 1 && cleaned.endsWith(QLatin1Char('/')))
        cleaned.chop(1);
    return cleaned;
}

QByteArray sha256Bytes(const QByteArray &bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), digest, &length, EVP_sha256(), nullptr);
    return QByteArray(reinterpret_cast<const char *>(digest), static_cast<int>(length));
}

void putOptionalText(Json &object, const char *key, const std::optional<QString> &value)
{
    if (value)
        object[key] = value->toStdString();
}

// Absent and null read as absent; any other type makes the manifest unreadable.
bool readOptionalText(const Json &object, const char *key, std::optional<QString> &out)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return true;
    if (!found->is_string())
        return false;
    out = QString::fromStdString(found->get<std::string>());
    return true;
}

bool readManifestInteger(const Json &object, const char *key, qint64 &out)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer())
        return false;
    out = found->get<qint64>();
    return true;
}

PartsFolderKeeper &keeperSlot()
{
    static PartsFolderKeeper keeper;
    return keeper;
}

std::mutex &keeperMutex()
{
    static std::mutex mutex;
    return mutex;
}

bool isKept(const QString &folder)
{
    PartsFolderKeeper keeper;
    {
        std::lock_guard lock(keeperMutex());
        keeper = keeperSlot();
    }
    return keeper && keeper(folder);
}

std::optional<PlatformError> makeFolder(const QString &path)
{
    if (QDir().mkpath(path))
        return std::nullopt;
    const int error = errno != 0 ? errno : EIO;
    return fileSystemError(error, QStringLiteral("criar a pasta %1").arg(path));
}

// A folder of this user at `path`, made when missing. Found as something else
// (a link, a file, another user's folder) it is never used: parts and the
// manifest would go wherever it leads, outside the folder the user chose.
std::optional<PlatformError> makeOwnPartsFolder(const QString &path)
{
    const QByteArray native = fsPathBytes(path);
    if (::mkdir(native.constData(), 0777) != 0 && errno != EEXIST)
        return fileSystemError(errno, QStringLiteral("criar a pasta %1").arg(path));
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0)
        return fileSystemError(errno, QStringLiteral("criar a pasta %1").arg(path));
    if (S_ISDIR(info.st_mode) && info.st_uid == ::geteuid())
        return std::nullopt;
    return SegmentedRadurevaVaror::destinationWriteFailed(
        QStringLiteral("A pasta oculta de partes “%1” não é uma pasta comum do seu usuário (pode ser um atalho para "
                       "outro lugar). Por segurança, o download parou sem gravar nada nela: apague-a ou escolha outra "
                       "pasta de destino.")
            .arg(path));
}

void touchFolder(const QString &path) { ::utimensat(AT_FDCWD, fsPathBytes(path).constData(), nullptr, 0); }

void removePartialFiles(const QString &folder)
{
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (name.endsWith(QLatin1String(".partial")))
            QFile::remove(folder + QLatin1Char('/') + name);
    }
}

} // namespace

bool SegmentedRemoteIdentity::pinsContentVersion() const
{
    const bool strongTag = entityTag && !entityTag->trimmed().startsWith(QLatin1String("W/"));
    return strongTag || lastModifiedHeader.has_value() || checksum.has_value() || modifiedTime.has_value();
}

QByteArray SegmentedDownloadManifest::encoded() const
{
    Json id = Json::object();
    id["schemaVersion"] = identity.schemaVersion;
    id["remoteID"] = identity.remoteID.toStdString();
    id["expectedBytes"] = identity.expectedBytes;
    putOptionalText(id, "checksum", identity.checksum);
    putOptionalText(id, "modifiedTime", identity.modifiedTime);
    putOptionalText(id, "directURLFingerprint", identity.directURLFingerprint);
    putOptionalText(id, "sourceService", identity.sourceService);
    putOptionalText(id, "entityTag", identity.entityTag);
    putOptionalText(id, "lastModifiedHeader", identity.lastModifiedHeader);
    Json list = Json::array();
    for (const SegmentedByteRange &range : ranges)
        list.push_back(Json{{"index", range.index}, {"start", range.start}, {"end", range.end}});
    const Json root{{"identity", id}, {"ranges", list}};
    return QByteArray::fromStdString(root.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<SegmentedDownloadManifest> SegmentedDownloadManifest::decode(const QByteArray &json)
{
    const Json root = Json::parse(json.constData(), json.constData() + json.size(), nullptr, false);
    if (!root.is_object())
        return std::nullopt;
    const auto id = root.find("identity");
    const auto list = root.find("ranges");
    if (id == root.end() || !id->is_object() || list == root.end() || !list->is_array())
        return std::nullopt;
    SegmentedDownloadManifest manifest;
    SegmentedRemoteIdentity &identity = manifest.identity;
    const auto remoteID = id->find("remoteID");
    if (!readManifestInteger(*id, "schemaVersion", identity.schemaVersion) || remoteID == id->end() || !remoteID->is_string()
        || !readManifestInteger(*id, "expectedBytes", identity.expectedBytes))
        return std::nullopt;
    identity.remoteID = QString::fromStdString(remoteID->get<std::string>());
    if (!readOptionalText(*id, "checksum", identity.checksum) || !readOptionalText(*id, "modifiedTime", identity.modifiedTime)
        || !readOptionalText(*id, "directURLFingerprint", identity.directURLFingerprint)
        || !readOptionalText(*id, "sourceService", identity.sourceService)
        || !readOptionalText(*id, "entityTag", identity.entityTag)
        || !readOptionalText(*id, "lastModifiedHeader", identity.lastModifiedHeader))
        return std::nullopt;
    for (const Json &item : *list) {
        if (!item.is_object())
            return std::nullopt;
        SegmentedByteRange range;
        if (!readManifestInteger(item, "index", range.index) || !readManifestInteger(item, "start", range.start)
            || !readManifestInteger(item, "end", range.end))
            return std::nullopt;
        manifest.ranges.push_back(range);
    }
    return manifest;
}

QString partsDirectoryName(const QString &destinationPath)
{
    return QString::fromLatin1(sha256Bytes(fsPathBytes(manifestCleanPath(destinationPath))).left(8).toHex());
}

QString sha256HexOfText(const QString &text) { return QString::fromLatin1(sha256Bytes(text.toUtf8()).toHex()); }

SegmentedTempDirRegistry &SegmentedTempDirRegistry::shared()
{
    static SegmentedTempDirRegistry registry;
    return registry;
}

bool SegmentedTempDirRegistry::insert(const QString &folder)
{
    std::lock_guard lock(m_lock);
    return m_inUse.insert(manifestCleanPath(folder)).second;
}

void SegmentedTempDirRegistry::remove(const QString &folder)
{
    std::lock_guard lock(m_lock);
    m_inUse.erase(manifestCleanPath(folder));
}

bool SegmentedTempDirRegistry::contains(const QString &folder) const
{
    std::lock_guard lock(m_lock);
    return m_inUse.count(manifestCleanPath(folder)) > 0;
}

void setPartsFolderKeeper(PartsFolderKeeper keeper)
{
    std::lock_guard lock(keeperMutex());
    keeperSlot() = std::move(keeper);
}

void purgeStalePartDirectories(const QString &partsRoot, qint64 maxAgeSeconds, const QString &spare)
{
    const QString root = manifestCleanPath(partsRoot);
    // The root itself must be a real folder of ours: a link planted in a shared
    // folder would otherwise aim the purge anywhere.
    const int rootFd = ::open(fsPathBytes(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (rootFd < 0)
        return;
    struct stat rootInfo {};
    if (::fstat(rootFd, &rootInfo) != 0 || rootInfo.st_uid != ::geteuid()) {
        ::close(rootFd);
        return;
    }
    DIR *listing = ::fdopendir(rootFd);
    if (!listing) {
        ::close(rootFd);
        return;
    }
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const qint64 cutoff = static_cast<qint64>(now.tv_sec) - maxAgeSeconds;
    const QString spared = spare.isEmpty() ? QString() : manifestCleanPath(spare);
    QStringList stale;
    while (const dirent *entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(info.st_mode))
            continue;
        if (static_cast<qint64>(info.st_mtim.tv_sec) >= cutoff)
            continue;
        stale.append(root + QLatin1Char('/') + QFile::decodeName(entry->d_name));
    }
    ::closedir(listing);
    for (const QString &folder : stale) {
        if (folder == spared || SegmentedTempDirRegistry::shared().contains(folder) || isKept(folder))
            continue;
        // A folder still registered inside (a run-<UUID> of a running download)
        // keeps its working folder too.
        bool busy = false;
        for (const QString &name : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (SegmentedTempDirRegistry::shared().contains(folder + QLatin1Char('/') + name))
                busy = true;
        }
        if (!busy)
            removeItemQuietly(folder);
    }
}

DownloadResult<QString> segmentPartsDirectory(const QString &destinationPath)
{
    const QString destination = manifestCleanPath(destinationPath);
    const QString container = QFileInfo(destination).absolutePath();
    if (auto error = makeFolder(container))
        return DownloadResult<QString>::failure(*error);
    const QString partsRoot = container + QStringLiteral("/.kovi_parts");
    if (auto error = makeOwnPartsFolder(partsRoot))
        return DownloadResult<QString>::failure(*error);
    // Backup tools that honour the cache-directory tag skip the parts.
    const QString tag = partsRoot + QStringLiteral("/CACHEDIR.TAG");
    if (!QFileInfo::exists(tag))
        AtomicFile::write(tag, QByteArrayLiteral("Signature: 8a477f597d28d172789f06886806bc55\n"
                                                 "# Partial downloads of Kovi Radurevava.\n"));
    const QString working = partsRoot + QLatin1Char('/') + partsDirectoryName(destination);
    purgeStalePartDirectories(partsRoot, partsFolderMaxAgeSeconds, working);
    if (auto error = makeOwnPartsFolder(working))
        return DownloadResult<QString>::failure(*error);
    return DownloadResult<QString>::success(working);
}

DownloadResult<QString> loadOrCreateSegmentManifest(const QString &destinationPath,
                                                    const SegmentedDownloadManifest &wanted)
{
    DownloadResult<QString> folder = segmentPartsDirectory(destinationPath);
    if (!folder.ok())
        return folder;
    const QString working = *folder.value;
    const QString manifestPath = working + QStringLiteral("/manifest.json");
    // Read as every file of the parts folder is: a FIFO cannot block it and a link,
    // symbolic or hard, is not taken at its word; either is no manifest, and the
    // folder starts afresh.
    std::optional<SegmentedDownloadManifest> stored;
    if (const RegularFile::Contents contents =
            RegularFile::readAll(manifestPath, largestManifestBytes, RegularFile::Links::refuseAny))
        stored = SegmentedDownloadManifest::decode(contents.bytes);
    const bool reuse = stored && *stored == wanted && wanted.identity.pinsContentVersion();
    if (!reuse) {
        removeItemQuietly(working);
        if (auto error = makeOwnPartsFolder(working))
            return DownloadResult<QString>::failure(*error);
        const AtomicFile::Result written = AtomicFile::write(manifestPath, wanted.encoded());
        if (!written)
            return DownloadResult<QString>::failure(
                fileSystemError(written.errorNumber, QStringLiteral("gravar o manifesto das partes")));
    }
    removePartialFiles(working);
    touchFolder(working);
    return DownloadResult<QString>::success(working);
}

void removePartsDirectory(const QString &folder, const QString &fileName)
{
    const QString destination = manifestCleanPath(folder + QLatin1Char('/') + fileName);
    const QString partsRoot = manifestCleanPath(folder) + QStringLiteral("/.kovi_parts");
    // Never through a link: the parts root must be a real folder.
    struct stat info {};
    if (::lstat(fsPathBytes(partsRoot).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return;
    removeItemQuietly(partsRoot + QLatin1Char('/') + partsDirectoryName(destination));
}
