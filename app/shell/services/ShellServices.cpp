#include "shell/services/ShellServices.h"

#include "accounts/AuthManager.h"
#include "browser/ThumbnailCache.h"
#include "conflicts/ConflictCoordinator.h"
#include "foundation/CrashReporter.h"
#include "foundation/HistoryStore.h"
#include "foundation/KeychainStore.h"
#include "foundation/NotificationManager.h"
#include "foundation/TransferPersistenceStore.h"
#include "foundation/CrashReporter.h"
#include "foundation/UserDefaults.h"
#include "links/ExternalLinkRequests.h"
#include "shell/releasenotes/WhatsNewCenter.h"
#include "shell/services/AccountSignInState.h"
#include "shell/services/CloudLinkUrlIntake.h"
#include "shell/services/NullServices.h"
#include "shell/services/SignInState.h"
#include "shell/services/SocialQueueServices.h"
#include "shell/startup/BundledMediaTools.h"
#include "social/BundledToolsManager.h"
#include "social/ChromeBridgeStatusStore.h"
#include "social/SocialDownloadManager.h"

ShellServices &ShellServices::shared()
{
    // The stand-ins below give way to the real services as their subsystems land:
    // downloads and uploads to DownloadManager and UploadManager, the control pair to
    // ClaudeControlServer and AppURLIntake (cloud links already reach the link
    // sheet through CloudLinkUrlIntake), thumbnails to ThumbnailCache.
    static NullPendingTransferQueue downloads;
    static NullPendingTransferQueue uploads;
    static SocialDownloadQueueService social([]() -> SocialDownloadManager & { return SocialDownloadManager::shared(); });
    static ChromeBridgeRequestStatuses statuses(
        []() -> ChromeBridgeStatusStore & { return ChromeBridgeStatusStore::shared(); });
    static BundledMediaTools tools(BundledToolsManager::shared());
    static NullControlServer control;
    static CloudLinkUrlIntake intake(ExternalLinkRequests::shared());
    // Both live as long as the process, as the account manager does.
    static AccountSignInState *signIn = new AccountSignInState(AuthManager::shared());

    static ShellServices services = [] {
        ShellServices s;
        s.downloads = &downloads;
        s.uploads = &uploads;
        s.social = &social;
        s.externalStatuses = &statuses;
        s.mediaTools = &tools;
        s.controlServer = &control;
        s.urlIntake = &intake;
        s.signIn = signIn;
        s.auth = &AuthManager::shared();
        s.thumbnails = &ThumbnailCache::shared();
        s.releaseNotes = &WhatsNewCenter::shared();
        s.pendingTransfers = &TransferPersistenceStore::shared();
        s.history = &HistoryStore::shared();
        s.notifications = &NotificationManager::shared();
        s.keychain = &KeychainStore::shared();
        s.defaults = &UserDefaults::shared();
        s.crashReporter = &CrashReporter::shared();
        s.clearConflictSessionDefault = [] { ConflictCoordinator::shared().setSessionDefault(std::nullopt); };
        // The settings file is written behind on its own thread; at quit it is
        // written before the flush goes on.
        s.flushPreferences = [] { UserDefaults::shared().flushSynchronously(); };
        return s;
    }();
    return services;
}
