#include "shell/startup/ControlAssembly.h"

#include "accounts/AuthManager.h"
#include "control/ClaudeControlCommands.h"
#include "control/ClaudeControlServer.h"
#include "control/DriveQueueControls.h"
#include "control/UploadConfirmationPrompt.h"
#include "drive/DriveService.h"
#include "foundation/PromptDialogHost.h"

#include <QDir>

namespace {

ControlUploadTarget::Account signedInAccount()
{
    AuthManager &auth = AuthManager::shared();
    ControlUploadTarget::Account account;
    account.signedIn = auth.isSignedIn();
    account.email = auth.currentAccount() ? auth.currentAccount()->email : QString();
    account.needsDriveAuthorizationUpgrade = auth.needsDriveAuthorizationUpgrade();
    return account;
}

ControlUploadTarget::Folder browserFolder()
{
    const QList<DriveService::FolderEntry> &stack = DriveService::shared().folderStack();
    if (stack.isEmpty())
        return {QStringLiteral("root"), QStringLiteral("Meu Drive")};
    return {stack.last().id, stack.last().name};
}

}

struct ControlAssembly::Parts {
    Parts(ClaudeControlServer &server, DownloadManager &downloads, UploadManager &uploads)
        : server(server)
        , downloadControl(downloads)
        , uploadControl(uploads)
        , uploadTarget(uploads, signedInAccount, browserFolder)
        , commands(targets())
    {
    }

    ClaudeControlCommands::Targets targets(ControlledQueue *social = nullptr)
    {
        return {&downloadControl, &uploadControl, social, &uploadTarget, &prompt, QDir::homePath()};
    }

    ClaudeControlServer &server;
    DownloadQueueControl downloadControl;
    UploadQueueControl uploadControl;
    DriveUploadTarget uploadTarget;
    UploadConfirmationPrompt prompt;
    ClaudeControlCommands commands;
    std::unique_ptr<PromptDialogHost> dialogHost;
    QMetaObject::Connection raiseConnection;
};

ControlAssembly::ControlAssembly(ClaudeControlServer &server, DownloadManager &downloads, UploadManager &uploads)
    : m_parts(std::make_unique<Parts>(server, downloads, uploads))
{
    ClaudeControlCommands *commands = &m_parts->commands;
    server.setHandler([commands](QJsonObject request, std::shared_ptr<ControlCaller> caller) {
        return commands->reply(std::move(request), std::move(caller));
    });
}

ControlAssembly::~ControlAssembly()
{
    m_parts->server.setHandler({});
}

void ControlAssembly::setSocialQueue(ControlledQueue *social)
{
    m_parts->commands = ClaudeControlCommands(m_parts->targets(social));
}

void ControlAssembly::hostDialogIn(QQmlEngine &engine, QQuickWindow &window, std::function<void()> raise)
{
    if (!m_parts->dialogHost)
        m_parts->dialogHost =
            std::make_unique<PromptDialogHost>(QStringLiteral("UploadConfirmationDialog.qml"), &m_parts->prompt,
                                               "shown");
    m_parts->dialogHost->hostIn(engine, window);
    QObject::disconnect(m_parts->raiseConnection);
    m_parts->raiseConnection =
        QObject::connect(&m_parts->prompt, &UploadConfirmationPrompt::attentionWanted, &m_parts->prompt, std::move(raise));
}

UploadConfirmationPrompt &ControlAssembly::uploadConfirmation()
{
    return m_parts->prompt;
}
