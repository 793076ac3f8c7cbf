/*
 * Keeps one downloads screen's state and turns its actions into queue calls, stored settings or
 * service calls. Both ways to make a screen end in build, which sets the first values, reads the
 * stored settings, subscribes to queue, tool and setting changes, then fills everything once.
 * After that refreshLists passes the queue to the two row models and refreshEnvironment caches the
 * tool and cookie checks. The properties that can vary share the single changed signal, so state
 * has to be set before it is emitted. Services may be unset, so their use is guarded, sometimes by
 * the calling method.
 */
#include "social/views/SocialScreenModel.h"

#include "foundation/AppFolders.h"
#include "foundation/Preferences.h"
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"
#include "social/SocialDownloadManager.h"
#include "social/views/SocialScreenContext.h"
#include "social/views/SocialScreenRules.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QVariantMap>

using namespace SocialScreenRules;

namespace {

const QString ytDlpTool = QStringLiteral("yt-dlp");
const QString ffmpegTool = QStringLiteral("ffmpeg");

// The repairs outlive the screen that started them: what they need is copied
// into their own frames, and the screen is touched only while it exists.
QCoro::Task<void> runToolsRepair(QPointer<SocialScreenModel> screen, SocialScreenServices services,
                                 std::function<void(bool)> setRepairing)
{
    // Called without a test here: repairMediaTools checks that diagnoseAndRepair is set before it
    // starts this coroutine.
    co_await services.diagnoseAndRepair();
    if (screen)
        setRepairing(false);
    // Success is judged by asking for yt-dlp again, not by anything the repair returns. With no
    // check to ask, the result counts as not repaired, the opposite of refreshEnvironment, where
    // an unset check means available. The toast appears even when the screen has gone.
    const bool repaired = services.isToolAvailable && services.isToolAvailable(ytDlpTool);
    if (services.showToast)
        services.showToast(repaired ? QStringLiteral("Motor de mídia reparado.")
                                    : QStringLiteral("Reparo concluído. Tente abrir o app novamente."));
}

QCoro::Task<void> runEngineRepair(QPointer<SocialDownloadManager> manager, std::function<void(const QString &)> toast)
{
    if (!manager)
        co_return;
    const QString outcome = co_await manager->repairEngine();
    if (toast)
        toast(outcome);
}

}

// The two filters are exact opposites over isActive, so a queue item lands in one list and never
// in both: a paused item is active, a failed one finished. The row models are children of the
// screen and are deleted with it. Services stay unset until componentComplete or the other
// constructor supplies them.
SocialScreenModel::SocialScreenModel(QObject *parent)
    : QObject(parent)
    , m_active(new SocialDownloadRowsModel([](const SocialDownloadItem &item) { return isActive(item.status.kind); }, this))
    , m_finished(new SocialDownloadRowsModel([](const SocialDownloadItem &item) { return !isActive(item.status.kind); }, this))
{
}

SocialScreenModel::SocialScreenModel(SocialScreenServices services, std::optional<SocialPlatform> platform,
                                     const QString &link, QObject *parent)
    : SocialScreenModel(parent)
{
    m_services = std::move(services);
    m_initialPlatform = platform;
    m_initialPlatformRaw = platform ? SocialPlatforms::rawValue(*platform) : QString();
    m_initialLink = link;
    // The delegated constructor has already made both row models, which build needs in order to
    // fill them.
    build();
}

// Runs after QML has assigned the initial properties, so build sees the window's platform and
// link. The services are copied here, and a later install does not reach this screen.
void SocialScreenModel::componentComplete()
{
    m_services = SocialScreenContext::services();
    build();
}

// Ignored once built, as build is what copies the initial values into the live state. The raw text
// is kept even when it names no known platform; the parsed value is then empty and build falls
// back to YouTube.
void SocialScreenModel::setInitialPlatform(const QString &raw)
{
    if (m_built || raw == m_initialPlatformRaw)
        return;
    m_initialPlatformRaw = raw;
    m_initialPlatform = SocialPlatforms::fromRawValue(raw);
    Q_EMIT changed();
}

void SocialScreenModel::setInitialLink(const QString &link)
{
    if (m_built || link == m_initialLink)
        return;
    m_initialLink = link;
    Q_EMIT changed();
}

// Must run once per screen: a second run would connect the signals twice and reset the link and
// the tab. The connections are made before the two refreshes at the end, which give the first
// values without waiting for a signal.
void SocialScreenModel::build()
{
    m_built = true;
    m_selectedPlatform = m_initialPlatform.value_or(SocialPlatform::youtube);
    m_urlText = m_initialLink; // as given: not trimmed
    if (m_services.defaults) {
        m_destinationOverride = AppFolders::configuredDownloadFolder(*m_services.defaults);
        // A one-shot hand-over from the window: only the two raw values count,
        // and only they are taken away.
        const std::optional<QString> pending = m_services.defaults->string(SettingKeys::pendingFormat);
        if (pending) {
            if (const std::optional<MediaFormat> format = MediaFormats::fromRawValue(*pending)) {
                m_format = *format;
                m_services.defaults->remove(SettingKeys::pendingFormat);
            }
        }
    }
    if (SocialDownloadManager *manager = m_services.manager) {
        connect(manager, &SocialDownloadManager::downloadsChanged, this, &SocialScreenModel::refreshLists);
        connect(manager, &SocialDownloadManager::isRepairingEngineChanged, this, &SocialScreenModel::refreshLists);
        // An engine repair may bring the media tools back (or take them away).
        connect(manager, &SocialDownloadManager::isRepairingEngineChanged, this, &SocialScreenModel::refreshEnvironment);
        connect(manager, &SocialDownloadManager::engineRepairSuggestedChanged, this, &SocialScreenModel::changed);
    }
    // The notices follow the tools and the browser-session setting as they
    // change, whoever changes them (a repair in Configurações, the launch's
    // verification, another window), not only when this screen acts.
    if (m_services.onToolsChanged)
        m_services.onToolsChanged(this, [this] { refreshEnvironment(); });
    if (m_services.defaults) {
        connect(m_services.defaults, &UserDefaults::changed, this, [this](const QString &key) {
            if (key == SettingKeys::allowBrowserCookies)
                refreshEnvironment();
        });
    }
    refreshEnvironment();
    refreshLists();
}

// Both models get the whole queue and filter it themselves. They are updated before changed is
// emitted, since isEmpty reads both counts; without a manager they get an empty list and the
// screen shows as empty.
void SocialScreenModel::refreshLists()
{
    static const QList<SocialDownloadItem> none;
    const QList<SocialDownloadItem> &downloads = m_services.manager ? m_services.manager->downloads() : none;
    m_active->update(downloads, isRepairingEngine());
    m_finished->update(downloads, isRepairingEngine());
    Q_EMIT changed();
}

void SocialScreenModel::refreshEnvironment()
{
    // An unset check counts as available, so a screen built without that service shows no tools
    // banner.
    const auto available = [this](const QString &tool) {
        return !m_services.isToolAvailable || m_services.isToolAvailable(tool);
    };
    m_ytDlpAvailable = available(ytDlpTool);
    // Asked only when yt-dlp is in place, as the banner's title needs.
    m_ffmpegAvailable = !m_ytDlpAvailable || available(ffmpegTool);
    m_hasBrowserCookies = !m_services.hasBrowserCookies || m_services.hasBrowserCookies();
    m_browserSessionAllowed =
        m_services.defaults && Preferences::boolean(SettingKeys::allowBrowserCookies, *m_services.defaults);
    // Emitted even when no flag moved: the destination row and its notice look at the disk when
    // read, and this makes the view read them again.
    Q_EMIT changed();
}

void SocialScreenModel::toast(const QString &message) const
{
    if (m_services.showToast)
        m_services.showToast(message);
}

QVariantList SocialScreenModel::tabs() const
{
    QVariantList tabs;
    for (SocialPlatform platform : tabPlatforms()) {
        tabs.append(QVariantMap{{QStringLiteral("platform"), SocialPlatforms::rawValue(platform)},
                                {QStringLiteral("label"), tabLabel(platform)},
                                {QStringLiteral("symbol"), platformSymbol(platform)}});
    }
    return tabs;
}

QStringList SocialScreenModel::qualities() const
{
    QStringList raws;
    for (MediaQuality quality : MediaQualities::all())
        raws.append(MediaQualities::rawValue(quality));
    return raws;
}

void SocialScreenModel::setUrlText(const QString &text)
{
    if (text == m_urlText)
        return;
    m_urlText = text;
    // Every change of the link, however it came, takes the last error away.
    m_fetchError.reset();
    Q_EMIT changed();
}

QString SocialScreenModel::formatKey() const
{
    return m_format == MediaFormat::audioOnly ? QStringLiteral("audioOnly") : QStringLiteral("video");
}

QString SocialScreenModel::headerTitle() const { return SocialScreenRules::headerTitle(m_selectedPlatform); }
QString SocialScreenModel::headerSymbol() const { return platformSymbol(m_selectedPlatform); }
QString SocialScreenModel::placeholder() const { return SocialScreenRules::placeholder(m_selectedPlatform); }
QString SocialScreenModel::linkSymbol() const { return linkFieldSymbol(m_selectedPlatform); }
QString SocialScreenModel::addTitle() const { return addButtonTitle(m_selectedPlatform, m_format); }
QString SocialScreenModel::addSymbol() const { return addButtonSymbol(m_format); }

// Looks at the disk on each call, so a folder that disappears stops counting at once and counts
// again when it returns, without the choice being forgotten. An empty text is no choice.
std::optional<QString> SocialScreenModel::usableOverride() const
{
    if (!m_destinationOverride || m_destinationOverride->isEmpty() || !QFileInfo(*m_destinationOverride).isDir())
        return std::nullopt;
    return m_destinationOverride;
}

QString SocialScreenModel::destinationPath() const
{
    const QString root = m_services.downloadsRoot ? m_services.downloadsRoot() : AppFolders::downloadsRootPath();
    return defaultDestination(m_selectedPlatform, m_format, usableOverride(), root);
}

QString SocialScreenModel::destinationDisplay() const
{
    return abbreviatedPath(destinationPath(), m_services.homeFolder ? m_services.homeFolder() : QDir::homePath());
}

QString SocialScreenModel::missingFolderNotice() const
{
    std::optional<QString> missing;
    if (m_services.defaults)
        missing = AppFolders::missingConfiguredDownloadFolder(*m_services.defaults);
    // A folder chosen here and gone since is as missing as a stored one.
    if (!missing && m_destinationOverride && !m_destinationOverride->isEmpty() && !usableOverride())
        missing = m_destinationOverride;
    return missing ? SocialScreenRules::missingFolderNotice(*missing) : QString();
}

QString SocialScreenModel::toolsBannerTitle() const
{
    return SocialScreenRules::toolsBannerTitle(m_ytDlpAvailable, m_format);
}

bool SocialScreenModel::showsEngineBanner() const
{
    return m_services.manager && m_services.manager->engineRepairSuggested();
}

QString SocialScreenModel::engineRepairTitle() const
{
    return SocialScreenRules::engineRepairTitle(
        m_services.manager ? int(m_services.manager->repairRetryCandidates().size()) : 0);
}

bool SocialScreenModel::isRepairingEngine() const
{
    return m_services.manager && m_services.manager->isRepairingEngine();
}

std::optional<InstagramNotice> SocialScreenModel::currentInstagramNotice() const
{
    if (m_selectedPlatform != SocialPlatform::instagram)
        return std::nullopt;
    return instagramNotice(m_browserSessionAllowed, m_hasBrowserCookies);
}

bool SocialScreenModel::showsInstagramNotice() const { return currentInstagramNotice().has_value(); }

QString SocialScreenModel::instagramNoticeTitle() const
{
    const std::optional<InstagramNotice> notice = currentInstagramNotice();
    return notice ? notice->title : QString();
}

QString SocialScreenModel::instagramNoticeDetail() const
{
    const std::optional<InstagramNotice> notice = currentInstagramNotice();
    return notice ? notice->detail : QString();
}

QString SocialScreenModel::instagramNoticeActionTitle() const
{
    const std::optional<InstagramNotice> notice = currentInstagramNotice();
    return notice ? notice->actionTitle : QString();
}

bool SocialScreenModel::isEmpty() const
{
    return m_active->count() == 0 && m_finished->count() == 0;
}

QString SocialScreenModel::emptySymbol() const { return platformSymbol(m_selectedPlatform); }

// Of the user's choices only the tab goes back, and only when the screen was opened for a
// recognised platform; link, format, quality and error stay. refreshEnvironment emits the changed
// that covers the tab too.
void SocialScreenModel::appeared()
{
    if (m_initialPlatform)
        m_selectedPlatform = *m_initialPlatform;
    refreshEnvironment();
}

void SocialScreenModel::selectPlatform(const QString &raw)
{
    const std::optional<SocialPlatform> platform = SocialPlatforms::fromRawValue(raw);
    if (!platform)
        return;
    // Members are set directly rather than through setUrlText, so the view hears of the new tab
    // and the empty field together, in the changed that refreshEnvironment emits. Format, quality
    // and folder carry over to the new tab.
    m_selectedPlatform = *platform;
    m_urlText.clear();
    m_fetchError.reset();
    refreshEnvironment();
}

void SocialScreenModel::pasteLink()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QString text = clipboard ? clipboard->text() : QString();
    // Nothing on the clipboard changes nothing; text replaces the field whole.
    if (!text.isEmpty())
        setUrlText(text);
}

void SocialScreenModel::clearLink()
{
    m_urlText.clear();
    m_fetchError.reset();
    Q_EMIT changed();
}

void SocialScreenModel::setFormat(const QString &key)
{
    // Any word but audioOnly selects video, whereas setQuality ignores a word it does not know.
    m_format = key == QLatin1String("audioOnly") ? MediaFormat::audioOnly : MediaFormat::video;
    Q_EMIT changed();
}

void SocialScreenModel::setQuality(const QString &raw)
{
    if (const std::optional<MediaQuality> quality = MediaQualities::fromRawValue(raw)) {
        m_quality = *quality;
        Q_EMIT changed();
    }
}

void SocialScreenModel::chooseDestinationFolder()
{
    if (!m_services.chooseFolder)
        return;
    // The chooser may answer after the screen has closed, so the callback holds a weak pointer. No
    // folder, or an empty one, keeps the present choice.
    QPointer<SocialScreenModel> self(this);
    m_services.chooseFolder(destinationPath(), QStringLiteral("Selecionar pasta"),
                            [self](std::optional<QString> folder) {
                                if (!self || !folder || folder->isEmpty())
                                    return;
                                // The choice is kept as given for this screen but stored in
                                // cleaned form: /media/disk/Videos/ is written as
                                // /media/disk/Videos. Items already queued carry their own path
                                // and are not changed here.
                                self->m_destinationOverride = *folder;
                                if (self->m_services.defaults)
                                    self->m_services.defaults->setString(SettingKeys::downloadFolder,
                                                                         QDir::cleanPath(*folder));
                                Q_EMIT self->changed();
                            });
}

QString SocialScreenModel::ensureDestinationFolder()
{
    if (m_destinationOverride && !m_destinationOverride->isEmpty()) {
        if (usableOverride())
            return *m_destinationOverride;
        // Gone since it was chosen: creating it again would put the download on
        // whatever disk now holds that path (under an unplugged disk's mount
        // point, the system disk). The default folder takes it, and the
        // destination row names the missing folder.
        Q_EMIT changed();
    }
    const QString root = m_services.downloadsRoot ? m_services.downloadsRoot() : AppFolders::downloadsRootPath();
    // Passing no chosen folder forces the default even though the override is still set, so the
    // choice is used again once its disk is back.
    return AppFolders::ensureDirectory(defaultDestination(m_selectedPlatform, m_format, std::nullopt, root));
}

void SocialScreenModel::addToQueue()
{
    const QString text = m_urlText.trimmed();
    if (text.isEmpty() || !m_services.manager)
        return;
    // Asked again at the click, since a tool may have vanished without a signal. On either error
    // the link stays in the field, so the user can repair and try again.
    refreshEnvironment();
    if (!m_ytDlpAvailable) {
        m_fetchError = ytDlpMissingMessage;
        Q_EMIT changed();
        return;
    }
    if (!m_ffmpegAvailable) {
        m_fetchError = ffmpegMissingMessage;
        Q_EMIT changed();
        return;
    }
    m_fetchError.reset();

    SocialDownloadItem item;
    item.url = text;
    item.title = text; // unknown until the queue fetches the media information
    // Detected from the text, not taken from the tab: an Instagram link pasted on the YouTube tab
    // is judged by the link. The tab still decides the default folder below.
    item.platform = SocialPlatforms::detect(text);
    item.format = m_format;
    item.quality = m_quality;
    // May create the folder, which is why it comes after the tool checks: an add refused there
    // creates nothing.
    item.destinationPath = ensureDestinationFolder();
    item.dateAdded = QDateTime::currentDateTimeUtc();
    m_services.manager->enqueue(std::move(item));

    m_urlText.clear();
    if (m_services.defaults)
        m_services.defaults->setBool(SettingKeys::quickStartFirstDownload, true);
    Q_EMIT changed();
    toast(QStringLiteral("Adicionado à fila"));
}

void SocialScreenModel::repairMediaTools()
{
    if (m_isRepairingTools || !m_services.diagnoseAndRepair)
        return;
    // Set before the coroutine starts, because a QCoro task runs at once up to its first
    // suspension; a repair that ended right away would otherwise have its false overwritten by
    // true. The flag belongs to this screen, so it does not block a repair begun from another one.
    m_isRepairingTools = true;
    Q_EMIT changed();
    QPointer<SocialScreenModel> self(this);
    runToolsRepair(self, m_services, [self](bool repairing) {
        if (!self)
            return;
        self->m_isRepairingTools = repairing;
        self->refreshEnvironment();
    });
}

void SocialScreenModel::repairEngineAndRetry()
{
    // There is no local flag: the busy state is the manager's isRepairingEngine, which build
    // follows. Only the manager and the toast function are handed over, so the outcome is reported
    // even if the screen closes.
    runEngineRepair(QPointer<SocialDownloadManager>(m_services.manager), m_services.showToast);
}

void SocialScreenModel::dismissEngineBanner()
{
    if (m_services.manager)
        m_services.manager->dismissEngineRepairSuggestion();
}

void SocialScreenModel::openInstagramSite()
{
    const QUrl address = m_services.instagramHomeURL;
    if (!address.isValid() || address.scheme() != QLatin1String("https") || !m_services.openUrl)
        return;
    m_services.openUrl(address);
}

void SocialScreenModel::instagramNoticeAction()
{
    const std::optional<InstagramNotice> notice = currentInstagramNotice();
    if (!notice)
        return;
    if (notice->action == InstagramNotice::Action::openInstagramSite)
        openInstagramSite();
    else if (m_services.openSettings)
        m_services.openSettings();
}

void SocialScreenModel::clearFinished()
{
    if (m_services.manager)
        m_services.manager->remove();
}

// The action words must match those menuEntries puts in its entries, since an unknown word is
// silently ignored. The manager test here also covers the private helpers, which use it without
// testing. The repair action needs a valid id like the rest but works on the engine, not on that
// row.
void SocialScreenModel::rowAction(const QString &itemId, const QString &action)
{
    SocialDownloadManager *manager = m_services.manager;
    const QUuid id = QUuid::fromString(itemId);
    if (!manager || id.isNull())
        return;
    if (action == QLatin1String("pause"))
        manager->pause(id);
    else if (action == QLatin1String("resume"))
        manager->resume(id);
    else if (action == QLatin1String("retry"))
        manager->retry(id);
    else if (action == QLatin1String("cancel"))
        manager->cancel(id);
    else if (action == QLatin1String("copyLink"))
        copyOriginalLink(id);
    else if (action == QLatin1String("reveal"))
        revealDownloadedFile(id);
    else if (action == QLatin1String("report"))
        reportProblem(id);
    else if (action == QLatin1String("repair"))
        repairEngineAndRetry();
}

void SocialScreenModel::copyOriginalLink(const QUuid &id)
{
    // Looked up again by id: the queue may have dropped the item since the row was drawn, and then
    // nothing is copied and no toast appears.
    const std::optional<SocialDownloadItem> item = m_services.manager->item(id);
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!item || !clipboard)
        return;
    clipboard->setText(item->url);
    toast(QStringLiteral("Link original copiado"));
}

void SocialScreenModel::revealDownloadedFile(const QUuid &id)
{
    // The list's current copy, not the row's: the path may have arrived since.
    const std::optional<SocialDownloadItem> item = m_services.manager->item(id);
    // The tests stop at the first failure, so reveal runs only with a non-empty path. An item
    // gone, a path not set, no reveal service and a false answer all end in the same toast.
    const bool shown = item && item->outputFilePath && !item->outputFilePath->isEmpty() && m_services.reveal
        && m_services.reveal(*item->outputFilePath);
    if (!shown)
        toast(QStringLiteral("Arquivo não encontrado — foi movido ou apagado"));
}

void SocialScreenModel::reportProblem(const QUuid &id)
{
    const std::optional<SocialDownloadItem> item = m_services.manager->item(id);
    if (!item || !m_services.reportProblem)
        return;
    m_services.reportProblem(item->status.message, SocialPlatforms::rawValue(item->platform));
}

#include "moc_SocialScreenModel.cpp"
