#pragma once

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>

// The proof that a file passed a version run: its path, the application build
// of the run, and the file's size and modification time. While all four still
// match, the file is taken as working without running it again, so a launch with
// unchanged files starts no version check. The cache of fingerprints is stored
// under `kovi.tools.verification.v1` as one JSON object keyed by tool name.
struct ToolVerificationFingerprint {
    QString path;
    QString appBuild;
    quint64 fileSize = 0;
    double modificationTime = 0; // seconds since 1970-01-01 UTC; compared exactly

    bool operator==(const ToolVerificationFingerprint &) const = default;

    // Nothing unless `path` may be run (TrustedToolFile) and its attributes can be read.
    static std::optional<ToolVerificationFingerprint> make(const QString &path, const QString &appBuild);
};

using ToolFingerprintCache = std::map<QString, ToolVerificationFingerprint>;

namespace ToolFingerprintCacheJson {

// Data that does not decode, or an entry without all four fields, counts as
// absent: the tool is simply proven again.
ToolFingerprintCache decode(const QByteArray &data);
QByteArray encode(const ToolFingerprintCache &cache);

}
