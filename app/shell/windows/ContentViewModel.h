#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QString>

class SignInState;

// Which screen fills the main window. A signed-in user whose authorisation
// still lacks the Drive permission of uploads sees the full-window prompt to
// grant it; everyone else sees the main view, which shows the sign-in screen
// while nobody is signed in.
class ContentViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main window has one root screen.")
    Q_PROPERTY(QString screen READ screen NOTIFY screenChanged)
    Q_PROPERTY(bool showsSignIn READ showsSignIn NOTIFY screenChanged)
public:
    explicit ContentViewModel(SignInState &signIn, QObject *parent = nullptr);

    // "driveAuthorizationUpgrade" or "main".
    QString screen() const;
    bool showsSignIn() const;

Q_SIGNALS:
    void screenChanged();

private:
    SignInState &m_signIn;
};
