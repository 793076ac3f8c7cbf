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
    // Without an OAuth client the button leads to the credentials card (the
    // account manager signals it); this note says so while no error says more.
    // While the keyring has not told whether the user's own client is stored,
    // it says that instead.
    Q_PROPERTY(QString clientNote READ clientNote NOTIFY signInStateChanged)
    // Under "Baixar um link sem entrar": what works without an account in this copy.
    Q_PROPERTY(QString withoutAccountNote READ withoutAccountNote NOTIFY signInStateChanged)
    Q_PROPERTY(QVariantList sampleRows READ sampleRows CONSTANT)
    Q_PROPERTY(QVariantList features READ features CONSTANT)
    Q_PROPERTY(QStringList steps READ steps CONSTANT)
    Q_PROPERTY(QString termsText READ termsText CONSTANT)

public:
    static constexpr qreal compactHeightBelow = 620;

    static inline const QString noClientNote = QStringLiteral(
        "Este app ainda não tem um client OAuth do Google. Continuar com Google abre Configurações → Conta, onde "
        "você informa o seu.");
    static inline const QString everyPublicLinkNote = QStringLiteral(
        "Links públicos do Drive, Dropbox e OneDrive. YouTube e Instagram também funcionam sem conta.");
    static inline const QString noDriveKeyNote = QStringLiteral(
        "Links públicos do Dropbox e OneDrive. YouTube e Instagram também funcionam sem conta. Links públicos do "
        "Drive precisam de uma chave de API do Google, em Configurações → Conta.");
    // While the keyring has not told whether an API key of the user's is stored.
    static inline const QString unknownDriveKeyNote =
        QStringLiteral("Links públicos do Dropbox e OneDrive. YouTube e Instagram também funcionam sem conta.");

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
    QString clientNote() const;
    QString withoutAccountNote() const;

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
    QMetaObject::Connection m_credentialsConnection;
    qreal m_width = 0;
    qreal m_height = 0;
};
