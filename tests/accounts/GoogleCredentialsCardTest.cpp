// The Google credentials card: its two bodies, the validation message, both
// confirmations, the change and the return with their failures, and a picture
// of each state.
#include "AccountsFixture.h"

#include "accounts/AccountSecrets.h"
#include "accounts/GoogleCredentialsCardModel.h"
#include "foundation/SettingKeys.h"
#include "support/QmlViewHarness.h"

#include <QQuickItem>
#include <QQuickWindow>

using namespace kovi::test;

namespace {

// Works the card through its QML buttons or straight through its model, against the account
// manager and the in-memory keyring of the base fixture. Stored items, accounts and the default
// client are set before load() where the card has to start from them. The keyring object is
// reached from other threads too, so each direct access here takes its mutex, and model can be
// used only after load().
class CredentialsCard : public AccountsFixture
{
protected:
    // Failures are recorded with EXPECT because ASSERT cannot be used in a function that returns a
    // value. The test goes on after them, which is why each caller asserts both card and model
    // before using either.
    QQuickItem *load()
    {
        QQuickItem *card = harness.loadItem(QStringLiteral("GoogleCredentialsSettingsCard"),
                                            {{QStringLiteral("auth"), QVariant::fromValue<QObject *>(&auth())}},
                                            QSize(520, 520));
        EXPECT_NE(card, nullptr) << harness.warningText().toStdString();
        if (card) {
            // The settings window's card frame behind it.
            harness.window()->setColor(QColor(0x19, 0x19, 0x1E));
            // The property holds a QObject pointer inside a QVariant, so it is unwrapped first and
            // then cast. The cast gives null for an object of another type, which the next check
            // reports.
            model = qobject_cast<GoogleCredentialsCardModel *>(card->property("cardModel").value<QObject *>());
            EXPECT_NE(model, nullptr);
            // The condition never holds, so this runs to its limit of 30 and the false result is
            // dropped on purpose.
            waitUntil([] { return false; }, 30);
        }
        return card;
    }

    // Looks up the objectName at any depth below the card. A name that was changed in the QML
    // shows here as a failure carrying that name.
    QQuickItem *child(QQuickItem *card, const char *name)
    {
        auto *item = card->findChild<QQuickItem *>(QString::fromLatin1(name));
        EXPECT_NE(item, nullptr) << name;
        return item;
    }

    // Popups live in the window's overlay, not under the card.
    QObject *dialog(QQuickItem *card, const char *name)
    {
        // The search follows QObject parents and not visual ones, so it reaches a popup from the
        // card. It asks for a plain QObject because a popup is not a QQuickItem.
        auto *found = card->findChild<QObject *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Inserts both halves under one lock, so no reader holding the mutex sees an ID without its
    // secret. That matters because a lone half counts as no own client at all.
    void storeOwnClient(const QString &id, const QString &secret)
    {
        std::lock_guard lock(secrets->mutex);
        secrets->items.insert(AccountSecrets::customClientIDKey, id);
        secrets->items.insert(AccountSecrets::customClientSecretKey, secret);
    }

    // Comes last in a test, so that warnings raised by the later states of the card count as well
    // as those from loading it.
    void expectNoWarnings() { EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString(); }

    QmlViewHarness harness;
    // Null until load() finds the card's model. It is borrowed from the card and not deleted here.
    GoogleCredentialsCardModel *model = nullptr;
};

}

// Enabling and validating are separate rules: the button looks only at whether both fields hold
// something, and the format is looked at when it is pressed.
TEST_F(CredentialsCard, TheFormIsEnabledByAnyTypedTextAndValidatedOnPress)
{
    QQuickItem *card = load();
    ASSERT_TRUE(card && model);
    EXPECT_FALSE(model->isUsingCustom());
    EXPECT_TRUE(child(card, "clientIDField")->isVisible());
    EXPECT_FALSE(child(card, "storedClientRow")->isVisible());
    EXPECT_EQ(child(card, "clientSecretField")->property("echoMode").toInt(), 2 /* TextInput.Password */);
    QQuickItem *use = child(card, "useButton");
    EXPECT_FALSE(use->isEnabled());
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("credentials-default")).isEmpty());

    // One filled field is not enough, as {"x", ""} shows, while a single space in each is, since
    // nothing is trimmed for this decision.
    const struct {
        const char *id;
        const char *secret;
        bool enabled;
    } enabling[] = {{"", "", false}, {"x", "", false}, {"", "x", false}, {" ", " ", true}};
    // The blank row has to stay last: it leaves a space in both fields, and the press after the
    // loop needs exactly that to be refused.
    for (const auto &c : enabling) {
        model->setClientID(QString::fromLatin1(c.id));
        model->setClientSecret(QString::fromLatin1(c.secret));
        EXPECT_EQ(use->isEnabled(), c.enabled) << c.id << "/" << c.secret;
    }
    // Only white space: the format message, no confirmation.
    QMetaObject::invokeMethod(use, "clicked");
    // No wait is needed, because invoking the signal on the same thread runs its handler before
    // returning and the refusal is decided there.
    EXPECT_EQ(model->errorMessage(), GoogleCredentialsCardModel::formatMessage);
    EXPECT_FALSE(model->confirmingChange());
    EXPECT_TRUE(child(card, "cardError")->isVisible());
    model->setClientID(QStringLiteral("  123-abc.apps.googleusercontent.com"));
    model->setClientSecret(QStringLiteral("GOCSPX-segredo"));
    harness.settle(50);
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("credentials-default-invalid")).isEmpty());
    expectNoWarnings();
}

// An account is signed in first, since without one the change would run at once and there would be
// no question to cancel.
TEST_F(CredentialsCard, CancellingTheConfirmationKeepsEverything)
{
    ASSERT_TRUE(signInAs("pessoa@example.com"));
    QQuickItem *card = load();
    ASSERT_TRUE(card && model);
    // The space and the line break around the ID do not fail the format check. They are still in
    // the field after cancelling, so checking does not rewrite what was typed.
    model->setClientID(QStringLiteral(" 55-meu.apps.googleusercontent.com\n"));
    model->setClientSecret(QStringLiteral("meu-segredo"));
    QMetaObject::invokeMethod(child(card, "useButton"), "clicked");
    EXPECT_FALSE(model->hasError());
    ASSERT_TRUE(model->confirmingChange());
    QObject *confirm = dialog(card, "confirmChangeDialog");
    // The model's flag is set by the press itself, but the dialog needs the event loop to finish
    // opening, so only this second step waits.
    ASSERT_TRUE(waitUntil([&] { return confirm->property("opened").toBool(); }));
    harness.settle(100);
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("credentials-confirm-change")).isEmpty());

    // Rejects the dialog and not the model, so the test also covers the dialog passing the
    // cancellation on to the model.
    QMetaObject::invokeMethod(confirm, "reject");
    ASSERT_TRUE(waitUntil([&] { return !model->confirmingChange(); }));
    EXPECT_EQ(model->clientID(), QStringLiteral(" 55-meu.apps.googleusercontent.com\n"));
    EXPECT_TRUE(auth().isSignedIn());
    EXPECT_FALSE(model->isUsingCustom());

    // Asked again, the dialog opens again.
    QMetaObject::invokeMethod(child(card, "useButton"), "clicked");
    ASSERT_TRUE(waitUntil([&] { return confirm->property("opened").toBool(); }));
    expectNoWarnings();
}

TEST_F(CredentialsCard, ChangingSignsEveryoneOutAndShowsTheStoredId)
{
    ASSERT_TRUE(signInAs("pessoa@example.com"));
    QQuickItem *card = load();
    ASSERT_TRUE(card && model);
    // The ID serves two checks: its outer white space must be gone once stored, and its length
    // must be too much for a card 520 wide.
    model->setClientID(QStringLiteral(" 55-um-identificador-de-cliente-bem-comprido-para-encurtar-no-meio.apps.googleusercontent.com\n"));
    model->setClientSecret(QStringLiteral("\tmeu-segredo "));
    model->requestChange();
    model->confirmChange();
    // Waits for the end of the saving as well as for the new client, so the checks below read the
    // state after the whole change.
    ASSERT_TRUE(waitUntil([&] { return model->isUsingCustom() && !model->isSaving(); }));
    EXPECT_FALSE(model->confirmingChange());
    EXPECT_TRUE(model->clientID().isEmpty());
    EXPECT_TRUE(model->clientSecret().isEmpty());
    EXPECT_EQ(model->storedClientID(),
              QStringLiteral("55-um-identificador-de-cliente-bem-comprido-para-encurtar-no-meio.apps.googleusercontent.com"));
    EXPECT_FALSE(auth().isSignedIn());
    // The recorded scope version goes with the accounts, so signing everyone out must leave no
    // entry for it.
    EXPECT_FALSE(settings().contains(SettingKeys::oauthScopeVersion));
    // Lets pending keyring work finish before the items are read. The secret typed as
    // "\tmeu-segredo " must then be stored as "meu-segredo".
    settleKeyring();
    EXPECT_EQ(item(AccountSecrets::customClientSecretKey), QStringLiteral("meu-segredo"));
    harness.settle(100);
    QQuickItem *stored = child(card, "storedClientID");
    EXPECT_TRUE(stored->property("truncated").toBool()); // shortened in the middle
    EXPECT_FALSE(child(card, "clientIDField")->isVisible());
    EXPECT_EQ(child(card, "statusText")->property("text"), GoogleCredentialsCardModel::customStatus);
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("credentials-own-client")).isEmpty());
    expectNoWarnings();
}

TEST_F(CredentialsCard, AChangeTheKeyringRefusesKeepsTheTypedValues)
{
    QQuickItem *card = load();
    ASSERT_TRUE(card && model);
    {
        // The lock lives in its own block so that it is released before the change starts. Held
        // any longer, it would block the keyring write the test waits for.
        std::lock_guard lock(secrets->mutex);
        secrets->writeFailureCode = 7;
    }
    model->setClientID(QStringLiteral("55-meu.apps.googleusercontent.com"));
    model->setClientSecret(QStringLiteral("meu-segredo"));
    // No account to lose: the change runs without a question.
    model->requestChange();
    // A refused write is reported only after the keyring has answered, so the error and the end of
    // saving are awaited together.
    ASSERT_TRUE(waitUntil([&] { return model->hasError() && !model->isSaving(); }));
    EXPECT_EQ(model->errorMessage(), GoogleCredentialsCardModel::changeFailedMessage);
    // The typed ID survives a failure, unlike after a successful change, which empties both
    // fields. The user can try again without typing it twice.
    EXPECT_EQ(model->clientID(), QStringLiteral("55-meu.apps.googleusercontent.com"));
    EXPECT_FALSE(model->isUsingCustom());
    harness.settle(50);
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("credentials-change-failed")).isEmpty());
    expectNoWarnings();
}

TEST_F(CredentialsCard, ReturningToTheAppClientAndItsFailure)
{
    storeOwnClient(QStringLiteral("55-meu.apps.googleusercontent.com"), QStringLiteral("meu-segredo"));
    // The Google side of the test must expect the same pair that was put in the keyring, because
    // the sign-in below uses the client in force.
    google.setClient("55-meu.apps.googleusercontent.com", "meu-segredo");
    ASSERT_TRUE(signInAs("pessoa@example.com"));
    QQuickItem *card = load();
    ASSERT_TRUE(card && model);
    // The own client comes from the keyring, which answers later than the card loads.
    ASSERT_TRUE(waitUntil([&] { return model->isUsingCustom(); }));
    EXPECT_TRUE(child(card, "resetButton")->isVisible());

    // The keyring refuses the deletion: the own client stays, and everyone with it.
    {
        std::lock_guard lock(secrets->mutex);
        secrets->removeFailureCode = 4;
    }
    QMetaObject::invokeMethod(child(card, "resetButton"), "clicked");
    QObject *confirm = dialog(card, "confirmResetDialog");
    ASSERT_TRUE(waitUntil([&] { return confirm->property("opened").toBool(); }));
    harness.settle(100);
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("credentials-confirm-reset")).isEmpty());
    model->confirmReset();
    ASSERT_TRUE(waitUntil([&] { return model->hasError() && !model->isSaving(); }));
    EXPECT_EQ(model->errorMessage(), GoogleCredentialsCardModel::resetFailedMessage);
    // The refused deletion must leave client and account together: signing out before the deletion
    // had succeeded would lose the account for nothing.
    EXPECT_TRUE(model->isUsingCustom());
    EXPECT_TRUE(auth().isSignedIn());
    harness.settle(200);
    // The question has to be gone even though the action failed, with the error shown on the card.
    // The settling before it gives the dialog time to close.
    EXPECT_FALSE(confirm->property("visible").toBool());
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("credentials-reset-failed")).isEmpty());

    {
        std::lock_guard lock(secrets->mutex);
        secrets->removeFailureCode = 0;
    }
    // The failed attempt must not block a new one, so the whole request and confirmation run again
    // with the keyring accepting deletions.
    model->requestReset();
    model->confirmReset();
    ASSERT_TRUE(waitUntil([&] { return !model->isUsingCustom() && !model->isSaving(); }));
    EXPECT_FALSE(model->hasError());
    EXPECT_FALSE(auth().isSignedIn());
    // With no account left, there must be no leftover demand to authorize Drive again.
    EXPECT_FALSE(auth().requiresDriveAuthorizationUpgrade());
    settleKeyring();
    EXPECT_FALSE(item(AccountSecrets::customClientIDKey));
    expectNoWarnings();
}

// An own client needs both its ID and its secret. With the ID alone the card offers the form, as
// if nothing were stored.
TEST_F(CredentialsCard, ALoneStoredItemShowsTheDefaultBody)
{
    {
        std::lock_guard lock(secrets->mutex);
        secrets->items.insert(AccountSecrets::customClientIDKey, QStringLiteral("55-meu.apps.googleusercontent.com"));
    }
    QQuickItem *card = load();
    ASSERT_TRUE(card && model);
    EXPECT_FALSE(model->isUsingCustom());
    EXPECT_TRUE(child(card, "clientIDField")->isVisible());
    expectNoWarnings();
}

// The API key part of the card: what the typed text must look like, the status
// line for each source of the key in force, a keyring that refuses, and no
// account signed out on the way. A build without a default client says so in
// the card's first line instead of claiming credentials of its own.
TEST_F(CredentialsCard, TheAPIKeyIsCheckedStoredAndRemovedWithoutSigningAnyoneOut)
{
    // Environment variables belong to the whole process, so one left set would give a configured
    // key here. The test clears it again near its end.
    qunsetenv("KOVI_GOOGLE_API_KEY");
    ASSERT_TRUE(signInAs("pessoa@example.com"));
    // Taken away only after the sign-in, which needs a client to work with.
    setDefaultClient("", "");
    QQuickItem *card = load();
    ASSERT_TRUE(card && model);
    ASSERT_TRUE(waitUntil([&] { return model->statusText() == GoogleCredentialsCardModel::noDefaultStatus; }));
    EXPECT_EQ(model->apiKeyStatusText(), GoogleCredentialsCardModel::noKeyStatus);
    EXPECT_FALSE(child(card, "saveAPIKeyButton")->isEnabled());
    EXPECT_FALSE(child(card, "removeAPIKeyButton")->isVisible());
    EXPECT_EQ(child(card, "apiKeyField")->property("echoMode").toInt(), 2 /* TextInput.Password */);
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("credentials-no-default-no-key")).isEmpty());

    // The accepted row comes last because it alone empties the field and puts an own key in force.
    // Inner spaces and an ampersand are refused, while outer white space is trimmed: "
    // \tAIzaSyChaveDeTeste_0123-abc\n" is stored from the A to the final c.
    const struct {
        const char *typed;
        const char *stored; // nullptr: refused with the format message
    } typings[] = {
        {"chave com espaços", nullptr},
        {"AIza&key=outra", nullptr},
        {"   ", nullptr},
        {" \tAIzaSyChaveDeTeste_0123-abc\n", "AIzaSyChaveDeTeste_0123-abc"},
    };
    for (const auto &t : typings) {
        SCOPED_TRACE(t.typed);
        // Read as UTF-8 because the first row holds a letter outside ASCII.
        model->setAPIKey(QString::fromUtf8(t.typed));
        EXPECT_TRUE(model->canSaveAPIKey());
        QMetaObject::invokeMethod(child(card, "saveAPIKeyButton"), "clicked");
        if (!t.stored) {
            // Refusal happens in the press itself, before any keyring work, so it is checked
            // without waiting and the typed text is still there.
            EXPECT_EQ(model->apiKeyError(), GoogleCredentialsCardModel::apiKeyFormatMessage);
            EXPECT_EQ(model->apiKey(), QString::fromUtf8(t.typed));
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return model->usesOwnAPIKey() && !model->isSavingAPIKey(); }));
        // The message left by the refused rows before this one must be cleared by the success.
        EXPECT_EQ(model->apiKeyError(), QString());
        EXPECT_EQ(model->apiKey(), QString());
        settleKeyring();
        EXPECT_EQ(item(AccountSecrets::customAPIKeyKey), QString::fromLatin1(t.stored));
    }
    EXPECT_EQ(model->apiKeyStatusText(), GoogleCredentialsCardModel::ownKeyStatus);
    EXPECT_TRUE(child(card, "removeAPIKeyButton")->isVisible());
    EXPECT_TRUE(auth().isSignedIn());
    harness.settle(50);
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("credentials-own-key")).isEmpty());

    // A keyring that refuses the write keeps the key in force and says so.
    {
        std::lock_guard lock(secrets->mutex);
        secrets->writeFailureCode = 5;
    }
    model->setAPIKey(QStringLiteral("AIzaOutraChave"));
    model->saveAPIKey();
    ASSERT_TRUE(waitUntil([&] {
        return !model->isSavingAPIKey() && model->apiKeyError() == GoogleCredentialsCardModel::apiKeySaveFailedMessage;
    }));
    // The refused key stays in the field for another try, while the one stored earlier is not
    // replaced.
    EXPECT_EQ(model->apiKey(), QStringLiteral("AIzaOutraChave"));
    {
        std::lock_guard lock(secrets->mutex);
        secrets->writeFailureCode = 0;
    }

    // Removed, the configured key holds again when there is one.
    qputenv("KOVI_GOOGLE_API_KEY", "AIzaDaConfiguracao");
    model->removeAPIKey();
    ASSERT_TRUE(waitUntil([&] { return !model->usesOwnAPIKey() && !model->isSavingAPIKey(); }));
    // The variable was set just before the removal, so this also shows that the environment is
    // read again then and not remembered from the start.
    EXPECT_EQ(model->apiKeyStatusText(), GoogleCredentialsCardModel::configuredKeyStatus);
    settleKeyring();
    EXPECT_FALSE(item(AccountSecrets::customAPIKeyKey));
    EXPECT_TRUE(auth().isSignedIn());
    qunsetenv("KOVI_GOOGLE_API_KEY");
    // Changing an environment variable notifies nobody, so the model has to be told to look again.
    model->refresh();
    ASSERT_TRUE(waitUntil([&] { return model->apiKeyStatusText() == GoogleCredentialsCardModel::noKeyStatus; }));
    expectNoWarnings();
}

// The change and the return sign every account out, so each asks first only
// when there is an account to lose; with none, the button does what it says at once.
namespace {

// One row of the question test. The stored client picks the action, return or change, and asks
// equals signedIn in each row, which is the rule under test.
struct DisconnectQuestionCase {
    const char *name;
    bool ownClientStored; // the return needs an own client to return from
    bool signedIn;
    bool asks;
    // GoogleTest finds this by argument lookup and prints the case name on failure in place of the
    // raw bytes of the struct.
    friend void PrintTo(const DisconnectQuestionCase &c, std::ostream *out) { *out << c.name; }
};

class CredentialsCardQuestion : public CredentialsCard, public ::testing::WithParamInterface<DisconnectQuestionCase>
{
};

// The names become part of the test names, so they must be unique and hold only letters and
// digits.
const DisconnectQuestionCase disconnectQuestionCases[] = {
    {"ChangeWithoutAccount", false, false, false},
    {"ChangeWithAnAccount", false, true, true},
    {"ReturnWithoutAccount", true, false, false},
    {"ReturnWithAnAccount", true, true, true},
};

}

TEST_P(CredentialsCardQuestion, AsksOnlyWhenAnAccountWouldBeDisconnected)
{
    const DisconnectQuestionCase c = GetParam();
    const QString ownID = QStringLiteral("55-meu.apps.googleusercontent.com");
    if (c.ownClientStored) {
        storeOwnClient(ownID, QStringLiteral("meu-segredo"));
        google.setClient("55-meu.apps.googleusercontent.com", "meu-segredo");
    }
    if (c.signedIn) {
        ASSERT_TRUE(signInAs("pessoa@example.com"));
    }
    QQuickItem *card = load();
    ASSERT_TRUE(card && model);
    // For a stored client this waits for the keyring's answer. Without one the condition holds at
    // once.
    ASSERT_TRUE(waitUntil([&] { return model->isUsingCustom() == c.ownClientStored; }));

    const char *question = c.ownClientStored ? "confirmResetDialog" : "confirmChangeDialog";
    if (c.ownClientStored) {
        QMetaObject::invokeMethod(child(card, "resetButton"), "clicked");
    } else {
        model->setClientID(ownID);
        model->setClientSecret(QStringLiteral("meu-segredo"));
        QMetaObject::invokeMethod(child(card, "useButton"), "clicked");
    }
    QObject *confirm = dialog(card, question);
    // Read straight after the press: the choice between asking and acting is made there, before
    // either dialog has opened.
    EXPECT_EQ(model->confirmingChange() || model->confirmingReset(), c.asks);
    if (c.asks) {
        ASSERT_TRUE(waitUntil([&] { return confirm->property("opened").toBool(); }));
        settleKeyring();
        // While the question is open nothing may have been carried out: the keyring holds an ID
        // exactly when it held one at the start.
        EXPECT_EQ(item(AccountSecrets::customClientIDKey).has_value(), c.ownClientStored);
        EXPECT_TRUE(auth().isSignedIn());
    } else {
        // Done at once: the card shows the other body, and no question was on screen.
        ASSERT_TRUE(waitUntil([&] { return model->isUsingCustom() != c.ownClientStored && !model->isSaving(); }));
        EXPECT_FALSE(confirm->property("visible").toBool());
        EXPECT_FALSE(model->hasError());
        settleKeyring();
        // The opposite of the start: a change has stored an ID, and a return has deleted it.
        EXPECT_EQ(item(AccountSecrets::customClientIDKey).has_value(), !c.ownClientStored);
    }
    expectNoWarnings();
}

INSTANTIATE_TEST_SUITE_P(Cases, CredentialsCardQuestion, ::testing::ValuesIn(disconnectQuestionCases),
                         [](const auto &info) { return std::string(info.param.name); });
