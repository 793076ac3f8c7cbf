// The browser sign-in end to end: the manager's own loopback listener, state and
// PKCE checked by the Google fake, the code exchange and the account completion.
#include "AccountsFixture.h"

#include "accounts/AccountMessages.h"
#include "accounts/AccountSecrets.h"
#include "accounts/OAuthWire.h"
#include "foundation/SettingKeys.h"
#include "support/ManualSleeper.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QUrlQuery>

using namespace kovi::test;
using namespace std::chrono_literals;

namespace {

// Both users exist at the fake before a test body runs, so a test chooses who signs in just by
// passing an address to signInAs. The checks then read the manager, the settings, the keyring
// items and the fake's recorded requests directly.
class SignIn : public AccountsFixture
{
protected:
    void SetUp() override
    {
        AccountsFixture::SetUp();
        google.setUser({"1", first.toStdString(), "Primeira Pessoa", "https://example.com/1.png"});
        // The capitals in this address show up a change of case between Google's reply and the
        // stored account. The picture text has spaces and the broken escape "%zz", so it can't be
        // a valid URL, and the account is expected to have no picture.
        google.addUser({"2", second.toStdString(), "Segunda", "não é uma URL válida %zz"});
    }

    // The authorisation requests the fake saw, as sent.
    std::vector<fakes::RecordedRequest> authorizationRequests()
    {
        std::vector<fakes::RecordedRequest> found;
        for (const auto &request : server.requests()) {
            // rfind from position 0 can match only at the very start, which makes this a prefix
            // test: "/o/oauth2/auth" is kept, while "/token" and "/oauth2/v2/userinfo" are left
            // out.
            if (request.path.rfind("/o/oauth2", 0) == 0)
                found.push_back(request);
        }
        return found;
    }

    // A missing error becomes a null QString, which compares equal to an empty text. Tests that
    // must prove there is no error at all ask auth().loginError() itself.
    QString loginError() { return auth().loginError().value_or(QString()); }

    const QString first = QStringLiteral("primeira@example.com");
    const QString second = QStringLiteral("Segunda@Example.com");
};

}

// The steps build on each other: two sign-ins, a switch, a removal and a sign-out of everybody.
// Where the check is about what was stored rather than what is in memory, it goes through
// restart().
TEST_F(SignIn, TwoAccountsSignInSwitchAndGoAway)
{
    ASSERT_TRUE(signInAs(first.toStdString())) << loginError().toStdString();
    ASSERT_TRUE(auth().isSignedIn());
    EXPECT_EQ(auth().currentAccount()->id, first);
    EXPECT_EQ(auth().currentAccount()->name, QStringLiteral("Primeira Pessoa"));
    EXPECT_EQ(auth().currentAccount()->photoURL, QUrl(QStringLiteral("https://example.com/1.png")));
    EXPECT_EQ(settings().string(SettingKeys::currentEmail), first);
    EXPECT_EQ(settings().string(SettingKeys::oauthScopeVersion), AuthManager::scopeVersion);
    EXPECT_FALSE(auth().requiresDriveAuthorizationUpgrade());
    EXPECT_EQ(reporter.userId(), AuthManager::reporterUserId(first));
    // The flag is gathered over the whole list, so breadcrumbs of other kinds before or after the
    // sign-in don't matter.
    bool loggedIn = false;
    for (const CrashBreadcrumb &crumb : reporter.breadcrumbs())
        loggedIn = loggedIn || (crumb.category == QStringLiteral("auth") && crumb.message == QStringLiteral("User logged in"));
    EXPECT_TRUE(loggedIn);

    // The browser met Google's redirect and the application's page.
    const auto visits = browserVisits();
    ASSERT_EQ(visits.size(), 1u);
    EXPECT_EQ(visits[0].authorizationStatus, 302);
    EXPECT_EQ(visits[0].callbackStatus, 200);
    EXPECT_NE(visits[0].callbackBody.find("Autenticação concluída"), std::string::npos);

    // The tokens are read from the keyring's own items below, so writes still under way have to
    // finish first.
    settleKeyring();
    const auto access = item(AccountSecrets::accessTokenKey(first));
    ASSERT_TRUE(access);
    // The fake knows whom it issued a token to. This proves that the token filed under this
    // account's key is the right user's, which a check for mere presence would not.
    EXPECT_EQ(google.userOfAccessToken(access->toStdString()), first.toStdString());
    EXPECT_TRUE(item(AccountSecrets::refreshTokenKey(first)));
    // A missing item reaches the parser as a null text, so the test fails at the expectation
    // instead of dereferencing an empty optional.
    EXPECT_TRUE(OAuthWire::parseExpiryText(item(AccountSecrets::expiryKey(first)).value_or(QString())));

    ASSERT_TRUE(signInAs(second.toStdString())) << loginError().toStdString();
    ASSERT_EQ(auth().accounts().size(), 2);
    EXPECT_EQ(auth().accounts().at(1).id, second); // exactly as Google wrote it
    EXPECT_FALSE(auth().accounts().at(1).photoURL);
    EXPECT_EQ(auth().currentAccount()->id, second);

    // Each account's token belongs to its own user.
    for (const Account &account : auth().accounts()) {
        // Two optionals are flattened here: the one awaitTask returns and the token's own. If
        // either is empty, the assertion below stops the test.
        const auto token = awaitTask(auth().validAccessToken(account.email, true)).value_or(std::nullopt);
        ASSERT_TRUE(token);
        EXPECT_EQ(google.userOfAccessToken(token->toStdString()), account.email.toStdString());
    }

    // The second account is current at this point, so finding the first one after a restart shows
    // that the switch itself was stored.
    auth().switchAccount(auth().accounts().at(0));
    EXPECT_EQ(restart().currentAccount()->id, first);

    // This removes the account that is current. The choice has to move to the remaining one, and
    // only the removed account's refresh token may leave the keyring.
    auth().removeAccount(auth().accounts().at(0));
    EXPECT_EQ(auth().currentAccount()->id, second);
    settleKeyring();
    EXPECT_FALSE(item(AccountSecrets::refreshTokenKey(first)));
    EXPECT_TRUE(item(AccountSecrets::refreshTokenKey(second)));

    auth().signOutAll();
    EXPECT_FALSE(auth().isSignedIn());
    EXPECT_FALSE(restart().isSignedIn());
}

// The same user signs in twice on purpose: the first request goes out with no account present, the
// second with one. That covers both prompts and gives two states to compare.
TEST_F(SignIn, TheAuthorisationRequestCarriesTheNineItemsInOrder)
{
    ASSERT_TRUE(signInAs(first.toStdString())) << loginError().toStdString();
    ASSERT_TRUE(signInAs(first.toStdString())) << loginError().toStdString();
    const auto requests = authorizationRequests();
    ASSERT_EQ(requests.size(), 2u);
    QStringList states;
    for (const auto &request : requests) {
        EXPECT_EQ(request.path, "/o/oauth2/auth");
        const QString target = QString::fromStdString(request.target);
        // Without a "?" indexOf gives -1 and mid starts at 0, so the whole target would be taken
        // as the query and the comparison of names would fail.
        const QString query = target.mid(target.indexOf(QLatin1Char('?')) + 1);
        QStringList names;
        for (const QString &item : query.split(QLatin1Char('&')))
            names.append(item.section(QLatin1Char('='), 0, 0));
        // The names come from splitting the raw text, so the comparison covers their order and
        // number as well as their presence. QUrlQuery is used further down just for decoded
        // values.
        EXPECT_EQ(names, (QStringList{"client_id", "redirect_uri", "response_type", "scope", "access_type", "prompt",
                                      "state", "code_challenge", "code_challenge_method"}));
        // The scope is looked for in the undecoded query because its spelling counts: spaces have
        // to be sent as %20, and the colons and slashes of the scope addresses stay as they are.
        EXPECT_TRUE(query.contains(QStringLiteral("scope=https://www.googleapis.com/auth/drive%20https://www.googleapis.com/auth/userinfo.email%20https://www.googleapis.com/auth/userinfo.profile")))
            << query.toStdString();
        EXPECT_TRUE(query.contains(QStringLiteral("access_type=offline")));
        EXPECT_TRUE(query.contains(QStringLiteral("code_challenge_method=S256")));
        const QUrlQuery items(query);
        EXPECT_EQ(items.queryItemValue(QStringLiteral("client_id")), QString::fromLatin1(kClientID));
        const QUrl redirect(items.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        // The expected text is rebuilt from the address's own port, so equality means there is no
        // path, trailing slash or query. With no port at all, port() gives -1 and the texts
        // differ.
        EXPECT_EQ(redirect.toString(), QStringLiteral("http://127.0.0.1:") + QString::number(redirect.port()));
        // The two bounds are the range of dynamic ports, 49152 to 65535, which is where the
        // loopback listener has to sit.
        EXPECT_GE(redirect.port(), 49152);
        EXPECT_LE(redirect.port(), 65535);
        states.append(items.queryItemValue(QStringLiteral("state")));
        EXPECT_EQ(states.back().size(), 36);
        // Digits and punctuation are unchanged by toUpper, so this rules out lower-case letters
        // and nothing else.
        EXPECT_EQ(states.back(), states.back().toUpper());
    }
    // The first sign-in asks for consent; a further one only for the account.
    EXPECT_NE(requests[0].target.find("prompt=consent%20select_account"), std::string::npos);
    // The "&" closes the value, so the prompt is select_account with nothing after it. The consent
    // form can't match either, because there "prompt=" is followed by "consent".
    EXPECT_NE(requests[1].target.find("prompt=select_account&"), std::string::npos);
    // A repeated state would let the answer to one attempt pass for the answer to another.
    EXPECT_NE(states[0], states[1]);
}

TEST_F(SignIn, AnUpgradeAsksForConsentAgainEvenWithAccounts)
{
    ASSERT_TRUE(signInAs(first.toStdString()));
    // Taking the stored scope version away while the account stays is what makes the upgrade
    // necessary. The restart makes the manager judge the settings anew.
    settings().remove(SettingKeys::oauthScopeVersion);
    ASSERT_TRUE(restart().requiresDriveAuthorizationUpgrade());
    ASSERT_TRUE(signInAs(first.toStdString())) << loginError().toStdString();
    // Only the newest request counts. The first sign-in also asked for consent, having no account
    // yet, so a search through all the requests would succeed even if the upgrade had not asked.
    EXPECT_NE(authorizationRequests().back().target.find("prompt=consent%20select_account"), std::string::npos);
    // The running manager and a restarted one are both asked: the first shows that the state in
    // memory was updated, the second that the new version reached the settings.
    EXPECT_FALSE(auth().requiresDriveAuthorizationUpgrade());
    EXPECT_FALSE(restart().requiresDriveAuthorizationUpgrade());
}

TEST_F(SignIn, SigningInAgainWithoutANewRefreshTokenKeepsTheStoredOneAndThePosition)
{
    ASSERT_TRUE(signInAs(first.toStdString()));
    ASSERT_TRUE(signInAs(second.toStdString()));
    // The two values read next are the reference for the comparison below, so they must be the
    // final ones of the earlier sign-ins.
    settleKeyring();
    const auto refresh = item(AccountSecrets::refreshTokenKey(first));
    const auto access = item(AccountSecrets::accessTokenKey(first));
    // This comes after both accounts have stored a refresh token. From here the fake's token reply
    // leaves it out, and the manager has to fall back on the stored one.
    google.setIssuesRefreshToken(false);
    ASSERT_TRUE(signInAs(first.toStdString())) << loginError().toStdString();
    settleKeyring();
    EXPECT_EQ(item(AccountSecrets::refreshTokenKey(first)), refresh);
    // A new access token proves that the sign-in did write to the keyring, so the unchanged
    // refresh token above was kept and not merely left by an attempt that did nothing.
    EXPECT_NE(item(AccountSecrets::accessTokenKey(first)), access);
    ASSERT_EQ(auth().accounts().size(), 2);
    // The known account is updated in place: it stays at position 0 instead of being appended
    // after the second, and it becomes current again.
    EXPECT_EQ(auth().accounts().at(0).id, first);
    EXPECT_EQ(auth().currentAccount()->id, first);
}

TEST_F(SignIn, FailuresEndAsOneTextAndChangeNoAccount)
{
    const fakes::RequestMatch tokenRequests{"POST", "/token", {}, {}};
    const fakes::RequestMatch userInfoRequests{"GET", "/oauth2/v2/userinfo", {}, {}};
    // Building the table runs none of the arrange functions; the loop calls one just before its
    // sign-in, so the cases don't mix. In the scope case "drive.readonly" begins with the name of
    // the full "drive" scope, so a mere prefix comparison would wrongly accept it.
    const struct {
        const char *what;
        std::function<void()> arrange;
        QString expected;
    } cases[] = {
        {"the user refuses", [&] { google.setAuthorizationError("access_denied"); },
         QStringLiteral("O acesso ao Google Drive não foi concedido. Só autorize se reconhecer o projeto e confiar nele. Se ele estiver em modo de teste, confirme que sua conta foi adicionada como usuário de teste; o aviso de app não verificado não libera contas fora das regras do Google.")},
        {"an administrator blocks the app", [&] { google.setAuthorizationError("admin_policy_enforced"); },
         QStringLiteral("O administrador da sua conta Google bloqueia apps como o Kovi Radurevava. Peça a liberação a ele ou use credenciais próprias em Configurações → Conta.")},
        {"another refusal", [&] { google.setAuthorizationError("<b>server_error</b>"); },
         QStringLiteral("O Google recusou o acesso (<b>server_error</b>). Tente entrar novamente.")},
        {"no Drive scope granted",
         [&] { google.setGrantedScope("https://www.googleapis.com/auth/drive.readonly https://www.googleapis.com/auth/userinfo.email"); },
         QStringLiteral("O Google não autorizou o envio de arquivos. Conecte novamente e permita o acesso ao Drive.")},
        {"a reply without scope",
         [&] { server.addFault({tokenRequests, 0, 1, {200, {}, R"({"access_token":"ya29.x","expires_in":3600,"refresh_token":"1//x","token_type":"Bearer"})", {}, {}}}); },
         QStringLiteral("O Google não autorizou o envio de arquivos. Conecte novamente e permita o acesso ao Drive.")},
        {"a refusal with a description",
         [&] { server.addFault({tokenRequests, 0, 1, {400, {}, R"({"error":"invalid_grant","error_description":"Bad <i>Request</i>"})", {}, {}}}); },
         QStringLiteral("Falha no login: Bad <i>Request</i>")},
        {"an HTML error page",
         [&] { server.addFault({tokenRequests, 0, 1, {500, {}, "<html>erro</html>", {}, {}}}); },
         QStringLiteral("Falha no login (HTTP 500)")},
        {"a 2xx body that is no token",
         [&] { server.addFault({tokenRequests, 0, 1, {200, {}, R"({"ok":true})", {}, {}}}); },
         QStringLiteral("Erro de rede: não foi possível ler a resposta do Google.")},
        {"the profile is refused", [&] { server.addFault({userInfoRequests, 0, 1, {401, {}, R"({"error":{"code":401}})", {}, {}}}); },
         QStringLiteral("Não foi possível obter os dados da conta Google. Tente novamente.")},
        {"no refresh token anywhere", [&] { google.setIssuesRefreshToken(false); },
         QStringLiteral("O Google não retornou uma credencial permanente. Conecte a conta novamente.")},
        {"the keyring refuses the tokens",
         [&] {
             // The lock ends with this function, before the sign-in starts, so the keyring is free
             // to take the same mutex while it handles the write.
             std::lock_guard lock(secrets->mutex);
             secrets->writeFailureCode = 9;
         },
         QStringLiteral("Não foi possível salvar suas credenciais com segurança no computador.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        EXPECT_FALSE(signInAs(first.toStdString()));
        // The whole text is compared. Markup in Google's answer, such as "<b>server_error</b>", is
        // expected to come through letter for letter, neither stripped nor escaped.
        EXPECT_EQ(loginError(), c.expected);
        EXPECT_FALSE(auth().isLoggingIn());
        EXPECT_TRUE(auth().accounts().isEmpty());
        EXPECT_FALSE(auth().isSignedIn());
        // A successful sign-in stores the scope version, so finding it here would mean that part
        // of the completion had run in spite of the failure.
        EXPECT_FALSE(settings().contains(SettingKeys::oauthScopeVersion));
        // Reset what the case changed.
        server.clearFaults();
        google.setAuthorizationError({});
        google.setGrantedScope("https://www.googleapis.com/auth/userinfo.email https://www.googleapis.com/auth/drive");
        google.setIssuesRefreshToken(true);
        // Declared last in the loop body, the lock is released when the round ends, before the
        // next case's arrange may want the mutex.
        std::lock_guard lock(secrets->mutex);
        secrets->writeFailureCode = 0;
    }
    // A denied redirect shows the browser the refusal page.
    google.setAuthorizationError("access_denied");
    EXPECT_FALSE(signInAs(first.toStdString()));
    // back() on an empty list is undefined, hence an assertion and not an expectation.
    ASSERT_FALSE(browserVisits().empty());
    EXPECT_NE(browserVisits().back().callbackBody.find("Acesso não concedido"), std::string::npos);
}

TEST_F(SignIn, ANetworkFailureIsReportedWithoutAddressOrCode)
{
    // Starting from the current endpoints changes the token address alone. The authorisation still
    // reaches the fake, so the attempt gets as far as holding a code before it fails.
    GoogleEndpoints endpoints = GoogleEndpoints::current();
    // Nothing is expected to listen on port 1, so the exchange fails at the connection. The query
    // carries the word "segredo" as a marker that would give away a copied address.
    endpoints.token = QUrl(QStringLiteral("http://127.0.0.1:1/token?x=segredo"));
    GoogleEndpoints::setOverride(endpoints);
    CrashReporter &shared = CrashReporter::shared();
    shared.setRecording(true);
    // This reporter is shared by the whole process. Events left by earlier tests would spoil the
    // count of one.
    shared.clearRecorded();
    EXPECT_FALSE(signInAs(first.toStdString()));
    const QString text = loginError();

    // Reported once, as the sign-in step, with nothing of the client or the grant.
    const auto events = shared.recordedEvents();
    // Recording is switched off before the first assertion that can leave the test early, so a
    // failure doesn't leave it on for later tests. The events were already copied.
    shared.setRecording(false);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].extras.value(QStringLiteral("step")), QStringLiteral("oauth_login"));
    const QByteArray encoded = CrashReporter::encodeEvent(events[0]);
    // The search runs over the encoded event and not over single fields, so a value hidden in a
    // message or an extra is found too.
    for (const char *secret : {kClientSecret, "segredo", "4/fake-code", "127.0.0.1"})
        EXPECT_FALSE(encoded.contains(secret)) << secret;
    // Only the beginning is fixed, since the rest depends on the network error. The expectations
    // after it say what that rest must not contain.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Erro de rede: "))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(text.contains(QStringLiteral("http")));
    EXPECT_FALSE(text.contains(QStringLiteral("4/fake-code")));
}

TEST_F(SignIn, WithoutAnyClientItRefusesToStartAndAsksForOne)
{
    setDefaultClient("", "");
    int clientRequests = 0;
    QObject::connect(&auth(), &AuthManager::signInNeedsClient, [&] { ++clientRequests; });
    // The attempt has to start from a manager that already knows it has no client; otherwise the
    // refusal would depend on timing.
    ASSERT_TRUE(waitUntil([&] { return !auth().credentials().hasSignInClient(); }));
    EXPECT_FALSE(signInAs(first.toStdString()));
    EXPECT_EQ(loginError(), QStringLiteral("Este app não tem um client OAuth do Google para entrar. Informe o seu em "
                                           "Configurações → Conta, em Credenciais do Google (avançado)."));
    EXPECT_EQ(clientRequests, 1);
    // The refusal comes before any outward step: no page was opened and no listener has a port.
    EXPECT_TRUE(browserOpened().empty());
    EXPECT_EQ(auth().listeningPort(), 0);

    // An own client in place: the error of its absence goes, and sign-in can start.
    ASSERT_TRUE(awaitTask(auth().applyCustomCredentials(QStringLiteral("999-proprio.apps.googleusercontent.com"),
                                                        QStringLiteral("segredo-proprio")))
                    .value_or(false));
    EXPECT_EQ(loginError(), QString());
    EXPECT_TRUE(auth().credentials().hasSignInClient());
    // Still 1: supplying a client clears the error without asking for a client a second time.
    EXPECT_EQ(clientRequests, 1);
}

// Without a complete default client, what the sign-in says depends on what the
// keyring answered: a keyring that holds no own client leads to where one is
// entered, while a locked one only says so, since the user's own client may be
// stored there. A complete default client is used whatever the keyring does.
TEST_F(SignIn, WithoutAUsableClientItSaysWhetherTheKeyringCouldBeRead)
{
    enum class Outcome { clientMissing, keyringUnreadable, startsWithTheDefault };
    const struct {
        const char *situation;
        const char *defaultID;
        const char *defaultSecret;
        bool ownStored;
        bool locked;
        Outcome outcome;
    } cases[] = {
        {"nothing configured or stored", "", "", false, false, Outcome::clientMissing},
        {"an own client in a locked keyring, nothing configured", "", "", true, true, Outcome::keyringUnreadable},
        {"an empty locked keyring, nothing configured", "", "", false, true, Outcome::keyringUnreadable},
        {"a locked keyring and half a default client", kClientID, "", true, true, Outcome::keyringUnreadable},
        {"a locked keyring and a whole default client", kClientID, kClientSecret, true, true,
         Outcome::startsWithTheDefault},
    };
    // The case with a whole default client need only get as far as opening the browser. With no
    // answer coming, the attempt stays pending until it is cancelled.
    browserAnswers = false;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.situation);
        setDefaultClient(c.defaultID, c.defaultSecret);
        {
            // The braces end the lock before the restart, whose manager reads the same keyring.
            // Clearing the items first removes the own client a previous case stored.
            std::lock_guard lock(secrets->mutex);
            secrets->items.clear();
            if (c.ownStored) {
                secrets->items.insert(AccountSecrets::customClientIDKey,
                                      QStringLiteral("999-proprio.apps.googleusercontent.com"));
                secrets->items.insert(AccountSecrets::customClientSecretKey, QStringLiteral("segredo-proprio"));
            }
            secrets->locked = c.locked;
        }
        // The default client and the keyring are both prepared by now, so the new manager meets
        // this case's situation from its very first read.
        coldRestart();
        int clientRequests = 0;
        // Connected after the restart, because auth() then refers to the new manager and a
        // connection made earlier would belong to the old one.
        QObject::connect(&auth(), &AuthManager::signInNeedsClient, [&] { ++clientRequests; });
        // The list of opened pages grows across the cases, so this case is judged by the change in
        // its size.
        const std::size_t openedBefore = browserOpened().size();
        auth().startSignIn();
        if (c.outcome == Outcome::startsWithTheDefault) {
            ASSERT_TRUE(waitUntil([&] { return browserOpened().size() > openedBefore; }));
            EXPECT_NE(browserOpened().back().find(std::string("client_id=") + kClientID + "&"), std::string::npos);
            // Ends the waiting attempt so that it can't reach into the next case. Cancelling must
            // leave no error text.
            auth().cancelPendingSignIn();
            EXPECT_EQ(loginError(), QString());
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return !auth().isLoggingIn(); }));
        const QString expected = c.outcome == Outcome::clientMissing ? AccountMessages::missingClientConfiguration
                                                                     : AccountMessages::clientUnreadableInKeyring;
        // Compared as std::string so that a failure prints readable text.
        EXPECT_EQ(loginError().toStdString(), expected.toStdString());
        EXPECT_EQ(clientRequests, c.outcome == Outcome::clientMissing ? 1 : 0);
        EXPECT_EQ(browserOpened().size(), openedBefore);
        EXPECT_EQ(auth().listeningPort(), 0);
    }
    // The last case leaves the keyring locked, so it is opened again before the fixture is torn
    // down.
    std::lock_guard lock(secrets->mutex);
    secrets->locked = false;
}

TEST_F(SignIn, TheOwnClientWorksInABuildWithoutADefaultClient)
{
    setDefaultClient("", "");
    google.setClient("999-proprio.apps.googleusercontent.com", "segredo-proprio");
    // The blanks, tab and line break around the two values are deliberate. The fake was given the
    // bare values, so the sign-in below can work only if they were trimmed before use.
    const bool applied =
        awaitTask(auth().applyCustomCredentials(QStringLiteral("  999-proprio.apps.googleusercontent.com\n"),
                                                QStringLiteral("\tsegredo-proprio ")))
            .value_or(false);
    ASSERT_TRUE(applied);
    ASSERT_TRUE(signInAs(first.toStdString())) << loginError().toStdString();
    EXPECT_NE(authorizationRequests().back().target.find("client_id=999-proprio.apps.googleusercontent.com&"),
              std::string::npos);
    // The refresh names the same client.
    EXPECT_TRUE(awaitTask(auth().validAccessToken(first, true)).value_or(std::nullopt));
}

TEST_F(SignIn, ChangingTheClientSignsEveryoneOutAndEndsARunningSignIn)
{
    ASSERT_TRUE(signInAs(first.toStdString()));
    ASSERT_TRUE(signInAs(second.toStdString()));
    ASSERT_EQ(auth().accounts().size(), 2);

    // A sign-in waits in the browser while the client changes.
    browserAnswers = false;
    auth().startSignIn();
    ASSERT_TRUE(waitUntil([&] { return auth().listeningPort() != 0; }));
    // Kept now because the manager reports 0 once the attempt has ended, and the probe below needs
    // the old number.
    const quint16 port = auth().listeningPort();
    const bool applied =
        awaitTask(auth().applyCustomCredentials(QStringLiteral("1-outro.apps.googleusercontent.com"), QStringLiteral("s")))
            .value_or(false);
    ASSERT_TRUE(applied);
    EXPECT_TRUE(auth().accounts().isEmpty());
    EXPECT_FALSE(auth().isSignedIn());
    EXPECT_FALSE(auth().isLoggingIn());
    EXPECT_FALSE(auth().hasPendingSignIn());
    EXPECT_EQ(auth().listeningPort(), 0);
    EXPECT_FALSE(settings().contains(SettingKeys::oauthScopeVersion));
    // A missing scope version alone calls for no upgrade: with no account left there is nothing to
    // upgrade. In the upgrade test the version was missing while an account remained.
    EXPECT_FALSE(auth().requiresDriveAuthorizationUpgrade());
    // The listener stopped with it.
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(probe.waitForConnected(1000));

    // The next sign-in names the new client; an invalid pair changes nothing; the
    // return to the default client signs everybody out again.
    google.setClient("1-outro.apps.googleusercontent.com", "s");
    browserAnswers = true;
    ASSERT_TRUE(signInAs(first.toStdString())) << loginError().toStdString();
    // The identifier lacks the ".apps.googleusercontent.com" ending. The fallback is true so that
    // a task which didn't finish fails this expectation instead of passing for a refusal.
    EXPECT_FALSE(awaitTask(auth().applyCustomCredentials(QStringLiteral("sem-sufixo"), QStringLiteral("s"))).value_or(true));
    EXPECT_TRUE(auth().isSignedIn());
    EXPECT_TRUE(awaitTask(auth().applyCustomCredentials(std::nullopt, std::nullopt)).value_or(false));
    EXPECT_FALSE(auth().isSignedIn());
}

TEST_F(SignIn, CancellingWhileWaitingEndsQuietlyAndStopsTheListener)
{
    browserAnswers = false;
    auth().startSignIn();
    ASSERT_TRUE(waitUntil([&] { return !browserOpened().empty(); }));
    EXPECT_TRUE(auth().isLoggingIn());
    const quint16 port = auth().listeningPort();
    EXPECT_GE(port, 49152);
    auth().cancelPendingSignIn();
    EXPECT_FALSE(auth().hasPendingSignIn());
    ASSERT_TRUE(waitUntil([&] { return !auth().isLoggingIn(); }));
    // The condition stays false, so waitUntil uses up its whole limit. That gives an error which
    // arrives late the time to show before the next line looks for one.
    waitUntil([] { return false; }, 50);
    EXPECT_FALSE(auth().loginError());
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(probe.waitForConnected(1000));
}

TEST_F(SignIn, StartingAgainReplacesTheRunningSignIn)
{
    browserAnswers = false;
    auth().startSignIn();
    ASSERT_TRUE(waitUntil([&] { return browserOpened().size() == 1; }));
    const quint16 firstPort = auth().listeningPort();
    // Switched on only after the first attempt has opened its page, so that page stays unanswered
    // and the success below belongs to the second attempt.
    browserAnswers = true;
    auth().startSignIn();
    EXPECT_FALSE(auth().loginError());
    ASSERT_TRUE(waitUntil([&] { return !auth().isLoggingIn(); }, 10000));
    joinBrowsers();
    // The streamed part is evaluated only when the expectation fails, that is, when there is an
    // error, so the optional is not dereferenced while empty.
    EXPECT_FALSE(auth().loginError()) << auth().loginError()->toStdString();
    EXPECT_TRUE(auth().isSignedIn());
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, firstPort);
    EXPECT_FALSE(probe.waitForConnected(1000));
}

TEST_F(SignIn, TheTimeOutCountsThroughSystemSleep)
{
    // The launch's read of the keyring (and its bound) is over before the clock is taken.
    ASSERT_TRUE(waitUntil([&] { return auth().credentials().isKnown(); }));
    ManualSleeper sleeper(ManualSleeper::Mode::waitForAdvance);
    // Declared after the sleeper it installs, so it is destroyed first and no wait can reach a
    // sleeper that is gone.
    Async::ScopedSleeper installed(sleeper);
    browserAnswers = false;
    auth().startSignIn();
    // Time may be advanced only once the attempt has begun its wait; an earlier advance would not
    // count towards it.
    ASSERT_TRUE(waitUntil([&] { return sleeper.waitingCount() == 1; }));
    const auto requests = sleeper.requests();
    ASSERT_EQ(requests.size(), 1u);
    // One wait of 300 seconds on the boot clock, which runs on while the computer is suspended.
    EXPECT_EQ(requests[0], (ManualSleeper::Request{std::chrono::seconds(300), Async::SleepClock::boot}));

    // 299 of the 300 seconds pass in suspension and the attempt must still be running. The single
    // second added below completes the 300 and ends it.
    sleeper.advanceWhileSuspended(299s);
    waitUntil([] { return false; }, 30);
    EXPECT_TRUE(auth().isLoggingIn());
    sleeper.advanceWhileSuspended(1s);
    ASSERT_TRUE(waitUntil([&] { return !auth().isLoggingIn(); }));
    EXPECT_EQ(loginError(), QStringLiteral("O login com o Google não foi concluído. Clique em entrar para tentar de novo."));
    EXPECT_EQ(auth().listeningPort(), 0);
}
