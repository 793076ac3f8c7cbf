#pragma once

// The Drive browser of a window test: a real Drive client over the loopback Drive
// fake and a real DriveBrowser, installed for the views (BrowserContext) while it
// lives, so that the window's drop area, drop overlay and new-folder dialog work
// as in the application. Downloads, uploads and the folder question are recorded.

#include "browser/BrowserContext.h"
#include "browser/BrowserDoors.h"
#include "browser/DriveBrowser.h"
#include "drive/DriveFixture.h"
#include "drive/DriveService.h"
#include "drive/DriveTransport.h"
#include "fakes/FakeDrive.h"
#include "fakes/FakeHttpServer.h"
#include "foundation/UserDefaults.h"
#include "platform/http/HttpSession.h"
#include "platform/http/UrlPolicy.h"
#include "shell/mainwindow/MainWindowState.h"
#include "support/AwaitTask.h"

#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace kovi::test {

class WindowDriveBrowser
{
public:
    struct Upload {
        QStringList paths;
        QString folderId;
    };

    // The browser shows its messages in `window`'s toast and follows no section:
    // it stays in My Drive.
    explicit WindowDriveBrowser(MainWindowState &window)
    {
        UrlPolicy::setLoopbackHttpAllowed(true);
        m_started = server.start();
        defaults = std::make_unique<UserDefaults>(m_scratch.filePath(QStringLiteral("defaults.json")));
        client = std::make_unique<DriveService>(DriveService::Services{
            QUrl(QString::fromStdString(server.baseUrl() + "/drive/v3")), tokens, [] { return true; },
            sessionTransport(session), sessionTransport(session), nullptr});
        browser = std::make_unique<DriveBrowser>(DriveBrowser::Services{
            *client, *defaults, m_downloads, m_uploads, m_picker, [] { return true; }, [] {},
            [](const DriveFile &) {}, [](const QString &) {}, {}, window.toast()});
        browser->setSection(BrowserActions::Section::drive, QStringLiteral("Arquivos"));
        QObject::connect(browser->actions(), &BrowserActions::showTransfersRequested, &window,
                         [&window] { window.openTransfers(); });
        BrowserContext::install(browser.get(), nullptr);
    }
    ~WindowDriveBrowser()
    {
        BrowserContext::install(nullptr, nullptr);
        browser.reset();
        client.reset();
        server.stop();
        UrlPolicy::setLoopbackHttpAllowed(false);
    }

    bool started() const { return m_started; }
    // Makes the folders `names`, each inside the one before, and opens them in
    // turn in the client.
    bool openPath(const QStringList &names)
    {
        std::string parent = "root";
        for (const QString &name : names) {
            const std::string id = "pasta-" + std::to_string(++m_folders);
            drive.addFolder(id, name.toStdString(), parent);
            parent = id;
            if (!awaitTask(client->openFolder({QString::fromStdString(id), name, DriveFile::folderMimeType})))
                return false;
        }
        return true;
    }
    // Folders of this name at the fake whose parent is `parent` ("root": My Drive's top).
    int foldersNamed(const std::string &name, const std::string &parent) const
    {
        int count = 0;
        for (const auto &item : drive.items())
            count += item.name == name && item.parents == std::vector<std::string>{fakes::canonicalFolderId(parent)};
        return count;
    }
    const std::vector<Upload> &uploads() const { return m_uploads.calls; }

    fakes::FakeHttpServer server;
    fakes::FakeDrive drive{server};
    HttpSession session;
    FixedTokens tokens;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<DriveService> client;
    std::unique_ptr<DriveBrowser> browser;

private:
    struct NoDownloads final : BrowserDownloadQueue {
        void enqueueFile(const DriveFile &, const QString &) override {}
        void enqueueFolder(const DriveFile &, const QString &) override {}
    };
    struct RecordedUploads final : BrowserUploadQueue {
        std::vector<Upload> calls;
        void uploadHere(const QStringList &paths, const QString &id, const QString &) override
        {
            calls.push_back({paths, id});
        }
    };
    struct NoFolder final : BrowserFolderPicker {
        void chooseDownloadFolder(const QString &, std::function<void(std::optional<QString>, bool)> chosen) override
        {
            chosen(std::nullopt, true);
        }
    };

    QTemporaryDir m_scratch;
    bool m_started = false;
    int m_folders = 0;
    NoDownloads m_downloads;
    RecordedUploads m_uploads;
    NoFolder m_picker;
};

}
