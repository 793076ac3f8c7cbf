/*
 * Fetches one Drive file at a time into the preview folder and passes it on to the viewer, a
 * desktop application or its folder. loadPreview turns away folders, overlapping calls and files
 * declared too large, then download gets a token, streams the body into a capped sink and picks
 * the road. Failures after the token end in openWebPage, while a missing token only reports
 * noToken. The manager may be destroyed during an await, so a QPointer is tested before members
 * are used again.
 */
#include "browser/PreviewManager.h"

#include "accounts/AccessTokenProvider.h"
#include "browser/CappedFileSink.h"
#include "browser/DriveWebLinks.h"
#include "browser/PreviewFolder.h"
#include "platform/http/HttpSession.h"

#include <QDir>
#include <QFile>
#include <QPointer>

#include <chrono>

PreviewManager::PreviewManager(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // What a crash left behind goes at launch.
    if (!m_services.folder.isEmpty())
        PreviewFolder::sweep(m_services.folder);
}

PreviewManager::~PreviewManager()
{
    removeTemporaryFile();
    if (!m_services.folder.isEmpty()) {
        PreviewFolder::sweep(m_services.folder);
        // rmdir removes only an empty directory, so the sweep has to come first; a file without
        // the preview prefix keeps the folder in place.
        QDir().rmdir(m_services.folder);
    }
}

void PreviewManager::preview(const DriveFile &file)
{
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without an
    // owner.
    loadPreview(file);
}

QCoro::Task<PreviewManager::Outcome> PreviewManager::loadPreview(DriveFile file)
{
    // A call made while another preview loads is dropped, not queued.
    if (file.isFolder() || m_isLoading)
        co_return Outcome::ignored;
    if (!PreviewRules::declaredSizeFits(file.size))
        co_return openWebPage(file);
    setLoading(true);
    QPointer<PreviewManager> self(this);
    const Outcome outcome = co_await download(std::move(file));
    if (self)
        setLoading(false);
    co_return outcome;
}

QCoro::Task<PreviewManager::Outcome> PreviewManager::download(DriveFile file)
{
    QPointer<PreviewManager> self(this);
    const std::optional<QString> token = co_await m_services.tokens.validAccessToken(false);
    if (!self)
        co_return Outcome::ignored;
    if (!token)
        co_return Outcome::noToken;
    const PreviewRules::Source source = PreviewRules::previewSource(file, m_services.driveApi);
    // An export brings its own name: a spreadsheet called Budget becomes Budget.xlsx, and the
    // extension and the viewer title follow from that.
    const QString title = source.exportFileName.value_or(file.name);
    const QString extension = PreviewRules::safeExtension(title);
    if (!source.url.isValid() || m_services.folder.isEmpty())
        co_return openWebPage(file);
    const QString path = PreviewFolder::newFilePath(m_services.folder, extension);
    // Shared because the request holds the sink during the transfer, while this coroutine still
    // closes it and asks about the limit afterwards.
    auto sink = std::make_shared<CappedFileSink>(m_services.maxBodyBytes);
    if (sink->open(path) != 0)
        co_return openWebPage(file);

    HttpRequest request;
    request.url = source.url;
    request.headers.set("Authorization", QByteArray("Bearer ") + token->toUtf8());
    if (const std::optional<QByteArray> keys = PreviewRules::resourceKeyHeader(file))
        request.headers.set("X-Goog-Drive-Resource-Keys", *keys);
    request.idleTimeout = std::chrono::seconds(60);
    request.followRedirects = true;
    request.sink = sink;
    // Only a success status is judged by its length, which saves fetching a body that is too
    // large. Error responses go on and are turned away by the status check after the transfer.
    request.onResponseHead = [](const HttpResponseHead &head) -> HttpHeadVerdict {
        if (head.status >= 200 && head.status < 300
            && !PreviewRules::contentLengthFits(head.headers.value("Content-Length")))
            return HttpHeadVerdict::stop();
        return HttpHeadVerdict::proceed();
    };
    const HttpResult result = co_await m_services.session.send(std::move(request));
    sink->close();
    // Only locals are touched here: the path lives in the coroutine frame, which outlasts the
    // manager.
    if (!self) {
        QFile::remove(path);
        co_return Outcome::ignored;
    }
    // stoppedAtHead needs its own test, because a response stopped for its length still has a
    // success status.
    if (!result.isSuccessStatus() || result.response.stoppedAtHead || sink->exceededLimit()) {
        QFile::remove(path);
        co_return openWebPage(file);
    }

    // The previous file goes only once the new one has fully arrived, so a failed download leaves
    // the preview on display intact.
    removeTemporaryFile();
    m_temporaryFile = path;
    const PreviewRules::Road road =
        extension.isEmpty() ? PreviewRules::roadByContent(path) : PreviewRules::road(extension);
    if (road == PreviewRules::Road::document) {
        if (m_services.openUrl)
            m_services.openUrl(QUrl::fromLocalFile(path));
        co_return Outcome::openedExternally;
    }
    if (road == PreviewRules::Road::folder) {
        if (m_services.revealInFolder)
            m_services.revealInFolder(path);
        co_return Outcome::shownInFolder;
    }
    if (m_services.showInViewer)
        m_services.showInViewer(Shown{path, title, road});
    co_return Outcome::shownInViewer;
}

PreviewManager::Outcome PreviewManager::openWebPage(const DriveFile &file)
{
    const QUrl page = DriveWebLinks::openPage(file);
    if (page.isValid() && m_services.openUrl)
        m_services.openUrl(page);
    return Outcome::openedWebPage;
}

void PreviewManager::removeTemporaryFile()
{
    if (!m_temporaryFile)
        return;
    QFile::remove(*m_temporaryFile);
    m_temporaryFile.reset();
}

void PreviewManager::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

#include "moc_PreviewManager.cpp"
