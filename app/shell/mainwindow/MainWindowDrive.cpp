#include "shell/mainwindow/MainWindowDrive.h"

#include "drive/DriveAboutService.h"
#include "drive/DriveService.h"

#include <QTimer>

#include <QCoroTask>

namespace {

// Awaits a Drive task to its end; the caller does not wait for it.
template <typename Start>
void startDetached(Start start)
{
    [](Start begin) -> QCoro::Task<void> { co_await begin(); }(std::move(start));
}

QCoro::Task<void> loadInOrder(QPointer<DriveService> drive, QPointer<DriveAboutService> about, std::stop_token stop)
{
    if (!drive || stop.stop_requested())
        co_return;
    co_await drive->loadFolder(QStringLiteral("root"), stop);
    if (!about || stop.stop_requested())
        co_return;
    co_await about->refresh();
    if (!drive || stop.stop_requested())
        co_return;
    co_await drive->loadSharedDrives(stop);
}

}

MainWindowDrive::MainWindowDrive(DriveService &drive, DriveAboutService &about, QObject *parent)
    : QObject(parent)
    , m_drive(&drive)
    , m_about(&about)
{
}

void MainWindowDrive::fillServices(MainWindowServices &services)
{
    QPointer<DriveService> drive = m_drive;
    services.folderStack = [drive] {
        QList<DropUploadFolder> stack;
        if (drive) {
            for (const auto &entry : drive->folderStack())
                stack.append({entry.id, entry.name});
        }
        return stack;
    };
    services.openMyDrive = [drive] {
        if (drive)
            startDetached([drive]() -> QCoro::Task<void> { co_await drive->openMyDrive(); });
    };
    services.goBack = [drive] {
        if (drive)
            startDetached([drive]() -> QCoro::Task<void> { co_await drive->goBack(); });
    };
    services.navigateToBreadcrumb = [drive](int position) {
        if (drive)
            startDetached([drive, position]() -> QCoro::Task<void> { co_await drive->navigateToBreadcrumb(position); });
    };
    services.search = [drive](const QString &text) {
        if (drive)
            drive->search(text);
    };
    services.reloadCurrentFolder = [drive](std::function<void()> finished) {
        if (!drive) {
            finished();
            return;
        }
        startDetached([drive, finished = std::move(finished)]() -> QCoro::Task<void> {
            if (drive)
                co_await drive->reloadCurrentFolder();
            finished();
        });
    };
}

void MainWindowDrive::follow(MainWindowState &state)
{
    if (!m_drive)
        return;
    QPointer<MainWindowState> target(&state);
    connect(m_drive, &DriveService::folderStackChanged, &state, [target] {
        if (target)
            target->driveFolderChanged();
    });
    connect(m_drive, &DriveService::searchQueryChanged, &state, [this, target] {
        if (target && m_drive)
            target->clearSearchWhenEmptied(m_drive->searchQuery());
    });
}

void MainWindowDrive::loadDriveOnAppear(bool load, bool signedIn)
{
    if (m_appearLoad)
        m_appearLoad->request_stop();
    m_appearLoad.reset();
    if (!load || !signedIn)
        return;
    m_appearLoad.emplace();
    loadInOrder(m_drive, m_about, m_appearLoad->get_token());
}

void MainWindowDrive::openSection(const QString &title)
{
    QPointer<DriveService> drive = m_drive;
    if (!drive)
        return;
    if (title == QStringLiteral("Meu Drive"))
        startDetached([drive]() -> QCoro::Task<void> { co_await drive->openMyDrive(); });
    else if (title == QStringLiteral("Compartilhados"))
        startDetached([drive]() -> QCoro::Task<void> { co_await drive->openSharedWithMe(); });
    else if (title == QStringLiteral("Favoritos"))
        startDetached([drive]() -> QCoro::Task<void> { co_await drive->openStarred(); });
}

void MainWindowDrive::openSharedDrive(const QString &id)
{
    QPointer<DriveService> drive = m_drive;
    if (!drive)
        return;
    for (const SharedDrive &shared : drive->sharedDrives()) {
        if (shared.id == id) {
            startDetached([drive, shared]() -> QCoro::Task<void> { co_await drive->openSharedDrive(shared); });
            return;
        }
    }
}

void MainWindowDrive::setPreview(std::function<void(const DriveFile &)> preview)
{
    m_preview = std::move(preview);
}

bool MainWindowDrive::openFavorite(const QString &id)
{
    QPointer<DriveService> drive = m_drive;
    if (!drive)
        return false;
    for (const DriveFile &file : drive->sidebarFavorites()) {
        if (file.id != id)
            continue;
        if (!file.isFolder()) {
            if (!m_preview)
                return false;
            m_preview(file);
            return true;
        }
        startDetached([drive, file]() -> QCoro::Task<void> { co_await drive->openFavorite(file); });
        return true;
    }
    return false;
}

void MainWindowDrive::sidebarAppeared(const QString &accountId)
{
    if (m_favoritesLoad)
        m_favoritesLoad->request_stop();
    m_favoritesLoad.reset();
    QPointer<DriveService> drive = m_drive;
    if (!drive || !m_loadsFavorites || accountId.isEmpty())
        return;
    m_favoritesLoad.emplace();
    // Started on the next turn of the event loop, once whatever changed the
    // account has finished: a new account resets the Drive's state after it is
    // published, which would drop a load begun inside that change.
    QTimer::singleShot(0, this, [drive, stop = m_favoritesLoad->get_token()] {
        if (!drive || stop.stop_requested())
            return;
        startDetached([drive, stop]() -> QCoro::Task<void> {
            if (drive)
                co_await drive->loadSidebarFavorites(stop);
        });
    });
}

void MainWindowDrive::refreshFavorites()
{
    QPointer<DriveService> drive = m_drive;
    if (drive)
        startDetached([drive]() -> QCoro::Task<void> { co_await drive->loadSidebarFavorites(); });
}

void MainWindowDrive::refreshStorage()
{
    QPointer<DriveAboutService> about = m_about;
    if (about)
        startDetached([about]() -> QCoro::Task<void> { co_await about->refresh(); });
}

#include "moc_MainWindowDrive.cpp"
