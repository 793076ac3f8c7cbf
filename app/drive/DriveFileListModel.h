#pragma once

#include "drive/DriveFile.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QtQml/qqmlregistration.h>

// A list of Drive items as views show it (the current folder, the favourites).
// A new listing replaces the whole list in one reset, however many pages it took;
// removals (trash, move) take the rows out in place, so the view keeps its scroll
// position and selection of the rows that stay.
class DriveFileListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Drive client owns its lists.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        MimeTypeRole,
        SizeRole,
        FormattedSizeRole,
        ModifiedTimeRole,
        IsFolderRole,
        IconNameRole,
        StarredRole,
        DriveIdRole,
        ThumbnailLinkRole,
        Md5ChecksumRole,
        ResourceKeyRole,
    };

    explicit DriveFileListModel(QObject *parent = nullptr);

    const QList<DriveFile> &files() const { return m_files; }
    int count() const { return int(m_files.size()); }

    void replace(QList<DriveFile> files);
    // Takes out every item whose id is in `ids`; the others keep their order. True
    // when anything was removed.
    bool removeIds(const QSet<QString> &ids);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QList<DriveFile> m_files;
};
