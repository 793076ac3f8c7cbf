/*
 * Finds the file a finished run left in its folder by two means in turn: the name the tool
 * printed, then a search by stem, extension and modification time. The search compares against
 * what extensions() and targetStem() supply, and judges the folder as it is at the time of the
 * call.
 */
#include "social/OutputFileLocator.h"

#include <QDir>
#include <QFileInfo>

namespace OutputFileLocator {

const QStringList &extensions(MediaFormat format)
{
    static const QStringList video{QStringLiteral("mp4"), QStringLiteral("mkv"), QStringLiteral("webm"),
                                   QStringLiteral("mov"), QStringLiteral("m4v")};
    static const QStringList audio{QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("opus"),
                                   QStringLiteral("aac"), QStringLiteral("wav")};
    return format == MediaFormat::audioOnly ? audio : video;
}

QString targetStem(const QString &announcedTarget)
{
    // Only the last extension goes: "/tmp/My.clip.v2.webm" gives "My.clip.v2".
    return QFileInfo(announcedTarget.trimmed()).completeBaseName();
}

std::optional<QString> locate(const std::optional<QString> &printedPath, const QString &folder,
                              const QDateTime &runStart, MediaFormat format, const QString &ownStem)
{
    if (printedPath) {
        // Only the name counts: yt-dlp prints the path relative to its current
        // folder or resolved from it, and both lead into `folder`.
        const QString name = QFileInfo(printedPath->trimmed()).fileName();
        const QFileInfo printed(QDir(folder).filePath(name));
        // An empty name would stand for the folder itself. isFile() follows links, so a link to a
        // file has to be ruled out separately.
        if (!name.isEmpty() && printed.isFile() && !printed.isSymLink())
            return printed.filePath();
    }
    if (ownStem.isEmpty())
        return std::nullopt;

    // A run started at 12:00:10 accepts files from 12:00:05 on, which leaves room for file times
    // coarser than the clock.
    const QDateTime earliest = runStart.addSecs(-5);
    const QStringList &accepted = extensions(format);
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    std::optional<QFileInfo> newest;
    for (const QFileInfo &entry : entries) {
        if (!entry.isFile() || entry.isSymLink())
            continue;
        const QString lowerName = entry.fileName().toLower();
        if (lowerName.endsWith(QLatin1String(".part")) || lowerName.endsWith(QLatin1String(".ytdl"))
            || lowerName.endsWith(QLatin1String(".temp")))
            continue;
        // The extension is compared without regard to case, the stem exactly: for the stem "Clip",
        // "Clip.MP4" passes and "clip.mp4" does not.
        if (!accepted.contains(entry.suffix().toLower()) || entry.completeBaseName() != ownStem)
            continue;
        const QDateTime modified = entry.lastModified();
        if (!modified.isValid() || modified < earliest)
            continue;
        if (!newest || modified > newest->lastModified())
            newest = entry;
    }
    return newest ? std::optional<QString>(newest->filePath()) : std::nullopt;
}

}
