#pragma once

#include <functional>

class AppURLIntake;
class AuthManager;
class CrashReporter;
class ControlServer;
class ExternalRequestStatuses;
class HistoryStore;
class KeychainStore;
class MediaTools;
class NotificationManager;
class PendingTransferQueue;
class ReleaseNotes;
class SignInState;
class SocialQueue;
class ThumbnailPruner;
class TransferPersistenceStore;
class UrlIntake;
class UserDefaults;

// Everything the application shell calls of other subsystems, in one place.
// `shared()` is the single spot where a subsystem's real service replaces its
// stand-in when it lands; tests build their own set with fakes and real stores.
// Every pointer but `auth` and `appURLIntake` is set; the services outlive the shell objects that use them.
struct ShellServices {
    // Drive queues, social queue and its status records, media tools.
    PendingTransferQueue *downloads = nullptr;
    PendingTransferQueue *uploads = nullptr;
    SocialQueue *social = nullptr;
    ExternalRequestStatuses *externalStatuses = nullptr;
    MediaTools *mediaTools = nullptr;
    // External control and the URL scheme.
    ControlServer *controlServer = nullptr;
    UrlIntake *urlIntake = nullptr;
    // The intake behind `urlIntake`, whose window hooks the assembly sets; null in
    // tests that bring their own intake.
    AppURLIntake *appURLIntake = nullptr;
    // Accounts, thumbnails, release notes. `auth` is the account manager that the
    // sign-in screen and the credentials card bind; it is the one pointer a test
    // may leave null (the screens then offer no sign-in).
    SignInState *signIn = nullptr;
    AuthManager *auth = nullptr;
    ThumbnailPruner *thumbnails = nullptr;
    ReleaseNotes *releaseNotes = nullptr;
    // Foundation stores and services.
    TransferPersistenceStore *pendingTransfers = nullptr;
    HistoryStore *history = nullptr;
    NotificationManager *notifications = nullptr;
    KeychainStore *keychain = nullptr;
    UserDefaults *defaults = nullptr;
    CrashReporter *crashReporter = nullptr;

    // Forgets the conflict answer remembered for the current user operation.
    std::function<void()> clearConflictSessionDefault = [] {};
    // Writes the settings file before returning (the last step of the quit flush).
    std::function<void()> flushPreferences = [] {};

    static ShellServices &shared();
};
