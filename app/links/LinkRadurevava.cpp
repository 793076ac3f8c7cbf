/*
 * Decides which service a pasted text belongs to, runs that branch and publishes its outcome
 * through change signals. Each inspection gets a fresh token and a stop source, and the branches
 * compare both before they publish, which lets a newer inspection or a reset silence an older one.
 * The setters are the one path to the published fields.
 */
#include "links/LinkRadurevava.h"

#include "accounts/AuthManager.h"
#include "accounts/GoogleAPIKey.h"
#include "foundation/KeychainStore.h"
#include "foundation/HandledErrorReporter.h"
#include "foundation/concurrency/LinkedStopSource.h"
#include "links/DropboxLink.h"
#include "links/LinkMessages.h"
#include "platform/http/HttpSession.h"

LinkRadurevavaServices LinkRadurevavaServices::standard()
{
    LinkRadurevavaServices services;
    // The account, key and OneDrive singletons are looked up when a service is called, the HTTP
    // session already here.
    services.isSignedIn = [] { return AuthManager::shared().isSignedIn(); };
    services.accessToken = [](std::stop_token stop) { return AuthManager::shared().validAccessToken(false, stop); };
    services.googleAPIKey = [] { return GoogleAPIKey::effective(KeychainStore::shared()); };
    services.transport = sessionTransport(HttpSession::shared());
    services.linkResponse = fetchSharedLinkResponse;
    services.oneDriveResolver = [](QUrl link, std::stop_token stop) {
        return OneDriveShareAPI::shared().resolve(std::move(link), std::move(stop));
    };
    services.captureMessage = HandledErrorReporter::captureMessage;
    return services;
}

LinkRadurevava &LinkRadurevava::shared()
{
    // Allocated once and never deleted, so its destructor does not run during static destruction
    // at exit.
    static LinkRadurevava *radurevava = new LinkRadurevava(LinkRadurevavaServices::standard());
    return *radurevava;
}

LinkRadurevava::LinkRadurevava(LinkRadurevavaServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

LinkRadurevava::~LinkRadurevava()
{
    m_inspectionStop.request_stop();
}

QCoro::Task<void> LinkRadurevava::inspect(QString text, std::stop_token stop)
{
    // The inspection this one replaces publishes nothing more; its requests stop.
    m_inspectionStop.request_stop();
    // Ties the caller's token to a source of this inspection's own, so either the caller or a
    // later inspect or reset can stop the requests.
    Async::LinkedStopSource inspectionStop(std::move(stop));
    m_inspectionStop = inspectionStop.source();
    const std::stop_token running = inspectionStop.token();
    const QUuid token = QUuid::createUuid();
    // Set before anything is published or awaited, so an earlier inspection that resumes later no
    // longer matches.
    m_inspectionToken = token;
    setResolving(true);
    setError(std::nullopt);
    setListingWarning(std::nullopt);
    setPreview(std::nullopt);

    // The first parser that accepts the text wins, and a text that none accepts costs no request.
    if (const std::optional<QUrl> oneDrive = normalizeOneDriveURL(text)) {
        auto branch = inspectOneDrive(*oneDrive, token, running);
        co_await branch;
    } else if (const DriveLink drive = DriveLink::parse(text); drive.kind == DriveLink::Kind::file) {
        auto branch = inspectDriveFile(drive, token, running);
        co_await branch;
    } else if (drive.kind == DriveLink::Kind::folder) {
        auto branch = inspectDriveFolder(drive, token, running);
        co_await branch;
    } else if (const std::optional<QUrl> dropbox = DropboxLink::normalizeDropboxURL(text)) {
        auto branch = inspectDropbox(*dropbox, token, running);
        co_await branch;
    } else {
        setError(LinkMessages::invalidLink);
    }
    // Reached after every branch, including the invalid link, so the busy state ends here whether
    // or not something was published.
    applyIfCurrent(token);
}

void LinkRadurevava::reset()
{
    // With no token stored, no running inspection can match, so results that still arrive after
    // the stop request are dropped.
    m_inspectionToken.reset();
    m_inspectionStop.request_stop();
    setResolving(false);
    setError(std::nullopt);
    setListingWarning(std::nullopt);
    setPreview(std::nullopt);
}

bool LinkRadurevava::isCurrent(const QUuid &token, const std::stop_token &stop) const
{
    // Both halves are needed: the token tells a replaced inspection, the stop flag one that is
    // still the latest but was cancelled by its caller.
    return m_inspectionToken == token && !stop.stop_requested();
}

void LinkRadurevava::applyIfCurrent(const QUuid &token)
{
    // Leaves the stop flag out on purpose of the busy state: a cancelled inspection that is still
    // the latest must turn it off, while a replaced one must not touch its successor's.
    if (m_inspectionToken == token)
        setResolving(false);
}

void LinkRadurevava::setResolving(bool resolving)
{
    if (m_isResolving == resolving)
        return;
    m_isResolving = resolving;
    Q_EMIT isResolvingChanged();
}

void LinkRadurevava::setError(std::optional<QString> error)
{
    if (m_error == error)
        return;
    m_error = std::move(error);
    Q_EMIT errorChanged();
}

void LinkRadurevava::setListingWarning(std::optional<QString> warning)
{
    if (m_listingWarning == warning)
        return;
    m_listingWarning = std::move(warning);
    Q_EMIT listingWarningChanged();
}

void LinkRadurevava::setPreview(std::optional<LinkPreview> preview)
{
    // Previews are not compared with each other, so replacing one by an equal one still signals;
    // only none after none is silent.
    if (!m_preview && !preview)
        return;
    m_preview = std::move(preview);
    Q_EMIT previewChanged();
}

void LinkRadurevava::report(const QString &message, ReportLevel level, const QVariantMap &context)
{
    // The hook may be unset, and calling an empty std::function would throw.
    if (m_services.captureMessage)
        m_services.captureMessage(message, level, context);
}

#include "moc_LinkRadurevava.cpp"
