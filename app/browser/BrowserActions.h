#pragma once

#include "browser/BrowserMenus.h"
#include "drive/DriveFile.h"
#include "drive/DriveService.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class BrowserDownloadQueue;
class BrowserFileModel;
class BrowserFolderPicker;
class BrowserSelection;
class BrowserUploadQueue;
class ToastState;
class UserDefaults;

// What the user can do to Drive items from the browser: download, copy link,
// rename, new folder, trash, star, move into a folder, open, refresh, and which
// of these each menu offers. Every Drive action awaits one DriveService call and
// reports its outcome as a toast, failures included (a failed trash, items a move
// left behind). Writes happen only where writing makes sense: never in the
// shared-with-me view, and uploads and new folders only into a real Drive folder
// on screen, never into the virtual shared-with-me entry of the folder stack or
// a section that is not a folder.
//
// Main thread only. The actions keep no task handles: a rename or move runs to
// its end even when the user changes section, and its toast then shows over
// whatever is on screen.
class BrowserActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main window owns the browser actions.")
    Q_PROPERTY(Section section READ section WRITE setSection NOTIFY sectionChanged)
    Q_PROPERTY(bool writable READ isWritable NOTIFY writableChanged)
    Q_PROPERTY(bool canCreateHere READ canCreateHere NOTIFY writableChanged)
    Q_PROPERTY(QStringList favoriteMutations READ favoriteMutationList NOTIFY favoriteMutationsChanged)
    Q_PROPERTY(QString fileToTrashName READ fileToTrashName NOTIFY fileToTrashChanged)
    // The empty folder's action row ("Enviar arquivo", "Nova pasta").
    Q_PROPERTY(QVariantList emptyFolderActionsForViews READ emptyFolderActionsForViews NOTIFY writableChanged)

public:
    // The section on screen, as far as the browser cares.
    enum class Section {
        drive,        // My Drive, a shared drive or a favourite folder, and their search
        sharedWithMe, // "Compartilhados"
        starred,      // "Favoritos"
        other,        // Home, history, social: no Drive folder on screen
    };
    Q_ENUM(Section)

    struct Services {
        DriveService &drive;
        BrowserFileModel &files;
        BrowserSelection &selection;
        ToastState &toast;
        BrowserDownloadQueue &downloads;
        BrowserUploadQueue &uploads;
        BrowserFolderPicker &picker;
        UserDefaults &defaults;
        // A user is signed in and no Drive permission upgrade is pending.
        std::function<bool()> accountCanWrite;
        std::function<void(const QString &)> copyToClipboard;
        std::function<void(const DriveFile &)> preview;
    };

    explicit BrowserActions(Services services, QObject *parent = nullptr);

    Section section() const { return m_section; }
    void setSection(Section section);
    // The write gate: signed in, no upgrade pending, not the shared-with-me view.
    bool isWritable() const;
    // Where uploads and new folders go: the folder on screen, or nothing when
    // there is no real Drive folder on screen.
    std::optional<DriveService::FolderEntry> uploadTarget() const;
    bool canCreateHere() const { return uploadTarget().has_value(); }

    // Menus.
    QList<BrowserMenus::Entry> itemMenu(const DriveFile &file) const;
    QList<BrowserMenus::Entry> backgroundMenu() const;
    QList<BrowserMenus::Entry> emptyFolderActions() const;

    // Downloads: the picker asks once, then every item goes to the queue into the
    // chosen folder; a cancelled question changes nothing.
    void downloadItems(const QList<DriveFile> &files);
    bool isAskingForDownloadFolder() const { return m_askingForFolder; }
    void downloadFromContextMenu(const DriveFile &file);
    void downloadSingleItem(const DriveFile &file);
    Q_INVOKABLE void downloadSelected();

    void copyLink(const DriveFile &file);
    // `typedName` as the rename field holds it; spaces at both ends are dropped.
    QCoro::Task<void> renameItem(DriveFile file, QString typedName);
    QCoro::Task<void> createFolder(QString name);
    // Asks first when "kovi.confirmTrash" is on (fileToTrash is set for the
    // window's confirmation), else trashes at once.
    void requestTrash(const DriveFile &file);
    const std::optional<DriveFile> &fileToTrash() const { return m_fileToTrash; }
    // The confirmation's "Mover" and "Cancelar".
    Q_INVOKABLE void confirmTrash();
    Q_INVOKABLE void cancelTrash();
    QCoro::Task<bool> moveToTrash(DriveFile file);
    QCoro::Task<void> toggleFavorite(DriveFile file);
    bool isFavoriteMutating(const QString &id) const { return m_favoriteMutations.contains(id); }
    QCoro::Task<void> moveItems(QList<DriveFile> files, DriveFile target);
    void openItem(const DriveFile &file);
    QCoro::Task<void> refreshCurrentSection();

    // Views pass an item id; the action runs on the visible item of that id.
    Q_INVOKABLE QVariantList itemMenuFor(const QString &id) const;
    Q_INVOKABLE QVariantList backgroundMenuForViews() const;
    QVariantList emptyFolderActionsForViews() const { return BrowserMenus::forViews(emptyFolderActions()); }
    Q_INVOKABLE void runItemAction(const QString &action, const QString &id, bool fromRowMenu);
    Q_INVOKABLE void openItemWithId(const QString &id);
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void sectionChanged();
    void writableChanged();
    void favoriteMutationsChanged();
    void fileToTrashChanged();
    // Downloads were handed over: the window brings the transfers panel forward.
    void showTransfersRequested();
    // "Renomear" and "Nova pasta": the window opens its dialog.
    void renameRequested(const QString &id, const QString &currentName);
    void newFolderRequested(const QString &folderName);

private:
    void handOverDownloads(const QList<DriveFile> &files, const QString &chosenFolder, bool pickedByUser);
    QStringList favoriteMutationList() const;
    QString fileToTrashName() const { return m_fileToTrash ? m_fileToTrash->name : QString(); }

    Services m_services;
    Section m_section = Section::drive;
    QSet<QString> m_favoriteMutations;
    std::optional<DriveFile> m_fileToTrash;
    bool m_askingForFolder = false;
};
