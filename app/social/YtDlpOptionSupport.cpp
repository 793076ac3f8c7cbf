/*
 * Finds out whether a yt-dlp file knows an option by running it with --help and searching the text
 * it prints. A question first identifies the file on disk, then looks for its help text in a
 * process-wide cache, and starts the program only on a miss. The whole text is kept rather than
 * one answer, so a single successful run serves later questions about other options too. A mutex
 * guards the cache but is not held while the program runs.
 */
#include "social/YtDlpOptionSupport.h"

#include "foundation/ProcessTerminator.h"
#include "social/MediaToolPaths.h"
#include "social/TrustedToolFile.h"
#include "social/YtDlpOutputLines.h"

#include <QRegularExpression>

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <tuple>

namespace YtDlpOptionSupport {
namespace {

using FileIdentity = std::tuple<QString, qint64, qint64, qint64, quint64>;

struct Cache {
    std::mutex mutex;
    std::map<FileIdentity, QString> helpTexts;
};

Cache &cache()
{
    static Cache shared;
    return shared;
}

// The cache key. A file replaced at the same path differs in inode, size or modification time, so
// it misses the old entry and its help is read afresh. Nothing is returned when the file cannot be
// examined.
std::optional<FileIdentity> identityOf(const QString &path)
{
    struct stat status {};
    if (::stat(path.toLocal8Bit().constData(), &status) != 0)
        return std::nullopt;
    return FileIdentity{path, static_cast<qint64>(status.st_size), static_cast<qint64>(status.st_mtim.tv_sec),
                        static_cast<qint64>(status.st_mtim.tv_nsec), static_cast<quint64>(status.st_ino)};
}

// Empty text stands for every failure: a file that may not be run, a failed start, the limit, a
// stop or a non-zero exit.
QString readHelp(const QString &path, std::stop_token stop, std::chrono::milliseconds limit)
{
    if (!TrustedToolFile::isRunnable(path))
        return {};
    ChildProcessOptions options;
    options.program = path;
    options.arguments = {QStringLiteral("--ignore-config"), QStringLiteral("--help")};
    options.environment = MediaToolPaths::minimalToolEnvironment();
    options.maxCapturedBytes = 1024 * 1024;
    const std::shared_ptr<ChildProcess> process = ChildProcess::start(options);
    if (!process)
        return {};
    const ChildProcess::WaitResult waited = process->waitForExit(limit, stop);
    // Comes before the result is examined, so a run that passed its limit or was stopped is also
    // ended before the early return.
    ProcessTerminator::stop(*process, 0);
    if (waited != ChildProcess::WaitResult::exited || process->exitCode() != 0)
        return {};
    // The exit can be noticed before the last output has been read; without this wait the help
    // could be cut short and an option near its end missed.
    process->waitForOutputClosed(std::chrono::seconds(1));
    return YtDlpOutputLines::decode(process->standardOutput());
}

}

const QStringList &optionalOptions()
{
    static const QStringList options{QStringLiteral("--color")};
    return options;
}

bool helpListsOption(const QString &helpText, const QString &option)
{
    // The option must stand alone: "--color" is found in "--color WHEN" and "-c, --color=WHEN",
    // but not in "--colors". Escaping keeps its characters literal, and the multiline option lets
    // it begin or end any line.
    const QRegularExpression listed(QStringLiteral("(^|[\\s,])") + QRegularExpression::escape(option)
                                        + QStringLiteral("([\\s=,]|$)"),
                                    QRegularExpression::MultilineOption);
    return listed.match(helpText).hasMatch();
}

bool supports(const QString &path, const QString &option, std::stop_token stop, std::chrono::milliseconds limit)
{
    const std::optional<FileIdentity> identity = identityOf(path);
    if (!identity)
        return false;
    {
        // This lock ends with the block, so a slow help run does not hold up other callers. Two
        // threads that miss together each run the program, and the later one overwrites the entry.
        std::lock_guard lock(cache().mutex);
        const auto found = cache().helpTexts.find(*identity);
        if (found != cache().helpTexts.end())
            return helpListsOption(found->second, option);
    }
    const QString help = readHelp(path, stop, limit);
    if (help.isEmpty())
        return false; // not remembered: the next run asks again
    std::lock_guard lock(cache().mutex);
    cache().helpTexts[*identity] = help;
    return helpListsOption(help, option);
}

void resetForTesting()
{
    std::lock_guard lock(cache().mutex);
    cache().helpTexts.clear();
}

}
