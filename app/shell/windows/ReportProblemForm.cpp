#include "shell/windows/ReportProblemForm.h"

#include "foundation/CrashReporter.h"
#include "shell/windows/ProblemReportCenter.h"

#include <QRegularExpression>

namespace {

ReportProblemForm::Services &installed()
{
    static ReportProblemForm::Services services;
    return services;
}

QString trimmedHorizontally(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto horizontal = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && horizontal(text.at(start)))
        ++start;
    while (end > start && horizontal(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

}

void ReportProblemForm::install(Services services)
{
    installed() = std::move(services);
}

ReportProblemForm::ReportProblemForm(QObject *parent) : QObject(parent)
{
    ProblemReportCenter &center = ProblemReportCenter::shared();
    m_seenRevision = center.revision();
    // A new draft (a new opening) resets the form; a redraw does not.
    connect(&center, &ProblemReportCenter::draftChanged, this, [this] {
        const int revision = ProblemReportCenter::shared().revision();
        if (revision != m_seenRevision) {
            m_seenRevision = revision;
            resetForm();
        } else {
            Q_EMIT changed();
        }
    });
}

void ReportProblemForm::setMessage(const QString &message)
{
    if (m_message == message)
        return;
    m_message = message;
    Q_EMIT changed();
}

void ReportProblemForm::setEmail(const QString &email)
{
    if (m_email == email)
        return;
    m_email = email;
    Q_EMIT changed();
}

void ReportProblemForm::setIncludeTechnicalData(bool on)
{
    if (m_includeTechnicalData == on)
        return;
    m_includeTechnicalData = on;
    Q_EMIT changed();
}

void ReportProblemForm::setShowTechnicalPreview(bool on)
{
    if (m_showTechnicalPreview == on)
        return;
    m_showTechnicalPreview = on;
    Q_EMIT changed();
}

bool ReportProblemForm::isValidEmail(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,}$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = text.trimmed();
    // "$" would also accept a line feed before the end; the whole text must match.
    return !trimmed.isEmpty() && pattern.match(trimmed).hasMatch() && !trimmed.contains(QLatin1Char('\n'));
}

bool ReportProblemForm::canSend() const
{
    return !m_message.trimmed().isEmpty();
}

bool ReportProblemForm::showsEmailWarning() const
{
    return !trimmedHorizontally(m_email).isEmpty() && !isValidEmail(m_email);
}

QString ReportProblemForm::errorMessage() const
{
    return draftInForce().errorMessage.value_or(QString());
}

bool ReportProblemForm::showsErrorBox() const
{
    return !errorMessage().isEmpty();
}

bool ReportProblemForm::reportsLeaveComputer() const
{
    const std::function<bool()> &leaves = installed().reportsLeaveComputer;
    return leaves && leaves();
}

QString ReportProblemForm::headerText() const
{
    return reportsLeaveComputer()
        ? QStringLiteral("Conte o que aconteceu. O relato vai direto para a equipe do Kovi.")
        : QStringLiteral("Conte o que aconteceu. O relato fica salvo neste computador: esta versão não o envia à "
                         "equipe do Kovi.");
}

QString ReportProblemForm::technicalTitle() const
{
    return reportsLeaveComputer() ? QStringLiteral("Enviar dados técnicos") : QStringLiteral("Incluir dados técnicos");
}

QString ReportProblemForm::previewToggleText() const
{
    if (reportsLeaveComputer())
        return m_showTechnicalPreview ? QStringLiteral("Esconder o que será enviado")
                                      : QStringLiteral("Ver o que será enviado");
    return m_showTechnicalPreview ? QStringLiteral("Esconder o que será salvo") : QStringLiteral("Ver o que será salvo");
}

QString ReportProblemForm::sendLabel() const
{
    return reportsLeaveComputer() ? QStringLiteral("Enviar relato") : QStringLiteral("Salvar relato");
}

QString ReportProblemForm::sendSymbol() const
{
    return reportsLeaveComputer() ? QStringLiteral("paperplane.fill") : QStringLiteral("arrow.down.doc");
}

QString ReportProblemForm::thanksTitle() const
{
    return reportsLeaveComputer() ? QStringLiteral("Recebemos seu relato") : QStringLiteral("Relato salvo");
}

QString ReportProblemForm::reportsFolder() const
{
    if (reportsLeaveComputer())
        return {};
    const CrashReporter *reporter = installed().reporter;
    return reporter ? reporter->outboxDirectory() : QString();
}

QString ReportProblemForm::technicalPreview() const
{
    return ProblemReport::technicalReport(draftInForce(), environment(), transfersInForce(), now());
}

QString ReportProblemForm::thanksMessage() const
{
    // Kept here, it reaches nobody: no answer by e-mail, no sending later.
    if (!reportsLeaveComputer())
        return QStringLiteral("Obrigado. O relato foi salvo neste computador e não saiu dele.");
    QString text = QStringLiteral("Obrigado. A equipe do Kovi vai analisar.");
    if (isValidEmail(m_email))
        text += QStringLiteral(" Se precisarmos de mais detalhes, respondemos no seu e-mail.");
    const std::function<bool()> &isConnected = installed().isConnected;
    if (isConnected && !isConnected())
        text += QStringLiteral("\nVocê está sem internet: o relato fica guardado e é enviado sozinho quando a "
                               "conexão voltar.");
    return text;
}

void ReportProblemForm::setPreview(std::optional<ProblemReportDraft> draft,
                                   std::optional<QList<ProblemReportTransfer>> transfers)
{
    m_previewDraft = std::move(draft);
    m_previewTransfers = std::move(transfers);
    Q_EMIT changed();
}

void ReportProblemForm::send()
{
    const QString trimmed = m_message.trimmed();
    if (trimmed.isEmpty() || m_sent)
        return;
    const ProblemReportDraft draft = draftInForce();
    const ProblemReport::Environment current = environment();
    const QList<ProblemReportTransfer> transfers =
        m_includeTechnicalData ? transfersInForce() : QList<ProblemReportTransfer>{};

    ProblemReport::Payload payload;
    payload.message = ProblemReport::composeMessage(m_message, draft.errorMessage);
    if (asksForEmail() && isValidEmail(m_email))
        payload.email = m_email.trimmed();
    const bool isTest = trimmed.startsWith(QStringLiteral("[TESTE]"));
    payload.tags = ProblemReport::tags(draft.origin, draft.transferKind, current, isTest);
    if (m_includeTechnicalData)
        payload.technicalReport = ProblemReport::technicalReport(draft, current, transfers, now());
    if (CrashReporter *reporter = installed().reporter; reporter && !ProblemReport::submit(payload, *reporter)) {
        m_saveFailureMessage = QStringLiteral("Não foi possível salvar o relato neste computador. Verifique o espaço "
                                              "livre no disco e tente de novo.");
        Q_EMIT changed();
        return;
    }

    m_saveFailureMessage.clear();
    m_sent = true;
    Q_EMIT changed();
}

void ReportProblemForm::openReportsFolder()
{
    const QString folder = reportsFolder();
    const std::function<bool(const QString &)> &open = installed().openFolder;
    if (folder.isEmpty() || !open)
        return;
    const QString message =
        open(folder) ? QString() : QStringLiteral("Não deu para abrir a pasta: nenhum gerenciador de arquivos respondeu.");
    if (message != m_folderMessage) {
        m_folderMessage = message;
        Q_EMIT changed();
    }
}

void ReportProblemForm::resetForm()
{
    m_message.clear();
    m_folderMessage.clear();
    m_saveFailureMessage.clear();
    m_sent = false;
    m_showTechnicalPreview = false;
    m_includeTechnicalData = true;
    Q_EMIT changed();
    Q_EMIT formShown();
}

ProblemReportDraft ReportProblemForm::draftInForce() const
{
    return m_previewDraft ? *m_previewDraft : ProblemReportCenter::shared().draft();
}

QList<ProblemReportTransfer> ReportProblemForm::transfersInForce() const
{
    if (m_previewTransfers)
        return *m_previewTransfers;
    const std::function<QList<ProblemReportTransfer>()> &recent = installed().recentTransfers;
    return recent ? recent() : QList<ProblemReportTransfer>{};
}

ProblemReport::Environment ReportProblemForm::environment() const
{
    const std::function<ProblemReport::Environment()> &source = installed().environment;
    return source ? source() : ProblemReport::Environment::current();
}

QDateTime ReportProblemForm::now() const
{
    const std::function<QDateTime()> &clock = installed().now;
    return clock ? clock() : QDateTime::currentDateTimeUtc();
}

#include "moc_ReportProblemForm.cpp"
