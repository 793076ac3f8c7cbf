#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

namespace kovi::test {

// The desktop's file manager as a test plays it on a private session bus
// (org.freedesktop.FileManager1 at its usual path): it records the URIs it is
// asked to show and shows nothing.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;

    // Serves on `connection` under the well-known name; false when the bus refused.
    bool serveOn(QDBusConnection connection)
    {
        return connection.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), this,
                                         QDBusConnection::ExportAllSlots)
            && connection.registerService(QStringLiteral("org.freedesktop.FileManager1"));
    }

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &) { shown += uris; }
    void ShowFolders(const QStringList &uris, const QString &) { shown += uris; }
};

}
