#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QStringList>

// What the shell needs of the account manager: whether someone is signed in,
// whether the stored authorisation still lacks the Drive permission of uploads,
// the running sign-in and its error, the e-mail addresses of the accounts, and
// which Google credentials are in force (an OAuth client to sign in with, an API
// key for public Drive links). A credential that is not in force may still be
// stored in a keyring that has not answered yet: until `credentialsKnown`, a
// screen says `credentialsUnknownNote` instead of naming it as missing. Lives on
// the main thread; `stateChanged` follows every change of the properties.
class SignInState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The sign-in state comes from the account manager.")
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY stateChanged)
    Q_PROPERTY(bool requiresDriveAuthorizationUpgrade READ requiresDriveAuthorizationUpgrade NOTIFY stateChanged)
    Q_PROPERTY(bool isLoggingIn READ isLoggingIn NOTIFY stateChanged)
    Q_PROPERTY(QString loginError READ loginError NOTIFY stateChanged)
    Q_PROPERTY(bool hasSignInClient READ hasSignInClient NOTIFY stateChanged)
    Q_PROPERTY(bool hasPublicLinkKey READ hasPublicLinkKey NOTIFY stateChanged)
    Q_PROPERTY(bool credentialsKnown READ credentialsKnown NOTIFY stateChanged)
    Q_PROPERTY(QString credentialsUnknownNote READ credentialsUnknownNote NOTIFY stateChanged)
public:
    using QObject::QObject;

    virtual bool isSignedIn() const = 0;
    virtual bool requiresDriveAuthorizationUpgrade() const = 0;
    virtual bool isLoggingIn() const = 0;
    // Empty when there is no error to show.
    virtual QString loginError() const = 0;
    virtual QStringList accountEmails() const = 0;
    virtual bool hasSignInClient() const = 0;
    virtual bool hasPublicLinkKey() const = 0;
    virtual bool credentialsKnown() const = 0;
    // Empty once the credentials are known.
    virtual QString credentialsUnknownNote() const = 0;

    // Clears the error, cancels a running sign-in and starts a new one.
    Q_INVOKABLE virtual void startSignIn() = 0;
    // Cancels the sign-in that waits for the browser, if any.
    Q_INVOKABLE virtual void cancelPendingSignIn() = 0;

Q_SIGNALS:
    void stateChanged();
    // A sign-in could not start for want of an OAuth client.
    void signInNeedsClient();
};

// A sign-in state whose values are set from outside: the stand-in until the
// account manager is connected (signed out, no accounts), and the state that
// view tests drive.
class StaticSignInState : public SignInState {
    Q_OBJECT
public:
    using SignInState::SignInState;

    bool isSignedIn() const override { return m_signedIn; }
    bool requiresDriveAuthorizationUpgrade() const override { return m_requiresUpgrade; }
    bool isLoggingIn() const override { return m_loggingIn; }
    QString loginError() const override { return m_loginError; }
    QStringList accountEmails() const override { return m_emails; }
    bool hasSignInClient() const override { return m_hasClient; }
    bool hasPublicLinkKey() const override { return m_hasKey; }
    bool credentialsKnown() const override { return m_unknownNote.isEmpty(); }
    QString credentialsUnknownNote() const override { return m_unknownNote; }
    void startSignIn() override { ++m_signInStarts; }
    void cancelPendingSignIn() override { ++m_signInCancels; }

    void setSignedIn(bool on) { change(m_signedIn, on); }
    void setRequiresDriveAuthorizationUpgrade(bool on) { change(m_requiresUpgrade, on); }
    void setLoggingIn(bool on) { change(m_loggingIn, on); }
    void setLoginError(const QString &text) { change(m_loginError, text); }
    void setAccountEmails(const QStringList &emails) { m_emails = emails; }
    void setHasSignInClient(bool on) { change(m_hasClient, on); }
    void setHasPublicLinkKey(bool on) { change(m_hasKey, on); }
    // A note makes the credentials not known; an empty one makes them known.
    void setCredentialsUnknownNote(const QString &note) { change(m_unknownNote, note); }

    int signInStarts() const { return m_signInStarts; }
    int signInCancels() const { return m_signInCancels; }

private:
    template <typename T>
    void change(T &field, const T &value)
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT stateChanged();
    }

    bool m_signedIn = false;
    bool m_requiresUpgrade = false;
    bool m_loggingIn = false;
    QString m_loginError;
    QStringList m_emails;
    bool m_hasClient = true;
    bool m_hasKey = true;
    QString m_unknownNote;
    int m_signInStarts = 0;
    int m_signInCancels = 0;
};
