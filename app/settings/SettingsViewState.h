#pragma once

#include "settings/SettingsSection.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class AccessTokenProvider;

// What one settings view holds for as long as it lives and no other view shares:
// the selected section (every new view opens on "Geral"), the Claude-card focus,
// the two account confirmations and the Google connection test. Each settings
// view (the window, the main window's section) makes its own. Main thread.
class SettingsViewState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString selectedSection READ selectedSection NOTIFY selectedSectionChanged)
    // [{"title", "symbol"}] in sidebar order.
    Q_PROPERTY(QVariantList sections READ sections CONSTANT)
    Q_PROPERTY(bool focusClaude READ focusClaude NOTIFY focusClaudeChanged)
    Q_PROPERTY(bool showSignOutAlert READ showSignOutAlert NOTIFY confirmationsChanged)
    // {"id", "email", "name"} of the account the removal dialog asks about; empty when none.
    Q_PROPERTY(QVariantMap accountPendingRemoval READ accountPendingRemoval NOTIFY confirmationsChanged)
    Q_PROPERTY(QString removalMessage READ removalMessage NOTIFY confirmationsChanged)
    Q_PROPERTY(bool isTestingGoogleAccess READ isTestingGoogleAccess NOTIFY googleAccessChanged)
    // Empty until a test ends.
    Q_PROPERTY(QString googleConnectionMessage READ googleConnectionMessage NOTIFY googleAccessChanged)
    // The amber icon: the last test said the access could not be renewed.
    Q_PROPERTY(bool googleConnectionWarns READ googleConnectionWarns NOTIFY googleAccessChanged)

public:
    static inline const QString verifiedText = QStringLiteral("Acesso ao Google Drive verificado agora.");
    static inline const QString failedText =
        QStringLiteral("O acesso não pôde ser renovado. Use Adicionar conta Google para autorizar novamente.");

    explicit SettingsViewState(QObject *parent = nullptr);

    QString selectedSection() const { return SettingsSections::rawValue(m_section); }
    QVariantList sections() const;
    // A sidebar row: one of the four titles; anything else changes nothing.
    Q_INVOKABLE void selectSection(const QString &title);

    bool focusClaude() const { return m_focusClaude; }
    // The jump to the Claude card: with a request pending, selects "Geral" and
    // focuses the card's connect button for the rest of this view's life. True
    // when the caller should clear the request and scroll to the card.
    Q_INVOKABLE bool openClaudeCardIfRequested(bool requested);
    // The jump to the Google credentials card (a sign-in found no OAuth client):
    // with a request pending, selects "Conta". True when the caller should clear
    // the request and scroll to the card.
    Q_INVOKABLE bool openGoogleCredentialsIfRequested(bool requested);

    bool showSignOutAlert() const { return m_showSignOutAlert; }
    Q_INVOKABLE void askToSignOut();
    Q_INVOKABLE void dismissSignOut();
    QVariantMap accountPendingRemoval() const { return m_pendingRemoval; }
    QString removalMessage() const;
    Q_INVOKABLE void askToRemove(const QVariantMap &account);
    Q_INVOKABLE void dismissRemoval();

    bool isTestingGoogleAccess() const { return m_isTesting; }
    QString googleConnectionMessage() const { return m_connectionMessage; }
    bool googleConnectionWarns() const { return m_connectionMessage.contains(QStringLiteral("não")); }
    // Asks for a forced refresh of the current account's token; the result stays
    // until the next test. The test goes on when the section is left.
    void testGoogleAccess(AccessTokenProvider &tokens);
    Q_INVOKABLE void testGoogleAccess(QObject *tokens);

Q_SIGNALS:
    void selectedSectionChanged();
    void focusClaudeChanged();
    void confirmationsChanged();
    void googleAccessChanged();

private:
    static QCoro::Task<void> runGoogleAccessTest(QPointer<SettingsViewState> self, AccessTokenProvider *tokens);
    void setSection(SettingsSection section);

    SettingsSection m_section = SettingsSection::geral;
    bool m_focusClaude = false;
    bool m_showSignOutAlert = false;
    QVariantMap m_pendingRemoval;
    bool m_isTesting = false;
    QString m_connectionMessage;
};
