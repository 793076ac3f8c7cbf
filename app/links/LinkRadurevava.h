#pragma once

#include "accounts/GoogleAPIKey.h"
#include "drive/DriveTransport.h"
#include "foundation/CrashReporter.h"
#include "links/DriveLink.h"
#include "links/LinkMessages.h"
#include "links/LinkOutcome.h"
#include "links/LinkPreview.h"
#include "links/OneDriveLink.h"
#include "links/OneDriveShareAPI.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <stop_token>

class LinkDownloadQueue;

// What the resolver talks to, so that tests hand it loopback sessions, a signed-in
// or signed-out state and a recording queue. Every pointer must outlive it.
struct LinkRadurevavaServices {
    // Whether a Google account is signed in, and its token (nothing: the sign-in
    // has expired).
    std::function<bool()> isSignedIn;
    std::function<QCoro::Task<std::optional<QString>>(std::stop_token)> accessToken;
    // The Google API key in force for signed-out Drive links (the user's own
    // from the keyring, else the configured one); none: such links cannot be read,
    // and whether the keyring answered says why.
    std::function<QCoro::Task<GoogleAPIKey::InForce>()> googleAPIKey;
    // Drive link requests and the Dropbox probe: the process-wide session.
    DriveTransport transport;
    // The OneDrive branch: the header probe and the anonymous share lookup.
    std::function<QCoro::Task<LinkOutcome<SharedLinkHead>>(HttpRequest, std::stop_token)> linkResponse;
    std::function<QCoro::Task<LinkOutcome<OneDriveShareItem>>(QUrl, std::stop_token)> oneDriveResolver;
    // Where the hand-off puts what the user chose.
    LinkDownloadQueue *queue = nullptr;
    // Message events for the error reporter (redacted and allow-listed there).
    std::function<void(const QString &message, ReportLevel level, const QVariantMap &context)> captureMessage;
    // Folder listings of one inspection in flight at once.
    int listingsInFlight = 6;

    // The application's: AuthManager, GoogleAPIKey, HttpSession::shared(), the
    // shared OneDrive client and the reporter; `queue` stays to be set.
    static LinkRadurevavaServices standard();
};

// The one service behind "Baixar por link": `inspect` decides whether a text is a
// OneDrive, Google Drive or Dropbox share link (tried in that order), resolves it
// and publishes a preview of what it holds, or one Portuguese error text, and a
// warning when the result may be incomplete. `download` and `startDownload` hand
// the whole link or the chosen entries to the download queue.
//
// What callers may rely on:
//   - every inspection has a fresh token and only the latest one publishes: an
//     edited link, a second paste or a reset never shows a stale result, and a
//     superseded inspection's requests are stopped;
//   - a stop of the caller's token publishes nothing more of that inspection,
//     and `isResolving` turns false when it ends;
//   - a folder preview holds every downloadable file below the shared folder,
//     each with a relative path of safe, distinct folder names.
// Main thread only.
class LinkRadurevava : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isResolving READ isResolving NOTIFY isResolvingChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(QString listingWarning READ listingWarningText NOTIFY listingWarningChanged)
    Q_PROPERTY(bool hasPreview READ hasPreview NOTIFY previewChanged)
public:
    static LinkRadurevava &shared();
    explicit LinkRadurevava(LinkRadurevavaServices services, QObject *parent = nullptr);
    ~LinkRadurevava() override;

    bool isResolving() const { return m_isResolving; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QString> &listingWarning() const { return m_listingWarning; }
    const std::optional<LinkPreview> &preview() const { return m_preview; }
    QString errorText() const { return m_error.value_or(QString()); }
    QString listingWarningText() const { return m_listingWarning.value_or(QString()); }
    bool hasPreview() const { return m_preview.has_value(); }

    // Resolves one link; its result is the published state.
    QCoro::Task<void> inspect(QString text, std::stop_token stop = {});
    // Ends any inspection in flight and clears everything published.
    void reset();

    // The whole link: a public folder as every one of its files, a folder read
    // with the account as one folder download, a file as itself. False (with
    // `error` set) when there is nothing to hand over or its folders could not be
    // prepared.
    QCoro::Task<bool> download(QString destination);
    // The entries whose file ids are in `selection`, each into the folder that
    // mirrors its relative path below `destination` (created first).
    QCoro::Task<bool> startDownload(QString destination, QSet<QString> selection);

    void setQueue(LinkDownloadQueue *queue) { m_services.queue = queue; }

Q_SIGNALS:
    void isResolvingChanged();
    void errorChanged();
    void listingWarningChanged();
    void previewChanged();

private:
    bool isCurrent(const QUuid &token, const std::stop_token &stop) const;
    void applyIfCurrent(const QUuid &token);
    void setResolving(bool resolving);
    void setError(std::optional<QString> error);
    void setListingWarning(std::optional<QString> warning);
    void setPreview(std::optional<LinkPreview> preview);
    void report(const QString &message, ReportLevel level, const QVariantMap &context);

    // Google Drive.
    QCoro::Task<std::optional<DriveAccess>> driveCredential(QUuid token, std::stop_token stop);
    QCoro::Task<std::optional<DriveFile>> fetchDriveItem(QString id, std::optional<QString> resourceKey,
                                                         DriveAccess access, QString fields, LinkMessages::DriveItem item,
                                                         QUuid token, std::stop_token stop);
    QCoro::Task<void> inspectDriveFile(DriveLink link, QUuid token, std::stop_token stop);
    QCoro::Task<void> inspectDriveFolder(DriveLink link, QUuid token, std::stop_token stop);
    // Dropbox.
    QCoro::Task<void> inspectDropbox(QUrl url, QUuid token, std::stop_token stop);
    // OneDrive.
    QCoro::Task<void> inspectOneDrive(QUrl url, QUuid token, std::stop_token stop);
    QCoro::Task<std::optional<PlatformError>> inspectOneDriveShare(QUrl shareLink, QUuid token, std::stop_token stop);
    QCoro::Task<std::optional<PlatformError>> inspectOneDriveByHead(QUrl url, QUuid token, std::stop_token stop);
    QCoro::Task<LinkOutcome<SharedLinkHead>> probeOneDriveLink(QUrl url, std::stop_token stop);
    // The hand-off of the entries, in the preview's order.
    QCoro::Task<bool> handOver(QList<LinkPreviewEntry> entries, QString destination);

    LinkRadurevavaServices m_services;
    bool m_isResolving = false;
    std::optional<QString> m_error;
    std::optional<QString> m_listingWarning;
    std::optional<LinkPreview> m_preview;
    std::optional<QUuid> m_inspectionToken;
    // Stops the requests of the inspection in flight when a newer one or a reset
    // replaces it.
    std::stop_source m_inspectionStop;
};
