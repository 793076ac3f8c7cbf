#pragma once

#include "social/SocialDownloadItem.h"

#include <QList>
#include <QObject>

// How many social downloads could be paused (queued, fetching information or
// downloading) and how many are paused: the transfers panel joins them to its
// sentence and batch actions. A number is published only when it changes,
// `pausable` first. Main thread only.
class SocialPauseCounts : public QObject {
    Q_OBJECT
    Q_PROPERTY(int pausable READ pausable NOTIFY pausableChanged)
    Q_PROPERTY(int paused READ paused NOTIFY pausedChanged)
public:
    static SocialPauseCounts &shared();

    explicit SocialPauseCounts(QObject *parent = nullptr) : QObject(parent) {}

    int pausable() const { return m_pausable; }
    int paused() const { return m_paused; }

    // Recounts the whole list.
    void update(const QList<SocialDownloadItem> &items);

Q_SIGNALS:
    void pausableChanged();
    void pausedChanged();

private:
    int m_pausable = 0;
    int m_paused = 0;
};
