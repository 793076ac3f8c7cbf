#pragma once

#include <QObject>

// What the transfers panel needs of the transfers left over from an earlier run:
// how many there are, and the banner's two answers. The shell's resume
// coordinator provides it from above, so the panel reads it without knowing the
// shell. Main thread only.
class InterruptedTransfers : public QObject {
    Q_OBJECT
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY pendingCountChanged)
public:
    using QObject::QObject;

    virtual int pendingCount() const = 0;

    // Restarts the leftovers that can run and publishes how many remain.
    Q_INVOKABLE virtual void resumeAll() = 0;

    // Drops the leftover records (paused ones and those of live tasks stay) and
    // the count goes to 0.
    Q_INVOKABLE virtual void discardInterrupted() = 0;

Q_SIGNALS:
    void pendingCountChanged();
};
