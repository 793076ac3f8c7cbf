#pragma once

#include "browser/DriveBrowser.h"
#include "browser/PreviewViewer.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The browser objects as the QML singleton BrowserContext, for the window's
// detail area: null until the application installs its browser (the window then
// shows its placeholder). One object for the process. Main thread only.
class BrowserContext : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(DriveBrowser *browser READ browser NOTIFY changed)
    Q_PROPERTY(PreviewViewer *previewViewer READ previewViewer NOTIFY changed)

public:
    // The caller keeps both alive while views use them; nulls take them away.
    static void install(DriveBrowser *browser, PreviewViewer *viewer);

    DriveBrowser *browser() const { return m_browser; }
    PreviewViewer *previewViewer() const { return m_viewer; }

    static BrowserContext *instance();
    static BrowserContext *create(QQmlEngine *engine, QJSEngine *scriptEngine);

Q_SIGNALS:
    void changed();

private:
    // Private, so that QML takes the one instance from create() instead of
    // making its own (QML prefers a default constructor it can reach).
    BrowserContext() = default;

    QPointer<DriveBrowser> m_browser;
    QPointer<PreviewViewer> m_viewer;
};
