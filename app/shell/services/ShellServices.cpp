#include "shell/services/ShellServices.h"

#include "accounts/AuthManager.h"
#include "browser/ThumbnailCache.h"
#include "conflicts/ConflictCoordinator.h"
#include "foundation/HistoryStore.h"
#include "foundation/KeychainStore.h"
#include "foundation/NotificationManager.h"
#include "foundation/TransferPersistenceStore.h"
#include "foundation/CrashReporter.h"
#include "foundation/UserDefaults.h"
#include "links/ExternalLinkRequests.h"
#include "shell/releasenotes/WhatsNewCenter.h"
#include "shell/services/AccountSignInState.h"
#include "control/AppURLIntake.h"
#include "control/ClaudeControlServer.h"
#include "shell/services/ControlServiceSlots.h"
#include "shell/services/NullServices.h"
#include "shell/services/SignInState.h"
#include "shell/services/SocialMediaIntake.h"
#include "shell/services/SocialQueueServices.h"
#include "shell/startup/BundledMediaTools.h"
#include "social/BundledToolsManager.h"
#include "social/ChromeBridgeStatusStore.h"
#include "social/SocialDownloadManager.h"

ShellServices &ShellServices::shared()
{
    // The stand-ins below give way to the real services as their subsystems land:
    // downloads and uploads to DownloadManager and UploadManager, thumbnails to
    // ThumbnailCache. The social trio is SocialDownloadManager and
    // ChromeBridgeStatusStore; the control pair is ClaudeControlServer and AppURLIntake.
    static NullPendingTransferQueue downloads;
    static NullPendingTransferQueue uploads;
    static SocialDownloadQueueService social([]() -> SocialDownloadManager & { return SocialDownloadManager::shared(); });
    static ChromeBridgeRequestStatuses statuses(
        []() -> ChromeBridgeStatusStore & { return ChromeBridgeStatusStore::shared(); });
    static BundledMediaTools tools(BundledToolsManager::shared());
    static ClaudeControlServerSlot control(ClaudeControlServer::shared());
    static SocialMediaIntake media([]() -> SocialDownloadManager & { return SocialDownloadManager::shared(); },
                                   []() -> ChromeBridgeStatusStore & { return ChromeBridgeStatusStore::shared(); });
    static AppURLIntake appIntake({ExternalLinkRequests::shared(), &media, &UserDefaults::shared()});
    static AppURLIntakeSlot intake(appIntake);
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
        s.appURLIntake = &appIntake;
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
