#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class AuthManager;

// What the sign-in screen shows, computed from the account manager and the size
// the main window gives the screen. The screen itself holds no state: it binds
// these properties and calls signIn(), cancel() and openLink().
//
// Layout rules: the screen is compact below a height of 620; the showcase pane is
// 44 % of the width, kept between 380 and 540; compact paddings and spacers are
// 28/16/12 instead of 40/28/32, and the sample transfer card is left out.
class LoginViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AuthManager *auth READ auth WRITE setAuth NOTIFY authChanged)
    Q_PROPERTY(qreal screenWidth READ screenWidth WRITE setScreenWidth NOTIFY layoutChanged)
    Q_PROPERTY(qreal screenHeight READ screenHeight WRITE setScreenHeight NOTIFY layoutChanged)
    Q_PROPERTY(bool compact READ compact NOTIFY layoutChanged)
    Q_PROPERTY(qreal showcaseWidth READ showcaseWidth NOTIFY layoutChanged)
    Q_PROPERTY(qreal showcasePadding READ showcasePadding NOTIFY layoutChanged)
    Q_PROPERTY(qreal showcaseSpacer READ showcaseSpacer NOTIFY layoutChanged)
    Q_PROPERTY(qreal featuresTopSpacing READ featuresTopSpacing NOTIFY layoutChanged)
    Q_PROPERTY(bool showsSampleCard READ showsSampleCard NOTIFY layoutChanged)
    Q_PROPERTY(bool isLoggingIn READ isLoggingIn NOTIFY signInStateChanged)
    Q_PROPERTY(bool canSignIn READ canSignIn NOTIFY signInStateChanged)
    Q_PROPERTY(QString loginError READ loginError NOTIFY signInStateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY signInStateChanged)
    Q_PROPERTY(QVariantList sampleRows READ sampleRows CONSTANT)
    Q_PROPERTY(QVariantList features READ features CONSTANT)
    Q_PROPERTY(QStringList steps READ steps CONSTANT)
    Q_PROPERTY(QString termsText READ termsText CONSTANT)

public:
    static constexpr qreal compactHeightBelow = 620;

    explicit LoginViewModel(QObject *parent = nullptr);

    AuthManager *auth() const { return m_auth; }
    void setAuth(AuthManager *auth);
    qreal screenWidth() const { return m_width; }
    void setScreenWidth(qreal width);
    qreal screenHeight() const { return m_height; }
    void setScreenHeight(qreal height);

    bool compact() const { return m_height < compactHeightBelow; }
    qreal showcaseWidth() const;
    qreal showcasePadding() const { return compact() ? 28 : 40; }
    qreal showcaseSpacer() const { return compact() ? 12 : 32; }
    qreal featuresTopSpacing() const { return compact() ? 16 : 28; }
    bool showsSampleCard() const { return !compact(); }

    bool isLoggingIn() const;
    bool canSignIn() const { return m_auth && !isLoggingIn(); }
    QString loginError() const;
    bool hasError() const { return !loginError().isEmpty(); }

    // The illustration of the showcase: icon, iconColor, iconFill, title, detail,
    // progress, progressColor, mark ("62%"), done.
    QVariantList sampleRows() const;
    QVariantList features() const; // icon, label
    QStringList steps() const;     // the three steps of "COMO FUNCIONA"
    // The terms line with its two links, as styled text (the screen's own words only).
    QString termsText() const;

    Q_INVOKABLE void signIn();
    Q_INVOKABLE void cancel();
    // Opens one of the screen's own links in the browser (http and https only).
    Q_INVOKABLE void openLink(const QString &link);

Q_SIGNALS:
    void authChanged();
    void layoutChanged();
    void signInStateChanged();

private:
    QPointer<AuthManager> m_auth;
    QMetaObject::Connection m_loggingInConnection;
    QMetaObject::Connection m_errorConnection;
    qreal m_width = 0;
    qreal m_height = 0;
};
