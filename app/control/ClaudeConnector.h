#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

// Makes kovi-mcp known to Claude on this computer, so that Claude can start it
// and use the application: Claude Desktop reads its servers from a JSON file;
// Claude Code's `claude` program registers them (with a direct edit of its file
// when the program is absent or fails). The connector finds which clients are
// present, tells for each whether the "kovi-downloader" entry is there and runs
// this copy's kovi-mcp, and connects or disconnects every client in one call.
//
// It keeps nothing between calls: each call looks at the disk again. Every call
// blocks on files and on runs of `claude` (each at most about 33 s), so callers
// run it away from the main thread. Claude's files are edited by
// ClaudeConfigFile, which keeps every other key and a one-time backup.
struct ClaudeRunOptions {
    // How long one run of `claude` may take before it is stopped.
    double limitSeconds = 30;
    // "NAME=value" entries the run starts from; absent: this process's.
    std::optional<QStringList> environment;
};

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

    struct Failure {
        enum class Kind { appNotInstalled, writeFailed, invalidConfig, helperMissing, noClaudeFound };
        Kind kind = Kind::writeFailed;
        // The unsafe place (appNotInstalled), what failed (writeFailed) or the
        // file's name (invalidConfig).
        QString detail;

        QString message() const;
        bool operator==(const Failure &) const = default;
    };

    // The registered clients (Claude Code first), or why nothing more was done.
    using ConnectResult = std::variant<QList<Client>, Failure>;

    // Runs `claude` (the argument list starts with its path) and gives its exit
    // status, -1 when it could not start, was stopped, or ended by a signal.
    using Runner = std::function<int(const QStringList &arguments)>;

    using RunOptions = ClaudeRunOptions;

    // The entry's name under "mcpServers" in both configuration files.
    static inline const QString serverName = QStringLiteral("kovi-downloader");

    // `home` is the user's home folder; `helperPath` the path of this copy's
    // kovi-mcp (none when this copy has none: any entry then counts as
    // outdated and connect fails); `systemApplications` are paths whose presence
    // means Claude Desktop is installed; `systemCLIPaths` places of the `claude`
    // program tried after the ones in the home folder; `run` runs it (default:
    // runClaudeCLI with its defaults).
    ClaudeConnector(QString home, std::optional<QString> helperPath,
                    QStringList systemApplications = defaultSystemApplications(),
                    QStringList systemCLIPaths = defaultSystemCLIPaths(), Runner run = {});

    // Tells the place that makes a helper unsafe to hand to Claude, or nothing
    // (default: ExecutablePlacement::unsafePlace with its rules).
    using PlacementCheck = std::function<std::optional<QString>(const QString &helper)>;
    void setHelperPlacementCheck(PlacementCheck check) { m_placementCheck = std::move(check); }

    static QStringList defaultSystemApplications();
    static QStringList defaultSystemCLIPaths();

    // Claude Code first, then Claude Desktop. Never fails: an unreadable or
    // malformed file reports "not connected".
    QList<ClientStatus> statuses() const;

    // Registers this copy's kovi-mcp in every client found. Nothing is rolled
    // back: when Claude Desktop's file cannot be written after Claude Code was
    // registered, Claude Code stays registered.
    ConnectResult connect() const;

    // Removes the entry from both clients; a file without it is left alone.
    std::optional<Failure> disconnect() const;

    // Whether one status list means "this copy is already connected": some
    // client holds the entry and it runs this copy's kovi-mcp.
    static bool anyConnectedAndCurrent(const QList<ClientStatus> &statuses);

    // The one place that says where Claude keeps its files on Linux.
    static QString desktopConfigFolder(const QString &home); // ~/.config/Claude
    QString desktopConfigPath() const;                        // …/claude_desktop_config.json
    QString codeConfigPath() const;                           // ~/.claude.json
    const QString &home() const { return m_home; }

    bool desktopInstalled() const;
    std::optional<QString> claudeCodePath() const;

    // The default runner: standard input, output and error on the null device;
    // the environment with the system's program folders before PATH and without
    // CLAUDE_CONFIG_DIR (so that `claude` works on ~/.claude.json, the file this
    // connector reads); stopped after the limit (terminate, 2 s, kill, 1 s).
    static int runClaudeCLI(const QStringList &arguments, const RunOptions &options = {});

private:
    ClientStatus clientStatus(Client client, bool installed, const QString &configPath) const;
    bool codePresent() const;
    std::optional<Failure> registerWithClaudeCode() const;
    std::optional<Failure> editConfigFile(const QString &path, bool codeEntry) const;
    std::optional<Failure> removeFromConfigFile(const QString &path) const;
    int run(const QStringList &arguments) const;

    QString m_home;
    std::optional<QString> m_helperPath;
    QStringList m_systemApplications;
    QStringList m_systemCLIPaths;
    Runner m_run;
    PlacementCheck m_placementCheck;
};
