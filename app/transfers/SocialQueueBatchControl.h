#pragma once

#include "transfers/SocialBatchControl.h"

#include <QMetaObject>

#include <functional>

class SocialDownloadManager;
class SocialPauseCounts;

// The transfers panel's batch actions and counts over the real social queue.
// `changed` runs whenever either count is published again. Main thread only.
class SocialQueueBatchControl final : public SocialBatchControl {
public:
    SocialQueueBatchControl(SocialDownloadManager &queue, SocialPauseCounts &counts, std::function<void()> changed);
    ~SocialQueueBatchControl() override;

    int pausable() const override;
    int paused() const override;
    QList<QString> pauseAll() override;
    void resumeAll() override;
    void cancelAll() override;

private:
    SocialDownloadManager &m_queue;
    SocialPauseCounts &m_counts;
    QMetaObject::Connection m_pausableChanged;
    QMetaObject::Connection m_pausedChanged;
};
