#pragma once

#include "settings/ProblemReportDraft.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

class CrashReporter;
struct DownloadTask;
struct SocialDownloadItem;
struct UploadTask;

// What a problem report is made of and how it is handed to the crash and error
// reporter: the environment, the redacted texts, the five tags, the anonymised
// list of recent transfers and the technical report. Every operation is a pure
// function of its arguments except submit(), which hands the payload over once
// and does not wait for delivery (the reporter's outbox keeps it on disk).
// Main thread.

// One anonymised line about a recent transfer: kinds, fixed status words and
// service names only, never a file name, path or whole link.
struct ProblemReportTransfer {
    ProblemReportTransferKind kind = ProblemReportTransferKind::none;
    QString status;
    QString source;
    std::optional<QString> detail;

    bool operator==(const ProblemReportTransfer &) const = default;
};

namespace ProblemReport {

struct Environment {
    QString appVersion;
    QString build;
    QString osVersion;
    QString architecture;

    bool operator==(const Environment &) const = default;

    // The build's version and number ("?" when the build names none), the
    // system's name and version, and the processor architecture of the build.
    static Environment current();
    static Environment fromBuild(const QString &version, const QString &build);
};

struct Payload {
    QString message;
    std::optional<QString> email;
    QMap<QString, QString> tags;
    std::optional<QString> technicalReport;

    bool operator==(const Payload &) const = default;
};

inline constexpr int composedMessageLength = 4000;
inline const QString attachmentName = QStringLiteral("relatorio-tecnico.txt");
inline const QString attachmentContentType = QStringLiteral("text/plain");

// The shared scrubbing plus the rules of problem reports on the whole text,
// then its first 1000 characters.
QString redact(const QString &text);

// The user's text (trimmed, not redacted) and, when the draft's error is not
// blank, a paragraph "Erro mostrado no app: " with the redacted error; at most
// 4000 characters as the user sees them (an emoji is one, and none is split).
QString composeMessage(const QString &userText, const std::optional<QString> &errorMessage);

QMap<QString, QString> tags(ProblemReportOrigin origin, ProblemReportTransferKind kind,
                            const Environment &environment, bool isTest);

// At most ten lines: social downloads first, then downloads, then uploads, each
// list in its own order.
QList<ProblemReportTransfer> recentTransfers(const QList<SocialDownloadItem> &social,
                                             const QList<DownloadTask> &downloads,
                                             const QList<UploadTask> &uploads);
ProblemReportTransfer transferLine(const SocialDownloadItem &item);
ProblemReportTransfer transferLine(const DownloadTask &task);
ProblemReportTransfer transferLine(const UploadTask &task);

QString technicalReport(const ProblemReportDraft &draft, const Environment &environment,
                        const QList<ProblemReportTransfer> &transfers, const QDateTime &moment);

// Hands the payload to the reporter as user feedback, linked to the last error
// event, with its tags on the scope while it is captured and a breadcrumb after.
// False when the reporter could not keep it (the outbox could not be written).
bool submit(const Payload &payload, CrashReporter &reporter);

}
