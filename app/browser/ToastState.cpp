#include "browser/ToastState.h"

#include <QPointer>
#include <QTimer>

ToastState::ToastState(QObject *parent)
    : ToastState(
          [this](std::chrono::milliseconds delay, std::function<void()> action) {
              QTimer::singleShot(delay, this, std::move(action));
          },
          parent)
{
}

ToastState::ToastState(Scheduler scheduler, QObject *parent)
    : QObject(parent)
    , m_scheduler(std::move(scheduler))
{
}

void ToastState::showToast(const QString &text)
{
    const quint64 generation = ++m_generation;
    if (m_message != text) {
        m_message = text;
        Q_EMIT messageChanged();
    }
    QPointer<ToastState> self(this);
    m_scheduler(lifetime, [self, generation] {
        if (!self || self->m_generation != generation || self->m_message.isEmpty())
            return;
        self->m_message.clear();
        Q_EMIT self->messageChanged();
    });
}

#include "moc_ToastState.cpp"
