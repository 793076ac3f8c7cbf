#pragma once

#include "social/views/SocialScreenServices.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// The services every social downloads screen made from QML takes, as the QML
// singleton SocialScreenContext: until the application installs them (a test
// that loads the window alone), `available` is false and the window shows its
// placeholder instead of a screen. One object for the process. Main thread.
class SocialScreenContext : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool available READ available NOTIFY changed)

public:
    // The caller keeps what the services point to alive while screens use them;
    // an empty set takes them away.
    static void install(SocialScreenServices services);
    static const SocialScreenServices &services();

    bool available() const { return m_services.manager != nullptr; }

    static SocialScreenContext *instance();
    static SocialScreenContext *create(QQmlEngine *engine, QJSEngine *scriptEngine);

Q_SIGNALS:
    void changed();

private:
    SocialScreenContext() = default;

    SocialScreenServices m_services;
};
