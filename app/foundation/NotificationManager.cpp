#include "foundation/NotificationManager.h"

#include "foundation/RecordJson.h"
#include "platform/UserDefaults.h"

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
        if (id == m_pendingTransfersID)
            m_pendingTransfersID = 0;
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
    const bool isPrompt = notice.categoryIdentifier == pendingTransfersCategory;
    if (isPrompt) {
        desktop.replacesId = m_pendingTransfersID;
        desktop.hints.insert(QStringLiteral("category"), QStringLiteral("transfer"));
        if (m_categoriesRegistered) {
            desktop.actions = {defaultAction, QStringLiteral("Retomar tudo"), resumeAllAction,
                               QStringLiteral("Retomar tudo"), dismissAction, QStringLiteral("Descartar")};
        }
    } else {
        desktop.hints.insert(QStringLiteral("category"), notice.sound == Sound::critical
                                                             ? QStringLiteral("transfer.error")
                                                             : QStringLiteral("transfer.complete"));
    }

    if (isPrompt && m_promptInFlight) {
        // The earlier prompt's id is not known yet: post this one once it is, so
        // that it replaces the earlier one instead of standing beside it.
        m_nextPrompt = notice;
        return;
    }
    m_promptInFlight = m_promptInFlight || isPrompt;

    QPointer<NotificationManager> self(this);
    const QString category = notice.categoryIdentifier;
    m_desktop.notify(desktop, [self, category, isPrompt](quint32 id) {
        if (!self)
            return;
        if (id != 0 && !category.isEmpty())
            self->m_categoryByID.insert(id, category);
        if (!isPrompt)
            return;
        if (id != 0)
            self->m_pendingTransfersID = id;
        self->m_promptInFlight = false;
        if (auto next = std::exchange(self->m_nextPrompt, std::nullopt))
            self->post(*next);
    });
}

void NotificationManager::onActionInvoked(quint32 id, const QString &action)
{
    // Only answers to our own notices that carry actions count.
    const auto category = m_categoryByID.constFind(id);
    if (category == m_categoryByID.constEnd())
        return;
    if (action != resumeAllAction && action != dismissAction && action != defaultAction)
        return;
    Q_EMIT notificationResponse(*category, action);
}
