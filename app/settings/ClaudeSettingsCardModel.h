#pragma once

#include "control/ClaudeConnector.h"
#include "settings/ClaudeCardServices.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <sys/types.h>

#include <memory>
#include <optional>

class SettingsPreferences;

// The state and rules of the Claude card ("Usar o Kovi pelo Claude"): the
// reading of both clients, connect and disconnect with their notices, the
// restart request for a Claude Desktop that ran while it was registered, and the
// control switch (`kovi.claude.controlEnabled` followed at once by the control
// socket). One model per card on screen: everything but the stored switch starts
// afresh with it. Connector calls run on a worker; their results are applied on
// the main thread in the order they arrive (a refresh that started before a
// connect may answer after it, until the next refresh). Main thread only.
class ClaudeSettingsCardModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ClaudeCardModel)

    Q_PROPERTY(bool focusConnect MEMBER m_focusConnect NOTIFY focusConnectChanged)
    // A list of {client: "code"|"desktop", installed, connected, outdated}: shown
    // instead of asking the connector.
    Q_PROPERTY(QVariant previewStatuses READ previewStatuses WRITE setPreviewStatuses NOTIFY previewStatusesChanged)

    Q_PROPERTY(bool isConnected READ isConnected NOTIFY stateChanged)
    Q_PROPERTY(bool isConnecting READ isConnecting NOTIFY stateChanged)
    Q_PROPERTY(bool connectEnabled READ connectEnabled NOTIFY stateChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY stateChanged)
    Q_PROPERTY(QString desktopBadge READ desktopBadge NOTIFY stateChanged)
    Q_PROPERTY(QString desktopBadgeTone READ desktopBadgeTone NOTIFY stateChanged)
    Q_PROPERTY(QString codeBadge READ codeBadge NOTIFY stateChanged)
    Q_PROPERTY(QString codeBadgeTone READ codeBadgeTone NOTIFY stateChanged)
    Q_PROPERTY(bool controlShownOn READ controlShownOn NOTIFY stateChanged)
    Q_PROPERTY(bool controlAvailable READ isConnected NOTIFY stateChanged)
    Q_PROPERTY(QString controlSubtitle READ controlSubtitle NOTIFY stateChanged)

    Q_PROPERTY(bool hasNotice READ hasNotice NOTIFY noticeChanged)
    Q_PROPERTY(QString noticeTone READ noticeTone NOTIFY noticeChanged)
    Q_PROPERTY(QString noticeTitle READ noticeTitle NOTIFY noticeChanged)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY noticeChanged)
    // Each {action, label}, in order.
    Q_PROPERTY(QVariantList noticeActions READ noticeActions NOTIFY noticeChanged)

    Q_PROPERTY(bool confirmDisconnect READ confirmDisconnect WRITE setConfirmDisconnect NOTIFY confirmDisconnectChanged)

public:
    struct Notice {
        enum class Tone { error, warning, success, info };
        enum class Action { reopenDesktop, downloadDesktop, retry, revealConfig, support };
        Tone tone = Tone::info;
        QString title;
        QString text;
        QList<Action> actions;
        bool operator==(const Notice &) const = default;
    };

    // Takes its services from SettingsContext.
    explicit ClaudeSettingsCardModel(QObject *parent = nullptr);
    ClaudeSettingsCardModel(ClaudeCardServices services, SettingsPreferences *preferences, QObject *parent = nullptr);
    ~ClaudeSettingsCardModel() override;

    // The notice that tells what went wrong; `failure` none: an error that is not
    // the connector's own.
    static Notice noticeForFailure(const std::optional<ClaudeConnector::Failure> &failure);
    static QString actionLabel(Notice::Action action);
    static QString toneName(Notice::Tone tone);

    QVariant previewStatuses() const { return m_previewStatuses; }
    void setPreviewStatuses(const QVariant &statuses);

    const QList<ClaudeConnector::ClientStatus> &statuses() const { return m_statuses; }
    bool isConnected() const;
    bool isConnecting() const { return m_isConnecting; }
    bool connectEnabled() const;
    QString subtitle() const;
    QString desktopBadge() const { return badge(ClaudeConnector::Client::desktop).first; }
    QString desktopBadgeTone() const { return badge(ClaudeConnector::Client::desktop).second; }
    QString codeBadge() const { return badge(ClaudeConnector::Client::code).first; }
    QString codeBadgeTone() const { return badge(ClaudeConnector::Client::code).second; }
    bool controlEnabled() const;
    bool controlShownOn() const { return controlEnabled() && isConnected(); }
    QString controlSubtitle() const;

    const std::optional<Notice> &notice() const { return m_notice; }
    bool hasNotice() const { return m_notice.has_value(); }
    QString noticeTone() const;
    QString noticeTitle() const;
    QString noticeText() const;
    QVariantList noticeActions() const;

    bool confirmDisconnect() const { return m_confirmDisconnect; }
    void setConfirmDisconnect(bool on);
    std::optional<pid_t> desktopPidAtConnect() const { return m_desktopPidAtConnect; }

    // The card came on screen, or the application became active.
    Q_INVOKABLE void refreshStatuses();
    Q_INVOKABLE void connectClaude();
    // From the confirmation's "Desconectar".
    Q_INVOKABLE void disconnectClaude();
    // The switch's new value, from the user.
    Q_INVOKABLE void setControl(bool on);
    Q_INVOKABLE void perform(const QString &action);
    void perform(Notice::Action action);
    Q_INVOKABLE void reopenClaudeDesktop();

Q_SIGNALS:
    void focusConnectChanged();
    void previewStatusesChanged();
    void stateChanged();
    void noticeChanged();
    void confirmDisconnectChanged();
    // A connect or disconnect result was applied (for tests and the walk).
    void resultApplied();

private:
    // Runs `job` on a worker and hands its value to `apply` on the main thread,
    // unless the card is gone by then.
    template <typename Job, typename Apply>
    void runAway(Job job, Apply apply);

    std::pair<QString, QString> badge(ClaudeConnector::Client client) const;
    bool desktopStillRunsAsAtConnect() const;
    void setNotice(std::optional<Notice> notice);
    void setStatuses(QList<ClaudeConnector::ClientStatus> statuses);
    void switchControl(bool on);
    void showReadyNotice();
    void applyConnect(const std::optional<ClaudeConnector::ConnectResult> &result,
                      QList<ClaudeConnector::ClientStatus> statuses);
    void applyDisconnect(bool failed, const std::optional<ClaudeConnector::Failure> &failure,
                         QList<ClaudeConnector::ClientStatus> statuses);

    ClaudeCardServices m_services;
    QPointer<SettingsPreferences> m_preferences;
    bool m_focusConnect = false;
    QVariant m_previewStatuses;
    std::optional<QList<ClaudeConnector::ClientStatus>> m_preview;
    QList<ClaudeConnector::ClientStatus> m_statuses;
    bool m_isConnecting = false;
    std::optional<Notice> m_notice;
    bool m_confirmDisconnect = false;
    std::optional<pid_t> m_desktopPidAtConnect;
};
