#pragma once

#include "drive/DriveFile.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

class BrowserActions;
class BrowserFileModel;
class BrowserSelection;
class BrowserUploadQueue;
class DriveService;
class QMimeData;

// Drag and drop in the browser: what a drag of Drive items carries, which rows
// light up, and what a drop does (Drive items onto a folder move there; local
// files onto a folder upload there; local files anywhere else upload into the
// folder on screen).
//
// A drop of Drive items is honoured only when the drag began in this process: any
// other program can offer the same type. Its ids are only keys: each must look
// like a Drive id and name an item of the current listing, and the move uses that
// listed record (its parents come from Drive, not from the drag). Dropped
// addresses count only when they are existing local files. Main thread only.
class BrowserDrops : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main window owns the browser's drops.")
    Q_PROPERTY(QString dropTargetFolderId READ dropTargetFolderId NOTIFY dropTargetFolderIdChanged)
    Q_PROPERTY(bool isDroppingFiles READ isDroppingFiles NOTIFY isDroppingFilesChanged)

public:
    BrowserDrops(DriveService &drive, BrowserFileModel &files, BrowserSelection &selection, BrowserActions &actions,
                 BrowserUploadQueue &uploads, QObject *parent = nullptr);

    // The items a drag from `id` carries: the selection in display order when the
    // item is selected, else the item alone.
    QList<DriveFile> filesToDrag(const QString &id) const;
    // The drag preview's text: the name for one item, "n itens" for more.
    static QString dragPreviewText(const QList<DriveFile> &files);

    // Drive items dropped on the row `targetId`. `fromThisProcess`: the drag began
    // in this application (QDropEvent::source() is set). `clearsSelection`: list
    // rows clear it, grid cells do not.
    bool handleRowBatchDrop(const QString &targetId, const QMimeData *data, bool fromThisProcess,
                            bool clearsSelection = true);
    // Local files dropped on the row `targetId`.
    bool handleRowFileDrop(const QString &targetId, const QList<QUrl> &urls);
    // Local files dropped anywhere else on the window.
    bool handleFileDrop(const QList<QUrl> &urls);

    // Hover reports.
    void updateRowDropTargeting(const QString &rowId, bool targeted);
    void updateDropTargeting(bool targeted);
    // Whether a row or cell may show itself as a drop target.
    bool acceptsDropOn(const QString &id) const;

    QString dropTargetFolderId() const { return m_dropTargetFolderId; }
    bool isDroppingFiles() const { return m_isDroppingFiles; }

    // Existing local files among dropped addresses, as absolute paths.
    static QStringList localPaths(const QList<QUrl> &urls);

Q_SIGNALS:
    void dropTargetFolderIdChanged();
    void isDroppingFilesChanged();

private:
    std::optional<DriveFile> folderRow(const QString &id) const;
    void setDropTargetFolderId(const QString &id);

    DriveService &m_drive;
    BrowserFileModel &m_files;
    BrowserSelection &m_selection;
    BrowserActions &m_actions;
    BrowserUploadQueue &m_uploads;
    QString m_dropTargetFolderId;
    bool m_isDroppingFiles = false;
};
