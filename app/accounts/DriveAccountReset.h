#pragma once

#include <QCoro/QCoroTask>

// What the account manager asks of the Drive side whenever the current account
// changes (a switch, the removal of the current account, the sign-out of all
// accounts). The Drive client implements it and registers itself with
// AuthManager::setDriveAccountReset(), so that neither waits for the other.
//
// The account manager calls, on the main thread and in this order:
// resetForAccountChange(), clearStorageQuota(), and then, only while an account
// is current, reloadDrive() and reloadStorageQuota() side by side in a task that
// nobody awaits. A second change does not cancel reloads still running: the Drive
// client's generation counters drop their stale results. The reloads ask
// AuthManager for the new current account's token.
class DriveAccountReset
{
public:
    virtual ~DriveAccountReset() = default;

    // Forgets the listings, folder stack and state of the previous account.
    virtual void resetForAccountChange() = 0;
    // The storage quota shows nothing and is not loading.
    virtual void clearStorageQuota() = 0;
    // My Drive and the shared drives of the current account.
    virtual QCoro::Task<void> reloadDrive() = 0;
    virtual QCoro::Task<void> reloadStorageQuota() = 0;
};
