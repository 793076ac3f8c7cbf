#include "control/ClaudeConnector.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

namespace {

// Claude Desktop keeps its settings in the XDG configuration folder on Linux.
const QString desktopConfigFolder = QStringLiteral(".config/Claude");
const QString desktopConfigName = QStringLiteral("claude_desktop_config.json");
const QString codeConfigName = QStringLiteral(".claude.json");
// Configuration files are small; a file beyond this is not Claude's and is not read.
constexpr qint64 largestConfigFile = 16 * 1024 * 1024;

std::optional<QString> readEntryCommand(const QString &path)
{
    QFile file(path);
    if (file.size() > largestConfigFile || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    const nlohmann::json root = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return std::nullopt;
    const auto servers = root.find("mcpServers");
    if (servers == root.end() || !servers->is_object())
        return std::nullopt;
    const auto entry = servers->find(ClaudeConnector::serverName.toStdString());
    if (entry == servers->end() || !entry->is_object())
        return std::nullopt;
    const auto command = entry->find("command");
    if (command == entry->end() || !command->is_string())
        return std::nullopt;
    return QString::fromStdString(command->get<std::string>());
}

}

ClaudeConnector::ClaudeConnector(QString home, std::optional<QString> helperPath, QString appPath,
                                 QStringList systemApplications, QStringList systemCLIPaths)
    : m_home(std::move(home))
    , m_helperPath(std::move(helperPath))
    , m_appPath(std::move(appPath))
    , m_systemApplications(std::move(systemApplications))
    , m_systemCLIPaths(std::move(systemCLIPaths))
{
}

QStringList ClaudeConnector::defaultSystemApplications()
{
    return {QStringLiteral("/usr/bin/claude-desktop"), QStringLiteral("/opt/Claude")};
}

QStringList ClaudeConnector::defaultSystemCLIPaths()
{
    return {QStringLiteral("/usr/local/bin/claude"), QStringLiteral("/usr/bin/claude")};
}

QString ClaudeConnector::desktopConfigPath() const
{
    return QDir(m_home).filePath(desktopConfigFolder + QLatin1Char('/') + desktopConfigName);
}

QString ClaudeConnector::codeConfigPath() const { return QDir(m_home).filePath(codeConfigName); }

bool ClaudeConnector::desktopInstalled() const
{
    for (const QString &path : m_systemApplications) {
        if (QFileInfo::exists(path))
            return true;
    }
    return QFileInfo(QDir(m_home).filePath(desktopConfigFolder)).isDir();
}

std::optional<QString> ClaudeConnector::claudeCodePath() const
{
    QStringList candidates{QDir(m_home).filePath(QStringLiteral(".local/bin/claude")),
                           QDir(m_home).filePath(QStringLiteral(".claude/local/claude"))};
    candidates += m_systemCLIPaths;
    for (const QString &path : candidates) {
        const QFileInfo info(path);
        if (info.isFile() && info.isExecutable())
            return path;
    }
    return std::nullopt;
}

ClaudeConnector::ClientStatus ClaudeConnector::clientStatus(Client client, bool installed,
                                                            const QString &configPath) const
{
    ClientStatus status{client, installed, false, false};
    // A file left behind by a client since removed still reports its entry.
    if (const std::optional<QString> command = readEntryCommand(configPath)) {
        status.connected = true;
        status.outdated = !m_helperPath || *m_helperPath != *command;
    }
    return status;
}

QList<ClaudeConnector::ClientStatus> ClaudeConnector::statuses() const
{
    const bool codePresent = claudeCodePath().has_value() || QFileInfo::exists(codeConfigPath());
    return {clientStatus(Client::code, codePresent, codeConfigPath()),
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
