#pragma once

#include <QJsonObject>
#include <QList>
#include <QUuid>

// One transfer queue as the control commands see it: its entries described for
// the caller, and the three controls. The download, upload and social queues
// each have an adapter; the commands never reach into a queue otherwise.
// Main thread only.
class ControlledQueue {
public:
    // Where an entry stands, as far as the controls care.
    enum class Phase {
        waiting,
        running,
        finishing, // a social item's final conversion: it can be neither paused nor resumed
        paused,
        ended,     // done, skipped, failed or cancelled
    };

    struct Entry {
        QUuid id;
        Phase phase = Phase::waiting;
        // The transfer item of the wire protocol ("id", "tipo", "nome", ...).
        QJsonObject item;
    };

    virtual ~ControlledQueue() = default;

    // Every entry in queue order, ended ones too.
    virtual QList<Entry> entries() const = 0;
    virtual void pause(const QUuid &id) = 0;
    virtual void resume(const QUuid &id) = 0;
    virtual void cancel(const QUuid &id) = 0;
    // Whether a pause here starts the entry again from zero when resumed.
    virtual bool pauseRestartsFromZero() const { return false; }
};

// The texts shared by the three adapters.
namespace ControlledQueueText {

// "37%": the fraction as a whole percentage, halves away from zero; above 1 is
// 100%, below 0 and not-a-number are 0%.
QString progressText(double fraction);
// Upper-case hexadecimal with hyphens, as the caller got it from "list".
QString idText(const QUuid &id);

}
