/*
 * Finds the kovi-mcp executable in a folder, by default the application's own.
 */
#include "shell/mainwindow/McpExecutable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

std::optional<QString> mcpExecutablePathIn(const QString &applicationFolder)
{
    const QFileInfo info(QDir(applicationFolder).filePath(QStringLiteral("kovi-mcp")));
    // A folder can carry the execute permission too, so isFile() must also hold.
    if (!info.isFile() || !info.isExecutable())
        return std::nullopt;
    return info.absoluteFilePath();
}

std::optional<QString> mcpExecutablePath() { return mcpExecutablePathIn(QCoreApplication::applicationDirPath()); }
