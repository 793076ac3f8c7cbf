#pragma once

#include "foundation/PendingTransferQueue.h"
#include "shell/services/ExternalControl.h"
#include "shell/services/ReleaseNotes.h"
#include "shell/services/SocialQueue.h"

// Stand-ins for services whose subsystems are not part of this build yet: each
// does nothing and answers "nothing there", so that start-up, quit and the
// notification answers run their whole sequence without them.

class NullPendingTransferQueue final : public PendingTransferQueue {
public:
    void checkpointActiveTransfers() override {}
    bool restorePending(const PendingTransfer &) override { return false; }
    bool holdsTransfer(const QUuid &) const override { return false; }
    bool hasActiveTransfers() const override { return false; }
};

class NullSocialQueue final : public SocialQueue {
public:
    QSet<QString> activeExternalRequestIDs() override { return {}; }
    void flushDownloadList() override {}
    void stopChildProcesses() override {}
};

class NullExternalRequestStatuses final : public ExternalRequestStatuses {
public:
    int markInterrupted(const QSet<QString> &) override { return 0; }
    void flushStatuses() override {}
};

class NullMediaTools final : public MediaTools {
public:
    void provisionToolsIfNeeded() override {}
    YtDlpUpdateResult updateYtDlp(bool) override { return YtDlpUpdateResult::skipped; }
    void verifyToolsInBackground() override {}
    void stopChildProcesses() override {}
};

class NullControlServer final : public ControlServer {
public:
    void setEnabled(bool, const QString &) override {}
};

// Logs the scheme and host of each URL (never its query, which carries the
// requester's link) and otherwise ignores it.
class NullUrlIntake final : public UrlIntake {
public:
    QCoro::Task<> handleOpenURL(QUrl url) override;
};

class NullReleaseNotes final : public ReleaseNotes {
public:
    bool hasCurrentNotes() const override { return false; }
    void presentCurrentNotes() override {}
};
