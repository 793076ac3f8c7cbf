/*
 * Turns clicks, service signals and stored settings into the property changes the window binds to.
 * After construction, section changes go through setSection, which settles the return section and
 * file tab, signals, then recomputes the Drive flags; folder and sign-in changes lead to the same
 * recomputation. Uploads and handed-over links end in the transfers section. Most values are
 * computed from the services when read, while a few members keep the last announced result for
 * comparison. The defaults must be present, whereas sign-in, queues, link sheet, conflicts and
 * external links may be null.
 */
#include "shell/mainwindow/MainWindowState.h"

#include "conflicts/ConflictCoordinator.h"
#include "drive/DriveService.h"
#include "foundation/Preferences.h"
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"
#include "links/ExternalLinkRequests.h"
#include "foundation/UserDefaults.h"
#include "links/LinkSheetModel.h"
#include "shell/services/SignInState.h"

#include <QFileInfo>
#include <QTimer>

namespace {

// This text must equal the initial value of m_fileTab in the header, or the first visit to the
// Drive would signal a tab change.
const QString filesTab = QStringLiteral("Arquivos");
const QString favoritesTab = QStringLiteral("Favoritos");
// The raw text of the audio-only media format, read and removed by the social screen.
const QString audioOnlyFormat = QStringLiteral("Só Áudio (MP3)");

// A missing sign-in service counts as nobody signed in, so callers need no null check of their
// own.
bool signedIn(const SignInState *state) { return state && state->isSignedIn(); }

}

MainWindowState::MainWindowState(MainWindowServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // The stored-settings getters and setters dereference this pointer without testing it, so it
    // is a precondition for the object's whole life.
    Q_ASSERT(m_services.defaults);
    if (!m_services.schedule) {
        m_services.schedule = [this](std::chrono::milliseconds delay, std::function<void()> action) {
            // With `this` as the timer's context, an action still waiting when the window state is
            // destroyed is dropped instead of run.
            QTimer::singleShot(delay, this, std::move(action));
        };
    }
    // The toast is built from the schedule, so the fallback above has to be in place first.
    m_toast = std::make_unique<ToastState>(m_services.schedule);
    connect(m_toast.get(), &ToastState::messageChanged, this, &MainWindowState::toastMessageChanged);
    m_section = signedIn(m_services.signIn) ? SidebarNav::drive : SidebarNav::home;
    m_transfersReturn = m_section;
    // These first values are the baseline for later comparisons. They are set without a signal, so
    // refreshDerivedFlags and transferQueueChanged announce only what differs from the state at
    // construction.
    m_showsDriveSidebar = showsDriveSidebar();
    m_canUploadHere = canUploadHere();
    m_shownActivity = transferActivity();
    m_shownStatusText = ::transfersStatusText(m_shownActivity);

    if (m_services.signIn) {
        connect(m_services.signIn, &SignInState::stateChanged, this, &MainWindowState::refreshDerivedFlags);
        connect(m_services.signIn, &SignInState::signInNeedsClient, this, &MainWindowState::openGoogleCredentials);
    }
    for (TransferActivity *queue : {m_services.downloads, m_services.uploads}) {
        if (queue)
            connect(queue, &TransferActivity::changed, this, &MainWindowState::transferQueueChanged);
    }
    // The header follows the section, the folder on screen and the sign-in.
    for (auto signal : {&MainWindowState::sectionChanged, &MainWindowState::folderOnScreenChanged,
                        &MainWindowState::canUploadHereChanged, &MainWindowState::showsDriveSidebarChanged})
        connect(this, signal, this, &MainWindowState::headerChanged);
    // A link handed to the download queue closes the sheet and shows the transfers.
    if (m_services.linkSheet) {
        // A failed hand-over leaves the sheet open with its link. On success the transfers section
        // is entered first and the sheet closed after it.
        connect(m_services.linkSheet, &LinkSheetModel::handOverFinished, this, [this](bool handedOver) {
            if (!handedOver)
                return;
            linkDownloadSucceeded();
            closeLinkSheet();
        });
    }
    if (m_services.externalLinks) {
        connect(m_services.externalLinks, &ExternalLinkRequests::pendingLinkChanged, this,
                &MainWindowState::takeExternalLink);
        // A link may have been waiting before the connection was made, and no signal would follow
        // for it.
        takeExternalLink();
    }
    // The setters below only write to the defaults; the signal comes from here. A watched key
    // written elsewhere therefore updates the window too, and one signal makes all bound settings
    // be read again.
    connect(m_services.defaults, &UserDefaults::changed, this, [this](const QString &key) {
        static const QStringList watched{SettingKeys::viewMode, SettingKeys::iconScale, SettingKeys::confirmTrash,
                                         SettingKeys::onboardingCompleted, SettingKeys::chromeExtensionInviteSeen};
        if (watched.contains(key))
            Q_EMIT storedSettingsChanged();
    });
}

MainWindowState::~MainWindowState() = default;

// Both conditions are needed: a Drive section stays selected while nobody is signed in, but then
// the sidebar is hidden.
bool MainWindowState::showsDriveSidebar() const { return isDriveSection() && signedIn(m_services.signIn); }

bool MainWindowState::canUploadHere() const
{
    // Every section counts but the one listing other people's files, including
    // those that show no Drive folder: picks there go to the last folder opened,
    // unless that is the shared-with-me list, which is no folder one can write to.
    return signedIn(m_services.signIn) && !m_services.signIn->requiresDriveAuthorizationUpgrade()
        && m_section != SidebarNav::sharedWithMe && folderOnScreen().id != DriveService::sharedWithMeFolderId;
}

// Each flag is computed afresh and compared with the last announced value, so callers may call
// this after any change that could matter. It must run after the section or folder has changed, or
// it would compare the old state with itself.
void MainWindowState::refreshDerivedFlags()
{
    const bool sidebar = showsDriveSidebar();
    if (sidebar != m_showsDriveSidebar) {
        m_showsDriveSidebar = sidebar;
        Q_EMIT showsDriveSidebarChanged();
    }
    const bool upload = canUploadHere();
    if (upload != m_canUploadHere) {
        m_canUploadHere = upload;
        Q_EMIT canUploadHereChanged();
    }
}

// The order matters. The return section shares sectionChanged as its notifier, so sectionDidChange
// must settle it before the signal. Selecting the current section again does nothing, which also
// keeps transfers from becoming its own return section.
void MainWindowState::setSection(SidebarNav section)
{
    if (section == m_section)
        return;
    const SidebarNav previous = m_section;
    m_section = section;
    sectionDidChange(previous, section);
    Q_EMIT sectionChanged();
    refreshDerivedFlags();
}

void MainWindowState::selectSection(const QString &title)
{
    if (const auto section = SidebarNavs::fromRaw(title))
        setSection(*section);
}

void MainWindowState::sectionDidChange(SidebarNav from, SidebarNav to)
{
    if (to == SidebarNav::transfers) {
        // From history to transfers, for example, this stores history, and closeTransfers then
        // goes back there. The early return leaves the file tab as it was.
        m_transfersReturn = from;
        m_services.defaults->setBool(SettingKeys::quickStartOpenedTransfers, true);
        return;
    }
    if (to == SidebarNav::drive || to == SidebarNav::sharedWithMe)
        setFileTab(filesTab);
    else if (to == SidebarNav::favorites)
        setFileTab(favoritesTab);
}

// When the Drive is already the section, setSection does nothing, but the root is still opened, so
// the call also leads out of a subfolder.
void MainWindowState::showMyDrive()
{
    setSection(SidebarNav::drive);
    m_services.openMyDrive();
}

void MainWindowState::goToDrive()
{
    setSection(SidebarNav::drive);
    if (m_services.signIn && !m_services.signIn->isSignedIn())
        m_services.signIn->startSignIn();
}

// The request is a remembered flag as well as a signal, so a settings view created only after the
// section change can still read it. It stays set until googleCredentialsShown, and repeated
// requests before then do not signal again.
void MainWindowState::openGoogleCredentials()
{
    setSection(SidebarNav::settings);
    if (m_googleCredentialsRequested)
        return;
    m_googleCredentialsRequested = true;
    Q_EMIT googleCredentialsRequestChanged();
}

void MainWindowState::googleCredentialsShown()
{
    if (!m_googleCredentialsRequested)
        return;
    m_googleCredentialsRequested = false;
    Q_EMIT googleCredentialsRequestChanged();
}

void MainWindowState::setFileTab(const QString &tab)
{
    if (tab == m_fileTab)
        return;
    m_fileTab = tab;
    Q_EMIT fileTabChanged();
}

// The text is stored before the signal and the search, so a service that reports back during the
// call finds the new value. The equality test also stops a binding that writes the same text back
// from starting another search.
void MainWindowState::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    Q_EMIT searchTextChanged();
    m_services.search(text);
}

// This does not go through setSearchText, which would send the empty text back to the service as a
// new search. When the user emptied the field, the stored text is already empty and nothing is
// signalled.
void MainWindowState::clearSearchWhenEmptied(const QString &query)
{
    if (!query.isEmpty() || m_searchText.isEmpty())
        return;
    m_searchText.clear();
    Q_EMIT searchTextChanged();
}

// The old request is dropped before the section changes, so the social screen does not open with
// an earlier link. Without a request, socialPlatform falls back to YouTube.
void MainWindowState::showSocial()
{
    if (m_socialPrefill) {
        m_socialPrefill.reset();
        Q_EMIT socialPrefillChanged();
    }
    setSection(SidebarNav::social);
}

// The platform is checked before anything is written, so an unknown one leaves the stored format,
// the request and the section untouched. The format and the request are both in place before the
// section changes, ready for the screen to read. The fresh id makes two identical requests
// distinct.
void MainWindowState::openSocial(const QString &platform, const QString &text, bool audioOnly)
{
    const auto parsed = SocialPlatforms::fromRawValue(platform);
    if (!parsed)
        return;
    if (audioOnly)
        m_services.defaults->setString(SettingKeys::pendingFormat, audioOnlyFormat);
    m_socialPrefill = SocialPrefill{QUuid::createUuid(), *parsed, text};
    Q_EMIT socialPrefillChanged();
    setSection(SidebarNav::social);
}

// The current request is kept, so its link and screen id stay the same; only the stored format
// changes.
void MainWindowState::openSocialAudioOnly()
{
    m_services.defaults->setString(SettingKeys::pendingFormat, audioOnlyFormat);
    setSection(SidebarNav::social);
}

QString MainWindowState::socialPlatform() const
{
    return SocialPlatforms::rawValue(m_socialPrefill ? m_socialPrefill->platform : SocialPlatform::youtube);
}

QString MainWindowState::detailScreen() const
{
    switch (m_section) {
    case SidebarNav::transfers:
        return QStringLiteral("transfers");
    case SidebarNav::home:
        return QStringLiteral("home");
    case SidebarNav::drive:
    case SidebarNav::favorites:
    case SidebarNav::sharedWithMe:
        // The section itself does not change for the login screen, so signing in brings up the
        // Drive section that was chosen.
        return signedIn(m_services.signIn) ? QStringLiteral("drive") : QStringLiteral("login");
    case SidebarNav::youtube:
        return QStringLiteral("youtube");
    case SidebarNav::instagram:
        return QStringLiteral("instagram");
    case SidebarNav::social:
        return QStringLiteral("social");
    case SidebarNav::history:
        return QStringLiteral("history");
    case SidebarNav::settings:
        return QStringLiteral("settings");
    }
    return QStringLiteral("home");
}

// Favourites is left out although detailScreen shows it on the Drive screen; it gets the title
// block with a subtitle instead.
bool MainWindowState::showsBrowsingHeader() const
{
    return m_section == SidebarNav::drive || m_section == SidebarNav::sharedWithMe;
}

bool MainWindowState::showsBackButton() const
{
    // The root is the first entry of the stack: with only the root (size 1) there is nowhere to go
    // back to, and with one folder opened below it (size 2) the button appears.
    return showsBrowsingHeader() && m_services.folderStack().size() >= 2;
}

// Narrower than the upload rule: uploads are also possible from sections such as history, where no
// folder is on screen to create one in.
bool MainWindowState::showsNewFolderButton() const { return m_section == SidebarNav::drive && canUploadHere(); }

QString MainWindowState::sectionIcon() const { return SidebarNavs::iconName(m_section); }

QString MainWindowState::sectionSubtitle() const
{
    switch (m_section) {
    case SidebarNav::favorites:
        return QStringLiteral("Acesso rápido aos itens marcados no Google Drive");
    case SidebarNav::youtube:
        return QStringLiteral("Baixe vídeos, áudio e playlists");
    case SidebarNav::instagram:
        return QStringLiteral("Baixe publicações com ou sem sua sessão");
    case SidebarNav::social:
        return QStringLiteral("Cole um link para começar");
    case SidebarNav::history:
        return QStringLiteral("Consulte o que já foi transferido");
    case SidebarNav::settings:
        return QStringLiteral("Contas, destinos, desempenho e privacidade");
    default:
        return {};
    }
}

QVariantList MainWindowState::folderStackForViews() const
{
    QVariantList entries;
    for (const DropUploadFolder &folder : m_services.folderStack())
        entries.append(QVariantMap{{QStringLiteral("id"), folder.id}, {QStringLiteral("name"), folder.name}});
    return entries;
}

QString MainWindowState::uploadTooltip() const
{
    QStringList names;
    for (const DropUploadFolder &folder : m_services.folderStack())
        names.append(folder.name);
    // A stack of "Meu Drive" and "Fotos" gives "Enviar para Meu Drive › Fotos".
    return QStringLiteral("Enviar para ") + names.join(QStringLiteral(" \u203A "));
}

void MainWindowState::navigateBack() { m_services.goBack(); }

void MainWindowState::retryAfterOffline()
{
    // The reload may end after the window state is gone; the guarded pointer then makes the
    // callback do nothing.
    QPointer<MainWindowState> self(this);
    m_services.reloadCurrentFolder([self] {
        if (self)
            Q_EMIT self->offlineRetryFinished();
    });
}

void MainWindowState::navigateToBreadcrumb(int position) { m_services.navigateToBreadcrumb(position); }

QStringList MainWindowState::existingLocalPaths(const QList<QUrl> &urls)
{
    // A drop may carry links of any scheme, or names of files gone since the drag
    // began; only local files and folders that exist now are uploads.
    QStringList paths;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (!path.isEmpty() && QFileInfo::exists(path))
            paths.append(path);
    }
    return paths;
}

// The paths must already be filtered by existingLocalPaths. The conflict default is cleared before
// the files are queued, so that none of them can be answered by the earlier choice.
void MainWindowState::enqueueIntoFolderOnScreen(const QStringList &paths)
{
    // Each drop or pick is a new choice of the user: a conflict answer given
    // "for all" earlier must not answer this one.
    if (m_services.conflicts)
        m_services.conflicts->setSessionDefault(std::nullopt);
    const DropUploadFolder folder = folderOnScreen();
    m_services.enqueueUploads(paths, folder.id, folder.name);
    openTransfers();
}

void MainWindowState::requestUploadPicker(bool folders)
{
    if (canUploadHere())
        Q_EMIT uploadPickerRequested(folders);
}

bool MainWindowState::uploadPickedItems(const QList<QUrl> &urls)
{
    // Checked again although requestUploadPicker did so: the section, folder or sign-in may have
    // changed while the picker was open.
    if (!canUploadHere())
        return false;
    const QStringList paths = existingLocalPaths(urls);
    if (paths.isEmpty())
        return false;
    enqueueIntoFolderOnScreen(paths);
    return true;
}

DropUploadFolder MainWindowState::folderOnScreen() const
{
    const QList<DropUploadFolder> stack = m_services.folderStack();
    // An empty stack stands for the root of My Drive, so uploads and currentFolderId have a target
    // before any folder has been listed.
    return stack.isEmpty() ? DropUploadFolder{QStringLiteral("root"), QStringLiteral("Meu Drive")} : stack.last();
}

// A new id marks each request, even for the same link. Calling this while the sheet is open
// replaces the request without closing it first. The request is stored before the model and the
// view are told.
void MainWindowState::openLinkSheet(const QString &initialLink)
{
    m_linkSheet = LinkSheetRequest{QUuid::createUuid(), initialLink};
    if (m_services.linkSheet)
        m_services.linkSheet->present(initialLink);
    Q_EMIT linkSheetChanged();
}

void MainWindowState::closeLinkSheet()
{
    if (!m_linkSheet)
        return;
    // Cleared before the model is dismissed, so a call that comes back here meanwhile returns at
    // the test above and the closing is signalled once.
    m_linkSheet.reset();
    if (m_services.linkSheet)
        m_services.linkSheet->dismiss();
    Q_EMIT linkSheetChanged();
}

QObject *MainWindowState::linkSheetModel() const
{
    return m_services.linkSheet;
}

void MainWindowState::takeExternalLink()
{
    // Reached only when the inbox exists, since the constructor tests it before connecting or
    // calling this. If emptying the inbox signals a change, the nested call finds no link and
    // returns.
    const std::optional<QString> link = m_services.externalLinks->pendingLink();
    if (!link)
        return;
    m_services.externalLinks->setPendingLink(std::nullopt);
    openPendingExternalLink(*link);
}

void MainWindowState::linkDownloadSucceeded()
{
    m_services.defaults->setBool(SettingKeys::quickStartFirstDownload, true);
    openTransfers();
}

void MainWindowState::transferQueueChanged()
{
    // Running transfers report many times a second and nearly every report moves
    // the summed speed; the window is told only when what it shows changes (the
    // count, the failure, the text with its rounded speed), so the rail and the
    // header are laid out again only then.
    const TransferActivitySummary summary = transferActivity();
    const QString text = ::transfersStatusText(summary);
    if (summary.activeCount == m_shownActivity.activeCount && summary.hasFailed == m_shownActivity.hasFailed
        && text == m_shownStatusText)
        return;
    // The stored values are those last announced, not those last reported. Small speed changes
    // that were skipped therefore still add up against the same baseline until the text differs.
    m_shownActivity = summary;
    m_shownStatusText = text;
    Q_EMIT transferActivityChanged();
}

TransferActivitySummary MainWindowState::transferActivity() const
{
    TransferActivitySummary total;
    // Downloads first: the failure flag is settled by the first queue that has one.
    for (const TransferActivity *queue : {m_services.downloads, m_services.uploads}) {
        // A queue that is not connected adds nothing; with neither connected, the default summary
        // is returned.
        if (queue)
            total = total + queue->summary();
    }
    return total;
}

bool MainWindowState::showsTransfersStatus() const
{
    const auto summary = transferActivity();
    // A failure keeps the status visible after the last active transfer has ended and the count is
    // 0.
    return summary.activeCount > 0 || summary.hasFailed;
}

QString MainWindowState::viewMode() const { return Preferences::text(SettingKeys::viewMode, *m_services.defaults); }

// Any other text is ignored and the stored mode stays, so a bad value from the view never reaches
// the defaults.
void MainWindowState::setViewMode(const QString &mode)
{
    if (mode == QStringLiteral("list") || mode == QStringLiteral("grid"))
        m_services.defaults->setString(SettingKeys::viewMode, mode);
}

double MainWindowState::iconScale() const { return Preferences::real(SettingKeys::iconScale, *m_services.defaults); }

void MainWindowState::setIconScale(double scale) { m_services.defaults->setNumber(SettingKeys::iconScale, scale); }

bool MainWindowState::confirmTrash() const
{
    return Preferences::boolean(SettingKeys::confirmTrash, *m_services.defaults);
}

void MainWindowState::setConfirmTrash(bool on) { m_services.defaults->setBool(SettingKeys::confirmTrash, on); }

bool MainWindowState::onboardingCompleted() const
{
    return Preferences::boolean(SettingKeys::onboardingCompleted, *m_services.defaults);
}

bool MainWindowState::chromeExtensionInviteSeen() const
{
    return Preferences::boolean(SettingKeys::chromeExtensionInviteSeen, *m_services.defaults);
}

bool MainWindowState::shouldShowChromeExtensionInvite(const std::optional<QUrl> &storeURL, bool onboardingCompleted,
                                                      bool inviteSeen)
{
    // With a store page, onboarding done and the invitation unseen the result is true; once the
    // seen flag is stored, the same inputs give false.
    return storeURL.has_value() && onboardingCompleted && !inviteSeen;
}

bool MainWindowState::chromeExtensionInviteShown() const
{
    return shouldShowChromeExtensionInvite(m_services.chromeWebStoreURL, onboardingCompleted(),
                                           chromeExtensionInviteSeen());
}

void MainWindowState::installChromeExtension()
{
    // The function is tested as well as the address, because calling an empty std::function throws
    // and the invitation would then not be finished.
    if (m_services.chromeWebStoreURL && m_services.openUrl)
        m_services.openUrl(*m_services.chromeWebStoreURL);
    finishChromeExtensionInvite();
}

void MainWindowState::finishChromeExtensionInvite()
{
    // Storing the flag is enough to hide the invitation: the change signal of the defaults leads
    // to storedSettingsChanged, and chromeExtensionInviteShown is read again.
    m_services.defaults->setBool(SettingKeys::chromeExtensionInviteSeen, true);
}

#include "moc_MainWindowState.cpp"
