#pragma once

#include "browser/BrowserListing.h"
#include "drive/DriveFile.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class BrowserSelection;
class DriveFileListModel;

// The items the browser lays out: the Drive client's current listing through the
// "Filtrar esta pasta" text, the type filter and the order. A new listing or a new
// filter or order is published as one reset of the model, however many items it
// holds; items that leave the listing (trash, move) are taken out in place, so
// the rows that stay keep their scroll position. Every change of the visible ids
// (order included) prunes the selection it is given. Main thread only.
class BrowserFileModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main window owns the browser model.")
    Q_PROPERTY(QString fileSearch READ fileSearch WRITE setFileSearch NOTIFY fileSearchChanged)
    Q_PROPERTY(QString fileTypeFilter READ fileTypeFilter WRITE setFileTypeFilter NOTIFY fileTypeFilterChanged)
    Q_PROPERTY(QString sortOrder READ sortOrderText WRITE setSortOrderText NOTIFY sortOrderChanged)
    Q_PROPERTY(bool isFilterOrSortActive READ isFilterOrSortActive NOTIFY filterOrSortActiveChanged)
    Q_PROPERTY(int count READ count NOTIFY visibleIdsChanged)
    Q_PROPERTY(QString itemCountText READ itemCountTextForViews NOTIFY itemCountTextChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        MimeTypeRole,
        FormattedSizeRole,
        ModifiedTimeRole,
        IsFolderRole,
        IconNameRole,
        StarredRole,
        ThumbnailLinkRole,
        SelectedRole,
        InSharedDriveRole,
        ModifiedTextRole,
        FavoriteHelpRole, // the star button's help text and accessible name
    };

    explicit BrowserFileModel(QObject *parent = nullptr);

    // The listing to show (the Drive client's `files`); it must outlive the model
    // or be replaced before it goes.
    void setSource(DriveFileListModel *source);
    void setSelection(BrowserSelection *selection);
    // The moment the "Modificado" column tells dates against; the current time
    // when none is set.
    void setReferenceDate(const std::optional<QDateTime> &date) { m_referenceDate = date; }

    const QList<DriveFile> &visibleFiles() const { return m_visible; }
    const QStringList &visibleIds() const { return m_visibleIds; }
    // The selected items in display order.
    QList<DriveFile> selectedVisibleFiles() const;
    std::optional<DriveFile> visibleFile(const QString &id) const;
    int count() const { return int(m_visible.size()); }

    const BrowserListing::ViewState &viewState() const { return m_state; }
    QString fileSearch() const { return m_state.fileSearch; }
    void setFileSearch(const QString &text);
    QString fileTypeFilter() const { return m_state.fileTypeFilter; }
    void setFileTypeFilter(const QString &filter);
    BrowserListing::SortOrder sortOrder() const { return m_state.sortOrder; }
    void setSortOrder(BrowserListing::SortOrder order);
    QString sortOrderText() const { return BrowserListing::rawText(m_state.sortOrder); }
    // Any text but "name", "size" or "date" changes nothing.
    void setSortOrderText(const QString &raw);
    bool isFilterOrSortActive() const { return BrowserListing::isFilterOrSortActive(m_state); }
    std::optional<QString> itemCountText() const;
    // "Limpar busca e filtros": the text and the type filter, not the order.
    Q_INVOKABLE void clearSearchAndFilters();

    // Selection gestures as views call them.
    Q_INVOKABLE void clickItem(const QString &id, int keyboardModifiers);
    Q_INVOKABLE void toggleItem(const QString &id);
    Q_INVOKABLE void toggleSelectAll();
    Q_INVOKABLE bool allVisibleSelected() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void fileSearchChanged();
    void fileTypeFilterChanged();
    void sortOrderChanged();
    void filterOrSortActiveChanged();
    void visibleIdsChanged();
    void itemCountTextChanged();

private:
    void recompute();
    void takeOutRemovedItems();
    void repaintSelection(const QSet<QString> &ids);
    void publishIds(QStringList ids);
    QString itemCountTextForViews() const { return itemCountText().value_or(QString()); }

    QPointer<DriveFileListModel> m_source;
    QPointer<BrowserSelection> m_selection;
    QMetaObject::Connection m_selectionConnection;
    BrowserListing::ViewState m_state;
    QList<DriveFile> m_visible;
    QStringList m_visibleIds;
    qsizetype m_sourceCount = 0;
    std::optional<QDateTime> m_referenceDate;
};
