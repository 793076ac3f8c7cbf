#pragma once

#include "browser/PreviewRules.h"
#include "drive/DriveFile.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class AccessTokenProvider;
class HttpSession;

// Shows a Drive file without queueing a download: the file (or the export of a
// Google document) is fetched with the account's token into the private preview
// folder and shown in the application's own viewer, or opened in its default
// application when it is an inert document or media file; anything else
// (programs, scripts, desktop entries, unknown types) is only shown in its
// folder, never run. A file above 250 MiB (declared, announced or actually
// streamed) and every failure open the file's Drive page instead. One preview at a time; the previous
// preview's file goes when the next is shown, and every preview file goes at quit.
// Main thread only.
class PreviewManager : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application has one preview manager.")
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)

public:
    // What a viewer gets to show.
    struct Shown {
        QString path;
        QString title;
        PreviewRules::Road road;
    };
    enum class Outcome { ignored, noToken, openedWebPage, shownInViewer, openedExternally, shownInFolder };

    struct Services {
        AccessTokenProvider &tokens;
        HttpSession &session;
        QUrl driveApi;  // the Drive API v3 root
        QString folder; // the private preview folder (PreviewFolder::ensure)
        std::function<void(const QUrl &)> openUrl;  // web pages and inert documents
        std::function<void(const Shown &)> showInViewer;
        std::function<void(const QString &)> revealInFolder;
        // The streaming bound; only tests lower it.
        qint64 maxBodyBytes = PreviewRules::maxPreviewBytes;
    };

    // Empties the preview folder of earlier runs.
    explicit PreviewManager(Services services, QObject *parent = nullptr);
    // Deletes every preview file and the folder itself (the application's quit).
    ~PreviewManager() override;

    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &temporaryFile() const { return m_temporaryFile; }

    // Returns at once; the download runs on its own.
    void preview(const DriveFile &file);
    // The same, awaitable, saying how it ended.
    QCoro::Task<Outcome> loadPreview(DriveFile file);
    void removeTemporaryFile();

Q_SIGNALS:
    void isLoadingChanged();

private:
    QCoro::Task<Outcome> download(DriveFile file);
    Outcome openWebPage(const DriveFile &file);
    void setLoading(bool loading);

    Services m_services;
    bool m_isLoading = false;
    std::optional<QString> m_temporaryFile;
};
