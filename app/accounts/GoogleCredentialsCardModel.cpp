#include "accounts/GoogleCredentialsCardModel.h"

#include "accounts/AuthManager.h"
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
    m_auth = auth;
    Q_EMIT authChanged();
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

void GoogleCredentialsCardModel::refresh()
{
    reload();
}

QCoro::Task<void> GoogleCredentialsCardModel::reload()
{
    QPointer<GoogleCredentialsCardModel> self(this);
    QPointer<AuthManager> auth = m_auth;
    if (!auth)
        co_return;
    const std::optional<OAuthClientCredentials> stored = co_await OAuthClientCredentials::storedCustom(auth->keychain());
    if (!self)
        co_return;
    setUsingCustom(stored.has_value(), stored ? stored->clientID : QString());
}

void GoogleCredentialsCardModel::requestChange()
{
    setErrorMessage({});
    if (OAuthClientCredentials::validated(m_clientID, m_clientSecret)) {
        m_confirmingChange = true;
        Q_EMIT confirmationChanged();
    } else {
        setErrorMessage(formatMessage);
    }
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
    const bool applied = co_await auth->applyCustomCredentials(m_clientID, m_clientSecret);
    if (!self)
        co_return;
    if (applied) {
        std::optional<OAuthClientCredentials> stored;
        if (auth)
            stored = co_await OAuthClientCredentials::storedCustom(auth->keychain());
        if (!self)
            co_return;
        setClientID({});
        setClientSecret({});
        setErrorMessage({});
        setUsingCustom(true, stored ? stored->clientID : QString());
    } else {
        setErrorMessage(changeFailedMessage);
    }
    setSaving(false);
}

void GoogleCredentialsCardModel::requestReset()
{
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
    if (cleared) {
        setUsingCustom(false, {});
        setErrorMessage({});
    } else {
        setErrorMessage(resetFailedMessage);
    }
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

void GoogleCredentialsCardModel::setUsingCustom(bool usingCustom, const QString &storedID)
{
    m_isUsingCustom = usingCustom;
    m_storedClientID = storedID;
    Q_EMIT stateChanged();
}

#include "moc_GoogleCredentialsCardModel.cpp"
