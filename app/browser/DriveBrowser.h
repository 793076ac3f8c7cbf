#pragma once

#include "browser/BrowserActions.h"
#include "browser/BrowserDrops.h"
#include "browser/BrowserFileModel.h"
#include "browser/BrowserSelection.h"
#include "browser/ToastState.h"
#include "drive/DriveFile.h"
#include "drive/DriveService.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class BrowserDownloadQueue;
class BrowserFolderPicker;
class BrowserUploadQueue;
class UserDefaults;

// The Drive browser as its views see it: the listing model, the selection, the
// actions, the drops and the toast, built together over the Drive client and the
// doors to the transfer queues, plus the few calls whose arguments QML cannot
// build itself (a drag's items kept here while it runs, dropped addresses, the
// rename and new-folder answers). The views bind to these objects and call these
// functions; every rule lives in the objects. Main thread only.
class DriveBrowser : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main window owns the browser.")
    Q_PROPERTY(BrowserFileModel *files READ files CONSTANT)
    Q_PROPERTY(BrowserSelection *selection READ selection CONSTANT)
    Q_PROPERTY(BrowserActions *actions READ actions CONSTANT)
    Q_PROPERTY(BrowserDrops *drops READ drops CONSTANT)
    Q_PROPERTY(ToastState *toast READ toast CONSTANT)
    Q_PROPERTY(DriveService *drive READ drive CONSTANT)
    // The header's select-all checkbox.
    Q_PROPERTY(bool allVisibleSelected READ allVisibleSelected NOTIFY allVisibleSelectedChanged)
    // The title row: the section's tab ("Arquivos", "Favoritos", ...).
    Q_PROPERTY(QString fileTab READ fileTab NOTIFY fileTabChanged)
    // Which block the body shows: "loading", "items", "error", "noResults",
    // "noFavorites" or "emptyFolder".
    Q_PROPERTY(QString bodyState READ bodyState NOTIFY bodyStateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY bodyStateChanged)
    // The title of the list's location column.
    Q_PROPERTY(QString locationColumnTitle READ locationColumnTitle NOTIFY sectionChanged)
    // Where files dropped on the browser go: the folder on screen, "Meu Drive"
    // when none is open.
    Q_PROPERTY(QString uploadTargetName READ uploadTargetName NOTIFY uploadTargetChanged)
    // The question of the new-folder dialog, naming where the folder goes.
    Q_PROPERTY(QString newFolderPrompt READ newFolderPrompt NOTIFY uploadTargetChanged)
    // The drag type of Drive items between rows and cells.
    Q_PROPERTY(QString batchType READ batchType CONSTANT)

public:
    struct Services {
        DriveService &drive;
        UserDefaults &defaults;
        BrowserDownloadQueue &downloads;
        BrowserUploadQueue &uploads;
        BrowserFolderPicker &picker;
        // A user is signed in and no Drive permission upgrade is pending.
        std::function<bool()> accountCanWrite;
        // The shell's "Buscar no Drive..." field emptied, which ends a Drive search.
        std::function<void()> clearDriveSearch = [] {};
        std::function<void(const DriveFile &)> preview = [](const DriveFile &) {};
        // The desktop clipboard unless a test records it.
        std::function<void(const QString &)> copyToClipboard;
        // The toast's clearing; the main thread's timer unless a test drives it.
        ToastState::Scheduler toastScheduler;
        // The window's toast, when the browser lives in a window that has one:
        // the browser then shows its messages there and keeps none of its own.
        ToastState *windowToast = nullptr;
    };

    explicit DriveBrowser(Services services, QObject *parent = nullptr);
    ~DriveBrowser() override;

    BrowserFileModel *files() { return &m_files; }
    BrowserSelection *selection() { return &m_selection; }
    BrowserActions *actions() { return m_actions.get(); }
    BrowserDrops *drops() { return m_drops.get(); }
    ToastState *toast() { return m_toast; }
    DriveService *drive() { return &m_services.drive; }

    // The window's section and tab, as the shell publishes them: the actions'
    // write gate and the refresh follow them.
    void setSection(BrowserActions::Section section, const QString &fileTab);
    QString fileTab() const { return m_fileTab; }

    bool allVisibleSelected() const;
    QString bodyState() const;
    QString errorText() const;
    QString locationColumnTitle() const;
    static QString batchType();
    // "Compartilhado", "Drive compartilhado" or "Meu Drive" for a row.
    Q_INVOKABLE QString locationLabel(bool inSharedDrive) const;

    // A drag starts from the row or cell `id`: the items it carries stay here
    // until it ends. Returns what its preview shows: "count", "text", "symbol".
    Q_INVOKABLE QVariantMap beginDrag(const QString &id);
    Q_INVOKABLE void endDrag();
    // Drive items dropped on the folder `targetId`. A drag of this window carries
    // the items kept by beginDrag; anything else carries only the event's text
    // under the Drive type and comes from another program (`fromThisProcess`
    // false), which the drop rules refuse.
    Q_INVOKABLE bool dropItems(const QString &targetId, bool fromThisProcess, const QString &foreignPayload,
                               bool clearsSelection);
    Q_INVOKABLE bool dropFiles(const QString &targetId, const QList<QUrl> &urls);
    Q_INVOKABLE bool dropOnFolderOnScreen(const QList<QUrl> &urls);
    QString uploadTargetName() const;
    QString newFolderPrompt() const;
    Q_INVOKABLE void hoverRow(const QString &id, bool targeted);
    // Local files over the browser outside any folder row (the upload overlay).
    Q_INVOKABLE void hoverPane(bool targeted);
    Q_INVOKABLE bool acceptsDropOn(const QString &id) const;

    // The answers of the browser's dialogs and pickers.
    Q_INVOKABLE void renameItem(const QString &id, const QString &typedName);
    Q_INVOKABLE void createFolder(const QString &typedName);
    Q_INVOKABLE bool uploadPickedFiles(const QList<QUrl> &urls);
    Q_INVOKABLE void clearSearchAndFilters();

Q_SIGNALS:
    void allVisibleSelectedChanged();
    void fileTabChanged();
    void bodyStateChanged();
    void sectionChanged();
    void uploadTargetChanged();

private:
    Services m_services;
    std::unique_ptr<ToastState> m_ownToast;
    ToastState *m_toast = nullptr;
    BrowserSelection m_selection;
    BrowserFileModel m_files;
    std::unique_ptr<BrowserActions> m_actions;
    std::unique_ptr<BrowserDrops> m_drops;
    QList<DriveFile> m_dragged;
    QString m_fileTab = QStringLiteral("Arquivos");
};
