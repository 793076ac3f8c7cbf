// The connector against the real Claude Code command-line program from npm
// (installed by scripts/test-setup.d/npm-peers.sh, or here into the build
// folder when that did not run), run with a scratch home, offline: no update
// check, no telemetry, no other traffic. Registration and removal go through it,
// and it reads back what the connector left, including the entry the connector
// writes by itself when the program is absent.
#include "control/ClaudeConnector.h"
#include "support/FileContents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace kovi::test;
using Client = ClaudeConnector::Client;

namespace {

QString peerSourceFolder()
{
    return qEnvironmentVariable("KOVI_SOURCE_DIR") + QStringLiteral("/tests/control/claude-code");
}

// The installed `claude`, installing it from the committed lock file into the
// build folder when the set-up step did not; empty with `why` when that fails.
QString claudeProgram(QString &why)
{
    const QString prepared = peerSourceFolder() + QStringLiteral("/node_modules/.bin/claude");
    if (QFileInfo(prepared).isExecutable())
        return prepared;
    const QString scratch = qEnvironmentVariable("KOVI_BINARY_DIR") + QStringLiteral("/claude-code-peer");
    const QString installed = scratch + QStringLiteral("/node_modules/.bin/claude");
    if (QFileInfo(installed).isExecutable())
        return installed;
    QDir().mkpath(scratch);
    for (const char *name : {"package.json", "package-lock.json"}) {
        QFile::remove(scratch + QLatin1Char('/') + QString::fromLatin1(name));
        QFile::copy(peerSourceFolder() + QLatin1Char('/') + QString::fromLatin1(name),
                    scratch + QLatin1Char('/') + QString::fromLatin1(name));
    }
    QProcess npm;
    npm.setWorkingDirectory(scratch);
    npm.setProcessChannelMode(QProcess::MergedChannels);
    npm.start(QStringLiteral("npm"), {QStringLiteral("ci"), QStringLiteral("--no-audit"), QStringLiteral("--no-fund"),
                                      QStringLiteral("--loglevel=error")});
    if (!npm.waitForFinished(600'000) || npm.exitCode() != 0) {
        why = QStringLiteral("npm ci of @anthropic-ai/claude-code failed: ") + QString::fromUtf8(npm.readAll());
        return {};
    }
    return installed;
}

// The environment `claude` runs in: the scratch home and nothing that reaches
// the network besides what a registration needs (none). CLAUDE_CONFIG_DIR points
// elsewhere, as a user's might: the connector must not pass it on.
QStringList peerEnvironment(const QString &home, const QString &elsewhere)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("DISABLE_AUTOUPDATER"), QStringLiteral("1"));
    environment.insert(QStringLiteral("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"), QStringLiteral("1"));
    environment.insert(QStringLiteral("DISABLE_TELEMETRY"), QStringLiteral("1"));
    environment.insert(QStringLiteral("DISABLE_ERROR_REPORTING"), QStringLiteral("1"));
    environment.insert(QStringLiteral("CLAUDE_CONFIG_DIR"), elsewhere);
    return environment.toStringList();
}

struct ClaudeCodePeer : ::testing::Test {
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("npm")).isEmpty())
            GTEST_SKIP() << "npm is not installed, so the real Claude Code cannot be: run scripts/test-setup.d/npm-peers.sh "
                            "(it installs npm too)";
        QString why;
        program = claudeProgram(why);
        ASSERT_FALSE(program.isEmpty()) << why.toStdString();
        environment = peerEnvironment(home.path(), elsewhere.path());
        QFile::copy(QStringLiteral("/usr/bin/true"), helper);
    }

    ClaudeConnector connector(bool withProgram) const
    {
        const QStringList env = environment;
        ClaudeConnector connector(home.path(), helper, {}, withProgram ? QStringList{program} : QStringList{},
                                  [env](const QStringList &arguments) {
                                      return ClaudeConnector::runClaudeCLI(arguments, {30, env});
                                  });
        connector.setHelperPlacementCheck([](const QString &) { return std::optional<QString>(); });
        return connector;
    }

    // `claude mcp get kovi-downloader` as the user would type it: its exit status and output.
    std::pair<int, QString> askClaude() const
    {
        QProcess claude;
        QProcessEnvironment env;
        for (const QString &entry : environment) {
            const qsizetype equals = entry.indexOf(QLatin1Char('='));
            if (entry.left(equals) != QStringLiteral("CLAUDE_CONFIG_DIR"))
                env.insert(entry.left(equals), entry.mid(equals + 1));
        }
        claude.setProcessEnvironment(env);
        claude.setProcessChannelMode(QProcess::MergedChannels);
        claude.start(program, {QStringLiteral("mcp"), QStringLiteral("get"), ClaudeConnector::serverName});
        claude.closeWriteChannel();
        if (!claude.waitForFinished(60'000)) {
            claude.kill();
            claude.waitForFinished();
            return {-1, {}};
        }
        return {claude.exitCode(), QString::fromUtf8(claude.readAll())};
    }

    nlohmann::ordered_json codeFile() const
    {
        const QByteArray bytes = readFile(QDir(home.path()).filePath(QStringLiteral(".claude.json")));
        return nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    }

    QTemporaryDir home;
    QTemporaryDir elsewhere;
    QTemporaryDir programs;
    QString helper = programs.filePath(QStringLiteral("kovi-mcp"));
    QString program;
    QStringList environment;
};

}

TEST_F(ClaudeCodePeer, RegistersRemovesAndReadsBackThroughTheRealProgram)
{
    // The user's own settings in Claude Code's file, which must survive (keys
    // Claude itself does not migrate away when it starts).
    writeFile(QDir(home.path()).filePath(QStringLiteral(".claude.json")),
              R"({"userKeep":{"a":[1,"ç"]},"projects":{"/srv/x":{"allowedTools":["Bash"]}},"mcpServers":{"other":{"type":"stdio","command":"/usr/bin/other","args":[],"env":{}}}})");
    const ClaudeConnector claude = connector(true);
    ASSERT_EQ(claude.claudeCodePath(), program);

    const ClaudeConnector::ConnectResult result = claude.connect();
    ASSERT_TRUE(std::holds_alternative<QList<Client>>(result));
    EXPECT_EQ(std::get<QList<Client>>(result), QList<Client>{Client::code});
    // The program wrote it (the direct edit writes no start-up record), in the home's file.
    nlohmann::ordered_json written = codeFile();
    EXPECT_TRUE(written.contains("firstStartTime") || written.contains("numStartups") || written.contains("migrationVersion"))
        << written.dump(2);
    EXPECT_EQ(written["mcpServers"]["kovi-downloader"]["command"], helper.toStdString());
    EXPECT_EQ(written["userKeep"], nlohmann::ordered_json::parse(R"({"a":[1,"ç"]})"));
    EXPECT_EQ(written["projects"]["/srv/x"]["allowedTools"], nlohmann::ordered_json::parse(R"(["Bash"])"));
    EXPECT_EQ(written["mcpServers"]["other"]["command"], "/usr/bin/other");
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    EXPECT_EQ(claude.statuses()[0], (ClaudeConnector::ClientStatus{Client::code, true, true, false}));

    const auto [found, shown] = askClaude();
    EXPECT_EQ(found, 0) << shown.toStdString();
    EXPECT_TRUE(shown.contains(helper)) << shown.toStdString();

    EXPECT_EQ(claude.disconnect(), std::nullopt);
    EXPECT_FALSE(codeFile()["mcpServers"].contains("kovi-downloader"));
    EXPECT_EQ(codeFile()["mcpServers"]["other"]["command"], "/usr/bin/other");
    EXPECT_EQ(claude.statuses()[0], (ClaudeConnector::ClientStatus{Client::code, true, false, false}));
    EXPECT_NE(askClaude().first, 0);
}

TEST_F(ClaudeCodePeer, TheEntryWrittenWithoutTheProgramIsOneTheProgramReads)
{
    writeFile(QDir(home.path()).filePath(QStringLiteral(".claude.json")), R"({"userKeep":true})");
    const ClaudeConnector direct = connector(false);
    ASSERT_FALSE(direct.claudeCodePath().has_value());
    const ClaudeConnector::ConnectResult result = direct.connect();
    ASSERT_TRUE(std::holds_alternative<QList<Client>>(result));
    EXPECT_EQ(codeFile()["mcpServers"]["kovi-downloader"]["type"], "stdio");

    const auto [found, shown] = askClaude();
    EXPECT_EQ(found, 0) << shown.toStdString();
    EXPECT_TRUE(shown.contains(helper)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("stdio"))) << shown.toStdString();
    EXPECT_EQ(codeFile()["userKeep"], true);
}
