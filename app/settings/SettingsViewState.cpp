/*
 * Keeps the state of one settings view: the selected section, the open confirmations and the
 * result of the Google access test. Each action changes its fields first and then emits the
 * matching signal, so bindings read finished state. The confirmations only record what is being
 * asked; signing out or removing an account is not done here.
 */
#include "settings/SettingsViewState.h"

#include "accounts/AccessTokenProvider.h"

SettingsViewState::SettingsViewState(QObject *parent) : QObject(parent) {}

QVariantList SettingsViewState::sections() const
{
    QVariantList rows;
    for (SettingsSection section : SettingsSections::all) {
        rows.append(QVariantMap{{QStringLiteral("title"), SettingsSections::rawValue(section)},
                                {QStringLiteral("symbol"), SettingsSections::symbol(section)}});
    }
    return rows;
}

void SettingsViewState::selectSection(const QString &title)
{
    // An unknown title leaves the selection as it is.
    if (const std::optional<SettingsSection> section = SettingsSections::fromRawValue(title))
        setSection(*section);
}

void SettingsViewState::setSection(SettingsSection section)
{
    if (m_section == section)
        return;
    m_section = section;
    Q_EMIT selectedSectionChanged();
}

bool SettingsViewState::openClaudeCardIfRequested(bool requested)
{
    if (!requested)
        return false;
    setSection(SettingsSection::geral);
    // The section is already selected by now, so the card's page is current when focus is
    // signalled. A repeated request while the flag is set sends no second signal but still returns
    // true.
    if (!m_focusClaude) {
        m_focusClaude = true;
        Q_EMIT focusClaudeChanged();
    }
    return true;
}

bool SettingsViewState::openGoogleCredentialsIfRequested(bool requested)
{
    if (!requested)
        return false;
    setSection(SettingsSection::conta);
    return true;
}

void SettingsViewState::askToSignOut()
{
    m_showSignOutAlert = true;
    Q_EMIT confirmationsChanged();
}

void SettingsViewState::dismissSignOut()
{
    if (!m_showSignOutAlert)
        return;
    m_showSignOutAlert = false;
    Q_EMIT confirmationsChanged();
}

QString SettingsViewState::removalMessage() const
{
    // An empty map means no removal is pending, so there is no text to show.
    if (m_pendingRemoval.isEmpty())
        return QString();
    return QStringLiteral("As credenciais de ") + m_pendingRemoval.value(QStringLiteral("email")).toString()
        + QStringLiteral(" serão removidas deste computador. Downloads e uploads dessa conta não poderão ser "
                         "retomados até ela ser conectada novamente.");
}

void SettingsViewState::askToRemove(const QVariantMap &account)
{
    // An account without an id is refused, so a pending removal always names one.
    if (account.value(QStringLiteral("id")).toString().isEmpty())
        return;
    m_pendingRemoval = account;
    Q_EMIT confirmationsChanged();
}

void SettingsViewState::dismissRemoval()
{
    if (m_pendingRemoval.isEmpty())
        return;
    m_pendingRemoval.clear();
    Q_EMIT confirmationsChanged();
}

void SettingsViewState::testGoogleAccess(QObject *tokens)
{
    // A null object, or one that is not an AccessTokenProvider, gives null here and no test
    // starts.
    if (auto *provider = dynamic_cast<AccessTokenProvider *>(tokens))
        testGoogleAccess(*provider);
}

void SettingsViewState::testGoogleAccess(AccessTokenProvider &tokens)
{
    // One test at a time: presses are ignored until the running one has answered.
    if (m_isTesting)
        return;
    m_isTesting = true;
    m_connectionMessage.clear();
    Q_EMIT googleAccessChanged();
    // The returned task is not kept; the QCoro coroutine carries on by itself. It gets a guarded
    // pointer because this object may be destroyed while it waits.
    runGoogleAccessTest(QPointer<SettingsViewState>(this), &tokens);
}

QCoro::Task<void> SettingsViewState::runGoogleAccessTest(QPointer<SettingsViewState> self, AccessTokenProvider *tokens)
{
    // The token provider is the application's account manager, which outlives
    // every view; the view may be gone when the answer comes, and then the
    // answer is dropped.
    const std::optional<QString> token = co_await tokens->validAccessToken(true);
    if (!self)
        co_return;
    // Any token counts as success, and no token as failure. The token itself is not kept.
    self->m_connectionMessage = token ? verifiedText : failedText;
    self->m_isTesting = false;
    Q_EMIT self->googleAccessChanged();
}

#include "moc_SettingsViewState.cpp"
