#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The one way screens show a local file in the file manager ("Mostrar no
// gerenciador de arquivos"). An existing file or folder is selected in its
// folder through org.freedesktop.FileManager1.ShowItems on the session bus;
// when no file manager answers there, or the item itself is gone, its folder is
// opened instead with xdg-open. Paths travel only as file:// URIs, one argument
// each, and only a folder is ever opened: a reveal never opens or runs the item.
// When neither a file manager nor xdg-open shows anything (no file manager runs
// or none is installed), `couldNotReveal` says so in a sentence for the user: a
// reveal never fails in silence.
class FileManagerReveal : public QObject {
    Q_OBJECT
public:
    // Opens `folder` and tells `finished` whether the desktop opened it.
    using FolderOpener = std::function<void(const QUrl &folder, std::function<void(bool opened)> finished)>;

    static FileManagerReveal &shared();

    // `openFolder` defaults to xdg-open with the folder's URI as its only argument.
    explicit FileManagerReveal(QDBusConnection sessionBus, FolderOpener openFolder = {}, QObject *parent = nullptr);

    // True when the file manager was asked to show something: the item when it
    // exists, else its folder when that exists. Absent or empty paths, and items
    // whose folder is gone or is not a folder, give false and touch nothing.
    // Returns at once; the answer of the bus is handled later.
    Q_INVOKABLE bool revealInFinder(const QString &path);
    bool revealInFinder(const std::optional<QString> &path);

    // Starts xdg-open with the folder's URI as its only argument; false when it
    // could not start. `finished`, when given, learns later whether xdg-open
    // succeeded (it ends with a failure when no program can open folders).
    static bool openFolderWithXdgOpen(const QUrl &folder, std::function<void(bool opened)> finished = {});

    // "Nenhum gerenciador de arquivos abriu a pasta <folder>."
    static QString notShownText(const QString &folder);

Q_SIGNALS:
    // How a reveal ended: "selected" (the file manager took it) or "folderOpened".
    void revealed(const QString &path, const QString &how);
    // Nothing was shown for `path`: `message` tells the user where the item is.
    void couldNotReveal(const QString &path, const QString &message);

private:
    void openParent(const QString &path);

    QDBusConnection m_bus;
    FolderOpener m_openFolder;
};

// The shared instance's reveal, for callers without an object at hand.
bool revealInFinder(const std::optional<QString> &path);
