/*
 * Checks the text of the media tools diagnosis at two levels. The MediaDiagnosisReport tests call
 * its functions directly with made-up results, comparing whole reports and splitting a report into
 * marked lines. The MediaDiagnosisTest tests write shell scripts in place of yt-dlp and ffmpeg,
 * start a BundledToolsManager over them and await its report. Scripts and limits have to be in
 * place before the manager starts. Both levels build their expected text from the same constants,
 * so a changed wording is corrected once for all of them.
 */
#include "MediaToolsFixture.h"
#include "StandInTools.h"

#include "social/MediaDiagnosisReport.h"
#include "support/AwaitTask.h"

#include <gtest/gtest.h>

using namespace kovi::test;
using namespace std::chrono_literals;

namespace {


// These pieces join into a whole report without separators, so each one carries its own line
// breaks. This one stops right after the first step's heading, where the line about the update
// follows.
const QString opening = QStringLiteral("Iniciando diagnóstico e reparo...\n\n[1/4] Atualizando o motor do YouTube...\n");
// Holds the successful outcome of step two together with the heading of step three, so the lines
// on each tool come straight after it. A folder problem changes the middle of this text, and that
// case spells the step out instead.
const QString restoring = QStringLiteral("[2/4] Restaurando arquivos internos...\n   Arquivos restaurados.\n\n"
                                         "[3/4] Verificando se as ferramentas funcionam...\n");
const QString managedOrigin = QStringLiteral("[4/4] Validando origem do motor de download...\n"
                                             "✅ Motor gerenciado pelo Kovi Radurevava.\n"
                                             "   Atualizações diárias usam o canal nightly oficial do yt-dlp.\n");
// Takes the place of the whole fourth step when a tool does not run: a report has either this text
// or a "[4/4]" section.
const QString warning = QStringLiteral("⚠️ Uma ferramenta interna não pôde ser executada neste computador.\n"
                                       "   Reinstalar o Kovi Radurevava pela versão mais recente do site\n"
                                       "   costuma resolver. Se persistir, envie este relatório ao suporte.\n");
// Starts with a line break, which leaves a blank line after the previous section, and ends without
// one, so a report can be checked with endsWith.
const QString closing = QStringLiteral("\n=== Diagnóstico concluído ===");

class MediaDiagnosisTest : public MediaToolsFixture {
protected:
    QString bundled(const QString &tool) const { return QDir(ownBundledFolder()).filePath(tool); }

    // Waits up to five minutes for the task. A timeout is recorded as a failure but does not stop
    // the test: the caller gets an empty report, and its own text checks then fail as well.
    QString diagnose(BundledToolsManager &tools)
    {
        const std::optional<QString> report = awaitTask(tools.diagnoseAndRepair(), 5 * 60 * 1000);
        EXPECT_TRUE(report.has_value()) << "the diagnosis did not end";
        return report.value_or(QString());
    }
};

}

TEST(MediaDiagnosisReport, ComposesEveryStepInOrder)
{
    // The origin step depends on comparing this path with the one in yt-dlp's health entry: equal
    // gives the managed text, while /usr/bin/yt-dlp gives the warning about a copy outside the
    // managed one.
    const QString managed = QStringLiteral("/dados/KoviRadurevava/yt-dlp");
    // The order matters: the cases take yt-dlp with front() and ffmpeg with back(), and the report
    // lists the tools in the order given.
    const std::vector<ToolHealth> working{{ytDlp, managed, QStringLiteral("2025.01.02")},
                                          {ffmpeg, QStringLiteral("/dados/KoviRadurevava/ffmpeg"), QStringLiteral("5.1")}};
    const QString bothRun = QStringLiteral("✅ yt-dlp funcionando (2025.01.02).\n✅ ffmpeg funcionando (5.1).\n\n");
    // A health entry without a version stands for a tool that does not run, and its line is
    // followed by its path. With no entries at all, step three is just a blank line and the origin
    // still reads as managed. Only the last case sets folderProblem; the others keep the empty
    // default, which gives the "Arquivos restaurados." text.
    const struct {
        const char *name;
        YtDlpUpdateResult update;
        std::vector<ToolHealth> health;
        QString expected;
        std::optional<QString> folderProblem{};
    } cases[] = {
        {"current and working", YtDlpUpdateResult::upToDate(QStringLiteral("2025.01.02")), working,
         opening + QStringLiteral("✅ yt-dlp já está atualizado (2025.01.02).\n\n") + restoring + bothRun + managedOrigin
             + closing},
        {"updated from an unknown version", YtDlpUpdateResult::updated(std::nullopt, QStringLiteral("2025.01.02")), working,
         opening + QStringLiteral("✅ yt-dlp atualizado de versão desconhecida para 2025.01.02.\n\n") + restoring + bothRun
             + managedOrigin + closing},
        {"updated", YtDlpUpdateResult::updated(QStringLiteral("2023.03.04"), QStringLiteral("2025.01.02")), working,
         opening + QStringLiteral("✅ yt-dlp atualizado de 2023.03.04 para 2025.01.02.\n\n") + restoring + bothRun
             + managedOrigin + closing},
        {"failed update, ffmpeg not running", YtDlpUpdateResult::failed(QStringLiteral("sem rede")),
         {working.front(), {ffmpeg, QStringLiteral("/usr/local/bin/ffmpeg"), std::nullopt}},
         opening + QStringLiteral("❌ Não foi possível atualizar; a versão anterior foi preservada.\n\n") + restoring
             + QStringLiteral("✅ yt-dlp funcionando (2025.01.02).\n❌ ffmpeg não está executando.\n"
                              "   Local: /usr/local/bin/ffmpeg\n\n")
             + warning + closing},
        {"yt-dlp from a system folder",
         YtDlpUpdateResult::upToDate(QStringLiteral("1.0")),
         {{ytDlp, QStringLiteral("/usr/bin/yt-dlp"), QStringLiteral("1.0")}, working.back()},
         opening + QStringLiteral("✅ yt-dlp já está atualizado (1.0).\n\n") + restoring
             + QStringLiteral("✅ yt-dlp funcionando (1.0).\n✅ ffmpeg funcionando (5.1).\n\n")
             + QStringLiteral("[4/4] Validando origem do motor de download...\n"
                              "⚠️ Motor em uso fora da cópia gerenciada: /usr/bin/yt-dlp\n"
                              "   As atualizações diárias valem só para a cópia gerenciada pelo Kovi Radurevava.\n")
             + closing},
        {"no tools at all", YtDlpUpdateResult::upToDate(QStringLiteral("1.0")), {},
         opening + QStringLiteral("✅ yt-dlp já está atualizado (1.0).\n\n") + restoring + QStringLiteral("\n")
             + managedOrigin + closing},
        {"a managed folder that cannot be used", YtDlpUpdateResult::failed(QStringLiteral("pasta")),
         {{ytDlp, QStringLiteral("/usr/bin/yt-dlp"), std::nullopt}, working.back()},
         opening + QStringLiteral("❌ Não foi possível atualizar; a versão anterior foi preservada.\n\n")
             + QStringLiteral("[2/4] Restaurando arquivos internos...\n❌ A pasta não serve.\n\n"
                              "[3/4] Verificando se as ferramentas funcionam...\n"
                              "❌ yt-dlp não está executando.\n   Local: /usr/bin/yt-dlp\n✅ ffmpeg funcionando (5.1).\n\n")
             + warning + closing,
         QStringLiteral("A pasta não serve.")},
    };
    // EXPECT lets the remaining cases run after a mismatch, and the name tells which one failed.
    for (const auto &testCase : cases)
        EXPECT_EQ(MediaDiagnosisReport::compose(testCase.update, testCase.folderProblem, testCase.health, managed),
                  testCase.expected)
            << testCase.name;
}

TEST(MediaDiagnosisReport, EveryLineKeepsItsTextWithTheMarkApart)
{
    using Mark = MediaDiagnosisReport::MarkedLine::Mark;
    // Has one line for each mark, plus an empty line and an indented one with a mark in its
    // middle. A mark counts only at the start of a line; anywhere else it is text and stays.
    const QString report = QStringLiteral("[1/4] Atualizando o motor do YouTube...\n"
                                          "✅ yt-dlp já está atualizado (1.0).\n"
                                          "\n"
                                          "❌ ffmpeg não está executando.\n"
                                          "⚠️ Motor em uso fora da cópia gerenciada: /usr/bin/yt-dlp\n"
                                          "   um ✅ no meio não é marca");
    // The space after a mark goes with it, while the indentation of an unmarked line is kept. The
    // warning sign is two code points, the sign and a variation selector, and neither may remain
    // before "Motor". The empty line keeps its own entry, so six lines give six entries.
    const QList<std::pair<Mark, QString>> expected{
        {Mark::none, QStringLiteral("[1/4] Atualizando o motor do YouTube...")},
        {Mark::success, QStringLiteral("yt-dlp já está atualizado (1.0).")},
        {Mark::none, QString()},
        {Mark::failure, QStringLiteral("ffmpeg não está executando.")},
        {Mark::warning, QStringLiteral("Motor em uso fora da cópia gerenciada: /usr/bin/yt-dlp")},
        {Mark::none, QStringLiteral("   um ✅ no meio não é marca")},
    };
    const QList<MediaDiagnosisReport::MarkedLine> lines = MediaDiagnosisReport::markedLines(report);
    // Has to stop the test on a difference, since the loop indexes both lists by the size of one.
    ASSERT_EQ(lines.size(), expected.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].mark, expected[i].first) << i;
        EXPECT_EQ(lines[i].text, expected[i].second) << i;
    }
}

TEST_F(MediaDiagnosisTest, ToolsThatHangNeverHoldTheDiagnosisAndLeaveNothingRunning)
{
    // The update hangs, and ffmpeg hangs with a child holding its output.
    writeScript(bundled(ytDlp), standin::ytDlp(standin::hangs()));
    // Called with --linger, the script ignores SIGTERM and loops for ever, so a polite stop is not
    // enough to end it. With other arguments it falls through to the hanging part.
    writeScript(bundled(ffmpeg), QStringLiteral("case \"$1\" in --linger) trap '' TERM; while :; do sleep 1; done;; esac\n")
                                     + standin::hangs());
    BundledToolsManager::Setup made = setup(ownBundledFolder());
    // One second for each of these runs makes the hanging scripts reach their limits quickly, well
    // within the five minutes that diagnose() waits.
    made.limits.versionRun = 1s;
    made.limits.toolVersion = 1s;
    made.limits.updateCommand = 1s;
    BundledToolsManager &tools = start(made);

    const QString report = diagnose(tools);
    // The whole report is compared: yt-dlp still counts as working at its old version after its
    // update hung, and ffmpeg's failure brings the warning in place of step four.
    EXPECT_EQ(report, opening + QStringLiteral("❌ Não foi possível atualizar; a versão anterior foi preservada.\n\n")
                          + restoring + QStringLiteral("✅ yt-dlp funcionando (2023.03.04).\n")
                          + QStringLiteral("❌ ffmpeg não está executando.\n   Local: ") + managed(ffmpeg)
                          + QStringLiteral("\n\n") + warning + closing);
    // Counted only once the report is there, when the processes of both hung tools must be gone,
    // including a child that ignores SIGTERM.
    EXPECT_EQ(livingRecordedProcesses(), 0);
    // A tool that hangs is not remembered as verified, whereas yt-dlp keeps its verified path
    // although its update failed.
    EXPECT_FALSE(tools.cachedVerifiedPath(ffmpeg));
    EXPECT_EQ(tools.cachedVerifiedPath(ytDlp), managed(ytDlp));
}

TEST_F(MediaDiagnosisTest, AToolWhoseVersionCannotBeReadCountsAsNotRunningAtThePathThatPassed)
{
    writeScript(bundled(ytDlp), standin::ytDlp(standin::alreadyCurrent()));
    // Exits 0, but its version line is not UTF-8.
    writeScript(bundled(ffmpeg), QStringLiteral("printf 'ffmpeg version \\377\\n'\n"));
    BundledToolsManager &tools = startWithOwnTools();
    const QString report = diagnose(tools);
    EXPECT_TRUE(report.contains(QStringLiteral("✅ yt-dlp já está atualizado (nightly@2023.03.04).\n\n")))
        << report.toStdString();
    // The path shown is the managed one, although the script was written to the bundled folder.
    EXPECT_TRUE(report.contains(QStringLiteral("❌ ffmpeg não está executando.\n   Local: ") + managed(ffmpeg) + '\n'))
        << report.toStdString();
    EXPECT_TRUE(report.endsWith(warning + closing));
    // Unlike the hanging ffmpeg above, this one exits with 0, which is enough for its path to be
    // verified. Being verified and having a readable version are separate results, and the report
    // goes by the second.
    EXPECT_EQ(tools.cachedVerifiedPath(ffmpeg), managed(ffmpeg));
}

TEST_F(MediaDiagnosisTest, OnlyTheManagedCopyIsCalledManaged)
{
    // No copy of yt-dlp of the application's own: the system's one runs.
    const QString systemYtDlp = QDir(systemFolder()).filePath(ytDlp);
    writeScript(systemYtDlp, standin::ytDlp(standin::alreadyCurrent(), QStringLiteral("2024.12.12")));
    writeScript(bundled(ffmpeg), standin::ffmpeg());
    BundledToolsManager &tools = startWithOwnTools();
    const QString report = diagnose(tools);
    // The system script would answer that it is already current, so the failure line shows that
    // its answer does not count as an update of the managed copy.
    EXPECT_TRUE(report.contains(QStringLiteral("❌ Não foi possível atualizar; a versão anterior foi preservada.")));
    EXPECT_TRUE(report.contains(QStringLiteral("✅ yt-dlp funcionando (2024.12.12).\n✅ ffmpeg funcionando (5.1.9-kovi).\n")))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("⚠️ Motor em uso fora da cópia gerenciada: ") + systemYtDlp))
        << report.toStdString();
    // The warning itself contains "cópia gerenciada pelo Kovi Radurevava", so the check looks for
    // the longer "Motor gerenciado pelo", which only the managed text has.
    EXPECT_FALSE(report.contains(QStringLiteral("Motor gerenciado pelo Kovi Radurevava")));
}

TEST_F(MediaDiagnosisTest, AManagedFolderThatCannotBeUsedIsNamedInsteadOfRestored)
{
    writeScript(bundled(ytDlp), standin::ytDlp(standin::alreadyCurrent()));
    writeScript(bundled(ffmpeg), standin::ffmpeg());
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    const QString link = root.filePath(QStringLiteral("link"));
    // The link leads to an existing, empty folder of the same user, so what sets it apart from a
    // usable managed folder is being a link.
    ASSERT_TRUE(QFile::link(elsewhere, link));
    BundledToolsManager::Setup made = setup(ownBundledFolder());
    // Replaces the folder chosen by setup(), and has to come before start(), which takes the
    // settings.
    made.managedFolder = link;
    BundledToolsManager &tools = start(made);
    const QString report = diagnose(tools);
    EXPECT_TRUE(report.contains(QStringLiteral("[2/4] Restaurando arquivos internos...\n❌ A pasta das ferramentas de mídia (")
                                + link + QStringLiteral(") não é uma pasta do seu usuário")))
        << report.toStdString();
    EXPECT_FALSE(report.contains(QStringLiteral("Arquivos restaurados.")));
    // The refusal must come before any write: a tool copied through the link would turn up in its
    // target.
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
}
