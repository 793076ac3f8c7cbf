#include "drive/DriveFileListModel.h"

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
    bool removed = false;
    // From the end, one run of neighbouring rows at a time.
    int row = count() - 1;
    while (row >= 0) {
        if (!ids.contains(m_files.at(row).id)) {
            --row;
            continue;
        }
        const int last = row;
        while (row - 1 >= 0 && ids.contains(m_files.at(row - 1).id))
            --row;
        beginRemoveRows({}, row, last);
        m_files.remove(row, last - row + 1);
        endRemoveRows();
        removed = true;
        --row;
    }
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
    const DriveFile &file = m_files.at(index.row());
    const auto text = [](const std::optional<QString> &value) { return value.value_or(QString()); };
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return file.name;
    case IdRole:
        return file.id;
    case MimeTypeRole:
        return file.mimeType;
    case SizeRole:
        return text(file.size);
    case FormattedSizeRole:
        return file.formattedSize();
    case ModifiedTimeRole:
        return text(file.modifiedTime);
    case IsFolderRole:
        return file.isFolder();
    case IconNameRole:
        return file.iconName();
    case StarredRole:
        return file.starred.value_or(false);
    case DriveIdRole:
        return text(file.driveId);
    case ThumbnailLinkRole:
        return text(file.thumbnailLink);
    case Md5ChecksumRole:
        return text(file.md5Checksum);
    case ResourceKeyRole:
        return text(file.resourceKey);
    default:
        return {};
    }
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
