#include "accounts/GoogleCredentialsCardModel.h"

#include "accounts/AuthManager.h"
#include "accounts/GoogleAPIKey.h"
#include "accounts/OAuthClientCredentials.h"
#include "foundation/ExternalLinks.h"

#include <QDesktopServices>
#include <QUrl>

GoogleCredentialsCardModel::GoogleCredentialsCardModel(QObject *parent)
    : QObject(parent)
{
}

void GoogleCredentialsCardModel::setAuth(AuthManager *auth)
{
    if (m_auth == auth)
        return;
    disconnect(m_credentialsConnection);
    m_auth = auth;
    if (auth)
        m_credentialsConnection = connect(&auth->credentials(), &GoogleCredentialsState::changed, this,
                                          &GoogleCredentialsCardModel::stateChanged);
    Q_EMIT authChanged();
    Q_EMIT stateChanged();
    refresh();
}

void GoogleCredentialsCardModel::setClientID(const QString &text)
{
    if (m_clientID == text)
        return;
    m_clientID = text;
    Q_EMIT formChanged();
}

void GoogleCredentialsCardModel::setClientSecret(const QString &text)
{
    if (m_clientSecret == text)
        return;
    m_clientSecret = text;
    Q_EMIT formChanged();
}

QString GoogleCredentialsCardModel::helpURL() const
{
    return ExternalLinks::googleCredentialsHelpURL().toString(QUrl::FullyEncoded);
}

QString GoogleCredentialsCardModel::verificationURL() const
{
    return QStringLiteral(
        "https://developers.google.com/identity/protocols/oauth2/production-readiness/restricted-scope-verification");
}

bool GoogleCredentialsCardModel::isUsingCustom() const
{
    return !storedClientID().isEmpty();
}

QString GoogleCredentialsCardModel::storedClientID() const
{
    return m_auth ? m_auth->credentials().ownClientID() : QString();
}

QString GoogleCredentialsCardModel::statusText() const
{
    if (isUsingCustom())
        return customStatus;
    if (m_auth && !m_auth->credentials().isKnown())
        return m_auth->credentials().unknownNote();
    return m_auth && !m_auth->credentials().hasDefaultClient() ? noDefaultStatus : defaultStatus;
}

// With no client of the application's own to go back to, the return leaves the
// copy without any, and says so.
QString GoogleCredentialsCardModel::resetButtonText() const
{
    return m_auth && !m_auth->credentials().hasDefaultClient() ? QStringLiteral("Remover estas credenciais")
                                                               : QStringLiteral("Voltar a usar as credenciais do app");
}

QString GoogleCredentialsCardModel::resetTitle() const
{
    return m_auth && !m_auth->credentials().hasDefaultClient() ? QStringLiteral("Remover as credenciais?")
                                                               : QStringLiteral("Voltar às credenciais do app?");
}

QString GoogleCredentialsCardModel::resetMessage() const
{
    if (m_auth && !m_auth->credentials().hasDefaultClient())
        return QStringLiteral("Suas contas do Google serão desconectadas e o app ficará sem client OAuth para entrar "
                              "até você informar outro. Nenhum arquivo é afetado.");
    return QStringLiteral(
        "Suas contas do Google serão desconectadas e você precisará entrar novamente. Nenhum arquivo é afetado.");
}

QString GoogleCredentialsCardModel::resetConfirmText() const
{
    return m_auth && !m_auth->credentials().hasDefaultClient() ? QStringLiteral("Remover e desconectar")
                                                               : QStringLiteral("Voltar e desconectar");
}

void GoogleCredentialsCardModel::refresh()
{
    if (m_auth)
        m_auth->credentials().reload();
}

void GoogleCredentialsCardModel::setAPIKey(const QString &text)
{
    if (m_apiKey == text)
        return;
    m_apiKey = text;
    Q_EMIT apiKeyFormChanged();
}

bool GoogleCredentialsCardModel::usesOwnAPIKey() const
{
    return m_auth && m_auth->credentials().usesOwnAPIKey();
}

QString GoogleCredentialsCardModel::apiKeyStatusText() const
{
    if (usesOwnAPIKey())
        return ownKeyStatus;
    // Either remaining text says that no key of the user's is stored.
    if (m_auth && !m_auth->credentials().isKnown())
        return m_auth->credentials().unknownNote();
    return m_auth && m_auth->credentials().hasPublicLinkKey() ? configuredKeyStatus : noKeyStatus;
}

void GoogleCredentialsCardModel::saveAPIKey()
{
    if (!GoogleAPIKey::validated(m_apiKey)) {
        m_apiKeyError = apiKeyFormatMessage;
        Q_EMIT apiKeyFormChanged();
        return;
    }
    applyAPIKey(m_apiKey);
}

void GoogleCredentialsCardModel::removeAPIKey()
{
    applyAPIKey(std::nullopt);
}

QCoro::Task<void> GoogleCredentialsCardModel::applyAPIKey(std::optional<QString> key)
{
    QPointer<GoogleCredentialsCardModel> self(this);
    QPointer<AuthManager> auth = m_auth;
    if (!auth || m_isSavingAPIKey)
        co_return;
    const bool storing = key.has_value();
    m_isSavingAPIKey = true;
    m_apiKeyError.clear();
    Q_EMIT apiKeyFormChanged();
    const bool applied = co_await auth->credentials().applyOwnAPIKey(std::move(key));
    if (!self)
        co_return;
    if (applied && storing)
        m_apiKey.clear();
    if (!applied)
        m_apiKeyError = storing ? apiKeySaveFailedMessage : apiKeyRemoveFailedMessage;
    m_isSavingAPIKey = false;
    Q_EMIT apiKeyFormChanged();
}

bool GoogleCredentialsCardModel::wouldDisconnectAccounts() const
{
    return m_auth && !m_auth->accounts().isEmpty();
}

void GoogleCredentialsCardModel::requestChange()
{
    setErrorMessage({});
    if (!OAuthClientCredentials::validated(m_clientID, m_clientSecret)) {
        setErrorMessage(formatMessage);
        return;
    }
    if (!wouldDisconnectAccounts()) {
        applyChange();
        return;
    }
    m_confirmingChange = true;
    Q_EMIT confirmationChanged();
}

void GoogleCredentialsCardModel::dismissChange()
{
    if (!m_confirmingChange)
        return;
    m_confirmingChange = false;
    Q_EMIT confirmationChanged();
}

void GoogleCredentialsCardModel::confirmChange()
{
    dismissChange();
    applyChange();
}

QCoro::Task<void> GoogleCredentialsCardModel::applyChange()
{
    QPointer<GoogleCredentialsCardModel> self(this);
    QPointer<AuthManager> auth = m_auth;
    if (!auth || m_isSaving)
        co_return;
    setSaving(true);
    // The account manager reads the credentials again before it answers, so the
    // card's body follows what the keyring now holds.
    const bool applied = co_await auth->applyCustomCredentials(m_clientID, m_clientSecret);
    if (!self)
        co_return;
    if (applied) {
        setClientID({});
        setClientSecret({});
        setErrorMessage({});
    } else {
        setErrorMessage(changeFailedMessage);
    }
    setSaving(false);
}

void GoogleCredentialsCardModel::requestReset()
{
    if (!wouldDisconnectAccounts()) {
        resetToAppCredentials();
        return;
    }
    m_confirmingReset = true;
    Q_EMIT confirmationChanged();
}

void GoogleCredentialsCardModel::dismissReset()
{
    if (!m_confirmingReset)
        return;
    m_confirmingReset = false;
    Q_EMIT confirmationChanged();
}

void GoogleCredentialsCardModel::confirmReset()
{
    dismissReset();
    resetToAppCredentials();
}

QCoro::Task<void> GoogleCredentialsCardModel::resetToAppCredentials()
{
    QPointer<GoogleCredentialsCardModel> self(this);
    QPointer<AuthManager> auth = m_auth;
    if (!auth)
        co_return;
    setSaving(true);
    // The account manager's return to the default client: the stored pair removed
    // (written back on a failure), then every account signed out, the upgrade flag
    // cleared and the scope version forgotten.
    const bool cleared = co_await auth->applyCustomCredentials(std::nullopt, std::nullopt);
    if (!self)
        co_return;
    if (cleared)
        setErrorMessage({});
    else
        setErrorMessage(resetFailedMessage);
    setSaving(false);
}

void GoogleCredentialsCardModel::openLink(const QString &link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
        QDesktopServices::openUrl(url);
}

void GoogleCredentialsCardModel::setErrorMessage(const QString &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

void GoogleCredentialsCardModel::setSaving(bool saving)
{
    if (m_isSaving == saving)
        return;
    m_isSaving = saving;
    Q_EMIT formChanged();
}

#include "moc_GoogleCredentialsCardModel.cpp"
