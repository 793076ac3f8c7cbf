/*
 * Keeps the state behind the link sheet: the link text, destination, filter, sort order and
 * selection, on top of a resolver that owns the preview, error and warning. A changed link drops
 * the old result and starts a pause; when it ends, a coroutine inspects the text and then selects
 * the whole listing. Rows are rebuilt from the resolver's preview, while the selection is kept
 * apart by file id and so outlives filtering and sorting. A download hands the link or the chosen
 * ids to the resolver, one hand-over at a time. Coroutines reach the model through a QPointer,
 * because it may be destroyed while they wait.
 */
#include "links/LinkSheetModel.h"

#include "foundation/AppFolders.h"
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"
#include "links/LinkRadurevava.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <QPointer>

#include <QCoro/QCoroTask>

// Requests the stop without waiting for it. A suspended inspection wakes later, finds its QPointer
// empty and ends without calling back; it still uses the resolver, which therefore has to outlive
// it.
LinkSheetModel::~LinkSheetModel()
{
    m_inspection.request_stop();
}

// The list is flat: a valid parent is itself a row, and rows have no children.
int LinkPreviewEntryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

QVariant LinkPreviewEntryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_entries.size())
        return {};
    const LinkPreviewEntry &entry = m_entries.at(index.row());
    switch (role) {
    case FileIdRole:
        return entry.id();
    case Qt::DisplayRole:
    case NameRole:
        return entry.file.name;
    case RelativePathRole:
        return entry.relativePath;
    case DisplayPathRole:
        return entry.displayPath();
    case MimeTypeRole:
        return entry.file.mimeType;
    case SizeTextRole:
        return entry.file.formattedSize();
    case IconNameRole:
        return entry.file.iconName();
    case IconTintRole:
        return LinkSheetRules::iconTint(entry.file.mimeType);
    // Looked up in the model's own copy of the selection, so the mark is right only after
    // setEntries or setSelection has passed the new set on.
    case SelectedRole:
        return m_selection.contains(entry.id());
    default:
        return {};
    }
}

// These are the names by which a QML delegate reads the roles. Qt::DisplayRole is answered like
// NameRole but gets no name here.
QHash<int, QByteArray> LinkPreviewEntryModel::roleNames() const
{
    return {{FileIdRole, "fileId"},           {NameRole, "name"},         {RelativePathRole, "relativePath"},
            {DisplayPathRole, "displayPath"}, {MimeTypeRole, "mimeType"}, {SizeTextRole, "sizeText"},
            {IconNameRole, "iconName"},       {IconTintRole, "iconTint"},
            {SelectedRole, "selected"}};
}

// Rows and selection are swapped inside one reset, so a view does not read new rows with old
// selection marks.
void LinkPreviewEntryModel::setEntries(QList<LinkPreviewEntry> entries, const QSet<QString> &selection)
{
    beginResetModel();
    m_entries = std::move(entries);
    m_selection = selection;
    endResetModel();
}

// Notifies just the rows whose mark flips, without a reset, so a view can keep its scroll
// position. Going from {a, b} to {b, c} announces a and c but not b; ids that are filtered out
// have no row and announce nothing.
void LinkPreviewEntryModel::setSelection(const QSet<QString> &selection)
{
    const QSet<QString> before = m_selection;
    m_selection = selection;
    for (qsizetype row = 0; row < m_entries.size(); ++row) {
        const QString &id = m_entries.at(row).id();
        if (before.contains(id) != selection.contains(id)) {
            const QModelIndex changed = index(static_cast<int>(row));
            Q_EMIT dataChanged(changed, changed, {SelectedRole});
        }
    }
}

// Gives the ids in displayed order, after filter and sort. Range selection and the toggle of the
// visible rows depend on this.
QStringList LinkPreviewEntryModel::ids() const
{
    QStringList ids;
    ids.reserve(m_entries.size());
    for (const LinkPreviewEntry &entry : m_entries)
        ids.append(entry.id());
    return ids;
}

namespace {

// Runs one inspection to its end; `model` is gone when the sheet went first.
QCoro::Task<void> inspectAndChoose(QPointer<LinkSheetModel> model, LinkRadurevava *radurevava, QString text,
                                   std::stop_token stop, std::function<void()> chooseAll)
{
    auto inspecting = radurevava->inspect(std::move(text), stop);
    co_await inspecting;
    // Both checks are needed: the model may be gone, or it may live on with a newer link that
    // stopped this run. Selecting in the second case would act on the wrong listing.
    if (!model || stop.stop_requested())
        co_return;
    chooseAll();
}

// Passes either the link as a whole or the chosen ids to the resolver, then reports whether it was
// accepted. Destination and selection are taken by value because the coroutine outlives the call
// that started it; the selection goes unused for a whole link.
QCoro::Task<void> handOver(QPointer<LinkSheetModel> model, LinkRadurevava *radurevava, bool wholeLink,
                           QString destination, QSet<QString> selection, std::function<void(bool)> finished)
{
    bool handed = false;
    if (wholeLink) {
        auto handing = radurevava->download(std::move(destination));
        handed = co_await handing;
    } else {
        auto handing = radurevava->startDownload(std::move(destination), std::move(selection));
        handed = co_await handing;
    }
    if (model)
        finished(handed);
}

}

LinkSheetModel::LinkSheetModel(LinkRadurevava &radurevava, std::function<QString()> defaultDestination,
                               UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_radurevava(radurevava)
    , m_defaultDestination(std::move(defaultDestination))
    , m_defaults(defaults)
{
    for (auto signal : {&LinkRadurevava::isResolvingChanged, &LinkRadurevava::errorChanged,
                        &LinkRadurevava::listingWarningChanged})
        connect(&m_radurevava, signal, this, &LinkSheetModel::resolverChanged);
    // The preview has its own slot instead of a plain forward, because the rows must be rebuilt
    // before previewChanged is announced.
    connect(&m_radurevava, &LinkRadurevava::previewChanged, this, &LinkSheetModel::previewDidChange);
    // Derived titles and enabled rules read nearly everything: one signal for them.
    for (auto signal : {&LinkSheetModel::linkChanged, &LinkSheetModel::destinationChanged,
                        &LinkSheetModel::resolverChanged, &LinkSheetModel::previewChanged,
                        &LinkSheetModel::selectionChanged, &LinkSheetModel::isHandingOverChanged})
        connect(this, signal, this, &LinkSheetModel::controlsChanged);
    for (auto signal : {&LinkSheetModel::resolverChanged, &LinkSheetModel::previewChanged,
                        &LinkSheetModel::selectionChanged})
        connect(this, signal, this, &LinkSheetModel::sizesChanged);

    m_typingPause.setSingleShot(true);
    m_typingPause.setInterval(typingPause);
    // The link is read when the pause ends, not when it starts, so the timer needs no copy of the
    // text.
    connect(&m_typingPause, &QTimer::timeout, this, [this] { runInspection(m_link.trimmed()); });
    m_initialLinkWait.setSingleShot(true);
    m_initialLinkWait.setInterval(initialLinkDelay);
    connect(&m_initialLinkWait, &QTimer::timeout, this, &LinkSheetModel::startInspection);
}

void LinkSheetModel::setPauses(std::chrono::milliseconds typing, std::chrono::milliseconds initialLink)
{
    m_typingPause.setInterval(typing);
    m_initialLinkWait.setInterval(initialLink);
}

// An unchanged text returns early and keeps the current result, without restarting the pause.
void LinkSheetModel::setLink(const QString &link)
{
    if (m_link == link)
        return;
    m_link = link;
    // Has to come before the timer is started below, since forgetInspection also stops that timer.
    forgetInspection();
    setSelection({}, std::nullopt);
    setTypeFilter(LinkTypeFilter::all);
    // Typing only restarts the pause: the resolver sees a text that stayed unchanged.
    if (!m_link.trimmed().isEmpty())
        m_typingPause.start();
    Q_EMIT linkChanged();
    Q_EMIT controlsChanged();
}

// Brings the model back to having no inspection, pending or running. A stop source cannot be
// reused once stopped, hence the new one; the resolver is reset last, after the running inspection
// was told to stop.
void LinkSheetModel::forgetInspection()
{
    m_typingPause.stop();
    m_inspection.request_stop();
    m_inspection = std::stop_source();
    m_radurevava.reset();
}

// Silent when the path is unchanged. Callers that need the missing-folder notice read again emit
// the signal themselves.
void LinkSheetModel::setDestination(const QString &destination)
{
    if (m_destination == destination)
        return;
    m_destination = destination;
    Q_EMIT destinationChanged();
}

QString LinkSheetModel::destinationDisplayText() const
{
    if (m_destination.isEmpty())
        return QStringLiteral("Escolha uma pasta");
    const QString home = QDir::homePath();
    if (m_destination == home)
        return QStringLiteral("~");
    // The slash keeps sibling folders apart: with home "/home/u", "/home/u/Files" becomes
    // "~/Files", but "/home/u2/Files" stays whole.
    if (m_destination.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + m_destination.mid(home.size());
    return m_destination;
}

QString LinkSheetModel::destinationTooltip() const
{
    return m_destination.isEmpty() ? QStringLiteral("Escolha uma pasta de destino") : m_destination;
}

QString LinkSheetModel::missingFolderNotice() const
{
    // Shows just the last part of the configured path. An empty result means there is nothing to
    // report.
    const std::optional<QString> missing = AppFolders::missingConfiguredDownloadFolder(m_defaults);
    if (!missing)
        return {};
    return QStringLiteral("“") + QFileInfo(*missing).fileName()
        + QStringLiteral("” não está disponível agora. Usando a pasta padrão.");
}

bool LinkSheetModel::isResolving() const
{
    return m_radurevava.isResolving();
}

QString LinkSheetModel::error() const
{
    return m_radurevava.errorText();
}

QString LinkSheetModel::listingWarning() const
{
    return m_radurevava.listingWarningText();
}

bool LinkSheetModel::hasPreview() const
{
    return m_radurevava.hasPreview();
}

bool LinkSheetModel::previewIsFolder() const
{
    const std::optional<LinkPreview> &preview = m_radurevava.preview();
    return preview && preview->kind == LinkPreview::Kind::folder;
}

QString LinkSheetModel::rootName() const
{
    const std::optional<LinkPreview> &preview = m_radurevava.preview();
    return preview ? preview->root.name : QString();
}

QString LinkSheetModel::rootIconName() const
{
    const std::optional<LinkPreview> &preview = m_radurevava.preview();
    if (!preview)
        return {};
    return preview->kind == LinkPreview::Kind::folder ? QStringLiteral("folder.fill") : preview->root.iconName();
}

QString LinkSheetModel::rootSource() const
{
    const std::optional<LinkPreview> &preview = m_radurevava.preview();
    if (!preview)
        return {};
    // A record that names no source service is shown as coming from Drive.
    return preview->root.sourceService.value_or(QStringLiteral("Drive"));
}

QString LinkSheetModel::previewDetail() const
{
    const std::optional<LinkPreview> &preview = m_radurevava.preview();
    return preview ? LinkSheetRules::previewDetail(*preview) : QString();
}

int LinkSheetModel::entryCount() const
{
    const std::optional<LinkPreview> &preview = m_radurevava.preview();
    return preview ? static_cast<int>(preview->entries.size()) : 0;
}

QString LinkSheetModel::wholeSizeLabel() const
{
    const std::optional<LinkPreview> &preview = m_radurevava.preview();
    if (!preview)
        return {};
    // A warning makes the size partial just for a folder, where files may be missing from the
    // listing. For a single file, such as one whose link could not be checked, the same warning
    // leaves the listing complete.
    const bool partial = preview->kind == LinkPreview::Kind::folder && m_radurevava.listingWarning().has_value();
    return LinkPreview::selectedBytesLabel(preview->selectedBytes(std::nullopt, partial));
}

QString LinkSheetModel::selectedSizeLabel() const
{
    const std::optional<LinkPreview> &preview = m_radurevava.preview();
    if (!preview)
        return {};
    // Sums the chosen ids, including those the type filter hides, and so can differ from what the
    // visible rows add up to.
    return LinkPreview::selectedBytesLabel(preview->selectedBytes(m_selection, false));
}

// True when a file has no known size or the folder listing is partial. The partial test must match
// the one in wholeSizeLabel, or the label and this flag would disagree.
bool LinkSheetModel::sizeIsEstimate() const
{
    const std::optional<LinkPreview> &preview = m_radurevava.preview();
    if (!preview)
        return false;
    const bool partial = preview->kind == LinkPreview::Kind::folder && m_radurevava.listingWarning().has_value();
    const LinkPreview::SizeEstimate whole = preview->selectedBytes(std::nullopt, partial);
    return whole.unknownCount > 0 || whole.listingIsPartial;
}

// Changes which rows are shown and leaves the selection alone: a chosen file that the filter hides
// stays chosen and is still downloaded.
void LinkSheetModel::setTypeFilter(LinkTypeFilter filter)
{
    if (m_typeFilter == filter)
        return;
    m_typeFilter = filter;
    refreshVisibleEntries();
}

void LinkSheetModel::setTypeFilterTitle(const QString &title)
{
    // A title that matches no filter is ignored, and the current filter stays.
    if (const std::optional<LinkTypeFilter> filter = LinkSheetRules::filterFromTitle(title))
        setTypeFilter(*filter);
}

void LinkSheetModel::setSortOrder(LinkSortOrder order)
{
    if (m_sortOrder == order)
        return;
    m_sortOrder = order;
    refreshVisibleEntries();
}

void LinkSheetModel::setSortOrderTitle(const QString &title)
{
    if (const std::optional<LinkSortOrder> order = LinkSheetRules::sortOrderFromTitle(title))
        setSortOrder(*order);
}

QVariantList LinkSheetModel::availableFilters() const
{
    const std::optional<LinkPreview> &preview = m_radurevava.preview();
    QVariantList chips;
    if (!preview)
        return chips;
    for (LinkTypeFilter filter : LinkSheetRules::availableFilters(preview->entries)) {
        const QString title = LinkSheetRules::title(filter);
        // Counted over the whole listing, not the visible rows, so the numbers stay put when a
        // filter is chosen. With a count of 3 the chip text is the title followed by " 3".
        const int count = LinkSheetRules::filterCount(filter, preview->entries);
        chips.append(QVariantMap{{QStringLiteral("title"), title},
                                 {QStringLiteral("symbol"), LinkSheetRules::symbol(filter)},
                                 {QStringLiteral("count"), count},
                                 {QStringLiteral("text"), title + QLatin1Char(' ') + QString::number(count)}});
    }
    return chips;
}

QStringList LinkSheetModel::sortOrders() const
{
    QStringList titles;
    for (LinkSortOrder order : LinkSheetRules::allSortOrders)
        titles.append(LinkSheetRules::title(order));
    return titles;
}

bool LinkSheetModel::allVisibleSelected() const
{
    return LinkSheetRules::allVisibleSelected(m_selection, m_entries.ids());
}

QString LinkSheetModel::toggleVisibleTitle() const
{
    return LinkSheetRules::toggleVisibleTitle(allVisibleSelected(), m_typeFilter);
}

// Compares the selection with the full listing; the active filter does not lower the total.
QString LinkSheetModel::selectionSummary() const
{
    return LinkSheetRules::selectionSummary(selectedCount(), entryCount());
}

QString LinkSheetModel::downloadButtonTitle() const
{
    const std::optional<LinkPreview> &preview = m_radurevava.preview();
    return LinkSheetRules::downloadButtonTitle(preview ? std::optional(preview->kind) : std::nullopt, selectedCount());
}

bool LinkSheetModel::inspectDisabled() const
{
    return m_link.trimmed().isEmpty() || isResolving();
}

bool LinkSheetModel::downloadDisabled() const
{
    if (m_destination.isEmpty() || isResolving() || !hasPreview() || m_handingOver)
        return true;
    // A single file needs no selection, since it is handed over as the whole link. A folder needs
    // at least one chosen file.
    return previewIsFolder() && m_selection.isEmpty();
}

// The selection plays no part here, because the whole folder is handed over without it.
bool LinkSheetModel::wholeFolderDisabled() const
{
    if (m_destination.isEmpty() || isResolving() || m_handingOver)
        return true;
    return emptyPublicFolder();
}

bool LinkSheetModel::emptyPublicFolder() const
{
    // A public folder is handed over file by file: with no file listed there is
    // nothing to download, and the whole-folder button would only end in
    // "Selecione ao menos um arquivo". A folder read with the account is one
    // folder download, which makes the (empty) folder.
    const std::optional<LinkPreview> &preview = m_radurevava.preview();
    return preview && preview->kind == LinkPreview::Kind::folder && preview->isPublic && preview->entries.isEmpty();
}

// Prepares the sheet for a new showing. The old inspection and selection are cleared here and not
// left to setLink, which returns early when the same link is presented again.
void LinkSheetModel::present(const QString &initialLink)
{
    m_initialLinkWait.stop();
    forgetInspection();
    setSelection({}, std::nullopt);
    setTypeFilter(LinkTypeFilter::all);
    setSortOrder(LinkSortOrder::name);
    // Without a provider the destination from the previous showing stays.
    if (m_defaultDestination)
        setDestination(m_defaultDestination());
    Q_EMIT destinationChanged(); // the missing-folder notice is read anew
    setLink(initialLink);
    if (!initialLink.isEmpty())
        m_initialLinkWait.start();
    Q_EMIT controlsChanged();
}

// Stops pending and running work and clears the result, but keeps the link text and destination;
// present sets them anew.
void LinkSheetModel::dismiss()
{
    m_initialLinkWait.stop();
    forgetInspection();
    setSelection({}, std::nullopt);
    Q_EMIT controlsChanged();
}

// Inspects at once instead of after the pause. Both timers are stopped first, so that neither
// starts a second inspection of the same text.
void LinkSheetModel::startInspection()
{
    m_initialLinkWait.stop();
    const QString text = m_link.trimmed();
    if (text.isEmpty())
        return;
    m_typingPause.stop();
    runInspection(text);
}

void LinkSheetModel::runInspection(const QString &text)
{
    if (text.isEmpty())
        return;
    m_inspection.request_stop();
    // The token below must come from a fresh source; one taken from the stopped source would
    // cancel the new inspection from the start.
    m_inspection = std::stop_source();
    Q_EMIT controlsChanged();
    QPointer<LinkSheetModel> self(this);
    // The returned task is dropped on purpose: a QCoro task starts at once and goes on by itself
    // after its object is gone. This call therefore returns at the first wait, and the callback
    // selects files only if the link gave a preview.
    inspectAndChoose(self, &m_radurevava, text, m_inspection.get_token(), [self] {
        if (self && self->m_radurevava.hasPreview())
            self->selectAll();
    });
}

// An empty clipboard text leaves the link as it is. Other text takes the same path as typing,
// including the pause.
void LinkSheetModel::paste()
{
    const QString text = QGuiApplication::clipboard()->text();
    if (!text.isEmpty())
        setLink(text);
}

void LinkSheetModel::chooseDestination()
{
    if (!m_chooseFolder)
        return;
    QPointer<LinkSheetModel> self(this);
    const QString start = m_destination.isEmpty() ? AppFolders::downloadDirectory() : m_destination;
    // The answer may come after the sheet is gone, hence the QPointer. No folder, or an empty one,
    // leaves the destination unchanged.
    m_chooseFolder(start, [self](std::optional<QString> folder) {
        if (self && folder && !folder->isEmpty())
            self->destinationChosen(*folder);
    });
}

void LinkSheetModel::destinationChosen(const QString &folder)
{
    // Stored in one form, absolute and without redundant parts: "/data/a/../b/" becomes "/data/b".
    // The setting is written before the signals, so that the missing-folder notice reads the new
    // value.
    const QString standard = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    m_defaults.setString(SettingKeys::downloadFolder, standard);
    setDestination(standard);
    Q_EMIT destinationChanged(); // the notice of a missing folder goes
}

void LinkSheetModel::select(const QString &fileId, bool shift, bool ctrl)
{
    // The displayed order is passed along because a shift range runs between rows as the user sees
    // them. The rules return the new selection together with the anchor for the next range.
    const LinkSheetRules::Selection next =
        LinkSheetRules::select({m_selection, m_anchor}, fileId, m_entries.ids(), shift, ctrl);
    setSelection(next.chosen, next.anchor);
}

// Touches visible ids and keeps hidden ones. With {a, x} chosen and a and b visible, the first
// call gives {a, b, x} and the next one {x}.
void LinkSheetModel::toggleVisibleSelection()
{
    const QStringList visible = m_entries.ids();
    QSet<QString> selection = m_selection;
    if (LinkSheetRules::allVisibleSelected(m_selection, visible)) {
        for (const QString &id : visible)
            selection.remove(id);
    } else {
        for (const QString &id : visible)
            selection.insert(id);
    }
    setSelection(std::move(selection), m_anchor);
}

void LinkSheetModel::setSelected(const QString &fileId, bool selected)
{
    QSet<QString> selection = m_selection;
    if (selected)
        selection.insert(fileId);
    else
        selection.remove(fileId);
    setSelection(std::move(selection), m_anchor);
}

// Takes the full listing, whatever the filter shows, and anchors at its first entry in listing
// order, which may differ from the first row. Without a preview it clears the selection.
void LinkSheetModel::selectAll()
{
    QSet<QString> all;
    std::optional<QString> first;
    if (const std::optional<LinkPreview> &preview = m_radurevava.preview()) {
        for (const LinkPreviewEntry &entry : preview->entries)
            all.insert(entry.id());
        if (!preview->entries.isEmpty())
            first = preview->entries.first().id();
    }
    setSelection(std::move(all), first);
}

void LinkSheetModel::clearSelection()
{
    // Keeps the anchor, so a later shift range can still start from it; a new link drops the
    // anchor as well.
    setSelection({}, m_anchor);
}

void LinkSheetModel::downloadSelection()
{
    // Checked again here, so the rule holds even when the call does not come from a button that
    // was disabled.
    if (downloadDisabled())
        return;
    runHandOver(!previewIsFolder());
}

void LinkSheetModel::downloadWholeFolder()
{
    if (wholeFolderDisabled())
        return;
    runHandOver(true);
}

void LinkSheetModel::runHandOver(bool wholeLink)
{
    if (m_destination.isEmpty() || m_handingOver)
        return;
    // Set before the coroutine starts, so a second request is refused while the first is waiting.
    // The signal also refreshes the button rules.
    m_handingOver = true;
    Q_EMIT isHandingOverChanged();
    QPointer<LinkSheetModel> self(this);
    handOver(self, &m_radurevava, wholeLink, m_destination, m_selection, [self](bool handed) {
        if (!self)
            return;
        self->m_handingOver = false;
        Q_EMIT self->isHandingOverChanged();
        // After a refusal the preview and selection stay, so the user can try again without a new
        // inspection. The finishing signal comes last, when the model has settled.
        if (handed) {
            self->m_radurevava.reset();
            self->setSelection({}, std::nullopt);
        }
        Q_EMIT self->handOverFinished(handed);
    });
}

// The row model is refilled first, so listeners to previewChanged find rows that match the new
// preview.
void LinkSheetModel::previewDidChange()
{
    refreshVisibleEntries();
    Q_EMIT previewChanged();
}

void LinkSheetModel::refreshVisibleEntries()
{
    const std::optional<LinkPreview> &preview = m_radurevava.preview();
    // Built from the full listing on each call, not from the rows shown before, so widening the
    // filter brings files back.
    m_entries.setEntries(preview ? LinkSheetRules::visibleEntries(preview->entries, m_typeFilter, m_sortOrder)
                                 : QList<LinkPreviewEntry>(),
                         m_selection);
    Q_EMIT controlsChanged();
}

void LinkSheetModel::setSelection(QSet<QString> selection, std::optional<QString> anchor)
{
    // Stored before the equality check, because a click can move the anchor without changing the
    // selection. The row marks are then updated ahead of selectionChanged, so listeners see both
    // in step.
    m_anchor = std::move(anchor);
    if (selection == m_selection)
        return;
    m_selection = std::move(selection);
    m_entries.setSelection(m_selection);
    Q_EMIT selectionChanged();
}

#include "moc_LinkSheetModel.cpp"
