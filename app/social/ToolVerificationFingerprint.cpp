/*
 * Records which tool file was seen, by path, size and modification time, together with the
 * application build, and converts a cache of such records to and from JSON. Making one requires a
 * runnable file that can be examined. Decoding keeps what it can: unusable data gives an empty
 * cache, and a malformed entry is skipped alone.
 */
#include "social/ToolVerificationFingerprint.h"

#include "social/TrustedToolFile.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

std::optional<ToolVerificationFingerprint> ToolVerificationFingerprint::make(const QString &path,
                                                                           const QString &appBuild)
{
    if (!TrustedToolFile::isRunnable(path))
        return std::nullopt;
    struct stat attributes {};
    // stat follows links, so size and time are those of the target while path stays as given.
    if (::stat(QFile::encodeName(path).constData(), &attributes) != 0)
        return std::nullopt;
    ToolVerificationFingerprint fingerprint;
    fingerprint.path = path;
    fingerprint.appBuild = appBuild;
    fingerprint.fileSize = static_cast<quint64>(attributes.st_size);
    // Seconds and nanoseconds join in one number: 5 s and 500000000 ns give 5.5.
    fingerprint.modificationTime =
        static_cast<double>(attributes.st_mtim.tv_sec) + static_cast<double>(attributes.st_mtim.tv_nsec) / 1e9;
    return fingerprint;
}

namespace ToolFingerprintCacheJson {

ToolFingerprintCache decode(const QByteArray &data)
{
    ToolFingerprintCache cache;
    // The final false turns off exceptions; a parse failure yields a discarded value, which is not
    // an object.
    const nlohmann::json root = nlohmann::json::parse(data.constBegin(), data.constEnd(), nullptr, false);
    if (!root.is_object())
        return cache;
    for (const auto &[tool, entry] : root.items()) {
        if (!entry.is_object())
            continue;
        const auto path = entry.find("path");
        const auto build = entry.find("appBuild");
        const auto size = entry.find("fileSize");
        const auto time = entry.find("modificationTime");
        // Types are checked before get, which would throw on a mismatch. A negative or fractional
        // size drops the entry.
        if (path == entry.end() || !path->is_string() || build == entry.end() || !build->is_string()
            || size == entry.end() || !size->is_number_unsigned() || time == entry.end() || !time->is_number())
            continue;
        ToolVerificationFingerprint fingerprint;
        fingerprint.path = QString::fromStdString(path->get<std::string>());
        fingerprint.appBuild = QString::fromStdString(build->get<std::string>());
        fingerprint.fileSize = size->get<quint64>();
        fingerprint.modificationTime = time->get<double>();
        cache.emplace(QString::fromStdString(tool), std::move(fingerprint));
    }
    return cache;
}

QByteArray encode(const ToolFingerprintCache &cache)
{
    nlohmann::json root = nlohmann::json::object();
    for (const auto &[tool, fingerprint] : cache) {
        root[tool.toStdString()] = {{"path", fingerprint.path.toStdString()},
                                    {"appBuild", fingerprint.appBuild.toStdString()},
                                    {"fileSize", fingerprint.fileSize},
                                    {"modificationTime", fingerprint.modificationTime}};
    }
    // Written compactly; the replace handler substitutes invalid UTF-8, where the default would
    // throw.
    return QByteArray::fromStdString(root.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}
