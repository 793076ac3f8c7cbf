#include "foundation/NotificationManager.h"

#include "foundation/RecordJson.h"
#include "foundation/UserDefaults.h"

#include <QPointer>
#include <QUuid>

namespace {

const QString appName = QStringLiteral("Kovi Radurevava");
const QString appIcon = QStringLiteral("com.brenvald.KoviRadurevavaV2");

}

NotificationManager &NotificationManager::shared()
{
    static NotificationManager *instance = new NotificationManager(QDBusConnection::sessionBus(), UserDefaults::shared());
    return *instance;
}

NotificationManager::NotificationManager(QDBusConnection connection, UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_desktop(std::move(connection))
    , m_defaults(defaults)
{
    connect(&m_desktop, &DesktopNotifications::actionInvoked, this, &NotificationManager::onActionInvoked);
    connect(&m_desktop, &DesktopNotifications::notificationClosed, this, [this](quint32 id, quint32) {
        m_categoryByID.remove(id);
        for (CategorySlot &slot : m_slots) {
            if (slot.id == id)
                slot.id = 0;
        }
    });
}

bool NotificationManager::notificationsEnabled() const
{
    return m_defaults.boolean(enabledKey).value_or(true);
}

void NotificationManager::registerCategories()
{
    // The desktop service takes the actions with each notice; registering only
    // makes the prompt carry them.
    m_categoriesRegistered = true;
}

void NotificationManager::requestAuthorizationIfNeeded()
{
    registerCategories();
    m_desktop.checkAvailable([](bool) {});
}

QString NotificationManager::transferIdentifier()
{
    return QStringLiteral("kovi_") + RecordJson::uuidText(QUuid::createUuid());
}

void NotificationManager::notifyDownloadCompleted(const QString &name, const QString &detail)
{
    deliver({transferIdentifier(), QStringLiteral("Download concluído"),
             detail.isEmpty() ? name : name + QStringLiteral("  ·  ") + detail, Sound::standard, {}});
}

void NotificationManager::notifyDownloadFailed(const QString &name, const QString &message)
{
    deliver({transferIdentifier(), QStringLiteral("Falha no download"), name + QStringLiteral(" — ") + message,
             Sound::critical, {}});
}

void NotificationManager::notifyUploadCompleted(const QString &name, const QString &detail)
{
    deliver({transferIdentifier(), QStringLiteral("Upload concluído"),
             detail.isEmpty() ? name + QStringLiteral(" foi enviado ao Drive")
                              : name + QStringLiteral("  ·  ") + detail + QStringLiteral(" enviado ao Drive"),
             Sound::standard, {}});
}

void NotificationManager::notifyUploadFailed(const QString &name, const QString &message)
{
    deliver({transferIdentifier(), QStringLiteral("Falha no upload"), name + QStringLiteral(" — ") + message,
             Sound::critical, {}});
}

void NotificationManager::notifySocialDownloadCompleted(const QString &title, const QString &detail)
{
    deliver({transferIdentifier(), QStringLiteral("Download concluído"), title + QStringLiteral(" · ") + detail,
             Sound::standard, {}});
}

void NotificationManager::notifyPendingTransfers(int count)
{
    const QString noun = count == 1 ? QStringLiteral("transferência interrompida")
                                    : QStringLiteral("transferências interrompidas");
    deliver({pendingTransfersIdentifier, QStringLiteral("KOVI Radurevava"),
             QStringLiteral("Você tem %1 %2. Deseja retomar?").arg(count).arg(noun), Sound::standard,
             pendingTransfersCategory});
}

void NotificationManager::notifyRunningInBackground()
{
    m_backgroundNoticeWanted = true;
    deliver({backgroundTransfersIdentifier, QStringLiteral("Kovi Radurevava"),
             QStringLiteral("O Kovi Radurevava continua transferindo em segundo plano."), Sound::standard,
             backgroundTransfersCategory});
}

void NotificationManager::withdrawRunningInBackground()
{
    m_backgroundNoticeWanted = false;
    const auto found = m_slots.find(backgroundTransfersCategory);
    if (found == m_slots.end())
        return;
    CategorySlot &slot = *found;
    slot.next.reset();
    if (slot.inFlight) {
        slot.withdrawn = true;
    } else if (slot.id != 0) {
        m_categoryByID.remove(slot.id);
        m_desktop.close(std::exchange(slot.id, 0));
    }
}

void NotificationManager::deliver(const Notice &notice)
{
    if (!notificationsEnabled())
        return;
    QPointer<NotificationManager> self(this);
    m_desktop.checkAvailable([self, notice](bool available) {
        if (self && available)
            self->post(notice);
    });
}

void NotificationManager::post(const Notice &notice)
{
    const QString category = notice.categoryIdentifier;
    const bool isPrompt = category == pendingTransfersCategory;
    const bool isBackground = category == backgroundTransfersCategory;
    // The window came back before the service answered that it is there.
    if (isBackground && !m_backgroundNoticeWanted)
        return;

    DesktopNotifications::Notice desktop;
    desktop.appName = appName;
    desktop.appIcon = appIcon;
    desktop.summary = notice.title;
    desktop.body = notice.body;
    desktop.hints = {
        {QStringLiteral("desktop-entry"), appIcon},
        {QStringLiteral("sound-name"),
         notice.sound == Sound::critical ? QStringLiteral("dialog-error") : QStringLiteral("message-new-instant")},
        {QStringLiteral("x-kovi-identifier"), notice.identifier},
        {QStringLiteral("x-kovi-thread"), threadIdentifier},
    };
    if (isPrompt) {
        desktop.hints.insert(QStringLiteral("category"), QStringLiteral("transfer"));
        if (m_categoriesRegistered) {
            desktop.actions = {defaultAction, QStringLiteral("Retomar tudo"), resumeAllAction,
                               QStringLiteral("Retomar tudo"), dismissAction, QStringLiteral("Descartar")};
        }
    } else if (isBackground) {
        desktop.hints.insert(QStringLiteral("category"), QStringLiteral("transfer"));
        // Nothing to hear: the user has just closed the window themselves.
        desktop.hints.insert(QStringLiteral("suppress-sound"), true);
        desktop.actions = {defaultAction, QStringLiteral("Mostrar janela"), showWindowAction,
                           QStringLiteral("Mostrar janela")};
    } else {
        desktop.hints.insert(QStringLiteral("category"), notice.sound == Sound::critical
                                                             ? QStringLiteral("transfer.error")
                                                             : QStringLiteral("transfer.complete"));
    }

    const bool replaces = !category.isEmpty();
    if (replaces) {
        CategorySlot &slot = m_slots[category];
        if (slot.inFlight) {
            // The earlier notice's id is not known yet: post this one once it is,
            // so that it replaces the earlier one instead of standing beside it.
            slot.next = notice;
            slot.withdrawn = false;
            return;
        }
        slot.inFlight = true;
        desktop.replacesId = slot.id;
    }

    QPointer<NotificationManager> self(this);
    m_desktop.notify(desktop, [self, category, replaces](quint32 id) {
        if (!self)
            return;
        if (id != 0 && !category.isEmpty())
            self->m_categoryByID.insert(id, category);
        if (!replaces)
            return;
        CategorySlot &slot = self->m_slots[category];
        slot.inFlight = false;
        if (id != 0)
            slot.id = id;
        if (std::exchange(slot.withdrawn, false) && slot.id != 0) {
            self->m_categoryByID.remove(slot.id);
            self->m_desktop.close(std::exchange(slot.id, 0));
        }
        if (auto next = std::exchange(slot.next, std::nullopt))
            self->post(*next);
    });
}

void NotificationManager::onActionInvoked(quint32 id, const QString &action)
{
    // Only answers to our own notices that carry actions count.
    const auto category = m_categoryByID.constFind(id);
    if (category == m_categoryByID.constEnd())
        return;
    if (action != resumeAllAction && action != dismissAction && action != showWindowAction && action != defaultAction)
        return;
    Q_EMIT notificationResponse(*category, action);
}

#include "moc_NotificationManager.cpp"
