#include "browser/ThumbnailView.h"

#include "browser/RemoteLinkPolicy.h"
#include "browser/ThumbnailCache.h"
#include "platform/http/HttpSession.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

namespace {

ThumbnailCache *g_cache = nullptr;
HttpSession *g_session = nullptr;

ThumbnailCache &cache()
{
    return g_cache ? *g_cache : ThumbnailCache::shared();
}

HttpSession &session()
{
    return g_session ? *g_session : HttpSession::shared();
}

// Runs `work` on the shared pool, then `done` with its result on the main thread
// while `view` lives.
template <typename Work, typename Done>
void offMainThread(QPointer<ThumbnailView> view, Work work, Done done)
{
    QThreadPool::globalInstance()->start([view, work = std::move(work), done = std::move(done)]() mutable {
        auto result = work();
        QMetaObject::invokeMethod(
            qApp,
            [view, result = std::move(result), done = std::move(done)]() mutable {
                if (view)
                    done(*view, std::move(result));
            },
            Qt::QueuedConnection);
    });
}

}

ThumbnailView::ThumbnailView(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

ThumbnailView::~ThumbnailView()
{
    cancelRequest();
}

void ThumbnailView::useServices(ThumbnailCache *cacheToUse, HttpSession *sessionToUse)
{
    g_cache = cacheToUse;
    g_session = sessionToUse;
}

void ThumbnailView::setUrlString(const QString &url)
{
    if (url == m_urlString)
        return;
    m_urlString = url;
    Q_EMIT urlStringChanged();
    if (isComponentComplete())
        load();
}

void ThumbnailView::setCornerRadius(qreal radius)
{
    if (qFuzzyCompare(1 + radius, 1 + m_cornerRadius))
        return;
    m_cornerRadius = radius;
    Q_EMIT cornerRadiusChanged();
    update();
}

QString ThumbnailView::status() const
{
    if (!m_image.isNull())
        return QStringLiteral("shown");
    return m_failed ? QStringLiteral("failed") : QStringLiteral("loading");
}

void ThumbnailView::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    load();
}

void ThumbnailView::load()
{
    cancelRequest();
    const quint64 generation = ++m_generation;
    const QString key = m_urlString;
    offMainThread(
        this, [key] { return cache().image(key); },
        [generation, key](ThumbnailView &view, std::optional<QImage> cached) {
            if (generation != view.m_generation)
                return;
            if (cached) {
                view.finish(generation, cached);
                return;
            }
            const QUrl url(key, QUrl::StrictMode);
            if (key.isEmpty() || !url.isValid() || !RemoteLinkPolicy::isAllowed(url)) {
                view.finish(generation, std::nullopt);
                return;
            }
            HttpRequest request;
            request.url = url;
            request.maxMemoryBodyBytes = 16 * 1024 * 1024;
            QPointer<ThumbnailView> guard(&view);
            view.m_request = session().start(std::move(request), [guard, generation, key](HttpResult result) {
                const bool ok = result.ok() && result.response.status == 200;
                QByteArray body = ok ? std::move(result.response.body) : QByteArray();
                offMainThread(
                    guard,
                    [ok, body = std::move(body), key] {
                        return ok ? cache().store(body, key) : std::optional<QImage>();
                    },
                    [generation](ThumbnailView &target, std::optional<QImage> image) {
                        if (generation == target.m_generation)
                            target.m_request.reset();
                        target.finish(generation, image);
                    });
            });
        });
}

void ThumbnailView::cancelRequest()
{
    if (m_request) {
        session().cancel(*m_request);
        m_request.reset();
    }
}

void ThumbnailView::finish(quint64 generation, const std::optional<QImage> &image)
{
    if (generation != m_generation)
        return;
    const QString before = status();
    if (image && !image->isNull())
        m_image = *image;
    else
        m_failed = true;
    if (status() != before)
        Q_EMIT statusChanged();
    update();
}

void ThumbnailView::paint(QPainter *painter)
{
    if (m_image.isNull())
        return;
    const QRectF frame(0, 0, width(), height());
    QPainterPath clip;
    clip.addRoundedRect(frame, m_cornerRadius, m_cornerRadius);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipPath(clip);
    // Fill the frame, keeping the image's proportions, centred.
    const QSizeF scaled = QSizeF(m_image.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(frame.center().x() - scaled.width() / 2, frame.center().y() - scaled.height() / 2,
                        scaled.width(), scaled.height());
    painter->drawImage(target, m_image);
}

#include "moc_ThumbnailView.cpp"
