#include "drive/DriveFileListModel.h"

#include "drive/DriveFileRows.h"

DriveFileListModel::DriveFileListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void DriveFileListModel::replace(QList<DriveFile> files)
{
    const int before = count();
    beginResetModel();
    m_files = std::move(files);
    endResetModel();
    if (count() != before)
        Q_EMIT countChanged();
}

bool DriveFileListModel::removeIds(const QSet<QString> &ids)
{
    if (ids.isEmpty())
        return false;
    const bool removed = DriveFileRows::removeRunsFromEnd(
        count(), [&](int row) { return ids.contains(m_files.at(row).id); },
        [this](int first, int last) {
            beginRemoveRows({}, first, last);
            m_files.remove(first, last - first + 1);
            endRemoveRows();
        });
    if (removed)
        Q_EMIT countChanged();
    return removed;
}

int DriveFileListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant DriveFileListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    if (role == Qt::DisplayRole)
        role = NameRole;
    if (role < IdRole || role > ResourceKeyRole)
        return {};
    // The roles follow the fields' order.
    static_assert(int(DriveFileRows::Field::resourceKey) == ResourceKeyRole - IdRole);
    return DriveFileRows::value(m_files.at(index.row()), DriveFileRows::Field(role - IdRole));
}

QHash<int, QByteArray> DriveFileListModel::roleNames() const
{
    return {
        {IdRole, "id"},
        {NameRole, "name"},
        {MimeTypeRole, "mimeType"},
        {SizeRole, "size"},
        {FormattedSizeRole, "formattedSize"},
        {ModifiedTimeRole, "modifiedTime"},
        {IsFolderRole, "isFolder"},
        {IconNameRole, "iconName"},
        {StarredRole, "starred"},
        {DriveIdRole, "driveId"},
        {ThumbnailLinkRole, "thumbnailLink"},
        {Md5ChecksumRole, "md5Checksum"},
        {ResourceKeyRole, "resourceKey"},
    };
}

#include "moc_DriveFileListModel.cpp"
