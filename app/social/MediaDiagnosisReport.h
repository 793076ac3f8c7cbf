#pragma once

#include "social/ToolHealth.h"
#include "social/YtDlpUpdateResult.h"

#include <QList>
#include <QString>

#include <optional>

#include <vector>

// The text of the media engine's diagnose-and-repair report, in Portuguese, from
// what its steps found: the forced update, then the check of every tool. The
// origin block names the managed copy only when the yt-dlp that runs is that
// copy; a yt-dlp found elsewhere is named by its path, since the daily updates
// do not reach it. Pure: the steps themselves are BundledToolsManager's.
namespace MediaDiagnosisReport {

// `folderProblem`: why provisioning could not use the managed folder, shown in
// place of the restoration line; none when it could.
QString compose(const YtDlpUpdateResult &update, const std::optional<QString> &folderProblem,
                const std::vector<ToolHealth> &health, const QString &managedYtDlpPath);

// The marks that open a line of the report for what works, what does not, and
// what works with a caveat. They are colour emoji, which a fresh machine's fonts may draw as empty
// boxes: views draw the mark themselves from markedLines(); the text keeps
// them for copies and reports.
inline const QString successMark = QStringLiteral("✅ ");
inline const QString failureMark = QStringLiteral("❌ ");
inline const QString warningMark = QStringLiteral("⚠️ ");

struct MarkedLine {
    enum class Mark { none, success, failure, warning };
    Mark mark = Mark::none;
    QString text; // without the mark
};
// Every line of `report`, in order (empty lines included), with its mark apart.
QList<MarkedLine> markedLines(const QString &report);

}
