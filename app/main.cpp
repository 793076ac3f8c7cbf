#include "shell/QmlEngineSetup.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(KoviPlugin)

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Kovi Radurevava"));
    QGuiApplication::setOrganizationDomain(QStringLiteral("brenvald.com"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.brenvald.KoviRadurevavaV2"));
    QGuiApplication::setApplicationVersion(QStringLiteral(KOVI_VERSION));

    QQmlApplicationEngine engine;
    QmlEngineSetup::prepare(engine);
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Kovi/Main.qml")));
    return app.exec();
}
