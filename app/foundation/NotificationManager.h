#pragma once

#include "platform/DesktopNotifications.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

class UserDefaults;

// The single poster of desktop notifications: finished and failed transfers, the
// prompt to resume interrupted transfers (category "PENDING_TRANSFERS" with the
// actions RESUME_ALL and DISMISS), and the notice that transfers go on after the
// window closed (category "BACKGROUND_TRANSFERS" with the action SHOW_WINDOW). A
// notice of a category replaces the earlier one of that category. Lives on the
// main thread; every call returns at once. Notices are dropped when the setting
// is off or no notification service answers, the desktop's equivalent of a
// denied permission.
class NotificationManager : public QObject {
    Q_OBJECT
public:
    static inline const QString pendingTransfersCategory = QStringLiteral("PENDING_TRANSFERS");
    static inline const QString resumeAllAction = QStringLiteral("RESUME_ALL");
    static inline const QString dismissAction = QStringLiteral("DISMISS");
    // The action of a plain click on a notice.
    static inline const QString defaultAction = QStringLiteral("default");
    static inline const QString pendingTransfersIdentifier = QStringLiteral("kovi_pending_transfers");
    static inline const QString backgroundTransfersCategory = QStringLiteral("BACKGROUND_TRANSFERS");
    static inline const QString showWindowAction = QStringLiteral("SHOW_WINDOW");
    static inline const QString backgroundTransfersIdentifier = QStringLiteral("kovi_background_transfers");
    static inline const QString threadIdentifier = QStringLiteral("kovi_transfers");
    static inline const QString enabledKey = QStringLiteral("kovi.notificationsEnabled");

    static NotificationManager &shared();

    NotificationManager(QDBusConnection connection, UserDefaults &defaults, QObject *parent = nullptr);

    // The setting, read at every use: true unless it holds the boolean false.
    bool notificationsEnabled() const;

    void registerCategories();
    // The desktop has no permission to ask for: this registers the categories and
    // checks that a notification service answers.
    void requestAuthorizationIfNeeded();
    void requestAuthorization() { requestAuthorizationIfNeeded(); }

    void notifyDownloadCompleted(const QString &name, const QString &detail);
    void notifyDownloadFailed(const QString &name, const QString &message);
    void notifyUploadCompleted(const QString &name, const QString &detail);
    void notifyUploadFailed(const QString &name, const QString &message);
    void notifySocialDownloadCompleted(const QString &title, const QString &detail);
    void notifyPendingTransfers(int count);
    // The window closed while transfers run: the desktop has no dock to show the
    // application, so this notice says it goes on; its answer asks for the window.
    void notifyRunningInBackground();
    // The window is back: the notice is taken away (also one still on its way).
    void withdrawRunningInBackground();

Q_SIGNALS:
    // The user answered a notice of a category with actions: RESUME_ALL or
    // DISMISS of the prompt, SHOW_WINDOW of the background notice, or
    // `defaultAction` for a plain click on either.
    void notificationResponse(const QString &categoryIdentifier, const QString &actionIdentifier);

private:
    enum class Sound { standard, critical };
    struct Notice {
        QString identifier;
        QString title;
        QString body;
        Sound sound = Sound::standard;
        QString categoryIdentifier;
    };

    void deliver(const Notice &notice);
    void post(const Notice &notice);
    void onActionInvoked(quint32 id, const QString &action);
    static QString transferIdentifier();

    DesktopNotifications m_desktop;
    UserDefaults &m_defaults;
    bool m_categoriesRegistered = false;
    // The notice shown for one category, which the next one of it replaces.
    struct CategorySlot {
        quint32 id = 0;            // the service's id of the notice on screen
        bool inFlight = false;     // posted, id not known yet
        std::optional<Notice> next; // waits for that id, so it replaces instead of standing beside
        bool withdrawn = false;    // taken away while in flight: close it once its id is known
    };

    // Posted notices of a category with actions, by the service's id.
    QHash<quint32, QString> m_categoryByID;
    QHash<QString, CategorySlot> m_slots;
    // Whether the background notice is still wanted when its post comes due.
    bool m_backgroundNoticeWanted = false;
};
