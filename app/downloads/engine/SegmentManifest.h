#pragma once

#include "downloads/engine/DownloadResult.h"
#include "downloads/engine/SegmentedByteRange.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

// The hidden working folder of a file fetched in parallel ranges, and the
// manifest that says which remote file, at which version and cut into which
// ranges, the parts in it belong to. Parts are taken over only while the stored
// manifest equals the wanted one; any difference empties the folder, so parts of
// two versions of a file are never joined.
//
// Layout beside a destination: "<folder>/.kovi_parts/<16 hex>/manifest.json",
// the 16 hex digits the start of the SHA-256 of the destination path's bytes.
// Blocking file work: worker threads only.

// Which remote file at which version. Absent fields are left out of the JSON.
struct SegmentedRemoteIdentity {
    qint64 schemaVersion = 1;
    QString remoteID;
    qint64 expectedBytes = 0;
    std::optional<QString> checksum;
    std::optional<QString> modifiedTime;
    std::optional<QString> directURLFingerprint;
    std::optional<QString> sourceService;
    std::optional<QString> entityTag;
    std::optional<QString> lastModifiedHeader;
    bool operator==(const SegmentedRemoteIdentity &) const = default;

    // True when something names this exact version of the content: a strong
    // entity tag, a Last-Modified value or a checksum. Without one, parts left by
    // an earlier run could belong to other content of the same size.
    bool pinsContentVersion() const;
};

struct SegmentedDownloadManifest {
    SegmentedRemoteIdentity identity;
    std::vector<SegmentedByteRange> ranges;
    bool operator==(const SegmentedDownloadManifest &) const = default;

    // Sorted keys, no whitespace, absent fields left out.
    QByteArray encoded() const;
    // Nothing when a required key is missing or has the wrong type; extra keys
    // are ignored and nulls read as absent.
    static std::optional<SegmentedDownloadManifest> decode(const QByteArray &json);
};

// 16 lowercase hex digits of the SHA-256 of the path's UTF-8 bytes.
QString partsDirectoryName(const QString &destinationPath);
// 64 lowercase hex digits of the SHA-256 of the text's UTF-8 bytes.
QString sha256HexOfText(const QString &text);

// The folders that running segmented downloads of this process work in, so that
// a second run of one destination gets a folder of its own and the purge leaves
// them alone.
class SegmentedTempDirRegistry
{
public:
    static SegmentedTempDirRegistry &shared();
    // True when the path was not registered yet.
    bool insert(const QString &folder);
    void remove(const QString &folder);
    bool contains(const QString &folder) const;

private:
    mutable std::mutex m_lock;
    std::set<QString> m_inUse;
};

// The working folders that must survive a purge besides the registered ones:
// those of paused or pending downloads. Empty by default; the download queue
// installs the answer.
using PartsFolderKeeper = std::function<bool(const QString &workingFolder)>;
void setPartsFolderKeeper(PartsFolderKeeper keeper);

// The working folder of the destination, created when missing. The purge of old
// working folders in the same parts root runs first; it spares this
// destination's own folder, registered folders and kept ones.
DownloadResult<QString> segmentPartsDirectory(const QString &destinationPath);

// The working folder, holding exactly `wanted` as its manifest: the stored one
// when equal (parts kept), else a new empty folder with `wanted` written.
// Leftover ".partial" files directly inside are removed; the folder's
// modification time is refreshed. When `wanted` does not pin the content's
// version, earlier parts are never reused.
DownloadResult<QString> loadOrCreateSegmentManifest(const QString &destinationPath,
                                                    const SegmentedDownloadManifest &wanted);

// Removes every non-hidden folder directly inside `partsRoot` whose modification
// time is older than `maxAgeSeconds`, except registered and kept folders and
// `spare`. A parts root that is a link, or not the user's own, is left alone;
// links inside are never followed.
void purgeStalePartDirectories(const QString &partsRoot, qint64 maxAgeSeconds, const QString &spare = {});

// Deletes the working folder of "<folder>/<fileName>", ignoring every error.
void removePartsDirectory(const QString &folder, const QString &fileName);

inline constexpr qint64 partsFolderMaxAgeSeconds = 86400;
