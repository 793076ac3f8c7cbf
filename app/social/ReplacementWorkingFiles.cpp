/*
 * Names the hidden files of one replacement run after its id and deletes them again by the same
 * prefix. Naming and removal share replacementWorkingStem(), so files left under an earlier form
 * of the stem would no longer be found if it changed.
 */
#include "social/ReplacementWorkingFiles.h"

#include "conflicts/FileNameRules.h"
#include "downloads/engine/DownloadWorkingFiles.h"

QString replacementWorkingStem(const QUuid &runID)
{
    return QStringLiteral(".kovi-incoming-") + runID.toString(QUuid::WithoutBraces);
}

QString replacementWorkingName(const QUuid &runID, const QString &finalName)
{
    const FileNameRules::NameParts parts = FileNameRules::splitExtension(finalName);
    QString name = replacementWorkingStem(runID);
    if (parts.extension)
        name += QLatin1Char('.') + *parts.extension;
    return name;
}

void removeReplacementWorkingFiles(const QString &folder, const QUuid &runID)
{
    // A null id belongs to no run, so it must not become a prefix to delete by.
    if (folder.isEmpty() || runID.isNull())
        return;
    const QString stem = replacementWorkingStem(runID);
    removeOwnFilesNamed(folder, [&stem](const QString &name) { return name.startsWith(stem); });
}
