/*
 * Compares a Drive listing with what is on disk and turns the result into counts, the question's
 * text and the policy values that are stored. Every listed item goes through a path resolver
 * first, so a name or folder path that would leave the target folder never reaches a disk check.
 * The overloads that take a folder build a resolver for one call, while the counting loop shares
 * one across all entries.
 */
#include "downloads/folder/ExistingFolderPolicy.h"

#include "downloads/engine/DownloadItemRules.h"
#include "downloads/engine/FilePlacement.h"
#include "links/GoogleExportFormat.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace {

bool existingFolderEntryExists(const QString &path)
{
    struct stat info {};
    // lstat does not follow links, so a link whose target is gone still counts as existing. A
    // failure of any kind, not just a missing file, reads as absent.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// A single path component: not empty, no "/" or NUL, not "." or "..".
bool isPlainFolderComponent(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}

}

QString existingFolderPolicyRawValue(ExistingFolderFilePolicy policy)
{
    switch (policy) {
    case ExistingFolderFilePolicy::download:
        return QStringLiteral("download");
    case ExistingFolderFilePolicy::skipComplete:
        return QStringLiteral("skipComplete");
    case ExistingFolderFilePolicy::skipAnyExisting:
        return QStringLiteral("skipAnyExisting");
    }
    return {};
}

std::optional<ExistingFolderFilePolicy> existingFolderPolicyFromRaw(const QString &raw)
{
    for (const ExistingFolderFilePolicy policy : {ExistingFolderFilePolicy::download, ExistingFolderFilePolicy::skipComplete,
                                                 ExistingFolderFilePolicy::skipAnyExisting}) {
        // Comparing with the writer's own texts keeps reading and writing in step; a new policy
        // must be added to this list as well as to the switch.
        if (raw == existingFolderPolicyRawValue(policy))
            return policy;
    }
    return std::nullopt;
}

ExistingFolderAnswer existingFolderAnswerFromIndex(int index)
{
    // The cast relies on the enumerators being numbered 0 to 2 in button order.
    if (index >= 0 && index <= 2)
        return static_cast<ExistingFolderAnswer>(index);
    return ExistingFolderAnswer::cancel;
}

qint64 folderItemListedSize(const DriveFile &file)
{
    return int64FromDecimalText(file.size.value_or(QStringLiteral("0"))).value_or(0);
}

bool localFileIsComplete(const QString &path, qint64 expectedBytes, const DriveFile &file)
{
    if (!existingFolderEntryExists(path))
        return false;
    // With no size to compare, existence alone decides: an item listed at 0 bytes is complete
    // whatever the local file holds.
    if (expectedBytes <= 0 || isGoogleNativeMimeType(file.mimeType))
        return true;
    // A longer local file is as incomplete as a shorter one.
    return localFileSize(path) == expectedBytes;
}

ExistingFolderCounts existingFolderItemCounts(const std::vector<FolderListing::Entry> &entries, const QString &folder)
{
    ExistingFolderCounts counts;
    SafeChildResolver resolver(folder);
    for (const FolderListing::Entry &entry : entries) {
        const std::optional<QString> path = folderItemPath(resolver, entry);
        // An entry whose path is refused counts as missing, so the three counts add up to the
        // number of entries.
        if (!path || !existingFolderEntryExists(*path)) {
            ++counts.missing;
            continue;
        }
        const qint64 expected = folderItemListedSize(entry.file);
        if (localFileIsComplete(*path, expected, entry.file))
            ++counts.complete;
        else
            ++counts.incomplete;
    }
    return counts;
}

QString existingFilesSummary(const ExistingFolderCounts &counts)
{
    return QString::number(counts.complete) + QStringLiteral(" arquivos já existem, ") + QString::number(counts.incomplete)
        + QStringLiteral(" incompletos, ") + QString::number(counts.missing) + QStringLiteral(" novos.");
}

QString existingFolderQuestionText(const QString &folderName, const ExistingFolderCounts &counts)
{
    return QLatin1Char('"') + folderName
        + QStringLiteral("\" já existe na pasta de destino.\nO que deseja fazer com os arquivos que já existem dentro dela?")
        + QStringLiteral("\n\nPrévia: ") + existingFilesSummary(counts);
}

std::optional<QString> folderItemFolder(SafeChildResolver &resolver, const QString &relPath)
{
    DownloadResult<QString> safe = resolver.resolve(relPath);
    if (!safe.ok())
        return std::nullopt;
    return *safe.value;
}

std::optional<QString> folderItemPath(SafeChildResolver &resolver, const FolderListing::Entry &entry)
{
    // The name is checked before it is joined, because a "/" inside it would otherwise turn into
    // an extra folder level in the relative path.
    if (!isPlainFolderComponent(entry.localName))
        return std::nullopt;
    // An item at the top has an empty relPath and keeps its bare name; "a/b" with "c.txt" gives
    // "a/b/c.txt".
    const QString relative = entry.relPath.isEmpty() ? entry.localName : entry.relPath + QLatin1Char('/') + entry.localName;
    DownloadResult<QString> safe = resolver.resolve(relative);
    if (!safe.ok())
        return std::nullopt;
    return *safe.value;
}

std::optional<QString> folderItemFolder(const QString &folder, const QString &relPath)
{
    SafeChildResolver resolver(folder);
    return folderItemFolder(resolver, relPath);
}

std::optional<QString> folderItemPath(const QString &folder, const FolderListing::Entry &entry)
{
    SafeChildResolver resolver(folder);
    return folderItemPath(resolver, entry);
}
