/*
 * Serves a folder transfer's files to a QML list. setFiles() picks the cheapest sufficient update:
 * nothing for the same shared list, a refresh in place for the same files, a model reset
 * otherwise. data() then derives the display values on demand through SubFileEntry, so the model
 * stores only the raw files and the transfer direction.
 */
#include "transfers/SubFileListModel.h"

#include "transfers/SubFileEntry.h"

namespace {

// Compares identifiers and order only. Differences in status or byte counts are deliberately not
// seen, because those can be refreshed without rebuilding rows.
bool sameFiles(const QList<SubFileProgress> &a, const QList<SubFileProgress> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i).id != b.at(i).id)
            return false;
    }
    return true;
}

QString trailingStyleName(SubFileEntry::TrailingStyle style)
{
    switch (style) {
    case SubFileEntry::TrailingStyle::none: return QStringLiteral("none");
    case SubFileEntry::TrailingStyle::label: return QStringLiteral("label");
    case SubFileEntry::TrailingStyle::monospaced: return QStringLiteral("monospaced");
    case SubFileEntry::TrailingStyle::running: return QStringLiteral("running");
    }
    // Reached only by a value outside the enumerators. With no default case, a compiler can warn
    // when a new style is not handled.
    return QStringLiteral("none");
}

}

SubFileListModel::SubFileListModel(QObject *parent) : QAbstractListModel(parent) {}

void SubFileListModel::setFiles(const QList<SubFileProgress> &files, bool isUpload)
{
    // A constant-time test: two lists sharing one buffer have equal contents, because Qt detaches
    // a shared list before it is written to.
    if (files.isSharedWith(m_files) && isUpload == m_isUpload)
        return;
    // A changed direction needs the reset below even for the same files, since it alters colours
    // and words on the rows.
    if (sameFiles(files, m_files) && isUpload == m_isUpload) {
        // The new list must be stored before the signal, because views may call data() while
        // handling it. No roles are named, which tells them that any role may have changed.
        m_files = files;
        // With no rows the last index would be -1, which is not a valid range to announce.
        if (!m_files.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_files.size()) - 1));
        return;
    }
    // Must be worked out before m_files is replaced. Swapping three files for three others resets
    // the rows but leaves `count` unannounced.
    const bool countChanges = files.size() != m_files.size();
    beginResetModel();
    m_files = files;
    m_isUpload = isUpload;
    endResetModel();
    if (countChanges)
        Q_EMIT countChanged();
}

int SubFileListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children, so a valid parent gives 0.
    return parent.isValid() ? 0 : int(m_files.size());
}

QVariant SubFileListModel::data(const QModelIndex &index, int role) const
{
    // The row check covers an index kept from before the list shrank.
    if (!index.isValid() || index.row() >= m_files.size())
        return {};
    const SubFileProgress &file = m_files.at(index.row());
    // The roles up to the kind colour need no derived entry, so they are answered before
    // describe() runs.
    if (role == IdRole)
        return file.id.toString(QUuid::WithoutBraces);
    if (role == FileNameRole)
        return file.fileName;
    if (role == IsLastRole)
        return index.row() == m_files.size() - 1;
    if (role == KindColorRole)
        return SubFileEntry::kindColor(m_isUpload);
    const SubFileEntry entry = SubFileEntry::describe(file, m_isUpload);
    switch (role) {
    case IconRole:
        return entry.icon == SubFileEntry::Icon::ring
                   ? QStringLiteral("ring")
                   : (entry.icon == SubFileEntry::Icon::spinner ? QStringLiteral("spinner") : QStringLiteral("symbol"));
    case SymbolRole: return entry.symbol;
    case IconColorRole: return entry.iconColor;
    case FractionRole: return entry.fraction;
    case ShowsBarRole: return entry.showsBar;
    case BarAccessibleValueRole: return entry.barAccessibleValue;
    case TrailingTextRole: return entry.trailingText;
    case TrailingStyleRole: return trailingStyleName(entry.trailingStyle);
    case TrailingColorRole: return entry.trailingColor;
    // An absent line becomes an empty string, so the delegate gets a string in either case.
    case SizeLineRole: return entry.sizeLine.value_or(QString());
    case ErrorLineRole: return entry.errorLine.value_or(QString());
    case NameDimmedRole: return entry.nameDimmed;
    default: return {};
    }
}

QHash<int, QByteArray> SubFileListModel::roleNames() const
{
    // These names are what QML delegates bind to; renaming one breaks its bindings without a C++
    // compile error.
    return {{IdRole, "fileId"},
            {FileNameRole, "fileName"},
            {IconRole, "iconKind"},
            {SymbolRole, "symbol"},
            {IconColorRole, "iconColor"},
            {FractionRole, "fraction"},
            {ShowsBarRole, "showsBar"},
            {BarAccessibleValueRole, "barAccessibleValue"},
            {TrailingTextRole, "trailingText"},
            {TrailingStyleRole, "trailingStyle"},
            {TrailingColorRole, "trailingColor"},
            {SizeLineRole, "sizeLine"},
            {ErrorLineRole, "errorLine"},
            {NameDimmedRole, "nameDimmed"},
            {IsLastRole, "isLast"},
            {KindColorRole, "kindColor"}};
}

#include "moc_SubFileListModel.cpp"
