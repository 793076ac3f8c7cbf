#pragma once

#include "browser/ToastState.h"
#include "foundation/SocialPlatform.h"
#include "shell/mainwindow/SidebarNav.h"
#include "shell/mainwindow/TransferActivity.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ConflictCoordinator;
class ExternalLinkRequests;
class LinkSheetModel;
class SignInState;
class UserDefaults;

// The folder that uploads dropped on the window go to.
struct DropUploadFolder {
    QString id;
    QString name;
};

// What the window state calls of other subsystems. The shell fills it from the
// shared services; tests give real stores and small recorders.
struct MainWindowServices {
    SignInState *signIn = nullptr;
    ConflictCoordinator *conflicts = nullptr;
    UserDefaults *defaults = nullptr;
    // The inbox of cloud links sent from outside; null: none arrive.
    ExternalLinkRequests *externalLinks = nullptr;
    // The link sheet's view-model; null: the sheet only keeps the link.
    LinkSheetModel *linkSheet = nullptr;
    // Either may be null while its queue is not connected.
    TransferActivity *downloads = nullptr;
    TransferActivity *uploads = nullptr;
    // The Drive folder stack, root first, the folder on screen last.
    std::function<QList<DropUploadFolder>()> folderStack = [] { return QList<DropUploadFolder>(); };
    // Queues local files and folders, in this order, for upload into a Drive folder.
    std::function<void(const QStringList &localPaths, const QString &folderId, const QString &folderName)>
        enqueueUploads = [](const QStringList &, const QString &, const QString &) {};
    // Shows the root of My Drive; started after the section has changed, not tied to the view.
    std::function<void()> openMyDrive = [] {};
    // One folder up, and a cut of the stack to the folder at a position (both
    // started and not awaited: each does nothing when the stack has moved on).
    std::function<void()> goBack = [] {};
    std::function<void(int position)> navigateToBreadcrumb = [](int) {};
    // Searches the Drive by name after the service's pause; an empty text ends the search.
    std::function<void(const QString &text)> search = [](const QString &) {};
    // Lists the folder on screen again, or runs the search on screen again;
    // `finished` runs when that has ended, however it ended.
    std::function<void(std::function<void()> finished)> reloadCurrentFolder = [](std::function<void()> finished) {
        finished();
    };
    // The Chrome Web Store page of the browser extension; none (as shipped, with
    // no extension identifier configured): the invitation never shows.
    std::optional<QUrl> chromeWebStoreURL;
    // Opens an outside web page in the user's browser.
    std::function<bool(const QUrl &)> openUrl = [](const QUrl &) { return false; };
    // Runs `action` once on the main thread after `delay` (the toast's clearing).
    std::function<void(std::chrono::milliseconds delay, std::function<void()> action)> schedule;
};

// Everything the main window remembers and every rule of its shell: the section
// shown and where closing the transfers panel returns, the toast, the drop
// overlay and where dropped files go, the link sheet's
// request, the stored view settings and the transfers status. The QML window
// only binds to these properties and calls these actions. Main thread only.
//
// Sections travel to QML as their titles (the raw texts of SidebarNav).
class MainWindowState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString section READ sectionTitle WRITE selectSection NOTIFY sectionChanged)
    Q_PROPERTY(QString transfersReturnSection READ transfersReturnTitle NOTIFY sectionChanged)
    Q_PROPERTY(bool isDriveSection READ isDriveSection NOTIFY sectionChanged)
    Q_PROPERTY(bool isSocialSection READ isSocialSection NOTIFY sectionChanged)
    Q_PROPERTY(QString detailScreen READ detailScreen NOTIFY headerChanged)
    Q_PROPERTY(bool showsBrowsingHeader READ showsBrowsingHeader NOTIFY headerChanged)
    Q_PROPERTY(bool showsBackButton READ showsBackButton NOTIFY headerChanged)
    Q_PROPERTY(bool showsNewFolderButton READ showsNewFolderButton NOTIFY headerChanged)
    Q_PROPERTY(QString sectionIcon READ sectionIcon NOTIFY sectionChanged)
    Q_PROPERTY(QString sectionSubtitle READ sectionSubtitle NOTIFY sectionChanged)
    Q_PROPERTY(QVariantList folderStack READ folderStackForViews NOTIFY folderOnScreenChanged)
    Q_PROPERTY(QString uploadTooltip READ uploadTooltip NOTIFY folderOnScreenChanged)
    Q_PROPERTY(QString currentFolderId READ currentFolderId NOTIFY folderOnScreenChanged)
    Q_PROPERTY(QString socialPlatform READ socialPlatform NOTIFY socialPrefillChanged)
    Q_PROPERTY(QString socialLink READ socialLink NOTIFY socialPrefillChanged)
    Q_PROPERTY(QString socialScreenId READ socialScreenId NOTIFY socialPrefillChanged)
    Q_PROPERTY(bool showsDriveSidebar READ showsDriveSidebar NOTIFY showsDriveSidebarChanged)
    Q_PROPERTY(bool canUploadHere READ canUploadHere NOTIFY canUploadHereChanged)
    Q_PROPERTY(QString fileTab READ fileTab WRITE setFileTab NOTIFY fileTabChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString toastMessage READ toastMessage NOTIFY toastMessageChanged)
    // The one toast of the window: every part of it shows its messages here.
    Q_PROPERTY(ToastState *toast READ toast CONSTANT)
    Q_PROPERTY(QString linkSheetInitialLink READ linkSheetInitialLink NOTIFY linkSheetChanged)
    Q_PROPERTY(bool isLinkSheetShown READ isLinkSheetShown NOTIFY linkSheetChanged)
    // What the sheet's views bind to (null when the sheet only keeps the link).
    Q_PROPERTY(QObject *linkSheet READ linkSheetModel CONSTANT)
    Q_PROPERTY(int activeTransferCount READ activeTransferCount NOTIFY transferActivityChanged)
    Q_PROPERTY(bool hasFailedTransfer READ hasFailedTransfer NOTIFY transferActivityChanged)
    // Signalled when what the window shows of the transfers changes: the count,
    // the failure or the status text (whose speed is rounded).
    Q_PROPERTY(double totalTransferSpeed READ totalTransferSpeed NOTIFY transferActivityChanged)
    Q_PROPERTY(bool showsTransfersStatus READ showsTransfersStatus NOTIFY transferActivityChanged)
    Q_PROPERTY(QString transfersStatusText READ transfersStatusText NOTIFY transferActivityChanged)
    Q_PROPERTY(QString viewMode READ viewMode WRITE setViewMode NOTIFY storedSettingsChanged)
    Q_PROPERTY(double iconScale READ iconScale WRITE setIconScale NOTIFY storedSettingsChanged)
    Q_PROPERTY(bool confirmTrash READ confirmTrash WRITE setConfirmTrash NOTIFY storedSettingsChanged)
    Q_PROPERTY(bool onboardingCompleted READ onboardingCompleted NOTIFY storedSettingsChanged)
    Q_PROPERTY(bool chromeExtensionInviteSeen READ chromeExtensionInviteSeen NOTIFY storedSettingsChanged)
    Q_PROPERTY(bool chromeExtensionInviteShown READ chromeExtensionInviteShown NOTIFY storedSettingsChanged)
    // The settings on screen should bring the Google credentials card into view.
    Q_PROPERTY(bool googleCredentialsRequested READ googleCredentialsRequested NOTIFY googleCredentialsRequestChanged)
public:
    static constexpr std::chrono::milliseconds toastDuration = ToastState::lifetime;

    // The first section is the Drive when someone is signed in at this moment,
    // else the home screen; it is also where closing the transfers panel returns
    // until the panel is entered from another section.
    MainWindowState(MainWindowServices services, QObject *parent = nullptr);
    ~MainWindowState() override;

    SidebarNav section() const { return m_section; }
    QString sectionTitle() const { return SidebarNavs::rawValue(m_section); }
    SidebarNav transfersReturnSection() const { return m_transfersReturn; }
    QString transfersReturnTitle() const { return SidebarNavs::rawValue(m_transfersReturn); }
    bool isDriveSection() const { return SidebarNavs::isDriveSection(m_section); }
    bool isSocialSection() const
    {
        return m_section == SidebarNav::social || m_section == SidebarNav::youtube || m_section == SidebarNav::instagram;
    }
    bool showsDriveSidebar() const;
    bool canUploadHere() const;

    void setSection(SidebarNav section);
    // A title that names no section changes nothing.
    Q_INVOKABLE void selectSection(const QString &title);
    Q_INVOKABLE void openTransfers() { setSection(SidebarNav::transfers); }
    // The transfers panel's back action: to the section it was entered from.
    Q_INVOKABLE void closeTransfers() { setSection(m_transfersReturn); }
    // The rail's Drive button: the section changes at once, the listing follows.
    Q_INVOKABLE void showMyDrive();
    // The rail's social button: the social screen without a prefilled request.
    Q_INVOKABLE void showSocial();
    // The social screen for a platform (its raw text), with a link or search
    // text, optionally asking for the audio-only format. Every call builds a new
    // screen. An unknown platform opens nothing.
    Q_INVOKABLE void openSocial(const QString &platform, const QString &text = {}, bool audioOnly = false);
    // The "MP3" chip: the social screen as last requested, now in the audio-only format.
    Q_INVOKABLE void openSocialAudioOnly();
    QString socialPlatform() const;
    QString socialLink() const { return m_socialPrefill ? m_socialPrefill->url : QString(); }
    QString socialScreenId() const { return m_socialPrefill ? m_socialPrefill->id.toString(QUuid::WithoutBraces) : QString(); }

    // What the detail column shows: "transfers", "home", "login" (a Drive
    // section while nobody is signed in), "drive", "youtube", "instagram",
    // "social", "history" or "settings".
    QString detailScreen() const;
    // The header of "Meu Drive" and "Compartilhados": back button, path and search.
    bool showsBrowsingHeader() const;
    bool showsBackButton() const;
    bool showsNewFolderButton() const;
    // The title block of the other sections: symbol and subtitle (the title is the section's).
    QString sectionIcon() const;
    QString sectionSubtitle() const;
    QVariantList folderStackForViews() const;
    // The id of the folder on screen, "root" when no folder is open.
    QString currentFolderId() const { return folderOnScreen().id; }
    // Tooltip of the upload chips: "Enviar para " and the path of the folder on screen.
    QString uploadTooltip() const;
    // The header's back button and the path's crumbs.
    Q_INVOKABLE void navigateBack();
    Q_INVOKABLE void navigateToBreadcrumb(int position);
    // The Drive section, with the sign-in started when nobody is signed in.
    Q_INVOKABLE void goToDrive();
    // The settings section with its Google credentials card in view: where a
    // sign-in that found no OAuth client leads, from wherever it was started.
    Q_INVOKABLE void openGoogleCredentials();
    bool googleCredentialsRequested() const { return m_googleCredentialsRequested; }
    // The settings view has acted on the request.
    Q_INVOKABLE void googleCredentialsShown();

    QString fileTab() const { return m_fileTab; }
    void setFileTab(const QString &tab);
    QString searchText() const { return m_searchText; }
    // The user's text: every change searches the Drive.
    void setSearchText(const QString &text);
    // The service ended or changed its search by itself (opening a folder ends
    // it): an empty query empties the field, which needs no new search.
    void clearSearchWhenEmptied(const QString &query);

    // The toast: shown at once (replacing one on screen) and cleared
    // `toastDuration` later, unless another toast has replaced it by then.
    QString toastMessage() const { return m_toast->message(); }
    Q_INVOKABLE void showToast(const QString &text) { m_toast->showToast(text); }
    ToastState *toast() const { return m_toast.get(); }

    // Files dropped on the window, the overlay and the new-folder dialog follow
    // the Drive browser's upload rules (DriveBrowser), which the view reaches
    // through BrowserContext.
    // The upload chips: asks the view for its file or folder picker, only where
    // an upload is possible.
    Q_INVOKABLE void requestUploadPicker(bool folders);
    // What the picker gave: uploaded into the folder on screen as a drop is,
    // then the transfers show. False when nothing is taken.
    Q_INVOKABLE bool uploadPickedItems(const QList<QUrl> &urls);


    // The link-download sheet.
    Q_INVOKABLE void openLinkSheet(const QString &initialLink = {});
    Q_INVOKABLE void closeLinkSheet();
    // A link that came from outside replaces the request shown.
    Q_INVOKABLE void openPendingExternalLink(const QString &link) { openLinkSheet(link); }
    // Takes the link waiting in the inbox, if any: the inbox is emptied first so
    // that each link opens the sheet once.
    void takeExternalLink();
    Q_INVOKABLE void linkDownloadSucceeded();
    bool isLinkSheetShown() const { return m_linkSheet.has_value(); }
    QString linkSheetInitialLink() const { return m_linkSheet ? m_linkSheet->initialLink : QString(); }
    QUuid linkSheetId() const { return m_linkSheet ? m_linkSheet->id : QUuid(); }
    QObject *linkSheetModel() const;

    // The offline banner's retry: the Drive view is listed again, and
    // offlineRetryFinished() follows when that has ended, whatever the network
    // does meanwhile (the banner leaves only when the connection comes back).
    Q_INVOKABLE void retryAfterOffline();

    // The Drive folder stack changed (the wiring connects the Drive service here).
    void driveFolderChanged()
    {
        Q_EMIT folderOnScreenChanged();
        refreshDerivedFlags();
    }

    TransferActivitySummary transferActivity() const;
    int activeTransferCount() const { return transferActivity().activeCount; }
    bool hasFailedTransfer() const { return transferActivity().hasFailed; }
    double totalTransferSpeed() const { return transferActivity().bytesPerSecond; }
    bool showsTransfersStatus() const;
    QString transfersStatusText() const { return ::transfersStatusText(transferActivity()); }

    QString viewMode() const;
    void setViewMode(const QString &mode);
    double iconScale() const;
    void setIconScale(double scale);
    bool confirmTrash() const;
    void setConfirmTrash(bool on);
    bool onboardingCompleted() const;
    bool chromeExtensionInviteSeen() const;
    Q_INVOKABLE void finishChromeExtensionInvite();
    // The invitation lies over the window once: with a store page to offer,
    // after the first steps, until either of its buttons.
    static bool shouldShowChromeExtensionInvite(const std::optional<QUrl> &storeURL, bool onboardingCompleted,
                                                bool inviteSeen);
    bool chromeExtensionInviteShown() const;
    // "Instalar extensão": the store page in the browser, and the invitation ends
    // whether or not a browser opened.
    Q_INVOKABLE void installChromeExtension();

Q_SIGNALS:
    void sectionChanged();
    void showsDriveSidebarChanged();
    void canUploadHereChanged();
    void fileTabChanged();
    void searchTextChanged();
    void toastMessageChanged();
    void linkSheetChanged();
    void transferActivityChanged();
    void storedSettingsChanged();
    void folderOnScreenChanged();
    void headerChanged();
    void socialPrefillChanged();
    // The view opens its picker for files (false) or folders (true).
    void uploadPickerRequested(bool folders);
    void offlineRetryFinished();
    void googleCredentialsRequestChanged();

private:
    struct SocialPrefill {
        QUuid id;
        SocialPlatform platform = SocialPlatform::youtube;
        QString url;
    };
    struct LinkSheetRequest {
        QUuid id;
        QString initialLink;
    };

    void sectionDidChange(SidebarNav from, SidebarNav to);
    // Recomputes what follows the sign-in, the section and the folder on screen
    // (the Drive sidebar, whether uploads are possible) and signals what changed.
    void refreshDerivedFlags();
    void transferQueueChanged();
    DropUploadFolder folderOnScreen() const;
    // Local files and folders that exist, in the given order.
    static QStringList existingLocalPaths(const QList<QUrl> &urls);
    void enqueueIntoFolderOnScreen(const QStringList &paths);

    MainWindowServices m_services;
    SidebarNav m_section = SidebarNav::home;
    SidebarNav m_transfersReturn = SidebarNav::home;
    QString m_fileTab = QStringLiteral("Arquivos");
    QString m_searchText;
    std::unique_ptr<ToastState> m_toast;
    std::optional<LinkSheetRequest> m_linkSheet;
    std::optional<SocialPrefill> m_socialPrefill;
    bool m_showsDriveSidebar = false;
    bool m_canUploadHere = false;
    TransferActivitySummary m_shownActivity;
    QString m_shownStatusText;
    bool m_googleCredentialsRequested = false;
};
