#pragma once

#include "control/ControlledQueue.h"
#include "social/SocialDownloadItem.h"

#include <functional>

// The social download queue as the control commands see it: items described as
// "rede social" transfers with the lower-case form of their status labels, a
// final conversion that can be neither paused nor resumed, and a pause that
// starts the item again from zero. The queue itself is reached through four
// functions, so the queue's owner wires it in one line. Main thread only.
class SocialQueueControl final : public ControlledQueue {
public:
    struct Access {
        std::function<QList<SocialDownloadItem>()> items; // newest first
        std::function<void(const QUuid &)> pause;
        std::function<void(const QUuid &)> resume;
        std::function<void(const QUuid &)> cancel;
    };

    explicit SocialQueueControl(Access access) : m_access(std::move(access)) {}

    QList<Entry> entries() const override;
    void pause(const QUuid &id) override { m_access.pause(id); }
    void resume(const QUuid &id) override { m_access.resume(id); }
    void cancel(const QUuid &id) override { m_access.cancel(id); }
    bool pauseRestartsFromZero() const override { return true; }

    // "na fila", "buscando info...", "baixando", "convertendo", "concluído",
    // "erro", "cancelado", "pausado".
    static QString statusWord(SocialDownloadStatus::Case status);

private:
    Access m_access;
};
