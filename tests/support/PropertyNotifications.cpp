#include "support/PropertyNotifications.h"

#include <QMetaProperty>

namespace kovi::test {

PropertyNotifications::PropertyNotifications(QObject &watched) : m_watched(watched)
{
    const QMetaObject *meta = watched.metaObject();
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("notified()"));
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.hasNotifySignal())
            connect(&watched, property.notifySignal(), this, slot);
    }
    reset();
}

void PropertyNotifications::reset()
{
    m_values.clear();
    m_emitted.clear();
    const QMetaObject *meta = m_watched.metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.hasNotifySignal())
            m_values.insert(i, property.read(&m_watched));
    }
}

void PropertyNotifications::notified()
{
    m_emitted.insert(senderSignalIndex(), true);
}

QStringList PropertyNotifications::changedUnannounced() const
{
    QStringList names;
    const QMetaObject *meta = m_watched.metaObject();
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
        const QMetaProperty property = meta->property(it.key());
        if (property.read(&m_watched) != it.value() && !m_emitted.value(property.notifySignalIndex()))
            names.append(QString::fromLatin1(property.name()));
    }
    names.sort();
    return names;
}

}

#include "moc_PropertyNotifications.cpp"
