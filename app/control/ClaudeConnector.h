#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the application knows of its link with the two Claude clients: whether
// each is present on this computer and whether its configuration holds the
// application's MCP entry ("kovi-downloader" under "mcpServers"), and whether that
// entry runs this copy's kovi-mcp. Reading only: it touches no file and runs no
// program. It blocks on file reads, so callers ask it away from the main thread.
class ClaudeConnector {
public:
    enum class Client { code, desktop };

    struct ClientStatus {
        Client client = Client::code;
        bool installed = false;
        bool connected = false;
        // The entry names another executable than this copy's kovi-mcp.
        bool outdated = false;

        bool operator==(const ClientStatus &) const = default;
    };

    // The entry's name under "mcpServers" in both configuration files.
    static inline const QString serverName = QStringLiteral("kovi-downloader");

    // `home` is the user's home folder; `helperPath` the path of this copy's
    // kovi-mcp (none when this copy has none: any entry then counts as
    // outdated); `systemApplications` are paths whose presence means Claude
    // Desktop is installed; `systemCLIPaths` places of the `claude` program
    // tried after the ones in the home folder.
    ClaudeConnector(QString home, std::optional<QString> helperPath, QString appPath,
                    QStringList systemApplications = defaultSystemApplications(),
                    QStringList systemCLIPaths = defaultSystemCLIPaths());

    static QStringList defaultSystemApplications();
    static QStringList defaultSystemCLIPaths();

    // Claude Code first, then Claude Desktop. Never fails: an unreadable or
    // malformed file reports "not connected".
    QList<ClientStatus> statuses() const;

    // Whether one status list means "this copy is already connected": some
    // client holds the entry and it runs this copy's kovi-mcp.
    static bool anyConnectedAndCurrent(const QList<ClientStatus> &statuses);

    QString desktopConfigPath() const;
    QString codeConfigPath() const;
    bool desktopInstalled() const;
    std::optional<QString> claudeCodePath() const;

private:
    ClientStatus clientStatus(Client client, bool installed, const QString &configPath) const;

    QString m_home;
    std::optional<QString> m_helperPath;
    QString m_appPath;
    QStringList m_systemApplications;
    QStringList m_systemCLIPaths;
};
