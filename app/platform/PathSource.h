#pragma once

#include <QObject>

// Where the machine's network path comes from: each update tells whether the
// path is usable and whether it is expensive (metered).
class PathSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts the updates; the first one may come at once.
    virtual void start() = 0;

Q_SIGNALS:
    void pathUpdated(bool satisfied, bool expensive);
};

// The path as Qt's network information reports it (NetworkManager or the GLib
// backend). With no backend, as in containers, the path is always usable.
class QtNetworkPathSource final : public PathSource {
    Q_OBJECT
public:
    using PathSource::PathSource;
    void start() override;

private:
    void publish();
};
