// The Dropbox branch of the link resolver: one HEAD request checks the rewritten
// link, and the preview is the one file (a folder comes as a .zip) even when the
// check could not be made, since the download itself may still work.
#include "links/LinkRadurevava.h"

#include "foundation/HandledErrorReporter.h"
#include "links/DropboxLink.h"
#include "links/LinkMessages.h"

QCoro::Task<void> LinkRadurevava::inspectDropbox(QUrl url, QUuid token, std::stop_token stop)
{
    auto probing = DropboxLink::probeDropboxLink(url, m_services.transport, stop);
    const LinkOutcome<DropboxLink::Probe> probe = co_await probing;
    if (!isCurrent(token, stop))
        co_return;

    const auto publish = [this, &url](const std::optional<DropboxLink::Probe> &found) {
        const DriveFile file = DropboxLink::makeDropboxFile(url, found);
        if (DropboxLink::comesAsZip(url, file.name))
            setListingWarning(LinkMessages::dropboxFolderAsZip);
        setPreview(LinkPreview::singleFile(file));
    };

    if (!probe.ok()) {
        const PlatformError &error = *probe.error;
        if (HandledErrorReporter::isCancellation(error))
            co_return;
        if (DropboxLink::isRecoverableDropboxProbeError(error)) {
            setListingWarning(LinkMessages::dropboxMetadataUnchecked);
            publish(std::nullopt);
        } else {
            setError(LinkMessages::dropboxUnreadablePrefix + error.description);
        }
        co_return;
    }
    const int status = probe.value->status;
    if (status >= 200 && status <= 299) {
        if (probe.value->mimeType == QLatin1String("text/html"))
            setError(LinkMessages::dropboxHtml);
        else
            publish(*probe.value);
    } else if (status == 403 || status == 404 || status == 410) {
        setError(LinkMessages::dropboxRefused(status));
    } else {
        setListingWarning(LinkMessages::dropboxUnchecked(status));
        publish(std::nullopt);
    }
}
