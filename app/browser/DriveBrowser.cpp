/*
 * Builds the browser's parts in dependency order, joins their signals to its own, and forwards the
 * views' calls to them. Its own state is small: the current tab, the items of a running drag, and
 * which toast is in use. Properties such as bodyState are computed on reading, so the
 * constructor's connections are what make bindings read them again. A drag runs from beginDrag,
 * which stores the items, to dropItems or endDrag, which clear them.
 */
#include "browser/DriveBrowser.h"

#include "browser/BrowserDoors.h"

#include "drive/DriveFilesBatch.h"
#include "drive/DriveService.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

namespace {

// The application object is the timer's context, so the action runs on its thread and is dropped
// if that object is destroyed first.
ToastState::Scheduler mainThreadTimer()
{
    return [](std::chrono::milliseconds delay, std::function<void()> action) {
        QTimer::singleShot(delay, qApp, std::move(action));
    };
}

void copyToDesktopClipboard(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(text);
    }
}

}

DriveBrowser::DriveBrowser(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // m_toast points at the window's toast or at the one owned here. It is settled first because
    // the actions below take it by reference.
    if (m_services.windowToast) {
        m_toast = m_services.windowToast;
    } else {
        m_ownToast = std::make_unique<ToastState>(m_services.toastScheduler ? m_services.toastScheduler
                                                                            : mainThreadTimer());
        m_toast = m_ownToast.get();
    }
    m_files.setSelection(&m_selection);
    m_files.setSource(m_services.drive.filesModel());
    m_actions = std::make_unique<BrowserActions>(BrowserActions::Services{
        m_services.drive,
        m_files,
        m_selection,
        *m_toast,
        m_services.downloads,
        m_services.uploads,
        m_services.picker,
        m_services.defaults,
        m_services.accountCanWrite,
        m_services.copyToClipboard ? m_services.copyToClipboard
                                   : std::function<void(const QString &)>(copyToDesktopClipboard),
        m_services.preview,
    });
    // Comes after the actions, which it takes by reference.
    m_drops = std::make_unique<BrowserDrops>(m_services.drive, m_files, m_selection, *m_actions, m_services.uploads);

    // The answer depends on the selected ids and on the visible ones, so a change of either has to
    // announce it.
    const auto selectionMayHaveChanged = [this] { Q_EMIT allVisibleSelectedChanged(); };
    connect(&m_selection, &BrowserSelection::selectionChanged, this, selectionMayHaveChanged);
    connect(&m_files, &BrowserFileModel::visibleIdsChanged, this, selectionMayHaveChanged);
    // Together with the three model signals below and the tab change in setSection, these cover
    // what bodyState reads. A new condition there needs its signal connected too, or the view
    // keeps the old block.
    for (auto signal : {&DriveService::isLoadingChanged, &DriveService::errorChanged,
                        &DriveService::isSearchingChanged, &DriveService::filesChanged})
        connect(&m_services.drive, signal, this, &DriveBrowser::bodyStateChanged);
    connect(&m_files, &BrowserFileModel::visibleIdsChanged, this, &DriveBrowser::bodyStateChanged);
    connect(&m_files, &BrowserFileModel::fileSearchChanged, this, &DriveBrowser::bodyStateChanged);
    connect(&m_files, &BrowserFileModel::fileTypeFilterChanged, this, &DriveBrowser::bodyStateChanged);
    connect(m_actions.get(), &BrowserActions::sectionChanged, this, &DriveBrowser::sectionChanged);
    // The target's name can change with the section as well as with the folder stack, so both
    // signals lead to the same one.
    connect(m_actions.get(), &BrowserActions::sectionChanged, this, &DriveBrowser::uploadTargetChanged);
    connect(&m_services.drive, &DriveService::folderStackChanged, this, &DriveBrowser::uploadTargetChanged);
}

DriveBrowser::~DriveBrowser()
{
    // The drops were given a reference to the actions, so they go first. Both are gone before the
    // listing loses its source, while the model and selection they refer to still exist.
    m_drops.reset();
    m_actions.reset();
    m_files.setSource(nullptr);
}

void DriveBrowser::setSection(BrowserActions::Section section, const QString &fileTab)
{
    // Passed on at every call; only the tab is compared here.
    m_actions->setSection(section);
    if (fileTab != m_fileTab) {
        m_fileTab = fileTab;
        Q_EMIT fileTabChanged();
        // The tab decides between "noFavorites" and "emptyFolder".
        Q_EMIT bodyStateChanged();
    }
}

bool DriveBrowser::allVisibleSelected() const
{
    return m_selection.allVisibleSelected(m_files.visibleIds());
}

// The order of the tests is the priority. Loading hides rows already listed, while rows win over
// an error, so a failure with items still listed keeps them on screen. A search or filter is
// tested before the tab, so an empty filtered Favoritos shows "noResults".
QString DriveBrowser::bodyState() const
{
    if (m_services.drive.isLoading())
        return QStringLiteral("loading");
    if (m_files.count() > 0)
        return QStringLiteral("items");
    if (!m_services.drive.error().value_or(QString()).isEmpty())
        return QStringLiteral("error");
    if (m_services.drive.isSearching() || !m_files.fileSearch().isEmpty()
        || m_files.fileTypeFilter() != QLatin1String("all"))
        return QStringLiteral("noResults");
    if (m_fileTab == QLatin1String("Favoritos"))
        return QStringLiteral("noFavorites");
    return QStringLiteral("emptyFolder");
}

QString DriveBrowser::errorText() const
{
    return m_services.drive.error().value_or(QString());
}

QString DriveBrowser::locationColumnTitle() const
{
    return m_actions->section() == BrowserActions::Section::sharedWithMe ? QStringLiteral("Origem")
                                                                         : QStringLiteral("Local");
}

QString DriveBrowser::batchType()
{
    return DriveFilesBatch::mimeType;
}

QString DriveBrowser::locationLabel(bool inSharedDrive) const
{
    if (m_actions->section() == BrowserActions::Section::sharedWithMe)
        return QStringLiteral("Compartilhado");
    return inSharedDrive ? QStringLiteral("Drive compartilhado") : QStringLiteral("Meu Drive");
}

QVariantMap DriveBrowser::beginDrag(const QString &id)
{
    m_dragged = m_drops->filesToDrag(id);
    const qsizetype count = m_dragged.size();
    // The stacked-documents symbol stays for several items and for an empty drag; a single item
    // shows a folder or its own icon.
    QString symbol = QStringLiteral("doc.on.doc.fill");
    if (count == 1)
        symbol = m_dragged.first().isFolder() ? QStringLiteral("folder.fill") : m_dragged.first().iconName();
    return {{QStringLiteral("count"), int(count)},
            {QStringLiteral("text"), BrowserDrops::dragPreviewText(m_dragged)},
            {QStringLiteral("symbol"), symbol}};
}

void DriveBrowser::endDrag()
{
    m_dragged.clear();
}

bool DriveBrowser::dropItems(const QString &targetId, bool fromThisProcess, const QString &foreignPayload,
                             bool clearsSelection)
{
    std::unique_ptr<QMimeData> data;
    // The caller's flag is not enough: with no items kept from beginDrag, the drop is treated as
    // foreign even when it claims to be from this process.
    if (fromThisProcess && !m_dragged.isEmpty()) {
        data = DriveFilesBatch{m_dragged}.toMimeData();
    } else {
        // Whatever another program offered under our type: the drop rules see
        // where it came from and refuse it.
        fromThisProcess = false;
        data = std::make_unique<QMimeData>();
        data->setData(DriveFilesBatch::mimeType, foreignPayload.toUtf8());
    }
    // The items are already in the MIME data, so the kept copy can go before the drop is handled;
    // a second drop without a new beginDrag then counts as foreign.
    m_dragged.clear();
    return m_drops->handleRowBatchDrop(targetId, data.get(), fromThisProcess, clearsSelection);
}

bool DriveBrowser::dropFiles(const QString &targetId, const QList<QUrl> &urls)
{
    return m_drops->handleRowFileDrop(targetId, urls);
}

bool DriveBrowser::dropOnFolderOnScreen(const QList<QUrl> &urls)
{
    return m_drops->handleFileDrop(urls);
}

QString DriveBrowser::uploadTargetName() const
{
    const std::optional<DriveService::FolderEntry> target = m_actions->uploadTarget();
    return target ? target->name : QStringLiteral("Meu Drive");
}

QString DriveBrowser::newFolderPrompt() const
{
    return QStringLiteral("Nome da pasta em \"") + uploadTargetName() + QStringLiteral("\":");
}

void DriveBrowser::hoverPane(bool targeted)
{
    m_drops->updateDropTargeting(targeted);
}

void DriveBrowser::hoverRow(const QString &id, bool targeted)
{
    m_drops->updateRowDropTargeting(id, targeted);
}

bool DriveBrowser::acceptsDropOn(const QString &id) const
{
    return m_drops->acceptsDropOn(id);
}

void DriveBrowser::renameItem(const QString &id, const QString &typedName)
{
    // The row may have left the listing while the dialog was open; the answer is then dropped
    // without a message.
    if (const std::optional<DriveFile> file = m_files.visibleFile(id))
        m_actions->renameItem(*file, typedName);
}

void DriveBrowser::createFolder(const QString &typedName)
{
    m_actions->createFolder(typedName);
}

bool DriveBrowser::uploadPickedFiles(const QList<QUrl> &urls)
{
    const std::optional<DriveService::FolderEntry> target = m_actions->uploadTarget();
    const QStringList paths = BrowserDrops::localPaths(urls);
    // Needs both a target folder and at least one local path; otherwise nothing is queued and the
    // caller gets false.
    if (!target || paths.isEmpty())
        return false;
    m_services.uploads.uploadHere(paths, target->id, target->name);
    // The files went straight to the upload queue, not through the actions, so their signal is
    // raised from here.
    Q_EMIT m_actions->showTransfersRequested();
    return true;
}

void DriveBrowser::clearSearchAndFilters()
{
    // Both halves are needed: bodyState reports "noResults" for the model's own search and type
    // filter as well as for a running Drive search.
    m_files.clearSearchAndFilters();
    m_services.clearDriveSearch();
}

#include "moc_DriveBrowser.cpp"
