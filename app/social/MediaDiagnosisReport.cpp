/*
 * Builds the diagnosis report as one string and takes such a string apart again for display.
 * compose() joins fixed headings with the texts of the helpers, which bring their own line ends
 * and blank lines. Both directions share the mark constants: markedLines() recognises a mark only
 * at the start of a line, so the helpers must place it there.
 */
#include "social/MediaDiagnosisReport.h"

#include "social/MediaToolPaths.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace MediaDiagnosisReport {
namespace {

QString updateStep(const YtDlpUpdateResult &update)
{
    switch (update.kind) {
    case YtDlpUpdateResult::Kind::updated:
        return successMark + QStringLiteral("yt-dlp atualizado de ") + update.from.value_or(QStringLiteral("versão desconhecida"))
            + QStringLiteral(" para ") + update.version + QStringLiteral(".\n\n");
    case YtDlpUpdateResult::Kind::upToDate:
        return successMark + QStringLiteral("yt-dlp já está atualizado (") + update.version + QStringLiteral(").\n\n");
    case YtDlpUpdateResult::Kind::failed:
    case YtDlpUpdateResult::Kind::skipped: // a forced update is never skipped
        break;
    }
    return failureMark + QStringLiteral("Não foi possível atualizar; a versão anterior foi preservada.\n\n");
}

QString healthLines(const std::vector<ToolHealth> &health)
{
    QString text;
    for (const ToolHealth &entry : health) {
        // A tool without a version counts as not running. Its path goes on a second line that
        // opens with spaces, so that line carries no mark in markedLines().
        if (entry.version)
            text += successMark + entry.tool + QStringLiteral(" funcionando (") + *entry.version
                + QStringLiteral(").\n");
        else
            text += failureMark + entry.tool + QStringLiteral(" não está executando.\n")
                + QStringLiteral("   Local: ") + entry.path + QLatin1Char('\n');
    }
    return text + QLatin1Char('\n');
}

bool samePath(const QString &left, const QString &right)
{
    // Resolving links lets two spellings of one file match. canonicalFilePath() is empty for a
    // file that does not exist, so without the emptiness test two different missing paths would
    // count as the same.
    const QString leftReal = QFileInfo(left).canonicalFilePath();
    return left == right || (!leftReal.isEmpty() && leftReal == QFileInfo(right).canonicalFilePath());
}

QString originStep(const std::vector<ToolHealth> &health, const QString &managedYtDlpPath)
{
    const bool allRun = std::all_of(health.begin(), health.end(), [](const ToolHealth &entry) {
        return entry.version.has_value();
    });
    // Returns before the [4/4] heading is added, so the origin is judged only when every listed
    // tool ran. An empty list passes all_of and goes on.
    if (!allRun)
        return warningMark + QStringLiteral("Uma ferramenta interna não pôde ser executada neste computador.\n"
                              "   Reinstalar o Kovi Radurevava pela versão mais recente do site\n"
                              "   costuma resolver. Se persistir, envie este relatório ao suporte.\n");
    QString text = QStringLiteral("[4/4] Validando origem do motor de download...\n");
    const auto ytDlp = std::find_if(health.begin(), health.end(), [](const ToolHealth &entry) {
        return entry.tool == MediaToolPaths::ytDlp;
    });
    // The test for end() must come first, since the path is read through the iterator. A list
    // without yt-dlp gets the managed text.
    if (ytDlp == health.end() || samePath(ytDlp->path, managedYtDlpPath))
        return text
            + successMark + QStringLiteral("Motor gerenciado pelo Kovi Radurevava.\n"
                             "   Atualizações diárias usam o canal nightly oficial do yt-dlp.\n");
    return text + warningMark + QStringLiteral("Motor em uso fora da cópia gerenciada: ") + ytDlp->path
        + QStringLiteral("\n   As atualizações diárias valem só para a cópia gerenciada pelo Kovi Radurevava.\n");
}

}

QList<MarkedLine> markedLines(const QString &report)
{
    QList<MarkedLine> lines;
    // split() keeps empty parts, so blank lines survive: "a\n\nb" gives three lines, and a report
    // ending in a line break gives a last empty one.
    for (const QString &line : report.split(QLatin1Char('\n'))) {
        MarkedLine marked;
        marked.text = line;
        // The pairs hold pointers, which avoids copying the strings. No mark is the beginning of
        // another, so their order does not affect the result.
        for (const auto &[mark, kind] : {std::pair{&successMark, MarkedLine::Mark::success},
                                         std::pair{&failureMark, MarkedLine::Mark::failure},
                                         std::pair{&warningMark, MarkedLine::Mark::warning}}) {
            if (line.startsWith(*mark)) {
                marked.mark = kind;
                // The size counts UTF-16 units and includes the trailing space, so the text starts
                // right after it: "✅ abc" becomes "abc".
                marked.text = line.mid(mark->size());
                break;
            }
        }
        lines.append(marked);
    }
    return lines;
}

QString compose(const YtDlpUpdateResult &update, const std::optional<QString> &folderProblem,
                const std::vector<ToolHealth> &health, const QString &managedYtDlpPath)
{
    // A folder problem takes the failure mark at its start only; further lines inside that text
    // would show without one.
    return QStringLiteral("Iniciando diagnóstico e reparo...\n\n[1/4] Atualizando o motor do YouTube...\n")
        + updateStep(update) + QStringLiteral("[2/4] Restaurando arquivos internos...\n")
        + (folderProblem ? failureMark + *folderProblem + QStringLiteral("\n\n")
                         : QStringLiteral("   Arquivos restaurados.\n\n")) + QStringLiteral("[3/4] Verificando se as ferramentas funcionam...\n")
        + healthLines(health) + originStep(health, managedYtDlpPath)
        + QStringLiteral("\n=== Diagnóstico concluído ===");
}

}
