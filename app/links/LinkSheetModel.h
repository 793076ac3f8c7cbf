#pragma once

#include "links/LinkPreview.h"
#include "links/LinkSheetRules.h"

#include <QAbstractListModel>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

class LinkRadurevava;
class UserDefaults;

// The rows of a link preview that the sheet's list shows (those the type chip
// admits, in the chosen order), each with whether it is chosen for download.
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
        IconTintRole,
        SelectedRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setEntries(QList<LinkPreviewEntry> entries, const QSet<QString> &selection);
    // Rows whose selection changed are told so; the list itself stays.
    void setSelection(const QSet<QString> &selection);
    // The file ids of the rows, in displayed order.
    QStringList ids() const;

private:
    QList<LinkPreviewEntry> m_entries;
    QSet<QString> m_selection;
};

// What the "Baixar por link" sheet binds to: the link field with its pause
// before resolving, the destination and its chooser, the resolver's published
// state, the preview's rows narrowed by type and ordered, the choice with its
// Shift and Ctrl clicks, the size figures and the footer's titles and enabled
// rules, and the calls that hand the link to the download queue. The QML only
// binds and calls; no rule lives there. Main thread.
//
// Every change of the link forgets the preview and the choice and resolves the
// new text once it has stayed unchanged for `typingPause`; a link the sheet is
// presented with is resolved once, shortly after it shows.
class LinkSheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString link READ link WRITE setLink NOTIFY linkChanged)
    Q_PROPERTY(bool inspectionScheduled READ inspectionScheduled NOTIFY controlsChanged)
    Q_PROPERTY(QString destination READ destination WRITE setDestination NOTIFY destinationChanged)
    Q_PROPERTY(QString destinationDisplayText READ destinationDisplayText NOTIFY destinationChanged)
    Q_PROPERTY(QString destinationTooltip READ destinationTooltip NOTIFY destinationChanged)
    Q_PROPERTY(QString missingFolderNotice READ missingFolderNotice NOTIFY destinationChanged)
    Q_PROPERTY(bool isResolving READ isResolving NOTIFY resolverChanged)
    Q_PROPERTY(QString error READ error NOTIFY resolverChanged)
    Q_PROPERTY(QString listingWarning READ listingWarning NOTIFY resolverChanged)
    Q_PROPERTY(bool hasPreview READ hasPreview NOTIFY previewChanged)
    Q_PROPERTY(bool previewIsFolder READ previewIsFolder NOTIFY previewChanged)
    Q_PROPERTY(QString rootName READ rootName NOTIFY previewChanged)
    Q_PROPERTY(QString rootIconName READ rootIconName NOTIFY previewChanged)
    Q_PROPERTY(QString rootSource READ rootSource NOTIFY previewChanged)
    Q_PROPERTY(QString previewDetail READ previewDetail NOTIFY previewChanged)
    Q_PROPERTY(int entryCount READ entryCount NOTIFY previewChanged)
    Q_PROPERTY(QObject *entries READ entriesModel CONSTANT)
    Q_PROPERTY(int visibleCount READ visibleCount NOTIFY controlsChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(QString wholeSizeLabel READ wholeSizeLabel NOTIFY sizesChanged)
    Q_PROPERTY(QString selectedSizeLabel READ selectedSizeLabel NOTIFY sizesChanged)
    Q_PROPERTY(bool sizeIsEstimate READ sizeIsEstimate NOTIFY sizesChanged)
    Q_PROPERTY(QString typeFilter READ typeFilterTitle WRITE setTypeFilterTitle NOTIFY controlsChanged)
    Q_PROPERTY(QString sortOrder READ sortOrderTitle WRITE setSortOrderTitle NOTIFY controlsChanged)
    Q_PROPERTY(QVariantList availableFilters READ availableFilters NOTIFY previewChanged)
    Q_PROPERTY(QStringList sortOrders READ sortOrders CONSTANT)
    Q_PROPERTY(bool allVisibleSelected READ allVisibleSelected NOTIFY controlsChanged)
    Q_PROPERTY(QString toggleVisibleTitle READ toggleVisibleTitle NOTIFY controlsChanged)
    Q_PROPERTY(QString selectionSummary READ selectionSummary NOTIFY controlsChanged)
    Q_PROPERTY(QString downloadButtonTitle READ downloadButtonTitle NOTIFY controlsChanged)
    Q_PROPERTY(bool inspectDisabled READ inspectDisabled NOTIFY controlsChanged)
    Q_PROPERTY(bool downloadDisabled READ downloadDisabled NOTIFY controlsChanged)
    Q_PROPERTY(bool wholeFolderDisabled READ wholeFolderDisabled NOTIFY controlsChanged)
    Q_PROPERTY(bool emptyPublicFolder READ emptyPublicFolder NOTIFY previewChanged)
    Q_PROPERTY(bool isHandingOver READ isHandingOver NOTIFY isHandingOverChanged)
public:
    // Asks the user for a folder, opening at `startFolder`; answers nothing when
    // the question was cancelled.
    using FolderChooser = std::function<void(const QString &startFolder,
                                             std::function<void(std::optional<QString> folder)> chosen)>;

    static constexpr std::chrono::milliseconds typingPause{450};
    static constexpr std::chrono::milliseconds initialLinkDelay{150};

    // `defaultDestination` gives the folder each presentation starts with (the
    // configured download folder, or the default one when it is missing);
    // `defaults` holds `kovi.downloadFolder`, which a chosen folder replaces.
    LinkSheetModel(LinkRadurevava &radurevava, std::function<QString()> defaultDestination,
                   UserDefaults &defaults, QObject *parent = nullptr);
    ~LinkSheetModel() override;

    void setFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }
    // The two waits above; the look tests lengthen them to picture the sheet
    // while it waits.
    void setPauses(std::chrono::milliseconds typing, std::chrono::milliseconds initialLink);

    QString link() const { return m_link; }
    void setLink(const QString &link);
    bool inspectionScheduled() const { return m_typingPause.isActive() || m_initialLinkWait.isActive(); }
    QString destination() const { return m_destination; }
    void setDestination(const QString &destination);
    // "Escolha uma pasta", or the folder with the home folder written "~".
    QString destinationDisplayText() const;
    QString destinationTooltip() const;
    // “<name>” não está disponível agora. Usando a pasta padrão. — while the
    // stored download folder is gone; empty otherwise.
    QString missingFolderNotice() const;

    bool isResolving() const;
    QString error() const;
    QString listingWarning() const;
    bool hasPreview() const;
    bool previewIsFolder() const;
    QString rootName() const;
    QString rootIconName() const;
    // The root's `sourceService` as stored, or "Drive" for an item read with the account.
    QString rootSource() const;
    QString previewDetail() const;
    int entryCount() const;
    QObject *entriesModel() { return &m_entries; }
    int visibleCount() const { return m_entries.rowCount(); }
    const QSet<QString> &selection() const { return m_selection; }
    std::optional<QString> selectionAnchor() const { return m_anchor; }
    int selectedCount() const { return static_cast<int>(m_selection.size()); }
    QString wholeSizeLabel() const;
    QString selectedSizeLabel() const;
    bool sizeIsEstimate() const;

    LinkTypeFilter typeFilter() const { return m_typeFilter; }
    void setTypeFilter(LinkTypeFilter filter);
    QString typeFilterTitle() const { return LinkSheetRules::title(m_typeFilter); }
    void setTypeFilterTitle(const QString &title);
    LinkSortOrder sortOrder() const { return m_sortOrder; }
    void setSortOrder(LinkSortOrder order);
    QString sortOrderTitle() const { return LinkSheetRules::title(m_sortOrder); }
    void setSortOrderTitle(const QString &title);
    // Each chip: {title, symbol, count, text}.
    QVariantList availableFilters() const;
    QStringList sortOrders() const;

    bool allVisibleSelected() const;
    QString toggleVisibleTitle() const;
    QString selectionSummary() const;
    QString downloadButtonTitle() const;
    bool inspectDisabled() const;
    bool downloadDisabled() const;
    bool wholeFolderDisabled() const;
    // A folder read without an account that lists no file: nothing to download.
    bool emptyPublicFolder() const;
    bool isHandingOver() const { return m_handingOver; }

    // The sheet appears: everything starts afresh (the destination too), and a
    // link it was opened with is put in the field and inspected shortly after.
    Q_INVOKABLE void present(const QString &initialLink);
    // The sheet goes: the inspection in flight stops and the resolver forgets it.
    Q_INVOKABLE void dismiss();
    // Inspects the field's text (trimmed) at once; an empty field does nothing. A
    // new inspection replaces the one in flight or waiting. When it ends with a
    // preview, every entry is chosen.
    Q_INVOKABLE void startInspection();
    // The clipboard's text replaces the link, exactly; no text changes nothing.
    Q_INVOKABLE void paste();
    Q_INVOKABLE void clearLink() { setLink(QString()); }
    // "Alterar": a chosen folder becomes the destination and the application's
    // download folder.
    Q_INVOKABLE void chooseDestination();
    void destinationChosen(const QString &folder);

    // A click on a row: plain, with Shift (a range from the anchor), with Ctrl
    // (one row in or out).
    Q_INVOKABLE void select(const QString &fileId, bool shift, bool ctrl);
    Q_INVOKABLE void toggleVisibleSelection();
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
    // Anything the footer, the chips or the selection tools show.
    void controlsChanged();
    // The size box's figures: they read the preview, the listing's warning and the
    // selection, so a change of any of them (a new preview whose selection stays
    // empty included) changes them.
    void sizesChanged();
    // true: handed to the queue (the sheet closes); false: `error` says why.
    void handOverFinished(bool handedOver);

private:
    void previewDidChange();
    void refreshVisibleEntries();
    void setSelection(QSet<QString> selection, std::optional<QString> anchor);
    void forgetInspection();
    void runInspection(const QString &text);
    void runHandOver(bool wholeLink);

    LinkRadurevava &m_radurevava;
    std::function<QString()> m_defaultDestination;
    UserDefaults &m_defaults;
    FolderChooser m_chooseFolder;
    QString m_link;
    QString m_destination;
    QSet<QString> m_selection;
    std::optional<QString> m_anchor;
    LinkTypeFilter m_typeFilter = LinkTypeFilter::all;
    LinkSortOrder m_sortOrder = LinkSortOrder::name;
    LinkPreviewEntryModel m_entries;
    QTimer m_typingPause;
    QTimer m_initialLinkWait;
    std::stop_source m_inspection;
    bool m_handingOver = false;
};
