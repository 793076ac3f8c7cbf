#pragma once

#include "downloads/engine/DownloadHolders.h"
#include "downloads/engine/DownloadResult.h"
#include "downloads/engine/SegmentedByteRange.h"

#include <QString>
#include <QStringList>

#include <set>
#include <vector>

// The first step of a segmented download once its working folder is known: take
// a part folder of its own (the working folder, or a private "run-<UUID>" inside
// it when another download of this process holds it) and take stock of what
// earlier attempts left there. Complete parts count, incomplete ones go, and the
// saved prefix of a broken part (".head" plus ".interrupted") stays and counts.

// The part folder, registered in SegmentedTempDirRegistry until release().
class SegmentPartFolder
{
public:
    // Fails only when the private subfolder cannot be created (nothing registered).
    static DownloadResult<SegmentPartFolder> claim(const QString &workingFolder);

    SegmentPartFolder() = default;
    SegmentPartFolder(SegmentPartFolder &&other) noexcept;
    SegmentPartFolder &operator=(SegmentPartFolder &&other) noexcept;
    SegmentPartFolder(const SegmentPartFolder &) = delete;
    SegmentPartFolder &operator=(const SegmentPartFolder &) = delete;
    ~SegmentPartFolder();

    const QString &path() const { return m_path; }
    bool isPrivateRun() const { return m_privateRun; }
    void release();

private:
    QString m_path;
    bool m_privateRun = false;
};

struct SegmentResumeScan {
    QStringList partPaths;          // one per range, by index
    std::set<qint64> completeParts; // indices of parts of their full length
    int resumedParts = 0;           // complete parts plus parts with a usable head
    qint64 bytesPresent = 0;        // the tracker's total after the scan
    qint64 bytesMissing = 0;        // lengths of the incomplete ranges; saturates
};

// Never fails: a range whose files cannot be read or folded simply gets no credit.
SegmentResumeScan scanSegmentParts(const QString &partFolder, const std::vector<SegmentedByteRange> &ranges,
                                   SegmentedProgressTracker &tracker);

// a + b for non-negative terms, held at the largest 64-bit value.
qint64 saturatingAdd(qint64 a, qint64 b);
