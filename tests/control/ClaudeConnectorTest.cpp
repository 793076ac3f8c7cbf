// The Claude connector against real files in a scratch home and a fake `claude`
// program (a shell script that records its arguments and environment and exits
// as the test says): registration, the direct-edit fallback, removal, the edits
// of Claude's files, and where the helper may live.
#include "control/ClaudeConfigFile.h"
#include "control/ClaudeConnector.h"
#include "foundation/AtomicFile.h"
#include "platform/ExecutablePlacement.h"
#include "support/FileContents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

using namespace kovi::test;
using Client = ClaudeConnector::Client;
using Failure = ClaudeConnector::Failure;
using Json = nlohmann::ordered_json;

namespace {

// Claude Desktop's file as Claude writes it: two-space indentation, no escaped
// slashes, keys in the order they were set.
const QByteArray claudeDesktopFixture = R"({
  "mcpServers": {
    "files": {
      "command": "/usr/bin/mcp-files",
      "args": [
        "--root",
        "/home/ana/Documentos"
      ],
      "env": {
        "TOKEN": "ção/✓"
      }
    }
  },
  "globalShortcut": "Ctrl+Space",
  "ratio": 1.5,
  "big": 12345678901234567890,
  "nothing": null
})";

void putClaudeFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeFile(path, bytes);
    if (executable)
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

Json readJson(const QString &path)
{
    const QByteArray bytes = readFile(path);
    return Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
}

// A scratch home with a helper that passes the placement rule (tests of where a
// helper may live call the rule itself), and a fake `claude` when asked.
struct ClaudeHome {
    QTemporaryDir home;
    QTemporaryDir programs;
    QString helper = programs.filePath(QStringLiteral("kovi-mcp"));
    QString log = programs.filePath(QStringLiteral("claude-runs.log"));
    QString addStatusFile = programs.filePath(QStringLiteral("add-status"));

    ClaudeHome() { putClaudeFile(helper, "#!/bin/sh\nexit 0\n", true); }

    QString path(const char *relative) const { return QDir(home.path()).filePath(QString::fromUtf8(relative)); }

    // A `claude` in ~/.local/bin that writes one line per run (its arguments and
    // CLAUDE_CONFIG_DIR) and exits with the status in `addStatusFile` for "add"
    // (0 when absent), 0 otherwise. With `hang`, "add" ignores SIGTERM and never ends.
    void installFakeClaude(bool hang = false)
    {
        QString script = QStringLiteral("#!/bin/sh\n"
                                        "echo \"$* | CLAUDE_CONFIG_DIR=${CLAUDE_CONFIG_DIR-unset}\" >> '%1'\n"
                                        "if [ \"$2\" = add ]; then\n")
                             .arg(log);
        if (hang)
            script += QStringLiteral("  trap '' TERM\n  while :; do sleep 1; done\n");
        script += QStringLiteral("  [ -f '%1' ] && exit \"$(cat '%1')\"\nfi\nexit 0\n").arg(addStatusFile);
        putClaudeFile(path(".local/bin/claude"), script.toUtf8(), true);
    }

    QStringList runs() const
    {
        const QString text = QString::fromUtf8(readFile(log));
        return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    ClaudeConnector connector(double limitSeconds = 30) const
    {
        QStringList environment = QProcessEnvironment::systemEnvironment().toStringList();
        environment.append(QStringLiteral("CLAUDE_CONFIG_DIR=/somewhere/else"));
        ClaudeConnector connector(home.path(), helper, {}, {},
                                  [limitSeconds, environment](const QStringList &arguments) {
                                      return ClaudeConnector::runClaudeCLI(arguments, {limitSeconds, environment});
                                  });
        connector.setHelperPlacementCheck([](const QString &) { return std::optional<QString>(); });
        return connector;
    }
};

Json expectedEntry(const QString &helper, bool code)
{
    Json entry = Json::object();
    if (code)
        entry["type"] = "stdio";
    entry["command"] = helper.toStdString();
    entry["args"] = Json::array();
    if (code)
        entry["env"] = Json::object();
    return entry;
}

}

TEST(ClaudeConnector, RegistersThroughClaudeAndFallsBackToItsFileWhenTheProgramFails)
{
    struct Case {
        const char *name;
        const char *addStatus; // none: "add" exits 0 but writes nothing
    };
    for (const Case &c : {Case{"add fails", "1"}, Case{"add succeeds but writes nothing", nullptr}}) {
        SCOPED_TRACE(c.name);
        ClaudeHome home;
        home.installFakeClaude();
        if (c.addStatus)
            writeFile(home.addStatusFile, c.addStatus);
        const ClaudeConnector::ConnectResult result = home.connector().connect();
        ASSERT_TRUE(std::holds_alternative<QList<Client>>(result));
        EXPECT_EQ(std::get<QList<Client>>(result), QList<Client>{Client::code});

        // The program was asked to remove, then to add, and never saw CLAUDE_CONFIG_DIR.
        EXPECT_EQ(home.runs(), (QStringList{QStringLiteral("mcp remove --scope user kovi-downloader | CLAUDE_CONFIG_DIR=unset"),
                                            QStringLiteral("mcp add --scope user kovi-downloader -- ") + home.helper
                                                + QStringLiteral(" | CLAUDE_CONFIG_DIR=unset")}));
        // The entry the program did not write is written into ~/.claude.json directly.
        const Json code = readJson(home.path(".claude.json"));
        EXPECT_EQ(code, (Json{{"mcpServers", {{"kovi-downloader", expectedEntry(home.helper, true)}}}}));
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(home.path(".claude.json")).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(home.connector().statuses()[0], (ClaudeConnector::ClientStatus{Client::code, true, true, false}));
    }
}

TEST(ClaudeConnector, AClaudeThatHangsIsStoppedAndTheFileIsWrittenInstead)
{
    ClaudeHome home;
    home.installFakeClaude(/*hang=*/true);
    // The limit is 30 s in the application; a short one here.
    const ClaudeConnector::ConnectResult result = home.connector(0.3).connect();
    ASSERT_TRUE(std::holds_alternative<QList<Client>>(result));
    EXPECT_EQ(readJson(home.path(".claude.json"))["mcpServers"]["kovi-downloader"], expectedEntry(home.helper, true));
    // The stopped run counts as failed: -1, and nothing of it is left running.
    const QString hanging = home.path(".local/bin/claude");
    EXPECT_EQ(ClaudeConnector::runClaudeCLI({hanging, QStringLiteral("mcp"), QStringLiteral("add")}, {0.2, {}}), -1);
    EXPECT_EQ(ClaudeConnector::runClaudeCLI({home.path("missing/claude")}), -1);
}

TEST(ClaudeConnector, DesktopConfigurationKeepsEveryOtherKeyByteForByte)
{
    ClaudeHome home;
    const QString desktopFile = home.path(".config/Claude/claude_desktop_config.json");
    putClaudeFile(desktopFile, claudeDesktopFixture);
    const ClaudeConnector connector = home.connector();

    const ClaudeConnector::ConnectResult result = connector.connect();
    ASSERT_TRUE(std::holds_alternative<QList<Client>>(result));
    EXPECT_EQ(std::get<QList<Client>>(result), QList<Client>{Client::desktop});
    Json after = readJson(desktopFile);
    EXPECT_EQ(after["mcpServers"]["kovi-downloader"], expectedEntry(home.helper, false));
    after["mcpServers"].erase("kovi-downloader");
    EXPECT_EQ(after, readJson(home.path(".config/Claude/claude_desktop_config.json.bak-kovi")));
    // The one-time backup holds the file as it was.
    EXPECT_EQ(readFile(desktopFile + QStringLiteral(".bak-kovi")), claudeDesktopFixture);
    EXPECT_EQ(connector.statuses()[1], (ClaudeConnector::ClientStatus{Client::desktop, true, true, false}));

    // Removing the entry gives back the very bytes Claude wrote.
    EXPECT_EQ(connector.disconnect(), std::nullopt);
    EXPECT_EQ(readFile(desktopFile), claudeDesktopFixture);
    EXPECT_EQ(connector.statuses()[1], (ClaudeConnector::ClientStatus{Client::desktop, true, false, false}));
}

TEST(ClaudeConnector, AFileThatIsNotAJsonObjectIsNeverTouched)
{
    for (const QByteArray &content : {QByteArray("{\"mcpServers\": {"), QByteArray("[1, 2]"), QByteArray("\"text\""),
                                      QByteArray("{} trailing")}) {
        SCOPED_TRACE(content.toStdString());
        for (const char *file : {".config/Claude/claude_desktop_config.json", ".claude.json"}) {
            ClaudeHome home;
            putClaudeFile(home.path(file), content);
            const ClaudeConnector connector = home.connector();
            const ClaudeConnector::ConnectResult result = connector.connect();
            ASSERT_TRUE(std::holds_alternative<Failure>(result));
            const Failure failure = std::get<Failure>(result);
            EXPECT_EQ(failure.kind, Failure::Kind::invalidConfig);
            EXPECT_EQ(failure.detail, QFileInfo(home.path(file)).fileName());
            EXPECT_EQ(failure.message(), QStringLiteral("O arquivo ") + QFileInfo(home.path(file)).fileName()
                                             + QStringLiteral(" do Claude está com erro; o Kovi não mexeu nele."));
            EXPECT_EQ(readFile(home.path(file)), content);
            EXPECT_FALSE(QFileInfo::exists(home.path(file) + QStringLiteral(".bak-kovi")));
            // Disconnect finds no entry in it and leaves it alone too.
            EXPECT_EQ(connector.disconnect(), std::nullopt);
            EXPECT_EQ(readFile(home.path(file)), content);
        }
    }
}

TEST(ClaudeConnector, TheBackupIsMadeOnceBeforeTheFirstChangeAndNeverReplaced)
{
    ClaudeHome home;
    QDir().mkpath(home.path(".config/Claude"));
    const QString desktopFile = home.path(".config/Claude/claude_desktop_config.json");
    const QString backup = desktopFile + QStringLiteral(".bak-kovi");

    // A file the connector creates holds only the entry, and has no backup.
    ASSERT_TRUE(std::holds_alternative<QList<Client>>(home.connector().connect()));
    EXPECT_EQ(readJson(desktopFile), (Json{{"mcpServers", {{"kovi-downloader", expectedEntry(home.helper, false)}}}}));
    EXPECT_FALSE(QFileInfo::exists(backup));
    const QByteArray created = readFile(desktopFile);

    // Its next change keeps a copy of it, and later changes keep that copy.
    ASSERT_TRUE(std::holds_alternative<QList<Client>>(home.connector().connect()));
    EXPECT_EQ(readFile(backup), created);
    putClaudeFile(home.helper + QStringLiteral("2"), "#!/bin/sh\n", true);
    ClaudeConnector moved(home.home.path(), home.helper + QStringLiteral("2"), {}, {});
    moved.setHelperPlacementCheck([](const QString &) { return std::optional<QString>(); });
    EXPECT_EQ(home.connector().statuses()[1], (ClaudeConnector::ClientStatus{Client::desktop, true, true, false}));
    EXPECT_EQ(moved.statuses()[1], (ClaudeConnector::ClientStatus{Client::desktop, true, true, true}));
    ASSERT_TRUE(std::holds_alternative<QList<Client>>(moved.connect()));
    EXPECT_EQ(moved.statuses()[1], (ClaudeConnector::ClientStatus{Client::desktop, true, true, false}));
    EXPECT_EQ(readFile(backup), created);
}

TEST(ClaudeConnector, ConnectRefusesWithoutAHelperOrAClientAndDisconnectOfNothingChangesNothing)
{
    ClaudeHome home;
    ClaudeConnector noHelper(home.home.path(), std::nullopt, {}, {});
    putClaudeFile(home.path(".claude.json"), "{}");
    EXPECT_EQ(std::get<Failure>(noHelper.connect()), (Failure{Failure::Kind::helperMissing, {}}));
    ClaudeConnector notExecutable(home.home.path(), home.log, {}, {});
    EXPECT_EQ(std::get<Failure>(notExecutable.connect()).kind, Failure::Kind::helperMissing);
    EXPECT_EQ(readFile(home.path(".claude.json")), "{}");

    ClaudeHome empty;
    EXPECT_EQ(std::get<Failure>(empty.connector().connect()), (Failure{Failure::Kind::noClaudeFound, {}}));
    EXPECT_EQ(empty.connector().disconnect(), std::nullopt);
    EXPECT_TRUE(QDir(empty.home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST(ClaudeConnector, DisconnectRemovesAnyEntryOfThatNameAndKeepsTheServersObject)
{
    ClaudeHome home;
    home.installFakeClaude();
    putClaudeFile(home.path(".claude.json"), R"({"projects":{"/x":{"allowedTools":[]}},"mcpServers":{"kovi-downloader":"old"}})");
    putClaudeFile(home.path(".config/Claude/claude_desktop_config.json"),
                  R"({"mcpServers":{"kovi-downloader":{"args":[]},"other":{"command":"o"}}})");
    const ClaudeConnector connector = home.connector();
    // Neither entry is usable, so neither client reads as connected...
    EXPECT_FALSE(ClaudeConnector::anyConnectedAndCurrent(connector.statuses()));
    // ...but disconnect removes both.
    EXPECT_EQ(connector.disconnect(), std::nullopt);
    EXPECT_EQ(readJson(home.path(".claude.json")),
              Json::parse(R"({"projects":{"/x":{"allowedTools":[]}},"mcpServers":{}})"));
    EXPECT_EQ(readJson(home.path(".config/Claude/claude_desktop_config.json")),
              Json::parse(R"({"mcpServers":{"other":{"command":"o"}}})"));
    EXPECT_EQ(home.runs(), QStringList{QStringLiteral("mcp remove --scope user kovi-downloader | CLAUDE_CONFIG_DIR=unset")});
}

TEST(ClaudeConnector, AWriteThatFailsLeavesTheFileAsItWasAndSaysWhy)
{
    ClaudeHome home;
    const QString desktopFile = home.path(".config/Claude/claude_desktop_config.json");
    putClaudeFile(desktopFile, claudeDesktopFixture);
    AtomicFile::setFailureInjectorForTesting([](const QString &) { return ENOSPC; });
    const ClaudeConnector::ConnectResult result = home.connector().connect();
    AtomicFile::setFailureInjectorForTesting({});
    ASSERT_TRUE(std::holds_alternative<Failure>(result));
    EXPECT_EQ(std::get<Failure>(result).message(),
              QStringLiteral("Não foi possível gravar a configuração do Claude: não há espaço livre no disco."));
    EXPECT_EQ(readFile(desktopFile), claudeDesktopFixture);
}

// A configuration kept by a dotfile manager is a link: the edit goes to the file
// it points to, and the link stays a link.
TEST(ClaudeConnector, ALinkedConfigurationIsEditedAtItsTarget)
{
    ClaudeHome home;
    QTemporaryDir dotfiles;
    const QString target = dotfiles.filePath(QStringLiteral("claude/claude.json"));
    putClaudeFile(target, R"({"theme":"dark"})");
    const QString link = home.path(".claude.json");
    ASSERT_TRUE(QFile::link(target, link));
    // The Desktop folder is a link too.
    ASSERT_TRUE(QDir().mkpath(dotfiles.filePath(QStringLiteral("Claude"))));
    QDir().mkpath(home.path(".config"));
    ASSERT_TRUE(QFile::link(dotfiles.filePath(QStringLiteral("Claude")), home.path(".config/Claude")));

    const ClaudeConnector::ConnectResult result = home.connector().connect();
    ASSERT_TRUE(std::holds_alternative<QList<Client>>(result));
    EXPECT_EQ(std::get<QList<Client>>(result), (QList<Client>{Client::code, Client::desktop}));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readJson(target)["theme"], "dark");
    EXPECT_EQ(readJson(target)["mcpServers"]["kovi-downloader"], expectedEntry(home.helper, true));
    EXPECT_EQ(readFile(target + QStringLiteral(".bak-kovi")), R"({"theme":"dark"})");
    EXPECT_TRUE(QFileInfo(home.path(".config/Claude")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(dotfiles.filePath(QStringLiteral("Claude/claude_desktop_config.json"))));

    EXPECT_EQ(home.connector().disconnect(), std::nullopt);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readJson(target), Json::parse(R"({"theme":"dark","mcpServers":{}})"));
}

// Claude Code rewrites ~/.claude.json often; a write of its own that lands while
// ours is under way is kept, and our entry is made again on top of it.
TEST(ClaudeConnector, AChangeClaudeMakesWhileTheEditIsWrittenIsKept)
{
    ClaudeHome home;
    const QString codeFile = home.path(".claude.json");
    putClaudeFile(codeFile, R"({"numStartups":1})");
    int interruptions = 0;
    AtomicFile::setFailureInjectorForTesting([&](const QString &path) {
        // Claude writes its file in the instant before ours takes its place.
        if (path == codeFile && interruptions < 2) {
            ++interruptions;
            writeFile(codeFile, QStringLiteral(R"({"numStartups":%1,"tipsHistory":{"a":1}})")
                                    .arg(interruptions + 1)
                                    .toUtf8());
        }
        return 0;
    });
    const ClaudeConnector::ConnectResult result = home.connector().connect();
    AtomicFile::setFailureInjectorForTesting({});
    ASSERT_TRUE(std::holds_alternative<QList<Client>>(result));
    EXPECT_EQ(interruptions, 2);
    Json after = readJson(codeFile);
    EXPECT_EQ(after["numStartups"], 3);
    EXPECT_EQ(after["tipsHistory"], Json::parse(R"({"a":1})"));
    EXPECT_EQ(after["mcpServers"]["kovi-downloader"], expectedEntry(home.helper, true));
    // No hidden file of the exchange is left beside it.
    EXPECT_EQ(QDir(home.home.path()).entryList({QStringLiteral(".claude.json.*")}, QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral(".claude.json.bak-kovi")});
}

TEST(ClaudeConnector, AChangeThatBreaksTheFileMidEditIsPutBackUntouched)
{
    ClaudeHome home;
    const QString codeFile = home.path(".claude.json");
    putClaudeFile(codeFile, R"({"a":1})");
    AtomicFile::setFailureInjectorForTesting([&](const QString &path) {
        if (path == codeFile)
            writeFile(codeFile, "{\"a\":");
        return 0;
    });
    const ClaudeConnector::ConnectResult result = home.connector().connect();
    AtomicFile::setFailureInjectorForTesting({});
    ASSERT_TRUE(std::holds_alternative<Failure>(result));
    EXPECT_EQ(std::get<Failure>(result).kind, Failure::Kind::invalidConfig);
    EXPECT_EQ(readFile(codeFile), "{\"a\":");
}

// Claude runs the helper's path every time it starts: a helper that someone else
// could replace, or that sits in a temporary place, is never registered.
TEST(ClaudeHelperPlacement, OnlyAHelperThatOnlyRootOrTheUserCanChangeIsHandedToClaude)
{
    QTemporaryDir scratch; // in the system's temporary folder
    const auto helperIn = [&](const char *folder, QFileDevice::Permissions folderMode, QFileDevice::Permissions fileMode) {
        const QString path = scratch.filePath(QString::fromUtf8(folder) + QStringLiteral("/kovi-mcp"));
        putClaudeFile(path, "#!/bin/sh\n", true);
        QFile::setPermissions(path, fileMode);
        QFile::setPermissions(QFileInfo(path).path(), folderMode);
        return path;
    };
    using P = QFileDevice;
    const auto owner = P::ReadOwner | P::WriteOwner | P::ExeOwner | P::ReadUser | P::WriteUser | P::ExeUser;
    const auto readExe = P::ReadGroup | P::ExeGroup | P::ReadOther | P::ExeOther;
    const QString groupWritable = helperIn("group", owner | readExe | P::WriteGroup, owner | readExe);
    const QString otherWritable = helperIn("other", owner | readExe | P::WriteOther, owner | readExe);
    const QString writableFile = helperIn("file", owner, owner | readExe | P::WriteOther);
    const QString tidy = helperIn("tidy", owner, owner | readExe);
    const QString link = scratch.filePath(QStringLiteral("tidy/true-link"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/bin/true"), link));

    // Temporary folders aside, the first folder or file others may write to is named.
    const ExecutablePlacement::Rules noTemporary{QStringList{}};
    EXPECT_EQ(ExecutablePlacement::unsafePlace(groupWritable, noTemporary), QFileInfo(groupWritable).path());
    EXPECT_EQ(ExecutablePlacement::unsafePlace(otherWritable, noTemporary), QFileInfo(otherWritable).path());
    EXPECT_EQ(ExecutablePlacement::unsafePlace(writableFile, noTemporary), writableFile);
    // A tidy folder inside a folder everyone writes to is no better.
    const std::optional<QString> above = ExecutablePlacement::unsafePlace(tidy, noTemporary);
    if (QFileInfo(QDir::tempPath()).permissions() & (P::WriteOther | P::WriteGroup)) {
        ASSERT_TRUE(above.has_value());
        EXPECT_NE(*above, QFileInfo(tidy).path());
    }
    // In the temporary folder (an AppImage's mount lives there too) it is refused outright.
    EXPECT_EQ(ExecutablePlacement::unsafePlace(tidy), QFileInfo(tidy).path());
    EXPECT_TRUE(ExecutablePlacement::unsafePlace(link).has_value());
    EXPECT_EQ(ExecutablePlacement::unsafePlace(scratch.filePath(QStringLiteral("absent"))),
              scratch.filePath(QStringLiteral("absent")));
    // A program the system installed is fine.
    EXPECT_EQ(ExecutablePlacement::unsafePlace(QStringLiteral("/usr/bin/true")), std::nullopt);

    // The connector asks the rule before it writes anything.
    QTemporaryDir home;
    putClaudeFile(QDir(home.path()).filePath(QStringLiteral(".claude.json")), "{}");
    ClaudeConnector connector(home.path(), tidy, {}, {});
    const ClaudeConnector::ConnectResult result = connector.connect();
    ASSERT_TRUE(std::holds_alternative<Failure>(result));
    EXPECT_EQ(std::get<Failure>(result), (Failure{Failure::Kind::appNotInstalled, QFileInfo(tidy).path()}));
    EXPECT_EQ(std::get<Failure>(result).message(),
              QStringLiteral("Este Kovi roda de uma pasta que não é protegida (") + QFileInfo(tidy).path()
                  + QStringLiteral("): instale o pacote .deb, como explica a seção \"Install the package\" do README, e "
                                   "conecte pelo Kovi instalado."));
    EXPECT_EQ(readFile(QDir(home.path()).filePath(QStringLiteral(".claude.json"))), "{}");
}
