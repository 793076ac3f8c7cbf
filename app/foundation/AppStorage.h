#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class UserDefaults;

// What a view binds a stored `kovi.*` setting with:
//
//     AppStorage { id: autoOpen; key: "kovi.autoOpenFile" }
//     Switch { checked: autoOpen.value; onToggled: autoOpen.value = checked }
//
// `value` is the stored value when it has the setting's type, else the
// setting's default (from SettingKeys); it is shown as stored, never clamped,
// and follows changes made anywhere, this process or another. Assigning writes
// the value with the setting's type; assigning undefined removes the key.
class AppStorage : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
    Q_PROPERTY(QVariant value READ value WRITE setValue RESET reset NOTIFY valueChanged)
    Q_PROPERTY(bool isStored READ isStored NOTIFY valueChanged)
public:
    explicit AppStorage(QObject *parent = nullptr);
    // Tests bind to a store of their own.
    AppStorage(UserDefaults &defaults, QObject *parent = nullptr);

    QString key() const { return m_key; }
    void setKey(const QString &key);

    QVariant value() const;
    void setValue(const QVariant &value);
    void reset();

    // Whether the key holds a value of the setting's type.
    bool isStored() const;

Q_SIGNALS:
    void keyChanged();
    void valueChanged();

private:
    UserDefaults &m_defaults;
    QString m_key;
};
