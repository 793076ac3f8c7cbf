#include "accounts/AuthManager.h"

#include "accounts/AccountSecrets.h"
#include "accounts/DriveAccountReset.h"
#include "accounts/OAuthClientCredentials.h"
#include "accounts/SignInRequest.h"
#include "foundation/concurrency/TaskGroup.h"
#include "foundation/CrashReporter.h"
#include "foundation/KeychainStore.h"
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"
#include "platform/http/HttpSession.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDesktopServices>

#include <QCoro/QCoroFuture>

namespace {

// The reloads after an account change: both at once, awaited by nobody.
QCoro::Task<void> reloadForCurrentAccount(DriveAccountReset *reset)
{
    std::vector<Async::TaskGroup<void>::Factory> reloads;
    reloads.push_back([reset](std::stop_token) { return reset->reloadDrive(); });
    reloads.push_back([reset](std::stop_token) { return reset->reloadStorageQuota(); });
    co_await Async::whenAll<void>(std::move(reloads));
}

}

AuthManager &AuthManager::shared()
{
    static AuthManager *instance = new AuthManager(
        {KeychainStore::shared(), UserDefaults::shared(), HttpSession::shared(), CrashReporter::shared()});
    return *instance;
}

AuthManager::AuthManager(Services services, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_credentials(services.keychain)
    , m_openBrowser([](const QUrl &url) { QDesktopServices::openUrl(url); })
    , m_wallClock([] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; })
{
    loadAccounts();
    refreshDriveAuthorizationRequirement();
    m_credentials.refresh();
}

AuthManager::~AuthManager()
{
    m_lifetime.request_stop();
    cancelPendingSignIn();
    for (const auto &stop : std::as_const(m_accountStops))
        stop->request_stop();
}

std::optional<QString> AuthManager::currentEmail() const
{
    if (!m_currentAccount)
        return std::nullopt;
    return m_currentAccount->email;
}

// ---- Account list -------------------------------------------------------------

void AuthManager::loadAccounts()
{
    const std::optional<QByteArray> stored = m_services.defaults.data(SettingKeys::accounts);
    if (!stored)
        return;
    std::optional<QList<Account>> decoded = AccountListJson::decode(*stored);
    if (!decoded)
        return; // left in place until the next save replaces it
    setAccounts(std::move(*decoded));
    const std::optional<QString> currentEmail = m_services.defaults.string(SettingKeys::currentEmail);
    std::optional<Account> current;
    if (currentEmail) {
        for (const Account &account : std::as_const(m_accounts)) {
            if (account.email == *currentEmail) { // the one exact e-mail comparison
                current = account;
                break;
            }
        }
    }
    if (!current && !m_accounts.isEmpty())
        current = m_accounts.first();
    setCurrentAccount(current);
    setSignedIn(m_currentAccount.has_value());
}

void AuthManager::saveAccounts()
{
    m_services.defaults.setData(SettingKeys::accounts, AccountListJson::encode(m_accounts));
}

std::optional<Account> AuthManager::accountWithId(const QString &id) const
{
    for (const Account &account : m_accounts) {
        if (account.id == id)
            return account;
    }
    return std::nullopt;
}

void AuthManager::switchAccount(Account account)
{
    setCurrentAccount(account);
    m_services.defaults.setString(SettingKeys::currentEmail, account.email);
    setCrashReporterUser(account);
    runDriveReset(true);
}

void AuthManager::switchToAccount(const QString &accountId)
{
    if (const auto account = accountWithId(accountId))
        switchAccount(*account);
}

void AuthManager::removeAccount(Account account)
{
    forgetAccountSecrets(account.email);
    QList<Account> remaining;
    for (const Account &listed : std::as_const(m_accounts)) {
        if (!(listed == account))
            remaining.append(listed);
    }
    setAccounts(std::move(remaining));
    saveAccounts();
    if (!m_currentAccount || m_currentAccount->id != account.id)
        return;
    if (m_accounts.isEmpty()) {
        setCurrentAccount(std::nullopt);
        setSignedIn(false);
        runDriveReset(false);
        m_services.reporter.setUser(std::nullopt);
        return;
    }
    const Account next = m_accounts.first();
    setCurrentAccount(next);
    m_services.defaults.setString(SettingKeys::currentEmail, next.email);
    setCrashReporterUser(next);
    runDriveReset(true);
}

void AuthManager::removeAccount(const QString &email)
{
    const qsizetype index = indexOfAccountByEmail(m_accounts, email);
    if (index >= 0)
        removeAccount(m_accounts.at(index));
}

void AuthManager::removeAccountWithId(const QString &accountId)
{
    if (const auto account = accountWithId(accountId))
        removeAccount(*account);
}

void AuthManager::signOutAll()
{
    for (const Account &account : std::as_const(m_accounts))
        forgetAccountSecrets(account.email);
    setAccounts({});
    setCurrentAccount(std::nullopt);
    setSignedIn(false);
    m_services.defaults.remove(SettingKeys::accounts);
    m_services.defaults.remove(SettingKeys::currentEmail);
    runDriveReset(false);
    m_services.reporter.setUser(std::nullopt);
}

void AuthManager::forgetAccountSecrets(const QString &email)
{
    // A refresh still running for the account must not write its items back.
    invalidateAccountWork(email);
    m_services.keychain.deleteTokens(email);
}

void AuthManager::runDriveReset(bool reload)
{
    if (!m_driveReset)
        return;
    m_driveReset->resetForAccountChange();
    m_driveReset->clearStorageQuota();
    if (reload && m_currentAccount)
        reloadForCurrentAccount(m_driveReset);
}

QString AuthManager::reporterUserId(const QString &email)
{
    const QByteArray digest = QCryptographicHash::hash(email.toLower().toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(12).toHex());
}

void AuthManager::setCrashReporterUser(const Account &account)
{
    m_services.reporter.setUser(reporterUserId(account.email));
}

// ---- OAuth client ---------------------------------------------------------------

QCoro::Task<bool> AuthManager::applyCustomCredentials(std::optional<QString> clientID,
                                                      std::optional<QString> clientSecret)
{
    QPointer<AuthManager> self(this);
    const bool applied = co_await storeCustomCredentials(std::move(clientID), std::move(clientSecret));
    if (!self)
        co_return applied;
    if (applied)
        self->signEverybodyOut();
    co_await self->m_credentials.refresh();
    co_return applied;
}

QCoro::Task<bool> AuthManager::storeCustomCredentials(std::optional<QString> clientID,
                                                      std::optional<QString> clientSecret)
{
    KeychainStore &keychain = m_services.keychain;
    if (!clientID || !clientSecret)
        co_return co_await OAuthClientCredentials::clearStoredCustom(keychain);
    const std::optional<OAuthClientCredentials> pair = OAuthClientCredentials::validated(*clientID, *clientSecret);
    if (!pair)
        co_return false;
    const std::optional<OAuthClientCredentials> previous = co_await OAuthClientCredentials::storedCustom(keychain);
    const bool idSaved = co_await keychain.savePersisted(pair->clientID, AccountSecrets::customClientIDKey);
    if (!idSaved)
        co_return false;
    const bool secretSaved = co_await keychain.savePersisted(pair->clientSecret, AccountSecrets::customClientSecretKey);
    if (secretSaved)
        co_return true;
    if (previous) {
        const bool idRestored = co_await keychain.savePersisted(previous->clientID, AccountSecrets::customClientIDKey);
        const bool secretRestored =
            co_await keychain.savePersisted(previous->clientSecret, AccountSecrets::customClientSecretKey);
        Q_UNUSED(idRestored);
        Q_UNUSED(secretRestored);
    } else {
        const bool idDeleted = co_await keychain.deletePersisted(AccountSecrets::customClientIDKey);
        const bool secretDeleted = co_await keychain.deletePersisted(AccountSecrets::customClientSecretKey);
        Q_UNUSED(idDeleted);
        Q_UNUSED(secretDeleted);
    }
    co_return false;
}

void AuthManager::signEverybodyOut()
{
    // A sign-in that began under the previous client would bring back a grant
    // that the new client cannot refresh.
    ++m_clientGeneration;
    cancelPendingSignIn();
    signOutAll();
    setRequiresDriveAuthorizationUpgrade(false);
    m_services.defaults.remove(SettingKeys::oauthScopeVersion);
    // An error of the previous client (its absence, above all) no longer holds.
    setLoginError(std::nullopt);
}

// ---- Drive re-authorisation -------------------------------------------------------

void AuthManager::refreshDriveAuthorizationRequirement()
{
    bool required = false;
    if (!m_accounts.isEmpty()) {
        const std::optional<QString> stored = m_services.defaults.string(SettingKeys::oauthScopeVersion);
        required = !stored || *stored != scopeVersion;
    }
    setRequiresDriveAuthorizationUpgrade(required);
}

bool AuthManager::needsDriveAuthorizationUpgrade() const
{
    if (m_requiresDriveAuthorizationUpgrade)
        return true;
    // Guards the two constants against each other.
    return !SignInRequest::scopes.split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(SignInRequest::requiredDriveScope);
}

// ---- Published state ----------------------------------------------------------------

void AuthManager::setAccounts(QList<Account> accounts)
{
    m_accounts = std::move(accounts);
    Q_EMIT accountsChanged();
}

void AuthManager::setCurrentAccount(std::optional<Account> account)
{
    m_currentAccount = std::move(account);
    Q_EMIT currentAccountChanged();
}

void AuthManager::setSignedIn(bool signedIn)
{
    if (m_isSignedIn == signedIn)
        return;
    m_isSignedIn = signedIn;
    Q_EMIT isSignedInChanged();
}

void AuthManager::setLoginError(std::optional<QString> error)
{
    if (m_loginError == error)
        return;
    m_loginError = std::move(error);
    Q_EMIT loginErrorChanged();
}

void AuthManager::setLoggingIn(bool loggingIn)
{
    if (m_isLoggingIn == loggingIn)
        return;
    m_isLoggingIn = loggingIn;
    Q_EMIT isLoggingInChanged();
}

void AuthManager::setRequiresDriveAuthorizationUpgrade(bool required)
{
    if (m_requiresDriveAuthorizationUpgrade == required)
        return;
    m_requiresDriveAuthorizationUpgrade = required;
    Q_EMIT requiresDriveAuthorizationUpgradeChanged();
}

QVariantList AuthManager::accountsForViews() const
{
    QVariantList list;
    for (const Account &account : m_accounts)
        list.append(account.toVariantMap());
    return list;
}

QVariantMap AuthManager::currentAccountForViews() const
{
    return m_currentAccount ? m_currentAccount->toVariantMap() : QVariantMap();
}

void AuthManager::setBrowserOpener(std::function<void(const QUrl &)> opener)
{
    m_openBrowser = std::move(opener);
}

double AuthManager::now() const
{
    return m_wallClock();
}

#include "moc_AuthManager.cpp"
