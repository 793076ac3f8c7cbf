#include "browser/BrowserActions.h"

#include "browser/BrowserDoors.h"
#include "browser/BrowserFileModel.h"
#include "browser/BrowserSelection.h"
#include "browser/BrowserTexts.h"
#include "browser/DriveWebLinks.h"
#include "browser/ToastState.h"
#include "foundation/AppFolders.h"
#include "foundation/Preferences.h"
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"

#include <QDir>
#include <QPointer>

namespace {

// The trimming of the rename field: white space and line breaks at both ends.
QString withoutOuterSpace(const QString &text)
{
    return text.trimmed();
}

}

BrowserActions::BrowserActions(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    connect(&m_services.drive, &DriveService::folderStackChanged, this, &BrowserActions::writableChanged);
}

void BrowserActions::setSection(Section section)
{
    if (m_section == section)
        return;
    m_section = section;
    Q_EMIT sectionChanged();
    Q_EMIT writableChanged();
}

bool BrowserActions::isWritable() const
{
    return m_section != Section::sharedWithMe && m_services.accountCanWrite && m_services.accountCanWrite();
}

std::optional<DriveService::FolderEntry> BrowserActions::uploadTarget() const
{
    if (!isWritable() || m_section != Section::drive)
        return std::nullopt;
    const QList<DriveService::FolderEntry> &stack = m_services.drive.folderStack();
    if (stack.isEmpty())
        return DriveService::FolderEntry{DriveService::rootFolderId, QStringLiteral("Meu Drive")};
    if (stack.constLast().id == DriveService::sharedWithMeFolderId)
        return std::nullopt;
    return stack.constLast();
}

QList<BrowserMenus::Entry> BrowserActions::itemMenu(const DriveFile &file) const
{
    return BrowserMenus::itemMenu(file, isWritable());
}

QList<BrowserMenus::Entry> BrowserActions::backgroundMenu() const
{
    return BrowserMenus::backgroundMenu(canCreateHere());
}

QList<BrowserMenus::Entry> BrowserActions::emptyFolderActions() const
{
    return BrowserMenus::emptyFolderActions(canCreateHere());
}

void BrowserActions::downloadItems(const QList<DriveFile> &files)
{
    // One question at a time, as with a modal panel: a second download asked for
    // while the folder question is open is dropped.
    if (files.isEmpty() || m_askingForFolder)
        return;
    const QString start = AppFolders::configuredDownloadFolder(m_services.defaults).value_or(AppFolders::downloadsRoot());
    m_askingForFolder = true;
    QPointer<BrowserActions> self(this);
    m_services.picker.chooseDownloadFolder(start, [self, files](std::optional<QString> chosen, bool pickedByUser) {
        if (!self)
            return;
        self->m_askingForFolder = false;
        if (chosen && !chosen->isEmpty())
            self->handOverDownloads(files, *chosen, pickedByUser);
    });
}

void BrowserActions::handOverDownloads(const QList<DriveFile> &files, const QString &chosenFolder, bool pickedByUser)
{
    const QString folder = QDir::cleanPath(QDir(chosenFolder).absolutePath());
    // Only a folder the user picked becomes the download folder.
    if (pickedByUser)
        m_services.defaults.setString(SettingKeys::downloadFolder, folder);
    for (const DriveFile &file : files) {
        if (file.isFolder())
            m_services.downloads.enqueueFolder(file, folder);
        else
            m_services.downloads.enqueueFile(file, folder);
    }
    Q_EMIT showTransfersRequested();
    m_services.selection.clearSelection();
    // A folder nobody picked has just been named in the picker's notice, which
    // this toast would replace at once.
    if (pickedByUser)
        m_services.toast.showToast(BrowserTexts::downloadsHandedOver(files.size()));
}

void BrowserActions::downloadFromContextMenu(const DriveFile &file)
{
    if (m_services.files.visibleIds().contains(file.id) && !m_services.selection.isSelected(file.id))
        m_services.selection.selectOnly(file.id);
    downloadItems(m_services.files.selectedVisibleFiles());
}

void BrowserActions::downloadSingleItem(const DriveFile &file)
{
    downloadItems({file});
}

void BrowserActions::downloadSelected()
{
    downloadItems(m_services.files.selectedVisibleFiles());
}

void BrowserActions::copyLink(const DriveFile &file)
{
    m_services.copyToClipboard(DriveWebLinks::itemLink(file));
    m_services.toast.showToast(BrowserTexts::linkCopied);
}

QCoro::Task<void> BrowserActions::renameItem(DriveFile file, QString typedName)
{
    if (!isWritable())
        co_return;
    const QString newName = withoutOuterSpace(typedName);
    if (newName.isEmpty() || newName == file.name)
        co_return;
    QPointer<BrowserActions> self(this);
    const bool ok = co_await m_services.drive.rename(file, newName);
    if (!self)
        co_return;
    if (!ok) {
        m_services.toast.showToast(BrowserTexts::renameFailed);
        co_return;
    }
    m_services.toast.showToast(BrowserTexts::renamed(newName));
    // The client reloads the folder on top of its stack; the view on screen may
    // be another one (the favourites), so it is reloaded as what it is.
    if (m_section != Section::drive)
        co_await refreshCurrentSection();
}

QCoro::Task<void> BrowserActions::createFolder(QString name)
{
    const QString trimmed = withoutOuterSpace(name);
    const std::optional<DriveService::FolderEntry> parent = uploadTarget();
    if (trimmed.isEmpty() || !parent)
        co_return;
    QPointer<BrowserActions> self(this);
    const bool ok = co_await m_services.drive.createFolder(trimmed, parent->id);
    if (!self)
        co_return;
    m_services.toast.showToast(ok ? BrowserTexts::folderCreated(trimmed) : BrowserTexts::createFolderFailed);
}

void BrowserActions::requestTrash(const DriveFile &file)
{
    if (!isWritable())
        return;
    if (Preferences::boolean(SettingKeys::confirmTrash, m_services.defaults)) {
        m_fileToTrash = file;
        Q_EMIT fileToTrashChanged();
        return;
    }
    moveToTrash(file);
}

void BrowserActions::confirmTrash()
{
    if (!m_fileToTrash)
        return;
    DriveFile file = *m_fileToTrash;
    m_fileToTrash.reset();
    Q_EMIT fileToTrashChanged();
    moveToTrash(std::move(file));
}

void BrowserActions::cancelTrash()
{
    if (!m_fileToTrash)
        return;
    m_fileToTrash.reset();
    Q_EMIT fileToTrashChanged();
}

QCoro::Task<bool> BrowserActions::moveToTrash(DriveFile file)
{
    QPointer<BrowserActions> self(this);
    const bool ok = co_await m_services.drive.trash(file);
    if (self && !ok)
        m_services.toast.showToast(BrowserTexts::trashFailed);
    co_return ok;
}

QCoro::Task<void> BrowserActions::toggleFavorite(DriveFile file)
{
    if (m_favoriteMutations.contains(file.id))
        co_return;
    const QString id = file.id;
    m_favoriteMutations.insert(id);
    Q_EMIT favoriteMutationsChanged();
    const bool wasStarred = file.starred.value_or(false);
    QPointer<BrowserActions> self(this);
    const bool ok = co_await m_services.drive.setStarred(file);
    if (!self)
        co_return;
    if (ok) {
        co_await refreshCurrentSection();
        if (!self)
            co_return;
        m_services.toast.showToast(wasStarred ? BrowserTexts::favoriteRemoved : BrowserTexts::favoriteAdded);
    } else {
        m_services.toast.showToast(BrowserTexts::favoriteFailed);
    }
    m_favoriteMutations.remove(id);
    Q_EMIT favoriteMutationsChanged();
}

QCoro::Task<void> BrowserActions::moveItems(QList<DriveFile> files, DriveFile target)
{
    if (files.isEmpty())
        co_return;
    QPointer<BrowserActions> self(this);
    const qsizetype requested = files.size();
    const int moved = co_await m_services.drive.move(std::move(files), target.id);
    if (!self)
        co_return;
    m_services.toast.showToast(BrowserTexts::moveOutcome(requested, moved, target.name));
}

void BrowserActions::openItem(const DriveFile &file)
{
    if (!file.isFolder()) {
        if (m_services.preview)
            m_services.preview(file);
        return;
    }
    m_services.files.setFileSearch(QString());
    m_services.selection.clearSelection();
    m_services.drive.openFolder(file);
}

QCoro::Task<void> BrowserActions::refreshCurrentSection()
{
    switch (m_section) {
    case Section::starred:
        co_await m_services.drive.openStarred();
        break;
    case Section::sharedWithMe:
        co_await m_services.drive.openSharedWithMe();
        break;
    case Section::drive:
    case Section::other:
        co_await m_services.drive.reloadCurrentFolder();
        break;
    }
}

QVariantList BrowserActions::itemMenuFor(const QString &id) const
{
    const std::optional<DriveFile> file = m_services.files.visibleFile(id);
    return file ? BrowserMenus::forViews(itemMenu(*file)) : QVariantList();
}

QVariantList BrowserActions::backgroundMenuForViews() const
{
    return BrowserMenus::forViews(backgroundMenu());
}

void BrowserActions::runItemAction(const QString &action, const QString &id, bool fromRowMenu)
{
    const std::optional<DriveFile> file = m_services.files.visibleFile(id);
    if (!file)
        return;
    if (action == QLatin1String("download")) {
        if (fromRowMenu)
            downloadSingleItem(*file);
        else
            downloadFromContextMenu(*file);
    } else if (action == QLatin1String("copyLink")) {
        copyLink(*file);
    } else if (action == QLatin1String("rename")) {
        if (isWritable())
            Q_EMIT renameRequested(file->id, file->name);
    } else if (action == QLatin1String("toggleFavorite")) {
        toggleFavorite(*file);
    } else if (action == QLatin1String("trash")) {
        requestTrash(*file);
    }
}

void BrowserActions::openItemWithId(const QString &id)
{
    if (const std::optional<DriveFile> file = m_services.files.visibleFile(id))
        openItem(*file);
}

void BrowserActions::refresh()
{
    refreshCurrentSection();
}

QStringList BrowserActions::favoriteMutationList() const
{
    QStringList ids(m_favoriteMutations.begin(), m_favoriteMutations.end());
    ids.sort();
    return ids;
}

#include "moc_BrowserActions.cpp"
