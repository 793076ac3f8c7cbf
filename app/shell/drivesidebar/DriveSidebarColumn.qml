import QtQuick
import Kovi

// The Drive sidebar as the main window shows it: the signed-in account, the Drive
// service's shared drives and favourites, the quota, and its actions handed to the
// window's Drive side. The window loads this file by name while a Drive section
// shows, so a start on another section loads none of it.
DriveSidebar {
    readonly property var drive: ShellContext.driveService
    readonly property var actions: ShellContext.mainWindowDrive
    readonly property var account: ShellContext.auth !== null ? ShellContext.auth.currentAccount : ({})
    accountId: account.id !== undefined ? account.id : ""
    accountName: account.name !== undefined ? account.name : ""
    accountEmail: account.email !== undefined ? account.email : ""
    photoUrl: account.photoURL !== undefined ? account.photoURL : ""
    sharedDrives: drive.sharedDrives
    activeDriveId: drive.activeDriveId
    favorites: drive.sidebarFavorites
    isLoadingFavorites: drive.isLoadingSidebarFavorites
    favoritesError: drive.sidebarFavoritesError
    about: ShellContext.driveAbout
    onSectionOpened: title => actions.openSection(title)
    onSharedDriveOpened: shared => actions.openSharedDrive(shared.id)
    onFavoriteOpened: id => actions.openFavorite(id)
    onFavoritesRefreshRequested: actions.refreshFavorites()
    onStorageRefreshRequested: actions.refreshStorage()
    onAppeared: accountId => actions.sidebarAppeared(accountId)
}
