/*
 * Turns the account manager's sign-in and credentials state, plus the window size, into the texts,
 * flags and measures the sign-in screen binds to. Changes in login progress, login error or
 * credentials all arrive as one signal, after which the getters compute afresh from the manager;
 * nothing of its state is cached here. User actions go the other way, from signIn and cancel to
 * the manager.
 */
#include "accounts/LoginViewModel.h"

#include "accounts/AuthManager.h"
#include "foundation/ExternalLinks.h"

#include <QDesktopServices>
#include <QUrl>

#include <algorithm>

LoginViewModel::LoginViewModel(QObject *parent)
    : QObject(parent)
{
}

void LoginViewModel::setAuth(AuthManager *auth)
{
    if (m_auth == auth)
        return;
    // The old manager's connections go first, or it would keep signalling through this object
    // after being replaced. On the first call the handles are empty and disconnecting them does
    // nothing.
    disconnect(m_loggingInConnection);
    disconnect(m_errorConnection);
    disconnect(m_credentialsConnection);
    m_auth = auth;
    if (auth) {
        m_credentialsConnection = connect(&auth->credentials(), &GoogleCredentialsState::changed, this,
                                          &LoginViewModel::signInStateChanged);
        m_loggingInConnection =
            connect(auth, &AuthManager::isLoggingInChanged, this, &LoginViewModel::signInStateChanged);
        m_errorConnection = connect(auth, &AuthManager::loginErrorChanged, this, &LoginViewModel::signInStateChanged);
    }
    // Sent after m_auth and the connections are in place, so a binding that reads back at once
    // sees the new manager. The second signal is needed because the sign-in properties don't
    // notify through authChanged.
    Q_EMIT authChanged();
    Q_EMIT signInStateChanged();
}

void LoginViewModel::setScreenWidth(qreal width)
{
    // The fuzzy comparison keeps rounding noise in the size from triggering a new layout pass.
    if (qFuzzyCompare(m_width, width))
        return;
    m_width = width;
    Q_EMIT layoutChanged();
}

void LoginViewModel::setScreenHeight(qreal height)
{
    if (qFuzzyCompare(m_height, height))
        return;
    m_height = height;
    Q_EMIT layoutChanged();
}

qreal LoginViewModel::showcaseWidth() const
{
    // A width of 1000 gives 440; 800 would give 352 and is raised to 380; 1300 would give 572 and
    // is cut to 540.
    return std::clamp(m_width * 0.44, 380.0, 540.0);
}

bool LoginViewModel::isLoggingIn() const
{
    return m_auth && m_auth->isLoggingIn();
}

QString LoginViewModel::loginError() const
{
    return m_auth ? m_auth->loginError().value_or(QString()) : QString();
}

QString LoginViewModel::clientNote() const
{
    // A login error takes precedence, so the two messages don't show together. A client from the
    // configuration ends the note even before the keyring has answered.
    if (!m_auth || m_auth->credentials().hasSignInClient() || hasError())
        return {};
    const GoogleCredentialsState &credentials = m_auth->credentials();
    return credentials.isKnown() ? noClientNote : credentials.unknownNote();
}

QString LoginViewModel::withoutAccountNote() const
{
    // With no manager set yet, the full list of links is shown rather than a missing key being
    // reported.
    if (!m_auth || m_auth->credentials().hasPublicLinkKey())
        return everyPublicLinkNote;
    return m_auth->credentials().isKnown() ? noDriveKeyNote : unknownDriveKeyNote;
}

QVariantList LoginViewModel::sampleRows() const
{
    const auto row = [](const char *icon, const char *color, const QString &title, const QString &detail,
                        double progress) {
        const bool done = progress >= 1;
        // The fill skips the leading '#' of the colour and puts the alpha in front: "#FFCA28"
        // becomes "#1FFFCA28", where 1F is 31 of 255. Colours passed in must therefore have the
        // form "#RRGGBB". The mark is a whole percentage, 0.62 giving "62%", and is empty for a
        // finished row.
        return QVariantMap{{QStringLiteral("icon"), QString::fromLatin1(icon)},
                           {QStringLiteral("iconColor"), QString::fromLatin1(color)},
                           // The icon colour at 12 % over its square ("#AARRGGBB").
                           {QStringLiteral("iconFill"), QStringLiteral("#1F") + QString::fromLatin1(color + 1)},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("detail"), detail},
                           {QStringLiteral("progress"), progress},
                           {QStringLiteral("progressColor"), done ? QStringLiteral("#33C85A") : QStringLiteral("#9A85FF")},
                           {QStringLiteral("mark"), done ? QString() : QString::number(int(progress * 100)) + QLatin1Char('%')},
                           {QStringLiteral("done"), done}};
    };
    return {row("folder.fill", "#FFCA28", QStringLiteral("Brutos — Cena 04"), QStringLiteral("38,2 GB · 18,4 MB/s"), 0.62),
            row("film", "#9A85FF", QStringLiteral("A001_C004_0912.mov"), QStringLiteral("4,82 GB · 12,1 MB/s"), 0.34),
            row("doc.text", "#9A85FF", QStringLiteral("Roteiro aula 03.pdf"), QStringLiteral("Concluído"), 1.0)};
}

QVariantList LoginViewModel::features() const
{
    const auto feature = [](const char *icon, const QString &label) {
        return QVariantMap{{QStringLiteral("icon"), QString::fromLatin1(icon)}, {QStringLiteral("label"), label}};
    };
    return {feature("arrow.down.doc", QStringLiteral("Baixa arquivo por arquivo, sem compactar")),
            feature("person.2", QStringLiteral("Várias contas Google no mesmo app")),
            feature("pause.circle", QStringLiteral("Pausa e retoma transferências grandes"))};
}

QStringList LoginViewModel::steps() const
{
    return {QStringLiteral("O navegador abre a página de login do Google."),
            QStringLiteral("Se aparecer o aviso de app não verificado, só continue se reconhecer o projeto e sua conta "
                           "estiver autorizada. O aviso não substitui a verificação do Google."),
            QStringLiteral("Autorize o acesso ao Drive. O app continua sozinho quando você voltar.")};
}

QString LoginViewModel::termsText() const
{
    // Both addresses go into one arg call, which fills the places in a single pass; with chained
    // calls, a percent escape inside the first address could be taken for a place marker. HTML
    // escaping keeps a quote or ampersand from breaking the href.
    return QStringLiteral("Ao continuar, você concorda com os <a href=\"%1\">Termos de uso</a> e a "
                          "<a href=\"%2\">Política de privacidade</a>.")
        .arg(ExternalLinks::termsURL().toString(QUrl::FullyEncoded).toHtmlEscaped(),
             ExternalLinks::privacyURL().toString(QUrl::FullyEncoded).toHtmlEscaped());
}

void LoginViewModel::signIn()
{
    // canSignIn also covers a null manager and a sign-in already running, so a repeated click
    // starts no second one.
    if (canSignIn())
        m_auth->startSignIn();
}

void LoginViewModel::cancel()
{
    if (m_auth)
        m_auth->cancelPendingSignIn();
}

void LoginViewModel::openLink(const QString &link)
{
    // Text that strict parsing rejects yields an empty scheme and is ignored like any other
    // scheme. QUrl lowercases the scheme, so "HTTPS" matches too.
    const QUrl url(link, QUrl::StrictMode);
    if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
        QDesktopServices::openUrl(url);
}

#include "moc_LoginViewModel.cpp"
