#pragma once

#include <QCoro/QCoroTask>

// What the Drive client asks of the storage quota when the account changes: forget
// it, and load it again. An interface, so that a client built by a command-line
// tool (which has no quota) links none of the quota's colours and views.
class StorageQuota
{
public:
    virtual ~StorageQuota() = default;
    virtual QCoro::Task<void> refresh() = 0;
    virtual void clear() = 0;
};
