#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <optional>

class HttpSession;
class ThumbnailCache;

// The thumbnail of one Drive item in a grid cell: the thumbnail cache first, and
// on a miss one plain GET of the item's thumbnail link exactly as Drive gave it
// (no token, no header added, nothing rewritten), of which only a 200 answer with
// an image counts. Links that are not https are never fetched. `status` tells the
// view what to draw: "loading" (a placeholder), "shown" (the image, filling the
// item and clipped to `cornerRadius`) or "failed" (nothing). A new link or a
// failure never takes an image off the screen; the request goes when the item
// does (its cell scrolled away) or when the link changes. Decoding and the cache
// run off the main thread.
class ThumbnailView : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString urlString READ urlString WRITE setUrlString NOTIFY urlStringChanged)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)

public:
    explicit ThumbnailView(QQuickItem *parent = nullptr);
    ~ThumbnailView() override;

    QString urlString() const { return m_urlString; }
    void setUrlString(const QString &url);
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    QString status() const;

    void paint(QPainter *painter) override;

    // The cache and session every view uses (the shared ones unless a test sets
    // its own before views are made).
    static void useServices(ThumbnailCache *cache, HttpSession *session);

Q_SIGNALS:
    void urlStringChanged();
    void cornerRadiusChanged();
    void statusChanged();

protected:
    void componentComplete() override;

private:
    void load();
    void cancelRequest();
    void finish(quint64 generation, const std::optional<QImage> &image);

    QString m_urlString;
    qreal m_cornerRadius = 6;
    QImage m_image;
    bool m_failed = false;
    quint64 m_generation = 0;
    std::optional<std::uint64_t> m_request;
};
