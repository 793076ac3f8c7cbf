#pragma once

#include <QList>
#include <QString>

// What the transfers panel needs of the social-media download queue: how many of
// its items could be paused or are paused (they join the panel's sentence and
// its batch buttons; social items are never rows of the panel), and the three
// batch operations. Main thread only. Until the social queue exists the panel
// uses NullSocialBatchControl, which has nothing to count or to act on.
class SocialBatchControl {
public:
    virtual ~SocialBatchControl() = default;

    // Items queued, fetching information or downloading.
    virtual int pausable() const = 0;
    virtual int paused() const = 0;
    // Pauses every pausable item; the identifiers of the items it paused.
    virtual QList<QString> pauseAll() = 0;
    virtual void resumeAll() = 0;
    virtual void cancelAll() = 0;
};

class NullSocialBatchControl final : public SocialBatchControl {
public:
    int pausable() const override { return 0; }
    int paused() const override { return 0; }
    QList<QString> pauseAll() override { return {}; }
    void resumeAll() override {}
    void cancelAll() override {}
};
