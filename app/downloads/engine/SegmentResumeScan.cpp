#include "downloads/engine/SegmentResumeScan.h"

#include "downloads/engine/DirectRangeStreamSession.h"
#include "downloads/engine/FilePlacement.h"
#include "downloads/engine/PartFolderFiles.h"
#include "downloads/engine/SegmentManifest.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <limits>

DownloadResult<SegmentPartFolder> SegmentPartFolder::claim(const QString &workingFolder)
{
    SegmentPartFolder folder;
    const QString working = QDir::cleanPath(workingFolder);
    if (SegmentedTempDirRegistry::shared().insert(working)) {
        folder.m_path = working;
        return DownloadResult<SegmentPartFolder>::success(std::move(folder));
    }
    // The working folder is not ours to take: undo nothing (the other run owns
    // the registration) and work in a private subfolder instead.
    const QString run = working + QStringLiteral("/run-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    errno = 0;
    if (!QDir().mkpath(run))
        return DownloadResult<SegmentPartFolder>::failure(
            fileSystemError(errno != 0 ? errno : EIO, QStringLiteral("criar a pasta %1").arg(run)));
    SegmentedTempDirRegistry::shared().insert(run);
    folder.m_path = run;
    folder.m_privateRun = true;
    return DownloadResult<SegmentPartFolder>::success(std::move(folder));
}

SegmentPartFolder::SegmentPartFolder(SegmentPartFolder &&other) noexcept
    : m_path(std::exchange(other.m_path, QString())), m_privateRun(other.m_privateRun)
{
}

SegmentPartFolder &SegmentPartFolder::operator=(SegmentPartFolder &&other) noexcept
{
    if (this != &other) {
        release();
        m_path = std::exchange(other.m_path, QString());
        m_privateRun = other.m_privateRun;
    }
    return *this;
}

SegmentPartFolder::~SegmentPartFolder() { release(); }

void SegmentPartFolder::release()
{
    if (!m_path.isEmpty())
        SegmentedTempDirRegistry::shared().remove(m_path);
    m_path.clear();
}

qint64 saturatingAdd(qint64 a, qint64 b)
{
    const qint64 largest = std::numeric_limits<qint64>::max();
    if (a > largest - b)
        return largest;
    return a + b;
}

SegmentResumeScan scanSegmentParts(const QString &partFolder, const std::vector<SegmentedByteRange> &ranges,
                                   SegmentedProgressTracker &tracker)
{
    SegmentResumeScan scan;
    for (const SegmentedByteRange &range : ranges) {
        const qint64 length = range.length();
        const QString part = partFolder + QStringLiteral("/part-") + QString::number(range.index);
        scan.partPaths.append(part);
        if (PartFolderFiles::sizeOrMissing(part) == length) {
            scan.completeParts.insert(range.index);
            ++scan.resumedParts;
            scan.bytesPresent = tracker.update(range.index, length, length);
            continue;
        }
        const SegmentPartFiles files = SegmentPartFiles::forPart(part);
        QFile::remove(files.part);
        QFile::remove(files.tail);
        scan.bytesMissing = saturatingAdd(scan.bytesMissing, length);
        const DownloadResult<qint64> head = files.foldInterruptedIntoHead(length);
        if (head.ok() && head.value && *head.value > 0) {
            ++scan.resumedParts;
            scan.bytesPresent = tracker.update(range.index, *head.value, length);
        }
    }
    return scan;
}
