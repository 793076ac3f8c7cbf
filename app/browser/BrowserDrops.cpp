#include "browser/BrowserDrops.h"

#include "browser/BrowserActions.h"
#include "browser/BrowserDoors.h"
#include "browser/BrowserFileModel.h"
#include "browser/BrowserSelection.h"
#include "drive/DriveFilesBatch.h"
#include "drive/DriveQueryText.h"
#include "drive/DriveService.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

BrowserDrops::BrowserDrops(DriveService &drive, BrowserFileModel &files, BrowserSelection &selection,
                           BrowserActions &actions, BrowserUploadQueue &uploads, QObject *parent)
    : QObject(parent)
    , m_drive(drive)
    , m_files(files)
    , m_selection(selection)
    , m_actions(actions)
    , m_uploads(uploads)
{
}

QList<DriveFile> BrowserDrops::filesToDrag(const QString &id) const
{
    if (m_selection.isSelected(id)) {
        const QList<DriveFile> selected = m_files.selectedVisibleFiles();
        if (!selected.isEmpty())
            return selected;
    }
    if (const std::optional<DriveFile> file = m_files.visibleFile(id))
        return {*file};
    return {};
}

QString BrowserDrops::dragPreviewText(const QList<DriveFile> &files)
{
    if (files.size() < 2)
        return files.isEmpty() ? QString() : files.constFirst().name;
    return QString::number(files.size()) + QStringLiteral(" itens");
}

std::optional<DriveFile> BrowserDrops::folderRow(const QString &id) const
{
    const std::optional<DriveFile> file = m_files.visibleFile(id);
    if (!file || !file->isFolder())
        return std::nullopt;
    return file;
}

bool BrowserDrops::acceptsDropOn(const QString &id) const
{
    return m_actions.isWritable() && folderRow(id).has_value();
}

bool BrowserDrops::handleRowBatchDrop(const QString &targetId, const QMimeData *data, bool fromThisProcess,
                                      bool clearsSelection)
{
    setDropTargetFolderId(QString());
    const std::optional<DriveFile> target = folderRow(targetId);
    if (!target || !m_actions.isWritable() || !fromThisProcess)
        return false;
    const std::optional<DriveFilesBatch> batch = DriveFilesBatch::fromMimeData(data);
    if (!batch)
        return false;
    QHash<QString, DriveFile> listed;
    for (const DriveFile &file : m_drive.files())
        listed.insert(file.id, file);
    QList<DriveFile> items;
    QSet<QString> seen;
    for (const DriveFile &dropped : batch->files) {
        if (dropped.id == target->id || !DriveIds::isValid(dropped.id) || seen.contains(dropped.id))
            continue;
        const auto found = listed.constFind(dropped.id);
        if (found == listed.constEnd())
            continue;
        seen.insert(dropped.id);
        items.append(*found);
    }
    if (items.isEmpty())
        return false;
    m_actions.moveItems(std::move(items), *target);
    if (clearsSelection)
        m_selection.clearSelection();
    return true;
}

QStringList BrowserDrops::localPaths(const QList<QUrl> &urls)
{
    QStringList paths;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        if (info.exists() && (info.isFile() || info.isDir()))
            paths.append(info.absoluteFilePath());
    }
    return paths;
}

bool BrowserDrops::handleRowFileDrop(const QString &targetId, const QList<QUrl> &urls)
{
    setDropTargetFolderId(QString());
    const std::optional<DriveFile> target = folderRow(targetId);
    const QStringList paths = localPaths(urls);
    if (!target || !m_actions.isWritable() || paths.isEmpty())
        return false;
    m_uploads.uploadHere(paths, target->id, target->name);
    Q_EMIT m_actions.showTransfersRequested();
    return true;
}

bool BrowserDrops::handleFileDrop(const QList<QUrl> &urls)
{
    if (m_isDroppingFiles) {
        m_isDroppingFiles = false;
        Q_EMIT isDroppingFilesChanged();
    }
    const std::optional<DriveService::FolderEntry> target = m_actions.uploadTarget();
    const QStringList paths = localPaths(urls);
    if (!target || paths.isEmpty())
        return false;
    m_uploads.uploadHere(paths, target->id, target->name);
    Q_EMIT m_actions.showTransfersRequested();
    return true;
}

void BrowserDrops::updateRowDropTargeting(const QString &rowId, bool targeted)
{
    setDropTargetFolderId(targeted && acceptsDropOn(rowId) ? rowId : QString());
}

void BrowserDrops::updateDropTargeting(bool targeted)
{
    const bool dropping = targeted && m_actions.uploadTarget().has_value() && m_dropTargetFolderId.isEmpty();
    if (dropping == m_isDroppingFiles)
        return;
    m_isDroppingFiles = dropping;
    Q_EMIT isDroppingFilesChanged();
}

void BrowserDrops::setDropTargetFolderId(const QString &id)
{
    if (m_dropTargetFolderId == id)
        return;
    m_dropTargetFolderId = id;
    // A folder row took the drag: the window-wide overlay gives way to its ring.
    if (!id.isEmpty() && m_isDroppingFiles) {
        m_isDroppingFiles = false;
        Q_EMIT isDroppingFilesChanged();
    }
    Q_EMIT dropTargetFolderIdChanged();
}

#include "moc_BrowserDrops.cpp"
