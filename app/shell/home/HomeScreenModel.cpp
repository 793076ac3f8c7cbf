#include "shell/home/HomeScreenModel.h"

#include "foundation/AppFolders.h"
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"
#include "shell/home/HomeLinkRoute.h"
#include "shell/mainwindow/MainWindowState.h"
#include "shell/services/SignInState.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QVariantMap>

HomeScreenModel::HomeScreenModel(MainWindowState &window, HomeScreenServices services, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_services(std::move(services))
{
    Q_ASSERT(m_services.defaults);
    if (m_services.signIn)
        connect(m_services.signIn, &SignInState::stateChanged, this, &HomeScreenModel::signedInChanged);
    // A step done elsewhere (the link sheet, the transfers, the settings) ticks
    // its row while the checklist is on screen.
    connect(m_services.defaults, &UserDefaults::changed, this, [this](const QString &key) {
        static const QStringList watched{SettingKeys::downloadFolder, SettingKeys::quickStartFirstDownload,
                                         SettingKeys::quickStartOpenedTransfers,
                                         SettingKeys::chromeExtensionInviteSeen};
        if (watched.contains(key))
            Q_EMIT stepsChanged();
    });
    m_quickStartVisible = QuickStartSteps::shouldShowPanel(*m_services.defaults);
}

void HomeScreenModel::startVisit()
{
    setLink(QString());
    setQuickStartVisible(QuickStartSteps::shouldShowPanel(*m_services.defaults));
    Q_EMIT stepsChanged();
}

void HomeScreenModel::setLink(const QString &text)
{
    if (text == m_link)
        return;
    m_link = text;
    Q_EMIT linkChanged();
}

bool HomeScreenModel::isSignedIn() const { return m_services.signIn && m_services.signIn->isSignedIn(); }

QString HomeScreenModel::driveTitle() const
{
    return isSignedIn() ? QStringLiteral("Seu Google Drive") : QStringLiteral("Seu Google Drive inteiro");
}

QString HomeScreenModel::driveDescription() const
{
    if (isSignedIn())
        return QStringLiteral("Navegue pelas suas pastas, baixe e envie arquivos.");
    // Signed out, the card says what this copy can do without an account and,
    // when a Google credential is missing, which one and where it goes.
    const bool client = m_services.signIn && m_services.signIn->hasSignInClient();
    const bool key = m_services.signIn && m_services.signIn->hasPublicLinkKey();
    if (client && key)
        return QStringLiteral("Navegar e baixar suas pastas privadas está em liberação gradual. Links públicos já "
                              "funcionam sem entrar.");
    // The texts below name a credential as missing, which only the keyring can tell.
    if (m_services.signIn && !m_services.signIn->credentialsKnown())
        return m_services.signIn->credentialsUnknownNote();
    if (client)
        return QStringLiteral("Navegar e baixar suas pastas privadas está em liberação gradual. Links públicos do "
                              "Drive precisam de uma chave de API do Google, em Configurações → Conta.");
    if (key)
        return QStringLiteral("Para entrar, informe um client OAuth do Google em Configurações → Conta. Links "
                              "públicos já funcionam sem entrar.");
    return QStringLiteral("Para entrar e para links públicos do Drive, informe um client OAuth e uma chave de API "
                          "do Google em Configurações → Conta.");
}

QString HomeScreenModel::driveButtonText() const
{
    return isSignedIn() ? QStringLiteral("Abrir Meu Drive") : QStringLiteral("Entrar com Google");
}

void HomeScreenModel::submitLink()
{
    const HomeLinkRoute route = HomeLinkRoute::of(m_link);
    // The box empties whatever happens next.
    setLink(QString());
    if (route.target == HomeLinkRoute::Target::linkSheet)
        m_window.openLinkSheet(route.text);
    else
        m_window.openSocial(SocialPlatforms::rawValue(route.platform), route.text, false);
}

void HomeScreenModel::pasteLink()
{
    const QString text = QGuiApplication::clipboard()->text();
    if (!text.isEmpty())
        setLink(text);
}

void HomeScreenModel::openSocialCard(const QString &platform, bool audioOnly)
{
    m_window.openSocial(platform, QString(), audioOnly);
}

void HomeScreenModel::openDrive() { m_window.goToDrive(); }

QList<QuickStartStep> HomeScreenModel::visibleSteps() const
{
    return QuickStartSteps::steps(m_services.chromeWebStoreURL.has_value());
}

QVariantList HomeScreenModel::steps() const
{
    QVariantList rows;
    int number = 0;
    for (QuickStartStep step : visibleSteps()) {
        const bool done = QuickStartSteps::isDone(step, *m_services.defaults);
        rows.append(QVariantMap{{QStringLiteral("step"), QuickStartSteps::rawValue(step)},
                                {QStringLiteral("number"), ++number},
                                {QStringLiteral("title"), QuickStartSteps::title(step)},
                                {QStringLiteral("description"), QuickStartSteps::description(step)},
                                {QStringLiteral("done"), done}});
    }
    return rows;
}

int HomeScreenModel::doneCount() const
{
    int done = 0;
    for (QuickStartStep step : visibleSteps()) {
        if (QuickStartSteps::isCounted(step) && QuickStartSteps::isDone(step, *m_services.defaults))
            ++done;
    }
    return done;
}

int HomeScreenModel::countedCount() const
{
    int counted = 0;
    for (QuickStartStep step : visibleSteps()) {
        if (QuickStartSteps::isCounted(step))
            ++counted;
    }
    return counted;
}

QString HomeScreenModel::progressText() const
{
    return QStringLiteral("%1 de %2 concluídos").arg(doneCount()).arg(countedCount());
}

void HomeScreenModel::performStep(const QString &raw)
{
    const std::optional<QuickStartStep> step = QuickStartSteps::fromRawValue(raw);
    if (!step || !visibleSteps().contains(*step) || QuickStartSteps::isDone(*step, *m_services.defaults))
        return;
    switch (*step) {
    case QuickStartStep::chooseFolder:
        chooseDownloadFolder();
        return;
    case QuickStartStep::firstDownload:
        m_window.openLinkSheet(QString());
        return;
    case QuickStartStep::openTransfers:
        m_window.openTransfers();
        return;
    case QuickStartStep::chromeExtension:
        // The step counts as seen whether or not a browser opened.
        if (m_services.chromeWebStoreURL)
            m_services.openUrl(*m_services.chromeWebStoreURL);
        m_services.defaults->setBool(SettingKeys::chromeExtensionInviteSeen, true);
        return;
    }
}

void HomeScreenModel::chooseDownloadFolder()
{
    if (!m_services.chooseFolder)
        return;
    QPointer<HomeScreenModel> self(this);
    m_services.chooseFolder(AppFolders::downloadDirectory(), [self](std::optional<QString> folder) {
        if (!self || !folder || folder->isEmpty())
            return;
        const QString standard = QDir::cleanPath(QFileInfo(*folder).absoluteFilePath());
        self->m_services.defaults->setString(SettingKeys::downloadFolder, standard);
    });
}

void HomeScreenModel::dismissQuickStart()
{
    m_services.defaults->setBool(SettingKeys::quickStartDismissed, true);
    setQuickStartVisible(false);
}

void HomeScreenModel::setQuickStartVisible(bool visible)
{
    if (visible == m_quickStartVisible)
        return;
    m_quickStartVisible = visible;
    Q_EMIT quickStartVisibleChanged();
}

#include "moc_HomeScreenModel.cpp"
