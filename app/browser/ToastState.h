#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>

// The one-line message at the bottom of the main window. A new toast replaces
// the one on screen at once, and each toast goes away `lifetime` after it was
// shown: its timer clears only the toast it belongs to, so a failure reported
// right after a success stays its full time instead of vanishing when the
// earlier timer fires. Main thread only.
class ToastState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main window owns its toast.")
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool visible READ isVisible NOTIFY messageChanged)

public:
    static constexpr std::chrono::milliseconds lifetime{2500};

    // Runs `action` once after `delay` on the main thread; tests drive it by hand.
    using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> action)>;

    explicit ToastState(QObject *parent = nullptr);
    ToastState(Scheduler scheduler, QObject *parent = nullptr);

    QString message() const { return m_message; }
    bool isVisible() const { return !m_message.isEmpty(); }

    Q_INVOKABLE void showToast(const QString &text);

Q_SIGNALS:
    void messageChanged();

private:
    Scheduler m_scheduler;
    QString m_message;
    quint64 m_generation = 0;
};
