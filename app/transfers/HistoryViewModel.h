#pragma once

#include "foundation/HistoryEntry.h"
#include "transfers/TransferDesktop.h"

#include <QtQml/qqmlregistration.h>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

class HistoryEntryListModel;
class HistoryStore;

// The history section: every finished, failed and cancelled transfer the
// history store keeps, newest first, filtered by kind tab, outcome and a name
// search, with "Abrir pasta", the clear flow (confirmation, "Limpando…", the
// toast or the error alert) and the empty states. It only reads the store,
// except that it asks it to clear and dismisses its clear error. Main thread.
class HistoryViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application owns the history view.")
    Q_PROPERTY(QObject *entries READ entriesObject CONSTANT)
    Q_PROPERTY(QStringList filterTabs READ filterTabs NOTIFY changed)
    Q_PROPERTY(QString filterTab READ filterTab WRITE setFilterTab NOTIFY changed)
    Q_PROPERTY(QStringList statusTabs READ statusTabs CONSTANT)
    Q_PROPERTY(QString filterStatus READ filterStatus WRITE setFilterStatus NOTIFY changed)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY changed)
    Q_PROPERTY(bool hasActiveFilters READ hasActiveFilters NOTIFY changed)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY changed)
    Q_PROPERTY(QVariantMap emptyState READ emptyState NOTIFY changed)
    Q_PROPERTY(bool isClearing READ isClearing NOTIFY changed)
    Q_PROPERTY(QString clearError READ clearError NOTIFY changed)
    Q_PROPERTY(bool showClearConfirm READ showClearConfirm WRITE setShowClearConfirm NOTIFY changed)
public:
    struct Dependencies {
        HistoryStore *store = nullptr;
        // When present, listed instead of the store's entries.
        std::optional<QList<HistoryEntry>> fixtureEntries;
        // When present, relative dates are measured from it.
        std::optional<QDateTime> referenceDate;
        std::function<bool()> uploadsHidden = [] { return false; };
        std::function<void(const QString &)> showToast = [](const QString &) {};
        std::function<QString()> downloadFolder;
        TransferDesktop desktop = TransferDesktop::system();
    };

    explicit HistoryViewModel(Dependencies dependencies, QObject *parent = nullptr);
    ~HistoryViewModel() override;

    QObject *entriesObject();
    HistoryEntryListModel &entryModel() { return *m_entries; }

    QStringList filterTabs() const;
    QString filterTab() const { return m_filterTab; }
    void setFilterTab(const QString &tab);
    QStringList statusTabs() const;
    QString filterStatus() const { return m_filterStatus; }
    void setFilterStatus(const QString &status);
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    bool hasActiveFilters() const;
    bool isEmpty() const;
    QVariantMap emptyState() const;
    bool isClearing() const;
    QString clearError() const;
    bool showClearConfirm() const { return m_showClearConfirm; }
    void setShowClearConfirm(bool show);

    // The entries the filters keep, in the source's order.
    QList<HistoryEntry> filteredEntries() const;

    Q_INVOKABLE void refresh();
    // A new visit of the history section starts as a new view does: both
    // filters at "Todos", an empty search and no confirmation.
    void startVisit();
    Q_INVOKABLE void clearFilters();
    Q_INVOKABLE void clearHistory();
    Q_INVOKABLE void dismissClearError();
    Q_INVOKABLE void revealEntry(const QString &entryId);
    Q_INVOKABLE void openDownloadFolder();

Q_SIGNALS:
    void changed();

private:
    QList<HistoryEntry> sourceEntries() const;

    Dependencies m_deps;
    QPointer<HistoryStore> m_store;
    HistoryEntryListModel *m_entries;
    QString m_filterTab = QStringLiteral("Todos");
    QString m_filterStatus = QStringLiteral("Todos");
    QString m_searchText;
    bool m_showClearConfirm = false;
};

// The name search: letter case is ignored, accents are not ("RELATÓRIO" finds
// "relatório.pdf", "relatorio" does not).
bool historyNameMatches(const QString &name, const QString &search);
