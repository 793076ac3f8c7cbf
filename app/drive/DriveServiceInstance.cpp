// The application's one Drive client, wired to the account manager and the storage
// quota. In a file of its own: tools that build a client of their own then link
// neither the account manager (sign-in, keychain, the loopback listener) nor the
// quota's colours.
#include "drive/DriveService.h"

#include "accounts/AuthManager.h"
#include "drive/DriveAboutService.h"
#include "platform/http/GoogleEndpoints.h"
#include "platform/http/HttpSession.h"

DriveService &DriveService::shared()
{
    static DriveService *instance = [] {
        AuthManager &auth = AuthManager::shared();
        auto *service = new DriveService({
            GoogleEndpoints::current().driveApi,
            auth,
            [&auth] { return !auth.needsDriveAuthorizationUpgrade(); },
            sessionTransport(HttpSession::shared()),
            sessionTransport(HttpSession::shared()),
            &DriveAboutService::shared(),
        });
        auth.setDriveAccountReset(service);
        return service;
    }();
    return *instance;
}
