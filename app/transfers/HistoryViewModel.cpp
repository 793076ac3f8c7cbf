/*
 * Drives the history screen: it takes entries from the store or from fixtures, keeps those that
 * pass the tab, status and search filters, and hands them to the list model. Store changes and
 * filter changes both end in refresh, which rebuilds the rows and then emits changed. Clearing
 * runs as a coroutine on the store, whose signals report progress and errors back. Filters are
 * compared by their displayed texts, so the tab lists and the keptBy functions must use identical
 * strings.
 */
#include "transfers/HistoryViewModel.h"

#include "foundation/AppFolders.h"
#include "foundation/HistoryStore.h"
#include "transfers/HistoryEntryListModel.h"

#include <QUrl>

#include <QCoro/QCoroTask>

namespace {

bool keptByTab(const HistoryEntry &entry, const QString &tab)
{
    const EntryType::Kind kind = entry.type.kind;
    if (tab == QLatin1String("Downloads"))
        return kind == EntryType::Kind::driveDownload || kind == EntryType::Kind::dropboxDownload ||
               kind == EntryType::Kind::oneDriveDownload;
    if (tab == QLatin1String("Uploads"))
        return kind == EntryType::Kind::driveUpload;
    if (tab == QLatin1String("Social"))
        return kind == EntryType::Kind::social;
    return true;
}

bool keptByStatus(const HistoryEntry &entry, const QString &status)
{
    if (status == QLatin1String("Concluído"))
        return entry.status == EntryStatus::completed;
    // The row's own label for a failed entry is "Erro"; the comparison here is with the text
    // offered by statusTabs.
    if (status == QLatin1String("Falhou"))
        return entry.status == EntryStatus::failed;
    if (status == QLatin1String("Cancelado"))
        return entry.status == EntryStatus::cancelled;
    return true;
}

// Both parameters are taken by value so that they live in the coroutine's frame: the caller drops
// the task at once, and the view-model may be gone before the clear finishes. The QPointer turns
// null if the store was destroyed earlier.
QCoro::Task<> runClear(QPointer<HistoryStore> store, std::function<void(const QString &)> showToast)
{
    if (!store)
        co_return;
    const bool cleared = co_await store->clear();
    // A false result shows no toast here; the store's error text reaches the screen through
    // clearError.
    if (cleared)
        showToast(QStringLiteral("Histórico limpo"));
}

}

// Both sides are brought to composed form first, so an "é" stored as "e" plus a combining accent
// matches a typed single "é". Case is ignored but accents still count: "video" does not find
// "vídeo".
bool historyNameMatches(const QString &name, const QString &search)
{
    if (search.isEmpty())
        return true;
    return name.normalized(QString::NormalizationForm_C)
        .contains(search.normalized(QString::NormalizationForm_C), Qt::CaseInsensitive);
}

// m_store is initialised from m_deps because the parameter has already been moved from, which
// requires m_deps to be declared first. The list model is a child of this object and is deleted
// with it.
HistoryViewModel::HistoryViewModel(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies)), m_store(m_deps.store), m_entries(new HistoryEntryListModel(this))
{
    if (m_store) {
        connect(m_store, &HistoryStore::entriesChanged, this, &HistoryViewModel::refresh);
        connect(m_store, &HistoryStore::isClearingChanged, this, &HistoryViewModel::changed);
        connect(m_store, &HistoryStore::clearErrorChanged, this, &HistoryViewModel::changed);
    }
    // Fills the list at once, since the store may already hold entries and fixtures send no
    // signal.
    refresh();
}

HistoryViewModel::~HistoryViewModel() = default;

QObject *HistoryViewModel::entriesObject()
{
    return m_entries;
}

QStringList HistoryViewModel::filterTabs() const
{
    if (m_deps.uploadsHidden())
        return {QStringLiteral("Todos"), QStringLiteral("Downloads"), QStringLiteral("Social")};
    return {QStringLiteral("Todos"), QStringLiteral("Downloads"), QStringLiteral("Uploads"), QStringLiteral("Social")};
}

QStringList HistoryViewModel::statusTabs() const
{
    return {QStringLiteral("Todos"), QStringLiteral("Concluído"), QStringLiteral("Falhou"), QStringLiteral("Cancelado")};
}

// An unchanged value returns early in each filter setter, which spares a full model reset.
void HistoryViewModel::setFilterTab(const QString &tab)
{
    if (tab == m_filterTab)
        return;
    m_filterTab = tab;
    refresh();
}

void HistoryViewModel::setFilterStatus(const QString &status)
{
    if (status == m_filterStatus)
        return;
    m_filterStatus = status;
    refresh();
}

void HistoryViewModel::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    refresh();
}

bool HistoryViewModel::hasActiveFilters() const
{
    return m_filterTab != QLatin1String("Todos") || m_filterStatus != QLatin1String("Todos") || !m_searchText.isEmpty();
}

bool HistoryViewModel::isEmpty() const
{
    return m_entries->rowCount() == 0;
}

// Active filters decide the message, so an empty history with a search typed in still says "Nenhum
// resultado" and offers to clear the filters.
QVariantMap HistoryViewModel::emptyState() const
{
    if (hasActiveFilters()) {
        return {{QStringLiteral("symbol"), QStringLiteral("line.3.horizontal.decrease.circle")},
                {QStringLiteral("title"), QStringLiteral("Nenhum resultado")},
                {QStringLiteral("text"), QStringLiteral("Nenhuma transferência corresponde à busca e aos filtros atuais.")},
                {QStringLiteral("showsClearFilters"), true}};
    }
    return {{QStringLiteral("symbol"), QStringLiteral("clock.badge.checkmark")},
            {QStringLiteral("title"), QStringLiteral("Nenhum histórico ainda")},
            {QStringLiteral("text"), m_deps.uploadsHidden() ? QStringLiteral("Seus downloads aparecerão aqui")
                                                             : QStringLiteral("Seus downloads e uploads aparecerão aqui")},
            {QStringLiteral("showsClearFilters"), false}};
}

bool HistoryViewModel::isClearing() const
{
    return m_store && m_store->isClearing();
}

QString HistoryViewModel::clearError() const
{
    return m_store ? m_store->clearErrorText() : QString();
}

void HistoryViewModel::setShowClearConfirm(bool show)
{
    if (show == m_showClearConfirm)
        return;
    m_showClearConfirm = show;
    Q_EMIT changed();
}

QList<HistoryEntry> HistoryViewModel::sourceEntries() const
{
    // Fixtures take precedence over the store, even when their list is empty.
    if (m_deps.fixtureEntries)
        return *m_deps.fixtureEntries;
    QList<HistoryEntry> entries;
    if (!m_store)
        return entries;
    entries.reserve(m_store->entries().size());
    for (const PersistedEntry &record : m_store->entries())
        entries << record.historyEntry();
    return entries;
}

QList<HistoryEntry> HistoryViewModel::filteredEntries() const
{
    QList<HistoryEntry> kept;
    for (const HistoryEntry &entry : sourceEntries()) {
        // An entry must pass all three tests; the source order is kept.
        if (keptByTab(entry, m_filterTab) && keptByStatus(entry, m_filterStatus) &&
            historyNameMatches(entry.name, m_searchText))
            kept << entry;
    }
    return kept;
}

void HistoryViewModel::refresh()
{
    // A fixed reference date, when given, keeps the relative date texts repeatable; otherwise each
    // refresh measures from the current time. The rows are replaced before changed is emitted, so
    // listeners that read isEmpty see the new list.
    m_entries->setEntries(filteredEntries(), m_deps.referenceDate.value_or(QDateTime::currentDateTimeUtc()));
    Q_EMIT changed();
}

void HistoryViewModel::clearFilters()
{
    // The fields are set directly, not through the setters, so that three changes cost one
    // refresh.
    m_filterTab = QStringLiteral("Todos");
    m_filterStatus = QStringLiteral("Todos");
    m_searchText.clear();
    refresh();
}

void HistoryViewModel::startVisit()
{
    // Needs no signal of its own, because the refresh inside clearFilters emits changed
    // afterwards.
    m_showClearConfirm = false;
    clearFilters();
}

void HistoryViewModel::clearHistory()
{
    m_showClearConfirm = false;
    // The returned task is dropped, and QCoro lets the coroutine run on to its end.
    runClear(m_store, m_deps.showToast);
    Q_EMIT changed();
}

void HistoryViewModel::dismissClearError()
{
    if (m_store)
        m_store->dismissClearError();
}

void HistoryViewModel::revealEntry(const QString &entryId)
{
    // Searches the rows currently shown, so an id that is filtered out or unknown does nothing.
    for (const HistoryEntry &entry : m_entries->entries()) {
        if (entry.id != entryId)
            continue;
        // A missing path goes straight to the toast; a path whose reveal returns false ends there
        // too, which covers a file removed after the row's flag was computed.
        if (!entry.localPath || !m_deps.desktop.reveal(*entry.localPath))
            m_deps.showToast(QStringLiteral("Arquivo não encontrado — foi movido ou apagado"));
        return;
    }
}

void HistoryViewModel::openDownloadFolder()
{
    // The application's default folder is used only when no downloadFolder function was supplied.
    const QString folder = m_deps.downloadFolder ? m_deps.downloadFolder() : AppFolders::downloadDirectory();
    m_deps.desktop.openFolder(QUrl::fromLocalFile(folder));
}

#include "moc_HistoryViewModel.cpp"
