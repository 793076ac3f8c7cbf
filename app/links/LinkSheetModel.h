#pragma once

#include "links/LinkPreview.h"

#include <QAbstractListModel>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>

class LinkRadurevava;

// The rows of a link preview for the sheet's list, in the preview's order, each
// with whether it is chosen for download.
class LinkPreviewEntryModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        FileIdRole = Qt::UserRole + 1,
        NameRole,
        RelativePathRole,
        DisplayPathRole,
        MimeTypeRole,
        SizeTextRole,
        IconNameRole,
        SelectedRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setEntries(QList<LinkPreviewEntry> entries, const QSet<QString> &selection);
    // Rows whose selection changed are told so; the list itself stays.
    void setSelection(const QSet<QString> &selection);

private:
    QList<LinkPreviewEntry> m_entries;
    QSet<QString> m_selection;
};

// What the "Baixar por link" sheet binds to: the link field, the destination,
// the resolver's published state, the preview's rows with the selection, the
// size figures, and the calls that inspect the link and hand it to the download
// queue. The sheet's QML only binds and calls; no rule lives there. Main thread.
class LinkSheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString link READ link WRITE setLink NOTIFY linkChanged)
    Q_PROPERTY(QString destination READ destination WRITE setDestination NOTIFY destinationChanged)
    Q_PROPERTY(bool isResolving READ isResolving NOTIFY resolverChanged)
    Q_PROPERTY(QString error READ error NOTIFY resolverChanged)
    Q_PROPERTY(QString listingWarning READ listingWarning NOTIFY resolverChanged)
    Q_PROPERTY(bool hasPreview READ hasPreview NOTIFY previewChanged)
    Q_PROPERTY(bool previewIsFolder READ previewIsFolder NOTIFY previewChanged)
    Q_PROPERTY(QString rootName READ rootName NOTIFY previewChanged)
    Q_PROPERTY(QString rootIconName READ rootIconName NOTIFY previewChanged)
    Q_PROPERTY(QString rootSource READ rootSource NOTIFY previewChanged)
    Q_PROPERTY(int entryCount READ entryCount NOTIFY previewChanged)
    Q_PROPERTY(QObject *entries READ entriesModel CONSTANT)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(QString wholeSizeLabel READ wholeSizeLabel NOTIFY previewChanged)
    Q_PROPERTY(QString selectedSizeLabel READ selectedSizeLabel NOTIFY selectionChanged)
    Q_PROPERTY(bool isHandingOver READ isHandingOver NOTIFY isHandingOverChanged)
public:
    // `defaultDestination` gives the folder each presentation starts with (the
    // configured download folder).
    LinkSheetModel(LinkRadurevava &radurevava, std::function<QString()> defaultDestination, QObject *parent = nullptr);
    ~LinkSheetModel() override;

    QString link() const { return m_link; }
    void setLink(const QString &link);
    QString destination() const { return m_destination; }
    void setDestination(const QString &destination);

    bool isResolving() const;
    QString error() const;
    QString listingWarning() const;
    bool hasPreview() const;
    bool previewIsFolder() const;
    QString rootName() const;
    QString rootIconName() const;
    // The root's `sourceService` as stored, or "Drive" for an item read with the account.
    QString rootSource() const;
    int entryCount() const;
    QObject *entriesModel() { return &m_entries; }
    const QSet<QString> &selection() const { return m_selection; }
    int selectedCount() const { return static_cast<int>(m_selection.size()); }
    QString wholeSizeLabel() const;
    QString selectedSizeLabel() const;
    bool isHandingOver() const { return m_handingOver; }

    // The sheet appears: everything starts afresh (the destination too), and a
    // link it was opened with is put in the field and inspected.
    Q_INVOKABLE void present(const QString &initialLink);
    // The sheet goes: the inspection in flight stops and the resolver forgets it.
    Q_INVOKABLE void dismiss();
    // Inspects the field's text (trimmed); an empty field does nothing. A new
    // inspection replaces the one in flight. When it ends with a preview, every
    // entry is chosen.
    Q_INVOKABLE void startInspection();

    Q_INVOKABLE void setSelected(const QString &fileId, bool selected);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void clearSelection();

    // The download button: the chosen entries of a folder, or the file. The
    // whole-folder button: the whole link. Each ends with handOverFinished.
    Q_INVOKABLE void downloadSelection();
    Q_INVOKABLE void downloadWholeFolder();

Q_SIGNALS:
    void linkChanged();
    void destinationChanged();
    void resolverChanged();
    void previewChanged();
    void selectionChanged();
    void isHandingOverChanged();
    // true: handed to the queue (the sheet closes); false: `error` says why.
    void handOverFinished(bool handedOver);

private:
    void previewDidChange();
    void setSelection(QSet<QString> selection);
    void runHandOver(bool wholeLink);

    LinkRadurevava &m_radurevava;
    std::function<QString()> m_defaultDestination;
    QString m_link;
    QString m_destination;
    QSet<QString> m_selection;
    LinkPreviewEntryModel m_entries;
    std::stop_source m_inspection;
    bool m_handingOver = false;
};
