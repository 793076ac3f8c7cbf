#pragma once

#include "drive/DriveFile.h"
#include "shell/mainwindow/MainWindowState.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <stop_token>

class DriveAboutService;
class DriveService;

// The main window's side of the Drive services: it fills the window state's
// Drive calls (folder stack, navigation, search, trash), runs the
// first Drive load when someone is signed in, and takes the Drive sidebar's
// clicks once the sidebar has set the section. Every click starts its Drive
// task and returns; the tasks are not tied to the sidebar, and which listing
// wins is the service's business. Main thread only.
class MainWindowDrive : public QObject {
    Q_OBJECT
public:
    MainWindowDrive(DriveService &drive, DriveAboutService &about, QObject *parent = nullptr);

    // Fills the Drive calls of `services`; the window state built from them
    // must not outlive this object.
    void fillServices(MainWindowServices &services);
    // Keeps `state` informed of the folder on screen and of searches the
    // service ends by itself.
    void follow(MainWindowState &state);

    // Root listing, quota and shared drives, in this order, when `load` is true
    // and someone is signed in; a call while a load runs stops it first.
    void loadDriveOnAppear(bool load, bool signedIn);

    // Where starred files clicked in the sidebar are previewed (the browser's
    // preview, built after the window).
    void setPreview(std::function<void(const DriveFile &)> preview);
    // Whether the sidebar loads the starred list itself when it appears (the
    // window's "load the Drive on appearance"); true unless set.
    void setLoadsFavorites(bool loads) { m_loadsFavorites = loads; }

    // The Drive sidebar came on screen, or the account it shows changed (empty:
    // nobody signed in): the starred list is loaded for that account. A load
    // started for an earlier appearance stops first.
    Q_INVOKABLE void sidebarAppeared(const QString &accountId);

    // The sidebar's clicks.
    Q_INVOKABLE void openSection(const QString &title);
    Q_INVOKABLE void openSharedDrive(const QString &id);
    // A starred folder opens in the list; a starred file is previewed and the
    // section stays. False when the id is no favourite, or no preview is
    // connected for a file.
    Q_INVOKABLE bool openFavorite(const QString &id);
    Q_INVOKABLE void refreshFavorites();
    Q_INVOKABLE void refreshStorage();

private:
    QPointer<DriveService> m_drive;
    QPointer<DriveAboutService> m_about;
    std::optional<std::stop_source> m_appearLoad;
    std::optional<std::stop_source> m_favoritesLoad;
    bool m_loadsFavorites = true;
    std::function<void(const DriveFile &)> m_preview;
};
