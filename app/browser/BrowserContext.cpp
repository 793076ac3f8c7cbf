#include "browser/BrowserContext.h"

#include "browser/DriveBrowser.h"
#include "browser/PreviewViewer.h"

#include <QJSEngine>

BrowserContext *BrowserContext::instance()
{
    static BrowserContext *context = new BrowserContext();
    return context;
}

BrowserContext *BrowserContext::create(QQmlEngine *, QJSEngine *)
{
    BrowserContext *context = instance();
    QJSEngine::setObjectOwnership(context, QJSEngine::CppOwnership);
    return context;
}

void BrowserContext::install(DriveBrowser *browser, PreviewViewer *viewer)
{
    BrowserContext *context = instance();
    context->m_browser = browser;
    context->m_viewer = viewer;
    Q_EMIT context->changed();
}

#include "moc_BrowserContext.cpp"
