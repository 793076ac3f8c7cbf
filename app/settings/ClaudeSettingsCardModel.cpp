/*
 * Backs the settings card that registers Kovi with Claude: it keeps the last reading of the
 * clients, and derives the badges, subtitles and enabled states from that list on demand.
 * Connector calls come in through m_services and go through runAway, which works on copies in the
 * worker pool and comes back to the main thread to change the card. Connect and disconnect end in
 * applyConnect and applyDisconnect, which store the new reading, move the control switch and
 * choose one notice. A notice's buttons travel to the view as names and come back through perform.
 * The process id remembered at connect decides how long the card asks for a restart of Claude
 * Desktop.
 */
#include "settings/ClaudeSettingsCardModel.h"

#include "foundation/ExternalLinks.h"
#include "foundation/concurrency/WorkerPool.h"
#include "settings/SettingsContext.h"
#include "settings/SettingsPreferences.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <thread>

using Client = ClaudeConnector::Client;
using ClientStatus = ClaudeConnector::ClientStatus;
using Failure = ClaudeConnector::Failure;
using Notice = ClaudeSettingsCardModel::Notice;

namespace {

const QString tertiaryTone = QStringLiteral("tertiary");
const QString successTone = QStringLiteral("success");
const QString warningTone = QStringLiteral("warning");

// The question the card suggests asking Claude, in straight double quotes.
const QString sampleQuestion = QStringLiteral("\"o que falhou hoje?\"");

// None and an empty list mean different things to refreshStatuses: none sends it to the connector,
// while an empty list is a preview in which no client was found. A valid value that is not a list
// converts to an empty list, so it counts as a preview too.
std::optional<QList<ClientStatus>> statusesFrom(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    const QVariantList list = value.toList();
    QList<ClientStatus> statuses;
    for (const QVariant &item : list) {
        const QVariantMap map = item.toMap();
        const QString client = map.value(QStringLiteral("client")).toString();
        // Any name other than "desktop", a missing one included, is read as code, and a missing
        // flag reads as false. So {client: "desktop", installed: true} gives a desktop that is
        // installed, not connected and not outdated.
        statuses.append(ClientStatus{client == QStringLiteral("desktop") ? Client::desktop : Client::code,
                                     map.value(QStringLiteral("installed")).toBool(),
                                     map.value(QStringLiteral("connected")).toBool(),
                                     map.value(QStringLiteral("outdated")).toBool()});
    }
    return statuses;
}

}

ClaudeSettingsCardModel::ClaudeSettingsCardModel(QObject *parent)
    : ClaudeSettingsCardModel(SettingsContext::instance()->claudeServices(), SettingsContext::instance()->preferences(),
                              parent)
{
}

ClaudeSettingsCardModel::ClaudeSettingsCardModel(ClaudeCardServices services, SettingsPreferences *preferences,
                                                 QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_preferences(preferences)
{
    // controlEnabled reads the preference each time it is asked, so a change made elsewhere only
    // needs this signal for the switch to follow.
    if (m_preferences)
        connect(m_preferences, &SettingsPreferences::storedChanged, this, &ClaudeSettingsCardModel::stateChanged);
    // The cast gives null when the application object is not a GUI one, and the card then
    // refreshes only when asked.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                refreshStatuses();
        });
    }
}

ClaudeSettingsCardModel::~ClaudeSettingsCardModel() = default;

// The job runs on a worker thread and must not touch the card, so callers copy the services they
// need into its captures. The apply step gets the card as an argument instead of capturing it,
// which keeps every access behind the check that the card still exists.
template <typename Job, typename Apply>
void ClaudeSettingsCardModel::runAway(Job job, Apply apply)
{
    QPointer<ClaudeSettingsCardModel> self(this);
    WorkerPool::shared().post([job = std::move(job), apply = std::move(apply), self]() mutable {
        auto value = job();
        // The application object is the target of the call, not the card: the card may be
        // destroyed on the main thread while the worker is here. The guarded pointer is tested
        // only once the queued call runs on the main thread, where the card lives.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, apply = std::move(apply), value = std::move(value)]() mutable {
                if (self)
                    apply(*self, std::move(value));
            },
            Qt::QueuedConnection);
    });
}

// Keeps the raw value for the property's getter and the parsed one for refreshStatuses. The shown
// statuses do not change here; they follow at the next refresh.
void ClaudeSettingsCardModel::setPreviewStatuses(const QVariant &statuses)
{
    m_previewStatuses = statuses;
    m_preview = statusesFrom(statuses);
    Q_EMIT previewStatusesChanged();
}

bool ClaudeSettingsCardModel::isConnected() const { return ClaudeConnector::anyConnectedAndCurrent(m_statuses); }

bool ClaudeSettingsCardModel::connectEnabled() const
{
    if (m_isConnecting)
        return false;
    // An empty list is also the state before the first reading, so the button is not held back by
    // a reading that has yet to arrive. Once there are entries, at least one client must be
    // installed.
    if (m_statuses.isEmpty())
        return true;
    for (const ClientStatus &status : m_statuses) {
        if (status.installed)
            return true;
    }
    return false;
}

QString ClaudeSettingsCardModel::subtitle() const
{
    if (isConnected())
        return QStringLiteral("Conectado. Peça ao Claude em português, por exemplo: ") + sampleQuestion;
    return QStringLiteral(
        "Conecte para pedir downloads, ver a fila e enviar ao Drive pelo Claude. Só neste computador.");
}

// True only while the process found at connect is still the running one. If it was 4120, then 4120
// running gives true, while 5311 after a restart, or no process at all, gives false. Without a
// remembered process the answer is false and the service is not asked.
bool ClaudeSettingsCardModel::desktopStillRunsAsAtConnect() const
{
    if (!m_desktopPidAtConnect || !m_services.runningDesktop)
        return false;
    return m_services.runningDesktop() == m_desktopPidAtConnect;
}

// Returns the badge's text and its tone. The first entry for the client counts, and a client with
// no entry looks the same as one that is not installed.
std::pair<QString, QString> ClaudeSettingsCardModel::badge(Client client) const
{
    const ClientStatus *status = nullptr;
    for (const ClientStatus &candidate : m_statuses) {
        if (candidate.client == client) {
            status = &candidate;
            break;
        }
    }
    if (!status)
        return {QStringLiteral("Não encontrado"), tertiaryTone};
    // An outdated registration does not count as connected. A client that is installed, connected
    // and outdated falls through to "Encontrado, não conectado", which invites the user to connect
    // again.
    if (status->connected && !status->outdated) {
        // Being registered is not enough for a desktop that was already running at connect, so the
        // restart request takes the place of the success badge until that process is gone.
        if (client == Client::desktop && desktopStillRunsAsAtConnect())
            return {QStringLiteral("Reabra o Claude Desktop"), warningTone};
        return {QStringLiteral("Conectado"), successTone};
    }
    if (status->installed)
        return {QStringLiteral("Encontrado, não conectado"), tertiaryTone};
    return {QStringLiteral("Não encontrado"), tertiaryTone};
}

bool ClaudeSettingsCardModel::controlEnabled() const
{
    return m_preferences && m_preferences->claudeControlEnabled();
}

QString ClaudeSettingsCardModel::controlSubtitle() const
{
    // Tested before the switch, because the stored preference can be on while no client is
    // connected.
    if (!isConnected())
        return QStringLiteral("Conecte ao Claude primeiro.");
    if (controlEnabled())
        return QStringLiteral("Baixar, ver a fila, pausar, cancelar e enviar ao Drive.");
    return QStringLiteral("Desligado: o Claude está conectado, mas não consegue usar o Kovi.");
}

// There is no default case, so a compiler that warns about unhandled enumerators points here when
// a tone is added. The empty string after the switch serves only values outside the enumeration.
QString ClaudeSettingsCardModel::toneName(Notice::Tone tone)
{
    switch (tone) {
    case Notice::Tone::error:
        return QStringLiteral("error");
    case Notice::Tone::warning:
        return QStringLiteral("warning");
    case Notice::Tone::success:
        return QStringLiteral("success");
    case Notice::Tone::info:
        return QStringLiteral("info");
    }
    return {};
}

QString ClaudeSettingsCardModel::actionLabel(Notice::Action action)
{
    switch (action) {
    case Notice::Action::reopenDesktop:
        return QStringLiteral("Reabrir o Claude Desktop");
    case Notice::Action::downloadDesktop:
        return QStringLiteral("Baixar o Claude Desktop →");
    case Notice::Action::retry:
        return QStringLiteral("Tentar de novo");
    case Notice::Action::revealConfig:
        return QStringLiteral("Mostrar no gerenciador de arquivos");
    case Notice::Action::support:
        return QStringLiteral("Falar com o suporte");
    }
    return {};
}

namespace {

// Read in both directions: noticeActions sends these names to the view and perform turns them back
// into actions. An action without an entry here gets no button, even if a notice lists it.
const std::pair<Notice::Action, const char *> actionNames[] = {
    {Notice::Action::reopenDesktop, "reopenDesktop"}, {Notice::Action::downloadDesktop, "downloadDesktop"},
    {Notice::Action::retry, "retry"},                 {Notice::Action::revealConfig, "revealConfig"},
    {Notice::Action::support, "support"},
};

}

QString ClaudeSettingsCardModel::noticeTone() const { return m_notice ? toneName(m_notice->tone) : QString(); }
QString ClaudeSettingsCardModel::noticeTitle() const { return m_notice ? m_notice->title : QString(); }
QString ClaudeSettingsCardModel::noticeText() const { return m_notice ? m_notice->text : QString(); }

// Keeps the notice's order and pairs each label with the name that perform expects back. The list
// is empty when there is no notice.
QVariantList ClaudeSettingsCardModel::noticeActions() const
{
    QVariantList list;
    if (!m_notice)
        return list;
    for (Notice::Action action : m_notice->actions) {
        // No support address configured: no button that would write to nobody.
        if (action == Notice::Action::support && !ExternalLinks::supportMailURL())
            continue;
        for (const auto &[known, name] : actionNames) {
            if (known == action)
                list.append(QVariantMap{{QStringLiteral("action"), QString::fromLatin1(name)},
                                        {QStringLiteral("label"), actionLabel(action)}});
        }
    }
    return list;
}

// Chooses the notice by the kind of failure, and its actions by what the user can do about it:
// retry where a new attempt may succeed, the configuration folder where the file is the obstacle,
// the download where there is no Claude to connect.
Notice ClaudeSettingsCardModel::noticeForFailure(const std::optional<Failure> &failure)
{
    const QString cannotConnect = QStringLiteral("Não deu para conectar agora.");
    if (!failure) {
        // Pointing to support is true only of a build that names an address.
        const QString text = ExternalLinks::supportMailURL()
            ? QStringLiteral("Tente de novo. Se continuar, fale com o suporte.")
            : QStringLiteral("Tente de novo.");
        // Support is listed even without an address; noticeActions leaves it out in that case.
        return {Notice::Tone::error, cannotConnect, text, {Notice::Action::retry, Notice::Action::support}};
    }
    switch (failure->kind) {
    case Failure::Kind::appNotInstalled:
        // This copy stays where it is whatever the user retries.
        return {Notice::Tone::error, cannotConnect, failure->message(), {}};
    case Failure::Kind::helperMissing:
        return {Notice::Tone::error, cannotConnect, failure->message(), {Notice::Action::retry}};
    case Failure::Kind::writeFailed:
        return {Notice::Tone::error, QStringLiteral("Não deu para salvar a configuração do Claude."),
                QStringLiteral("O computador não deixou o Kovi gravar o arquivo do Claude. Confira as permissões da "
                               "pasta e tente de novo."),
                {Notice::Action::retry, Notice::Action::revealConfig}};
    case Failure::Kind::invalidConfig:
        return {Notice::Tone::error, QStringLiteral("O arquivo de configuração do Claude está com erro."),
                QStringLiteral("Para não perder nada, o Kovi não mexeu nele. Corrija ou apague o arquivo e tente de "
                               "novo."),
                {Notice::Action::retry, Notice::Action::revealConfig}};
    case Failure::Kind::noClaudeFound:
        return {Notice::Tone::error, QStringLiteral("Nenhum Claude encontrado neste computador."),
                QStringLiteral("Instale o Claude Desktop e volte aqui para conectar."),
                {Notice::Action::downloadDesktop}};
    }
    return {};
}

void ClaudeSettingsCardModel::setConfirmDisconnect(bool on)
{
    if (m_confirmDisconnect == on)
        return;
    m_confirmDisconnect = on;
    Q_EMIT confirmDisconnectChanged();
}

// Notices are compared field by field, and two absent ones are equal, so setting the same notice
// again or clearing an empty one emits nothing.
void ClaudeSettingsCardModel::setNotice(std::optional<Notice> notice)
{
    if (m_notice == notice)
        return;
    m_notice = std::move(notice);
    Q_EMIT noticeChanged();
}

// Emits even when the list is unchanged, because the desktop badge also depends on which process
// is running now, and that can change between two equal readings.
void ClaudeSettingsCardModel::setStatuses(QList<ClientStatus> statuses)
{
    m_statuses = std::move(statuses);
    Q_EMIT stateChanged();
}

void ClaudeSettingsCardModel::refreshStatuses()
{
    // A preview is applied at once on the calling thread, and the services are not asked.
    if (m_preview) {
        setStatuses(*m_preview);
        return;
    }
    if (!m_services.statuses)
        return;
    runAway([read = m_services.statuses] { return read(); },
            [](ClaudeSettingsCardModel &card, QList<ClientStatus> statuses) {
                card.setStatuses(std::move(statuses));
                // A restart request stands while the instance that ran at connect still runs.
                if (card.desktopStillRunsAsAtConnect())
                    return;
                // Warning is the tone of the restart request alone; the other notices set here are
                // errors, infos or successes. Once the old process is gone, the request is dropped
                // and the rest stay.
                if (card.m_notice && card.m_notice->tone == Notice::Tone::warning)
                    card.setNotice(std::nullopt);
            });
}

// Starts one attempt at a time. The flag goes up before the work is posted and comes down in
// applyConnect, so a second press in between does nothing.
void ClaudeSettingsCardModel::connectClaude()
{
    if (m_isConnecting)
        return;
    m_isConnecting = true;
    setNotice(std::nullopt);
    Q_EMIT stateChanged();
    struct Outcome {
        // None: the connect failed with an error that is not the connector's own.
        std::optional<ClaudeConnector::ConnectResult> result;
        QList<ClientStatus> statuses;
    };
    runAway(
        [connect = m_services.connect, read = m_services.statuses] {
            Outcome outcome;
            // An exception must not leave the job: the result would never come back, and the card
            // would stay in its connecting state. A caught one leaves the result empty, which
            // becomes the general failure notice.
            try {
                if (connect)
                    outcome.result = connect();
            } catch (...) {
            }
            // Read after the attempt, whether it worked or not, so the badges show what it left
            // behind.
            if (read)
                outcome.statuses = read();
            return outcome;
        },
        [](ClaudeSettingsCardModel &card, Outcome outcome) {
            card.applyConnect(outcome.result, std::move(outcome.statuses));
        });
}

void ClaudeSettingsCardModel::applyConnect(const std::optional<ClaudeConnector::ConnectResult> &result,
                                           QList<ClientStatus> statuses)
{
    // Cleared before setStatuses, whose signal then lets the view read the button's state and the
    // new badges together.
    m_isConnecting = false;
    setStatuses(std::move(statuses));
    // Null both when there is no result and when the result holds a failure. The branch below
    // tells the two apart, since only a failure of the connector's own has a kind to choose the
    // notice by.
    const QList<Client> *connected = result ? std::get_if<QList<Client>>(&*result) : nullptr;
    if (!connected) {
        const Failure *failure = result ? std::get_if<Failure>(&*result) : nullptr;
        setNotice(noticeForFailure(failure ? std::optional<Failure>(*failure) : std::nullopt));
        Q_EMIT resultApplied();
        return;
    }
    // Connecting also turns control on, whatever the switch was before. It skips setControl, which
    // would refuse if the new reading did not show a connected client.
    switchControl(true);
    bool noticeSet = false;
    // Only a desktop that was registered just now and is running already needs the restart
    // request. If it is closed, the ordinary notices below apply.
    if (connected->contains(Client::desktop)) {
        if (const std::optional<pid_t> running = m_services.runningDesktop ? m_services.runningDesktop() : std::nullopt) {
            m_desktopPidAtConnect = running;
            setNotice(Notice{Notice::Tone::warning, QStringLiteral("Conectado."),
                             QStringLiteral("Feche e abra o Claude Desktop para ele encontrar o Kovi."),
                             {Notice::Action::reopenDesktop}});
            noticeSet = true;
            // setStatuses emitted before the process id was stored, so the desktop badge has to be
            // read again to turn into the restart request.
            Q_EMIT stateChanged();
        }
    }
    if (!noticeSet) {
        // Holds only when code is the sole client connected. A list with both clients, with the
        // desktop closed, goes to the ready notice instead.
        if (*connected == QList<Client>{Client::code})
            setNotice(Notice{Notice::Tone::info, QStringLiteral("Conectado ao Claude Code."),
                             QStringLiteral("Abra uma conversa nova no Claude Code para usar o Kovi."),
                             {}});
        else
            showReadyNotice();
    }
    Q_EMIT resultApplied();
}

void ClaudeSettingsCardModel::disconnectClaude()
{
    setConfirmDisconnect(false);
    struct Outcome {
        bool failed = false;
        std::optional<Failure> failure;
        QList<ClientStatus> statuses;
    };
    // The flag and the failure travel separately because an exception sets the first without the
    // second. noticeForFailure then gets none and gives its general text.
    runAway(
        [disconnect = m_services.disconnect, read = m_services.statuses] {
            Outcome outcome;
            try {
                if (disconnect)
                    outcome.failure = disconnect();
                outcome.failed = outcome.failure.has_value();
            } catch (...) {
                outcome.failed = true;
            }
            if (read)
                outcome.statuses = read();
            return outcome;
        },
        [](ClaudeSettingsCardModel &card, Outcome outcome) {
            card.applyDisconnect(outcome.failed, outcome.failure, std::move(outcome.statuses));
        });
}

void ClaudeSettingsCardModel::applyDisconnect(bool failed, const std::optional<Failure> &failure,
                                              QList<ClientStatus> statuses)
{
    setStatuses(std::move(statuses));
    // Whatever became of the files, Claude is no longer let in.
    switchControl(false);
    // Forgetting the process keeps a desktop that is still running from getting the restart badge.
    // The signal further down is needed because the earlier ones went out before this line or do
    // not cover it.
    m_desktopPidAtConnect.reset();
    if (failed)
        setNotice(noticeForFailure(failure));
    else
        setNotice(Notice{Notice::Tone::success, QStringLiteral("Desconectado."),
                         QStringLiteral("O Claude não usa mais o Kovi neste computador."),
                         {}});
    Q_EMIT stateChanged();
    Q_EMIT resultApplied();
}

// The one place where the preference, its storage and the control server change together, used by
// connect, disconnect and the user's switch. The preference is set first, so it already has the
// new value when persistPreferences is called. Each part is skipped if it was not supplied.
void ClaudeSettingsCardModel::switchControl(bool on)
{
    if (m_preferences)
        m_preferences->setClaudeControlEnabled(on);
    if (m_services.persistPreferences)
        m_services.persistPreferences();
    if (m_services.setControlServerEnabled)
        m_services.setControlServerEnabled(on);
    Q_EMIT stateChanged();
}

void ClaudeSettingsCardModel::setControl(bool on)
{
    // The switch can only be moved while Claude is connected.
    if (!isConnected())
        return;
    switchControl(on);
}

void ClaudeSettingsCardModel::showReadyNotice()
{
    setNotice(Notice{Notice::Tone::success, QStringLiteral("Pronto."),
                     QStringLiteral("Peça ao Claude: ") + sampleQuestion,
                     {}});
    // Whichever success notice shows when the time is up goes.
    QTimer::singleShot(m_services.readyNoticeLifetime, this, [this] {
        if (m_notice && m_notice->tone == Notice::Tone::success)
            setNotice(std::nullopt);
    });
}

// Takes the names that noticeActions handed out; an unknown one does nothing.
void ClaudeSettingsCardModel::perform(const QString &action)
{
    for (const auto &[known, name] : actionNames) {
        if (action == QLatin1String(name)) {
            perform(known);
            return;
        }
    }
}

void ClaudeSettingsCardModel::perform(Notice::Action action)
{
    switch (action) {
    case Notice::Action::reopenDesktop:
        reopenClaudeDesktop();
        return;
    case Notice::Action::downloadDesktop:
        if (m_services.openUrl)
            m_services.openUrl(claudeDesktopDownloadURL());
        return;
    case Notice::Action::retry:
        connectClaude();
        return;
    case Notice::Action::revealConfig:
        if (m_services.reveal)
            m_services.reveal(m_services.desktopConfigFolder);
        return;
    case Notice::Action::support:
        // The address is asked for again here, since a notice can carry this action in a build
        // that has none.
        if (const std::optional<QUrl> mail = ExternalLinks::supportMailURL(); mail && m_services.openUrl)
            m_services.openUrl(*mail);
        return;
    }
}

void ClaudeSettingsCardModel::reopenClaudeDesktop()
{
    const std::optional<pid_t> running = m_services.runningDesktop ? m_services.runningDesktop() : std::nullopt;
    // With no desktop running there is nothing to wait for. The remembered process and the notice
    // stay as they are, and the next refresh finds that the old process is gone and drops the
    // request.
    if (!running) {
        if (m_services.launchDesktop)
            m_services.launchDesktop();
        return;
    }
    if (m_services.terminateDesktop)
        m_services.terminateDesktop(*running);
    // The wait sleeps between checks, so it runs on a worker to keep the interface responsive.
    runAway(
        [pid = *running, alive = m_services.desktopIsRunning, wait = m_services.desktopQuitWait,
         poll = m_services.desktopQuitPoll] {
            const auto deadline = std::chrono::steady_clock::now() + wait;
            // The deadline is checked after each look at the process and before each sleep. With a
            // wait of 1000 ms and a poll of 300 ms, the looks come at about 0, 300, 600, 900 and
            // 1200 ms, and the last one gives up. Without a way to check, the process counts as
            // ended at once.
            while (alive && alive(pid)) {
                if (std::chrono::steady_clock::now() >= deadline)
                    return false;
                std::this_thread::sleep_for(poll);
            }
            return true;
        },
        [](ClaudeSettingsCardModel &card, bool ended) {
            // The launch is requested even when the wait ran out. In that case the old process is
            // still there, so the remembered id and the restart request are kept.
            if (card.m_services.launchDesktop)
                card.m_services.launchDesktop();
            if (!ended)
                return;
            card.m_desktopPidAtConnect.reset();
            Q_EMIT card.stateChanged();
            card.showReadyNotice();
        });
}

#include "moc_ClaudeSettingsCardModel.cpp"
