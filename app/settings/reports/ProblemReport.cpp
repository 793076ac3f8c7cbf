/*
 * Builds a problem report and hands it to the crash reporter. composeMessage makes the text,
 * technicalReport the optional attachment, and tags the labels; submit sends these as a Payload.
 * Transfers first become ProblemReportTransfer lines, which take status, service and failure
 * detail from the tasks and copy no file name field; recentTransfers gathers them and
 * technicalReport prints them. Errors, sources and details go through redact on their way into the
 * message or the attachment, not when the lines are built, so a line that is used elsewhere must
 * be redacted there.
 */
#include "settings/reports/ProblemReport.h"

#include "BuildConfig.h"
#include "downloads/manager/DownloadTask.h"
#include "foundation/CrashReporter.h"
#include "foundation/FirstCharacters.h"
#include "foundation/HandledErrorReporter.h"
#include "social/SocialDownloadItem.h"
#include "uploads/protocol/UploadTask.h"

#include <QStringList>
#include <QSysInfo>
#include <QUrl>

namespace ProblemReport {
namespace {

const QString separator = QStringLiteral(" \u00B7 ");
// Applies to each list, to the merged list and to the printed report.
constexpr int transferLimit = 10;

QString orUnknown(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("?") : text;
}

QString socialStatus(SocialDownloadStatus::Case status)
{
    using Case = SocialDownloadStatus::Case;
    // No default, so a compiler can warn when a state is added; the empty text below covers a
    // value outside the enum. A failed item reads just "erro" and its message goes into the
    // detail.
    switch (status) {
    case Case::queued: return QStringLiteral("Na fila");
    case Case::fetchingInfo: return QStringLiteral("Buscando info...");
    case Case::downloading: return QStringLiteral("Baixando");
    case Case::converting: return QStringLiteral("Convertendo");
    case Case::completed: return QStringLiteral("Concluído");
    case Case::cancelled: return QStringLiteral("Cancelado");
    case Case::paused: return QStringLiteral("Pausado");
    case Case::failed: return QStringLiteral("erro");
    }
    return {};
}

// Drive downloads and uploads share their states but for the moving one:
// `moving` is "baixando" or "enviando".
template <typename State>
QString transferStatus(State state, const QString &moving)
{
    switch (state) {
    case State::waiting: return QStringLiteral("na fila");
    case State::paused: return QStringLiteral("pausado");
    case State::done: return QStringLiteral("concluído");
    case State::skipped: return QStringLiteral("ignorado");
    case State::cancelled: return QStringLiteral("cancelado");
    case State::failed: return QStringLiteral("erro");
    // Any state not named above counts as moving, including one added later.
    default: return moving;
    }
}

QString trimmedText(const QString &text)
{
    return text.trimmed();
}

}

Environment Environment::fromBuild(const QString &version, const QString &build)
{
    return Environment{orUnknown(version), orUnknown(build), QSysInfo::prettyProductName(),
                       QSysInfo::buildCpuArchitecture()};
}

Environment Environment::current()
{
    return fromBuild(QString::fromUtf8(BuildConfig::version), QString::fromUtf8(BuildConfig::buildNumber));
}

QString redact(const QString &text)
{
    return HandledErrorReporter::redact(text, HandledErrorReporter::RedactionExtent::problemReport);
}

QString composeMessage(const QString &userText, const std::optional<QString> &errorMessage)
{
    QString message = trimmedText(userText);
    if (errorMessage) {
        const QString error = trimmedText(*errorMessage);
        // A blank error adds nothing, not even the heading.
        if (!error.isEmpty())
            message += QStringLiteral("\n\nErro mostrado no app: ") + redact(error);
    }
    // Cut after joining and redacting: the error stands last, so a long user text pushes it out
    // first, and redact saw the whole error rather than a cut one.
    return firstCharacters(message, composedMessageLength);
}

QMap<QString, QString> tags(ProblemReportOrigin origin, ProblemReportTransferKind kind,
                            const Environment &environment, bool isTest)
{
    // submit removes report_origin, transfer_kind and feedback_test by name after sending; a new
    // key meant for one report only must be added there too.
    return {{QStringLiteral("app_version"), environment.appVersion},
            {QStringLiteral("app_build"), environment.build},
            {QStringLiteral("report_origin"), ProblemReportTexts::rawValue(origin)},
            {QStringLiteral("transfer_kind"), ProblemReportTexts::rawValue(kind)},
            {QStringLiteral("feedback_test"), isTest ? QStringLiteral("true") : QStringLiteral("false")}};
}

ProblemReportTransfer transferLine(const SocialDownloadItem &item)
{
    ProblemReportTransfer line;
    line.kind = ProblemReportTransferKind::social;
    line.status = socialStatus(item.status.kind);
    if (item.status.kind == SocialDownloadStatus::Case::failed)
        line.detail = item.status.message;
    line.source = SocialPlatforms::rawValue(item.platform) + separator
        + (item.format == MediaFormat::audioOnly ? QStringLiteral("MP3") : QStringLiteral("MP4"));
    return line;
}

ProblemReportTransfer transferLine(const DownloadTask &task)
{
    ProblemReportTransfer line;
    line.status = transferStatus(task.status.state, QStringLiteral("baixando"));
    // A failure's message wins over the phase text, which is used for the other states when there
    // is one.
    if (task.status.state == DownloadTask::State::failed)
        line.detail = task.status.failureMessage;
    else if (!task.phaseMessage.isEmpty())
        line.detail = task.phaseMessage;
    const DriveFile &file = task.file;
    // A named service supplies the source even when a direct link exists; the link then only
    // decides the kind.
    if (file.sourceService) {
        line.source = *file.sourceService;
        line.kind = file.directDownloadURL ? ProblemReportTransferKind::link : ProblemReportTransferKind::drive;
    } else if (file.directDownloadURL) {
        line.kind = ProblemReportTransferKind::link;
        // Only the host is taken, so the path and query of a link, which can carry names or keys,
        // stay out of the source. A link that does not parse or has no host gets a fixed label.
        const QUrl link(*file.directDownloadURL, QUrl::StrictMode);
        line.source = link.isValid() && !link.host().isEmpty() ? link.host() : QStringLiteral("link direto");
    } else {
        line.kind = ProblemReportTransferKind::drive;
        line.source = QStringLiteral("Google Drive");
    }
    return line;
}

ProblemReportTransfer transferLine(const UploadTask &task)
{
    ProblemReportTransfer line;
    line.kind = ProblemReportTransferKind::upload;
    line.status = transferStatus(task.status.state, QStringLiteral("enviando"));
    if (task.status.state == UploadTask::State::failed)
        line.detail = task.status.failureMessage;
    line.source = task.isFolderUpload ? QStringLiteral("Google Drive") + separator + QStringLiteral("pasta")
                                      : QStringLiteral("Google Drive");
    return line;
}

QList<ProblemReportTransfer> recentTransfers(const QList<SocialDownloadItem> &social,
                                             const QList<DownloadTask> &downloads,
                                             const QList<UploadTask> &uploads)
{
    // Entries are taken from the front of each list, without comparing times, in the order social,
    // downloads, uploads. With 7, 5 and 4 entries 16 lines are built and 10 kept: 7 social, 3
    // downloads and no upload.
    QList<ProblemReportTransfer> lines;
    for (qsizetype i = 0; i < social.size() && i < transferLimit; ++i)
        lines.append(transferLine(social.at(i)));
    for (qsizetype i = 0; i < downloads.size() && i < transferLimit; ++i)
        lines.append(transferLine(downloads.at(i)));
    for (qsizetype i = 0; i < uploads.size() && i < transferLimit; ++i)
        lines.append(transferLine(uploads.at(i)));
    return lines.mid(0, transferLimit);
}

QString technicalReport(const ProblemReportDraft &draft, const Environment &environment,
                        const QList<ProblemReportTransfer> &transfers, const QDateTime &moment)
{
    QStringList lines{
        QStringLiteral("Kovi Radurevava - relatório técnico"),
        QStringLiteral("Gerado em: ") + moment.toUTC().toString(Qt::ISODate),
        QStringLiteral("Versão: ") + environment.appVersion + QStringLiteral(" (build ") + environment.build
            + QLatin1Char(')'),
        QStringLiteral("Sistema: ") + environment.osVersion + separator + environment.architecture,
        QStringLiteral("Tela de origem: ") + ProblemReportTexts::rawValue(draft.origin),
        QStringLiteral("Tipo de transferência: ") + ProblemReportTexts::rawValue(draft.transferKind),
    };
    if (draft.source)
        lines.append(QStringLiteral("Serviço: ") + redact(*draft.source));
    if (draft.errorMessage)
        lines.append(QStringLiteral("Erro: ") + redact(*draft.errorMessage));
    lines.append(QString());
    lines.append(QStringLiteral("Últimas transferências (sem nomes de arquivo, caminhos ou links)"));
    if (transfers.isEmpty())
        lines.append(QStringLiteral("- nenhuma"));
    // The limit is applied again because the list comes from the caller and may be longer.
    for (qsizetype i = 0; i < transfers.size() && i < transferLimit; ++i) {
        const ProblemReportTransfer &transfer = transfers.at(i);
        // Status is printed as it is, since transferLine picks it from fixed words; source and
        // detail can hold foreign text and are redacted.
        QString line = QStringLiteral("- ") + ProblemReportTexts::rawValue(transfer.kind) + separator + transfer.status
            + separator + redact(transfer.source);
        if (transfer.detail && !transfer.detail->isEmpty())
            line += separator + redact(*transfer.detail);
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

bool submit(const Payload &payload, CrashReporter &reporter)
{
    CrashFeedback feedback;
    feedback.message = payload.message;
    feedback.contactEmail = payload.email;
    if (payload.technicalReport)
        feedback.attachment = CrashAttachment{attachmentName, attachmentContentType, payload.technicalReport->toUtf8()};
    if (const std::optional<QString> lastEvent = HandledErrorReporter::lastEventID())
        feedback.associatedEventId = *lastEvent;
    // The tags are set on the reporter, not on the feedback, so they must be in place before
    // captureFeedback.
    for (auto it = payload.tags.cbegin(); it != payload.tags.cend(); ++it)
        reporter.setTag(it.key(), it.value());
    const bool kept = !reporter.captureFeedback(feedback).isEmpty();
    // The per-report tags go whether or not the feedback was kept, so later events do not carry
    // them; app_version and app_build stay set.
    for (const char *key : {"report_origin", "transfer_kind", "feedback_test"})
        reporter.removeTag(QString::fromLatin1(key));
    if (!kept)
        return false;
    // Reached only when captureFeedback returned an id, so the trail shows no report that was not
    // kept.
    CrashBreadcrumb breadcrumb;
    breadcrumb.level = ReportLevel::info;
    breadcrumb.category = QStringLiteral("feedback");
    breadcrumb.message = HandledErrorReporter::redact(QStringLiteral("Relato de problema enviado"));
    reporter.addBreadcrumb(std::move(breadcrumb));
    return true;
}

}
