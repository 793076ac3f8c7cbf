#pragma once

#include <QString>

#include <optional>

// Where the problem-report window was opened from; the raw values are what a
// report carries.
enum class ProblemReportOrigin { helpMenu, settings, socialRow, transfersRow };

// The kind of transfer a report is about.
enum class ProblemReportTransferKind { none, social, drive, link, upload };

namespace ProblemReportTexts {
QString rawValue(ProblemReportOrigin origin);
QString rawValue(ProblemReportTransferKind kind);
// Exactly the five raw values ("nenhum", "redes_sociais", "drive", "link",
// "upload"); any other text gives none.
std::optional<ProblemReportTransferKind> transferKind(const QString &rawValue);
}

// The context a screen hands to the problem-report window: where it comes from,
// the transfer's kind, the error message the user saw and the service involved.
struct ProblemReportDraft {
    ProblemReportOrigin origin = ProblemReportOrigin::helpMenu;
    ProblemReportTransferKind transferKind = ProblemReportTransferKind::none;
    std::optional<QString> errorMessage;
    std::optional<QString> source;

    bool operator==(const ProblemReportDraft &) const = default;
};
