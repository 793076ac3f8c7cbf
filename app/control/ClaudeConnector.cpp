/*
 * Registers, reports and removes one server entry for two Claude clients, looking at the disk anew
 * on each call. Connecting checks the helper executable first, then handles Claude Code and then
 * Claude Desktop, stopping at the first failure. Claude Code is changed through its own program
 * when there is one, with a direct edit of its JSON file as the fallback; Claude Desktop is
 * changed only by such an edit. Direct edits go through ClaudeConfigFile::edit, whose outcome
 * failureOf turns into the Failure that the user reads.
 */
#include "control/ClaudeConnector.h"

#include "control/ClaudeConfigFile.h"
#include "foundation/ProcessTerminator.h"
#include "platform/ChildProcess.h"
#include "platform/ExecutablePlacement.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

namespace {

const QString desktopConfigName = QStringLiteral("claude_desktop_config.json");
const QString codeConfigName = QStringLiteral(".claude.json");
// Where `claude` and what it starts are looked for first; the inherited PATH follows.
const QString programFolders = QStringLiteral("/usr/local/bin:/usr/bin:/bin:");

using Json = ClaudeConfigFile::Json;

// Looking up a missing key on a non-const object inserts it as null, so an absent "mcpServers" and
// one of the wrong type, such as a list, both end up as an empty object here. The reference points
// into `root` and may dangle once another key is added there.
Json &serversOf(Json &root)
{
    Json &servers = root["mcpServers"];
    if (!servers.is_object())
        servers = Json::object();
    return servers;
}

}

QString ClaudeConnector::Failure::message() const
{
    switch (kind) {
    case Kind::appNotInstalled:
        // Trying again cannot help: only an installed copy has a kovi-mcp that
        // others cannot replace, so the text says how to get one.
        return QStringLiteral("Este Kovi roda de uma pasta que não é protegida (") + detail
               + QStringLiteral("): instale o pacote .deb, como explica a seção \"Install the package\" do README, e "
                                "conecte pelo Kovi instalado.");
    case Kind::writeFailed:
        return QStringLiteral("Não foi possível gravar a configuração do Claude: ") + detail;
    case Kind::invalidConfig:
        return QStringLiteral("O arquivo ") + detail + QStringLiteral(" do Claude está com erro; o Kovi não mexeu nele.");
    case Kind::helperMissing:
        return QStringLiteral("Esta cópia do Kovi não tem o conector do Claude. Atualize o Kovi Radurevava.");
    case Kind::noClaudeFound:
        return QStringLiteral(
            "Nenhum Claude encontrado neste computador. Instale o Claude Desktop ou o Claude Code e tente de novo.");
    }
    return {};
}

// An absent helper path is accepted: statuses() and disconnect() still work without it, and only
// connect() refuses.
ClaudeConnector::ClaudeConnector(QString home, std::optional<QString> helperPath, QStringList systemApplications,
                                 QStringList systemCLIPaths, Runner run)
    : m_home(std::move(home))
    , m_helperPath(std::move(helperPath))
    , m_systemApplications(std::move(systemApplications))
    , m_systemCLIPaths(std::move(systemCLIPaths))
    , m_run(std::move(run))
{
}

QStringList ClaudeConnector::defaultSystemApplications()
{
    // Where the community packages of Claude Desktop for Linux install it.
    return {QStringLiteral("/usr/bin/claude-desktop"), QStringLiteral("/usr/lib/claude-desktop"),
            QStringLiteral("/opt/Claude")};
}

QStringList ClaudeConnector::defaultSystemCLIPaths()
{
    return {QStringLiteral("/usr/local/bin/claude"), QStringLiteral("/usr/bin/claude")};
}

QString ClaudeConnector::desktopConfigFolder(const QString &home)
{
    return QDir(home).filePath(QStringLiteral(".config/Claude"));
}

QString ClaudeConnector::desktopConfigPath() const
{
    return QDir(desktopConfigFolder(m_home)).filePath(desktopConfigName);
}

QString ClaudeConnector::codeConfigPath() const { return QDir(m_home).filePath(codeConfigName); }

// One sign is enough, and a listed path may be a file or a folder. The configuration folder alone
// counts too, so a client that left its folder behind is still reported as installed.
bool ClaudeConnector::desktopInstalled() const
{
    for (const QString &path : m_systemApplications) {
        if (QFileInfo::exists(path))
            return true;
    }
    if (QFileInfo::exists(QDir(m_home).filePath(QStringLiteral(".local/bin/claude-desktop"))))
        return true;
    return QFileInfo(desktopConfigFolder(m_home)).isDir();
}

std::optional<QString> ClaudeConnector::claudeCodePath() const
{
    QStringList candidates{QDir(m_home).filePath(QStringLiteral(".local/bin/claude")),
                           QDir(m_home).filePath(QStringLiteral(".claude/local/claude"))};
    candidates += m_systemCLIPaths;
    for (const QString &path : candidates) {
        // QFileInfo follows links, so a link whose target is gone is passed over. Folders usually
        // carry the execute permission, hence the separate test for a file.
        const QFileInfo info(path);
        if (info.isFile() && info.isExecutable())
            return path;
    }
    return std::nullopt;
}

// The configuration file alone is enough: connect() can then register by direct edit although no
// program was found.
bool ClaudeConnector::codePresent() const
{
    return claudeCodePath().has_value() || QFileInfo::exists(codeConfigPath());
}

ClaudeConnector::ClientStatus ClaudeConnector::clientStatus(Client client, bool installed,
                                                            const QString &configPath) const
{
    ClientStatus status{client, installed, false, false};
    // A file left behind by a client since removed still reports its entry.
    if (const std::optional<QString> command = ClaudeConfigFile::entryCommand(configPath, serverName)) {
        status.connected = true;
        // The paths are compared as text: an entry that reaches this same helper through a link,
        // or by another spelling, counts as outdated.
        status.outdated = !m_helperPath || *m_helperPath != *command;
    }
    return status;
}

QList<ClaudeConnector::ClientStatus> ClaudeConnector::statuses() const
{
    return {clientStatus(Client::code, codePresent(), codeConfigPath()),
            clientStatus(Client::desktop, desktopInstalled(), desktopConfigPath())};
}

bool ClaudeConnector::anyConnectedAndCurrent(const QList<ClientStatus> &statuses)
{
    for (const ClientStatus &status : statuses) {
        if (status.connected && !status.outdated)
            return true;
    }
    return false;
}

// Every check of the helper comes before the first change, so a refused helper leaves both clients
// as they were.
ClaudeConnector::ConnectResult ClaudeConnector::connect() const
{
    // The methods called below dereference m_helperPath without testing it and rely on this check.
    if (!m_helperPath || !QFileInfo(*m_helperPath).isFile() || !QFileInfo(*m_helperPath).isExecutable())
        return Failure{Failure::Kind::helperMissing, {}};
    // Claude runs this path whenever it starts: a helper that others could
    // replace, or that lives in a temporary place, is not handed to it.
    const std::optional<QString> unsafe =
        m_placementCheck ? m_placementCheck(*m_helperPath) : ExecutablePlacement::unsafePlace(*m_helperPath);
    if (unsafe)
        return Failure{Failure::Kind::appNotInstalled, QFileInfo(*m_helperPath).absolutePath()};

    QList<Client> connected;
    const bool code = codePresent();
    if (code) {
        if (std::optional<Failure> failure = registerWithClaudeCode())
            return *failure;
        connected.append(Client::code);
    }
    const bool desktop = desktopInstalled();
    if (desktop) {
        if (std::optional<Failure> failure = editConfigFile(desktopConfigPath(), false))
            return *failure;
        connected.append(Client::desktop);
    }
    // Reached with both false only when neither branch above ran, so nothing has been written at
    // this point.
    if (!code && !desktop)
        return Failure{Failure::Kind::noClaudeFound, {}};
    return connected;
}

std::optional<ClaudeConnector::Failure> ClaudeConnector::registerWithClaudeCode() const
{
    if (const std::optional<QString> program = claudeCodePath()) {
        // The result is ignored because there may be no entry to remove, as on a first connection.
        // Removing first keeps an older entry under this name from standing in the way of the add.
        run({*program, QStringLiteral("mcp"), QStringLiteral("remove"), QStringLiteral("--scope"),
             QStringLiteral("user"), serverName});
        // "--" ends the options, so what follows is taken as the command to start.
        const int added = run({*program, QStringLiteral("mcp"), QStringLiteral("add"), QStringLiteral("--scope"),
                               QStringLiteral("user"), serverName, QStringLiteral("--"), *m_helperPath});
        // A zero status is not enough: the entry must also be in the file that statuses() reads.
        // Otherwise the direct edit below writes it.
        if (added == 0 && ClaudeConfigFile::hasEntry(codeConfigPath(), serverName))
            return std::nullopt;
    }
    return editConfigFile(codeConfigPath(), true);
}

std::optional<ClaudeConnector::Failure> ClaudeConnector::disconnect() const
{
    if (const std::optional<QString> program = claudeCodePath()) {
        // The result is ignored: the loop below looks at the files themselves and removes whatever
        // entry is left.
        run({*program, QStringLiteral("mcp"), QStringLiteral("remove"), QStringLiteral("--scope"),
             QStringLiteral("user"), serverName});
    }
    for (const QString &path : {codeConfigPath(), desktopConfigPath()}) {
        // Without this test, the edit would create a file that does not exist, or add an empty
        // "mcpServers" to one that had none.
        if (!ClaudeConfigFile::hasEntry(path, serverName))
            continue;
        if (std::optional<Failure> failure = removeFromConfigFile(path))
            return failure;
    }
    return std::nullopt;
}

namespace {

// An unreadable file is reported as writeFailed, with a detail worded to end that message's
// sentence. An invalid one gives only its file name, which message() places inside its own.
std::optional<ClaudeConnector::Failure> failureOf(const ClaudeConfigFile::Outcome &outcome, const QString &path)
{
    using Kind = ClaudeConnector::Failure::Kind;
    switch (outcome.kind) {
    case ClaudeConfigFile::Outcome::Kind::done:
        return std::nullopt;
    case ClaudeConfigFile::Outcome::Kind::unreadable:
        return ClaudeConnector::Failure{Kind::writeFailed, QStringLiteral("sem permissão de leitura em ") + path};
    case ClaudeConfigFile::Outcome::Kind::invalid:
        return ClaudeConnector::Failure{Kind::invalidConfig, QFileInfo(path).fileName()};
    case ClaudeConfigFile::Outcome::Kind::writeFailed:
        return ClaudeConnector::Failure{Kind::writeFailed, outcome.detail};
    }
    return std::nullopt;
}

}

// With `codeEntry` the entry is {"type":"stdio","command":…,"args":[],"env":{}}; without it, only
// "command" and "args" are written. Requires m_helperPath to be set.
std::optional<ClaudeConnector::Failure> ClaudeConnector::editConfigFile(const QString &path, bool codeEntry) const
{
    const std::string command = m_helperPath->toStdString();
    // The edit may be applied again to a newer version of the file, so it builds the entry afresh
    // each time and leaves `command` intact.
    const auto edit = [&](Json &root) {
        Json entry = Json::object();
        if (codeEntry)
            entry["type"] = "stdio";
        entry["command"] = command;
        entry["args"] = Json::array();
        if (codeEntry)
            entry["env"] = Json::object();
        // The whole entry is replaced: arguments or variables added to it by hand are lost, while
        // other servers stay.
        serversOf(root)[serverName.toStdString()] = std::move(entry);
    };
    return failureOf(ClaudeConfigFile::edit(path, edit), path);
}

std::optional<ClaudeConnector::Failure> ClaudeConnector::removeFromConfigFile(const QString &path) const
{
    // "mcpServers" stays, even when it is left empty.
    const auto edit = [](Json &root) { serversOf(root).erase(serverName.toStdString()); };
    return failureOf(ClaudeConfigFile::edit(path, edit), path);
}

int ClaudeConnector::run(const QStringList &arguments) const
{
    return m_run ? m_run(arguments) : runClaudeCLI(arguments);
}

int ClaudeConnector::runClaudeCLI(const QStringList &arguments, const RunOptions &options)
{
    if (arguments.isEmpty())
        return -1;
    QProcessEnvironment environment;
    if (options.environment) {
        for (const QString &entry : *options.environment) {
            const qsizetype equals = entry.indexOf(QLatin1Char('='));
            // Splits at the first "=": "A=b=c" sets A to "b=c". An entry with no "=", or with
            // nothing before it, is skipped.
            if (equals > 0)
                environment.insert(entry.left(equals), entry.mid(equals + 1));
        }
    } else {
        environment = QProcessEnvironment::systemEnvironment();
    }
    // The fixed folders win over inherited ones: "/home/u/bin" becomes
    // "/usr/local/bin:/usr/bin:/bin:/home/u/bin".
    environment.insert(QStringLiteral("PATH"), programFolders + environment.value(QStringLiteral("PATH")));
    environment.remove(QStringLiteral("CLAUDE_CONFIG_DIR"));

    ChildProcessOptions launch;
    launch.program = arguments.first();
    launch.arguments = arguments.mid(1);
    launch.environment = environment.toStringList();
    // Nothing is read from the program; what it prints is drained and dropped.
    launch.maxCapturedBytes = 0;
    launch.mergeStandardError = true;
    const std::shared_ptr<ChildProcess> process = ChildProcess::start(launch);
    if (!process)
        return -1;
    // Blocks until the program ends or has been stopped: with the default limit at most about 30 +
    // 2 + 1 = 33 s.
    ProcessTerminator::stop(*process, options.limitSeconds);
    // A program ended by a signal has no exit status. Real statuses run from 0 to 255, so -1
    // cannot be mistaken for one.
    if (process->isRunning() || !process->exitCode())
        return -1;
    return *process->exitCode();
}
