#pragma once

#include <QObject>

// Told after anything that may change which media tools are available: a
// verification, a copy from the bundled tools, an update or a repair. It is
// emitted on whatever thread did the work; a receiver that lives on the main
// thread is called there, queued (Qt's automatic connection), so screens can
// simply connect to it.
class ToolAvailabilitySignal final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    void changed();
};
