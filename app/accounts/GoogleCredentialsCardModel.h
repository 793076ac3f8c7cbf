#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class AuthManager;

// The state and rules of the Google credentials card of the settings: the typed
// client id and secret, which of its two bodies shows (default client or the
// user's own), its message, the two confirmations and the running change; and
// below them the API key that public Drive links are read with while nobody is
// signed in, typed, stored in the keyring or removed.
//
// The typed values live only as long as the card; only the account manager stores
// them (trimmed). A successful change or return to the default client signs every
// account out; a change of API key signs nobody out. The stored secret and the
// stored key are never read back for display.
class GoogleCredentialsCardModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AuthManager *auth READ auth WRITE setAuth NOTIFY authChanged)
    Q_PROPERTY(QString clientID READ clientID WRITE setClientID NOTIFY formChanged)
    Q_PROPERTY(QString clientSecret READ clientSecret WRITE setClientSecret NOTIFY formChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY formChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorMessageChanged)
    Q_PROPERTY(bool isUsingCustom READ isUsingCustom NOTIFY stateChanged)
    Q_PROPERTY(QString storedClientID READ storedClientID NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY formChanged)
    Q_PROPERTY(bool confirmingChange READ confirmingChange NOTIFY confirmationChanged)
    Q_PROPERTY(bool confirmingReset READ confirmingReset NOTIFY confirmationChanged)
    Q_PROPERTY(QString helpURL READ helpURL CONSTANT)
    Q_PROPERTY(QString verificationURL READ verificationURL CONSTANT)
    // The return to the default client, or, in a copy without one, the removal.
    Q_PROPERTY(QString resetButtonText READ resetButtonText NOTIFY stateChanged)
    Q_PROPERTY(QString resetTitle READ resetTitle NOTIFY stateChanged)
    Q_PROPERTY(QString resetMessage READ resetMessage NOTIFY stateChanged)
    Q_PROPERTY(QString resetConfirmText READ resetConfirmText NOTIFY stateChanged)
    Q_PROPERTY(QString apiKey READ apiKey WRITE setAPIKey NOTIFY apiKeyFormChanged)
    Q_PROPERTY(bool canSaveAPIKey READ canSaveAPIKey NOTIFY apiKeyFormChanged)
    Q_PROPERTY(bool isSavingAPIKey READ isSavingAPIKey NOTIFY apiKeyFormChanged)
    Q_PROPERTY(QString apiKeyError READ apiKeyError NOTIFY apiKeyFormChanged)
    Q_PROPERTY(bool usesOwnAPIKey READ usesOwnAPIKey NOTIFY stateChanged)
    Q_PROPERTY(QString apiKeyStatusText READ apiKeyStatusText NOTIFY stateChanged)

public:
    static inline const QString customStatus = QStringLiteral("O app está usando as suas credenciais do Google Cloud.");
    static inline const QString defaultStatus = QStringLiteral(
        "O app usa as credenciais próprias dele. Um projeto seu pode servir para você ou poucas pessoas que conhece; "
        "distribuí-lo amplamente ainda pode exigir verificação do Google.");
    // The default status when the build and its configuration name no client.
    static inline const QString noDefaultStatus = QStringLiteral(
        "Este app não traz credenciais próprias do Google. Para entrar com uma conta, crie no seu projeto do Google "
        "Cloud um client OAuth do tipo \"App para computador\" e informe o Client ID e o Secret aqui.");
    static inline const QString ownKeyStatus = QStringLiteral(
        "Links públicos do Drive usam a sua chave de API, guardada no chaveiro do sistema.");
    static inline const QString configuredKeyStatus =
        QStringLiteral("Links públicos do Drive usam a chave de API da configuração do app. Uma chave sua tem "
                       "preferência sobre ela.");
    static inline const QString noKeyStatus = QStringLiteral(
        "Sem chave de API, links públicos do Drive só abrem com uma conta conectada. Crie uma chave de API no seu "
        "projeto do Google Cloud, com a Google Drive API ativada, e informe-a aqui.");
    static inline const QString apiKeyFormatMessage =
        QStringLiteral("Verifique a chave. Uma chave de API do Google tem só letras, números, - e _.");
    static inline const QString apiKeySaveFailedMessage =
        QStringLiteral("Não foi possível gravar a chave no chaveiro do sistema. A chave anterior foi mantida.");
    static inline const QString apiKeyRemoveFailedMessage =
        QStringLiteral("Não foi possível remover a chave do chaveiro do sistema.");
    static inline const QString formatMessage =
        QStringLiteral("Verifique os valores. O Client ID termina em .apps.googleusercontent.com e o Secret não pode "
                       "ficar vazio.");
    static inline const QString changeFailedMessage = QStringLiteral(
        "Não foi possível confirmar a gravação no chaveiro do sistema. As credenciais anteriores foram mantidas.");
    static inline const QString resetFailedMessage =
        QStringLiteral("Não foi possível remover as credenciais do chaveiro do sistema.");

    explicit GoogleCredentialsCardModel(QObject *parent = nullptr);

    AuthManager *auth() const { return m_auth; }
    void setAuth(AuthManager *auth);

    QString clientID() const { return m_clientID; }
    void setClientID(const QString &text);
    QString clientSecret() const { return m_clientSecret; }
    void setClientSecret(const QString &text);
    // Tested on the texts as typed, before any trimming.
    bool canSubmit() const { return !m_clientID.isEmpty() && !m_clientSecret.isEmpty() && !m_isSaving; }
    QString errorMessage() const { return m_errorMessage; }
    bool hasError() const { return !m_errorMessage.isEmpty(); }
    // Which body shows: the user's own client, as the credentials state read it
    // from the keyring.
    bool isUsingCustom() const;
    QString storedClientID() const;
    QString statusText() const;
    bool isSaving() const { return m_isSaving; }
    bool confirmingChange() const { return m_confirmingChange; }
    bool confirmingReset() const { return m_confirmingReset; }
    QString helpURL() const;
    QString verificationURL() const;

    QString resetButtonText() const;
    QString resetTitle() const;
    QString resetMessage() const;
    QString resetConfirmText() const;

    QString apiKey() const { return m_apiKey; }
    void setAPIKey(const QString &text);
    bool canSaveAPIKey() const { return !m_apiKey.isEmpty() && !m_isSavingAPIKey; }
    bool isSavingAPIKey() const { return m_isSavingAPIKey; }
    QString apiKeyError() const { return m_apiKeyError; }
    bool usesOwnAPIKey() const;
    QString apiKeyStatusText() const;

    // "Salvar chave": the typed key stored when valid (the field then empties),
    // else the key's format message.
    Q_INVOKABLE void saveAPIKey();
    // "Remover chave": the own key removed; the configured one, if any, holds again.
    Q_INVOKABLE void removeAPIKey();
    QCoro::Task<void> applyAPIKey(std::optional<QString> key);

    // Each time the card is shown: the credentials state reads the keyring again.
    Q_INVOKABLE void refresh();
    // Both changes of client sign every account out, so each asks first only
    // when there is an account to lose; with none it is carried out at once.
    bool wouldDisconnectAccounts() const;
    // "Usar estas credenciais": the format message when the typed values are not
    // valid, else the confirmation or, with no account, the change itself.
    Q_INVOKABLE void requestChange();
    // "Trocar e desconectar" / "Cancelar" of the first confirmation.
    Q_INVOKABLE void confirmChange();
    Q_INVOKABLE void dismissChange();
    // "Voltar a usar as credenciais do app": the confirmation or, with no
    // account, the return itself; then "Voltar e desconectar" / "Cancelar".
    Q_INVOKABLE void requestReset();
    Q_INVOKABLE void confirmReset();
    Q_INVOKABLE void dismissReset();
    Q_INVOKABLE void openLink(const QString &link);

    // The change and the return as tasks, for callers that wait for them.
    QCoro::Task<void> applyChange();
    QCoro::Task<void> resetToAppCredentials();

Q_SIGNALS:
    void authChanged();
    void formChanged();
    void errorMessageChanged();
    void stateChanged();
    void confirmationChanged();
    void apiKeyFormChanged();

private:
    void setErrorMessage(const QString &message);
    void setSaving(bool saving);

    QPointer<AuthManager> m_auth;
    QString m_clientID;
    QString m_clientSecret;
    QString m_errorMessage;
    bool m_isSaving = false;
    bool m_confirmingChange = false;
    bool m_confirmingReset = false;
    QString m_apiKey;
    QString m_apiKeyError;
    bool m_isSavingAPIKey = false;
    QMetaObject::Connection m_credentialsConnection;
};
