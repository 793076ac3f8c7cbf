#pragma once

#include "social/ToolAvailabilitySignal.h"
#include "social/ToolFileLocks.h"
#include "social/ToolHealth.h"
#include "social/ToolRuns.h"
#include "social/YtDlpUpdateResult.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

class UserDefaults;

// The one owner of the application's own copies of yt-dlp and ffmpeg ("managed
// copies", in the application's data folder). It copies them from the bundled
// copies the package installs once per build, proves each tool by a version run
// and remembers that proof by fingerprint (a launch with unchanged files runs no
// version check), repairs a managed copy that stopped running, lets yt-dlp
// update itself once a day with a backup that is put back when the new copy does
// not run, and writes the user's diagnose-and-repair report.
//
// For the yt-dlp runner, the social queue and the windows:
// - toolPath / isToolAvailable are cheap (file attributes only) and may be
//   called on any thread, the main thread included.
// - Take holdForLaunch("yt-dlp") before toolPath("yt-dlp") when starting it, and
//   keep it until the process has ended: the managed copy is never replaced under
//   a running yt-dlp (a zip application reads its archive while it runs), and a
//   routine update waits for the next check instead. ffmpeg needs no hold: its
//   copy is swapped in whole. Start tools with MediaToolPaths::toolEnvironment().
// - updateYtDlp, runsSuccessfully, toolVersion, provisioning and verifyTools
//   block their thread for as long as their child processes run (minutes at
//   worst): call them on a worker, or use the coroutine forms.
// - Nothing here throws: failures show as an absent result, false, a `failed`
//   update or a line of the report.
class BundledToolsManager final {
public:
    struct Setup {
        QString managedFolder;      // where the managed copies live (mode 0700)
        QString bundledFolder;      // the bundled copies; empty: none
        QStringList systemFolders;  // searched after the two copies, in order
        QString appBuild;           // empty: copies are never forced
        UserDefaults *defaults = nullptr;
        std::function<QDateTime()> now; // the wall clock of the daily rule
        ToolRunLimits limits;
        // How long a replacement waits for programs started from the copy to end.
        std::chrono::milliseconds replacementWait{std::chrono::seconds(30)};
        // Told of every child process about to start.
        std::function<void(const QString &path, const QStringList &arguments, ToolPriority priority)> onLaunch;
    };

    // The process's manager: the data folder, the package's (or build tree's)
    // tools folder, the system folders, this build and the shared settings.
    static BundledToolsManager &shared();
    static Setup defaultSetup();
    // "<version>+<build number>" of the build configuration.
    static QString applicationBuild();

    explicit BundledToolsManager(Setup setup);
    // Stops the child processes still running and waits for background work.
    ~BundledToolsManager();
    BundledToolsManager(const BundledToolsManager &) = delete;
    BundledToolsManager &operator=(const BundledToolsManager &) = delete;

    // --- Which file to run -------------------------------------------------

    // The path that last passed verification in this process while it may still
    // be run (TrustedToolFile, asked again at each call); else the first
    // candidate that may be run; else the first system folder's file of that
    // name, whether or not it exists.
    QString toolPath(const QString &tool) const;
    // True when the tool has a verified path or any candidate that may be run.
    bool isToolAvailable(const QString &tool) const;
    // Emitted after anything that may change what isToolAvailable answers.
    ToolAvailabilitySignal &availabilitySignal() const { return *m_availability; }
    // Keeps the managed copy of `tool` from being replaced while held (see above).
    std::shared_lock<std::shared_timed_mutex> holdForLaunch(const QString &tool);

    QString managedToolPath(const QString &tool) const;
    std::optional<QString> bundledToolPath(const QString &tool) const;
    // The managed copy, the bundled copy (when there is one), then each system
    // folder's file of that name; nothing is checked.
    QStringList candidatePaths(const QString &tool) const;
    std::optional<QString> cachedVerifiedPath(const QString &tool) const;

    // --- Provisioning ------------------------------------------------------

    // Copies each missing managed copy from its bundled copy, and both again
    // when the build differs from the one that last copied them (which also
    // forgets every proof, so each tool is run again). Makes the managed folder
    // private first and sweeps what a killed copy or update left in it. Gives
    // the reason, in Portuguese, when the folder cannot hold the copies (a link,
    // another user's folder): then nothing is copied.
    std::optional<QString> provisionToolsIfNeeded();
    void provisionTool(const QString &tool, bool force);

    // --- Fingerprints ------------------------------------------------------

    QString currentAppBuild() const { return m_setup.appBuild; }
    // The recorded path when its fingerprint still matches the file.
    std::optional<QString> isFingerprintCurrent(const QString &tool);
    // Records the fingerprint of `path`, or removes the tool's entry without one.
    void recordFingerprint(const std::optional<QString> &path, const QString &tool);

    // --- Verification ------------------------------------------------------

    // Runs verifyTools on a thread of its own and returns at once.
    void verifyToolsInBackground();
    // Blocks until no background verification runs (tests, shutdown).
    void waitForBackgroundWork();
    // For each tool: its fingerprint, else the first candidate that runs; a
    // managed copy that exists but does not run is copied again from the bundled
    // copy first. A tool that nothing runs is reported. Then the warm-up.
    void verifyTools();
    // Runs yt-dlp once in the background per process, when the cache spared it
    // the version run in this pass (`justRun` does not hold it).
    void warmUpYtDlp(const QSet<QString> &justRun);

    bool runsSuccessfully(const QString &path, const QString &tool, ToolPriority priority = ToolPriority::normal);
    std::optional<QString> toolVersion(const QString &path, const QString &tool);

    // --- yt-dlp self-update ------------------------------------------------

    // Lets the managed yt-dlp update itself to the nightly channel (yt-dlp checks
    // the release's SHA2-256SUMS itself), at most once a day unless forced. The
    // old copy is backed up first and put back when the update fails or the new
    // copy does not pass a version run. A non-forced call while the tool is in
    // use is `skipped` and tried again at the next check; a forced one waits
    // `replacementWait` for it. Blocks for the whole update.
    YtDlpUpdateResult updateYtDlp(bool force);
    // The same on a worker thread; resumes the caller on its own thread.
    QCoro::Task<YtDlpUpdateResult> updateYtDlpAsync(bool force);

    // --- Diagnose and repair ----------------------------------------------

    // The forced update, provisioning, a version run of every tool (repairing a
    // managed copy that does not run) and the report text in Portuguese, from
    // "Iniciando diagnóstico e reparo..." to "=== Diagnóstico concluído ===".
    // The blocking steps run on workers; the caller resumes on its own thread.
    // Never fails: every problem is a line of the report.
    QCoro::Task<QString> diagnoseAndRepair();
    // Step 3 of the report, blocking: each tool's health, recorded as verified.
    std::vector<ToolHealth> checkTools();

    // Ends every version run and update in progress (their children stopped by
    // process group), waits for the background verification to end and refuses
    // new runs and passes; at quit.
    void stopChildProcesses();

private:
    ToolRunContext runContext() const;
    QString backupPath() const;
    bool mayRun(const QString &path) const;

    void setVerifiedPath(const QString &tool, const std::optional<QString> &path);
    void forgetFingerprints();

    // Provisioning for callers that already hold `heldTool`'s replacement lock
    // (the update holds yt-dlp's).
    std::optional<QString> provisionToolsIfNeeded(const QString &heldTool);
    void provisionToolHolding(const QString &tool, bool force);
    // Copies the bundled copy over the managed one; false when there is none or
    // the copy failed.
    bool copyBundledTool(const QString &tool);
    // A kill leaves copies' temporaries beside the managed copy, and a kill
    // during an update leaves its backup: the copy that ran before the update
    // began, which no update of this process is using once the tool's
    // replacement lock is held. These run under that lock.
    void removeLeftoversOfKilledRuns(const QString &tool, bool newBuild);
    bool isLeftoverBackup() const;
    // The backup put back in the managed copy's place, and then removed; false
    // when there is none (or not for yt-dlp) or the copy failed.
    bool restoreLeftoverBackup(const QString &tool);
    // Once the managed yt-dlp is proven, the backup a killed update left has
    // served its purpose.
    void discardLeftoverBackupOnceProven();
    enum class Repair { fromLeftoverBackup, fromBundledCopy };
    // Under the replacement lock: the managed copy replaced.
    bool repairManagedCopy(const QString &tool, Repair from);

    // The first candidate that runs, after repairing a managed copy that exists
    // but does not run. Only version runs: no lock but the launch hold.
    std::optional<QString> firstRunningCandidate(const QString &tool);
    bool runsSuccessfullyUnheld(const QString &path, const QString &tool, ToolPriority priority);

    YtDlpUpdateResult updateHolding(bool force);
    YtDlpUpdateResult updateManagedCopy(const QString &managed);
    void restoreBackup(const QString &backup, const QString &managed);
    void reportFailedUpdate(int status, const QString &output);

    const Setup m_setup;
    const std::unique_ptr<ToolAvailabilitySignal> m_availability = std::make_unique<ToolAvailabilitySignal>();
    ToolFileLocks m_fileLocks;
    std::stop_source m_stopping;

    std::mutex m_ytDlpUpdateLock; // held for the whole of one update

    mutable std::mutex m_verifiedLock;
    std::map<QString, QString> m_verifiedPaths;

    std::mutex m_verificationCacheLock; // every read-modify-write of the fingerprint cache

    std::mutex m_warmUpLock;
    bool m_didWarmUpYtDlp = false;

    std::mutex m_backgroundMutex;
    std::condition_variable m_backgroundDone;
    int m_backgroundRuns = 0;
};
