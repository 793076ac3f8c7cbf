#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariant>

namespace kovi::test {

// Finds values of a view model that change without their change signal: a view
// bound to such a property keeps showing the old value. It notes every property
// that has a change signal, with its value, and which signals were emitted since;
// `changedUnannounced` names each property whose value now differs from the noted
// one while its signal stayed silent.
class PropertyNotifications : public QObject
{
    Q_OBJECT
public:
    explicit PropertyNotifications(QObject &watched);

    QStringList changedUnannounced() const;
    // Notes the current values afresh and forgets the signals seen.
    void reset();

private Q_SLOTS:
    void notified();

private:
    QObject &m_watched;
    QHash<int, QVariant> m_values;     // property index -> value when noted
    QHash<int, bool> m_emitted;        // notify signal index -> emitted since
};

}
