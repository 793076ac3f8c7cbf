// The main thread's longest stall while settings are written 1,000 times in a
// burst and while the keychain is read past its cache, for the project (settings
// written behind on their own thread, keychain reads awaited on the store's
// queue) and its rival, the former way (each change re-read, written, fsynced and
// renamed on the calling thread; each keychain read waited for on the calling
// thread), side by side in one run. Goal: under 2 ms.
//
//   bench_main_thread_stalls [runs]   in-memory keyring with a delay per call, and
//                                     the real keyring when one answers on the
//                                     session bus (its bench items are removed)
//   main_thread_stalls.sh [runs]      the same on a private bus with its own
//                                     gnome-keyring-daemon
//
// A stall is the longest gap between two turns of a zero-interval timer on the
// main thread while the work runs: whatever keeps the event loop from turning
// (the change, the write, a signal, the watcher) counts. So does the machine
// itself (another process on the core, a slow system call in a virtual machine):
// the first row measures the event loop alone for as long, as the floor.
#include "foundation/AtomicFile.h"
#include "foundation/KeychainStore.h"
#include "foundation/RecordJson.h"
#include "foundation/UserDefaults.h"
#include "platform/LibsecretBackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <sys/resource.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Json = nlohmann::json;

constexpr int burstChanges = 1000;
constexpr int keychainReads = 50;
constexpr auto keyringDelay = std::chrono::milliseconds(10);
constexpr double goalMs = 2.0;

// The longest gap between two turns of the event loop, and what the main thread
// did during it: time on the CPU (its own work), involuntary switches (another
// thread took its core: a busy machine) and voluntary ones (it waited: a lock,
// the disk, the keyring).
struct Stall {
    double ms = 0;
    double cpuMs = 0;
    long preempted = 0;
    long waited = 0;
    double p999Ms = 0; // the gap that 99.9 % of the turns stay under
};

qint64 threadCpuNs()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Runs the event loop while `step` is called once per turn (until it returns
// false), and measures the longest gap between turns of a separate heartbeat.
Stall longestStall(const std::function<bool()> &step)
{
    QEventLoop loop;
    QElapsedTimer clock;
    Stall longest;
    qint64 lastBeat = -1;
    qint64 lastCpu = 0;
    rusage lastUsage {};
    std::vector<double> gaps;
    QTimer heartbeat;
    heartbeat.setInterval(0);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        rusage usage {};
        ::getrusage(RUSAGE_THREAD, &usage);
        if (lastBeat >= 0)
            gaps.push_back(double(now - lastBeat) / 1e6);
        if (lastBeat >= 0 && gaps.back() > longest.ms)
            longest = Stall{gaps.back(), double(cpu - lastCpu) / 1e6, usage.ru_nivcsw - lastUsage.ru_nivcsw,
                            usage.ru_nvcsw - lastUsage.ru_nvcsw};
        lastBeat = now;
        lastCpu = cpu;
        lastUsage = usage;
    });
    QTimer driver;
    driver.setInterval(0);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        if (!step())
            loop.quit();
    });
    clock.start();
    heartbeat.start();
    driver.start();
    loop.exec();
    if (!gaps.empty()) {
        std::sort(gaps.begin(), gaps.end());
        longest.p999Ms = gaps[std::min(gaps.size() - 1, gaps.size() * 999 / 1000)];
    }
    return longest;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// MARK: - Settings

QString settingKey(int index)
{
    static const QString keys[] = {
        QStringLiteral("kovi.maxConcurrent"), QStringLiteral("kovi.transferPreset"),
        QStringLiteral("kovi.autoOpenFile"),  QStringLiteral("kovi.iconScale"),
        QStringLiteral("kovi.viewMode"),      QStringLiteral("kovi.conflictResolution.default"),
    };
    return keys[index % std::size(keys)];
}

Json settingValue(int index)
{
    switch (index % 6) {
    case 0:
        return index % 10 + 1;
    case 2:
        return index % 2 == 0;
    case 3:
        return 0.5 + (index % 50) / 100.0;
    default:
        return QStringLiteral("valor %1").arg(index).toStdString();
    }
}

// A settings file of a signed-in user: a few dozen keys and an accounts blob.
Json typicalSettings()
{
    Json settings = Json::object();
    for (int i = 0; i < 30; ++i)
        settings["kovi.example." + std::to_string(i)] = "valor " + std::to_string(i);
    settings["kovi.accounts"] = UserDefaults::dataValue(QByteArray(600, 'a'));
    return settings;
}

// The rival: what every change used to cost on the calling thread.
void formerSynchronousSet(const QString &path, const QString &key, const Json &value)
{
    QFile file(path);
    Json values = Json::object();
    if (file.open(QIODevice::ReadOnly))
        values = RecordJson::parseBounded(file.readAll());
    if (!values.is_object())
        values = Json::object();
    values[key.toStdString()] = value;
    const QByteArray bytes = QByteArray::fromStdString(values.dump(2, ' ', false, Json::error_handler_t::replace)) + '\n';
    if (!AtomicFile::write(path, bytes))
        std::perror("write");
}

struct SettingsRun {
    Stall project;
    Stall rival;
    int projectWrites = 0;
    double flushMs = 0;
};

SettingsRun settingsBurst()
{
    SettingsRun run;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("com.brenvald.KoviRadurevavaV2.json"));
    const QByteArray seed = QByteArray::fromStdString(typicalSettings().dump(2)) + '\n';
    {
        AtomicFile::write(path, seed);
        UserDefaults defaults(path);
        int index = 0;
        run.project = longestStall([&] {
            defaults.set(settingKey(index), settingValue(index));
            return ++index < burstChanges;
        });
        QElapsedTimer flush;
        flush.start();
        defaults.flushSynchronously();
        run.flushMs = double(flush.nsecsElapsed()) / 1e6;
        run.projectWrites = defaults.writeCount();
    }
    {
        const QString rivalPath = dir.filePath(QStringLiteral("rival.json"));
        AtomicFile::write(rivalPath, seed);
        int index = 0;
        run.rival = longestStall([&] {
            formerSynchronousSet(rivalPath, settingKey(index), settingValue(index));
            return ++index < burstChanges;
        });
    }
    return run;
}

// MARK: - Keychain

// An in-memory keyring that takes as long as a keyring round trip.
class DelayedMemoryBackend final : public SecretBackend {
public:
    explicit DelayedMemoryBackend(std::chrono::milliseconds delay) : m_delay(delay) {}

    SecretResult read(const QString &key) override
    {
        std::this_thread::sleep_for(m_delay);
        std::lock_guard lock(m_mutex);
        const auto it = m_items.find(key);
        return it == m_items.end() ? SecretResult{SecretStatus::notFound} : SecretResult{SecretStatus::success, 0, it->second};
    }
    SecretResult write(const QString &key, const QString &value) override
    {
        std::this_thread::sleep_for(m_delay);
        std::lock_guard lock(m_mutex);
        m_items[key] = value;
        return {};
    }
    SecretResult remove(const QString &key) override
    {
        std::this_thread::sleep_for(m_delay);
        std::lock_guard lock(m_mutex);
        return {m_items.erase(key) ? SecretStatus::success : SecretStatus::notFound};
    }

private:
    const std::chrono::milliseconds m_delay;
    std::mutex m_mutex;
    std::map<QString, QString> m_items;
};

QString benchKey(int index)
{
    return QStringLiteral("kovi.bench.main-thread.%1.access_token").arg(index);
}

QCoro::Task<void> readEach(KeychainStore *store, QStringList keys, bool *done)
{
    for (const QString &key : keys)
        co_await store->readAsync(key);
    *done = true;
}

struct KeychainRun {
    Stall project;
    Stall rival;
};

// Every read misses the cache: each side gets a store of its own.
KeychainRun keychainReadsWith(const std::function<std::unique_ptr<SecretBackend>()> &makeBackend, UserDefaults &defaults)
{
    QStringList keys;
    for (int i = 0; i < keychainReads; ++i)
        keys << benchKey(i);
    KeychainRun run;
    {
        KeychainStore store(makeBackend(), defaults);
        bool done = false;
        std::optional<QCoro::Task<void>> reading;
        run.project = longestStall([&] {
            if (!reading)
                reading.emplace(readEach(&store, keys, &done));
            return !done;
        });
    }
    {
        KeychainStore store(makeBackend(), defaults);
        int index = 0;
        run.rival = longestStall([&] {
            store.read(keys.at(index));
            return ++index < keys.size();
        });
    }
    return run;
}

// Whether a keyring answers on the session bus and takes a bench item.
bool realKeyringAnswers()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return false;
    LibsecretBackend keyring;
    const SecretResult probe = keyring.write(benchKey(-1), QStringLiteral("probe"));
    keyring.remove(benchKey(-1));
    return probe.status == SecretStatus::success;
}

// MARK: - Report

struct Row {
    QString scenario;
    std::vector<Stall> project;
    std::vector<Stall> rival;
    QString note;

    void add(const Stall &projectRun, const Stall &rivalRun)
    {
        project.push_back(projectRun);
        rival.push_back(rivalRun);
    }
};

std::vector<double> millisecondsOf(const std::vector<Stall> &stalls, double Stall::*field = &Stall::ms)
{
    std::vector<double> values;
    for (const Stall &stall : stalls)
        values.push_back(stall.*field);
    return values;
}

const Stall &worst(const std::vector<Stall> &stalls)
{
    return *std::max_element(stalls.begin(), stalls.end(),
                             [](const Stall &a, const Stall &b) { return a.ms < b.ms; });
}

QString describe(const Stall &stall)
{
    return QStringLiteral("%1 ms (on the CPU %2 ms, preempted %3, waited %4)")
        .arg(stall.ms, 0, 'f', 3)
        .arg(stall.cpuMs, 0, 'f', 3)
        .arg(stall.preempted)
        .arg(stall.waited);
}

QString cell(const std::vector<Stall> &stalls)
{
    return QStringLiteral("%1 ms [%2]")
        .arg(median(millisecondsOf(stalls)), 0, 'f', 3)
        .arg(worst(stalls).ms, 0, 'f', 3);
}

double ratio(double rival, double project)
{
    return project > 0 ? rival / project : 0.0;
}

// The first row is the floor: the event loop alone, with no rival.
void print(const std::vector<Row> &rows, int runs)
{
    std::printf("\nMain thread's longest stall: median over %d runs of each run's longest gap between two turns\n"
                "of the event loop (worst run in brackets), and the 99.9th percentile gap; goal < %.0f ms\n\n",
                runs, goalMs);
    std::printf("%-44s %22s %22s %8s %10s %10s %8s\n", "scenario", "project longest", "rival longest", "ratio",
                "project p99.9", "rival p99.9", "ratio");
    for (const Row &row : rows) {
        const bool isFloor = &row == &rows.front();
        const double project = median(millisecondsOf(row.project));
        const double rival = median(millisecondsOf(row.rival));
        const double projectP999 = median(millisecondsOf(row.project, &Stall::p999Ms));
        const double rivalP999 = median(millisecondsOf(row.rival, &Stall::p999Ms));
        if (isFloor) {
            std::printf("%-44s %22s %22s %8s %10.3f ms %10s %8s\n", qPrintable(row.scenario),
                        qPrintable(cell(row.project)), "-", "-", projectP999, "-", "-");
            continue;
        }
        std::printf("%-44s %22s %22s %7.1fx %10.3f ms %7.3f ms %7.1fx\n", qPrintable(row.scenario),
                    qPrintable(cell(row.project)), qPrintable(cell(row.rival)), ratio(rival, project), projectP999,
                    rivalP999, ratio(rivalP999, projectP999));
        if (!row.note.isEmpty())
            std::printf("    %s\n", qPrintable(row.note));
    }
    std::printf("\nWorst single gap, and what the main thread did during it (a gap spent on the CPU in no work of\n"
                "ours, or with the thread preempted, is the machine's: compare the floor):\n");
    for (const Row &row : rows) {
        std::printf("%s\n    project %s\n", qPrintable(row.scenario), qPrintable(describe(worst(row.project))));
        if (&row != &rows.front())
            std::printf("    rival   %s\n", qPrintable(describe(worst(row.rival))));
    }
    std::printf("\n");
    const double floor = median(millisecondsOf(rows.front().project));
    for (const Row &row : rows) {
        if (&row == &rows.front())
            continue;
        const double project = median(millisecondsOf(row.project));
        const char *verdict = project < goalMs ? "within the goal"
            : project <= floor                 ? "over the goal, but no longer than the event loop alone stalls here"
                                               : "OVER THE GOAL";
        std::printf("%-44s project %.3f ms, rival/project %.1fx: %s\n", qPrintable(row.scenario), project,
                    ratio(median(millisecondsOf(row.rival)), project), verdict);
    }
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    std::vector<Row> rows;
    // The event loop with nothing to do, for as long as a keychain row runs,
    // while a worker wakes as often as the keyring answers there.
    Row floor{QStringLiteral("event loop alone for %1 ms (the floor)").arg(keychainReads * keyringDelay.count()), {},
              {}, {}};
    std::atomic<bool> floorDone{false};
    std::thread ticker([&floorDone] {
        while (!floorDone)
            std::this_thread::sleep_for(keyringDelay);
    });
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer idle;
        idle.start();
        const Stall alone = longestStall([&] { return idle.elapsed() < keychainReads * keyringDelay.count(); });
        floor.add(alone, alone);
    }
    floorDone = true;
    ticker.join();
    rows.push_back(floor);

    Row settings{QStringLiteral("settings: %1 changes in a burst").arg(burstChanges), {}, {}, {}};
    std::vector<double> writes, flushes;
    for (int i = 0; i < runs; ++i) {
        const SettingsRun run = settingsBurst();
        settings.add(run.project, run.rival);
        writes.push_back(run.projectWrites);
        flushes.push_back(run.flushMs);
    }
    settings.note = QStringLiteral("project: %1 file writes per burst (rival: %2), flush at the end %3 ms (median)")
                        .arg(median(writes))
                        .arg(burstChanges)
                        .arg(median(flushes), 0, 'f', 2);
    rows.push_back(settings);

    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    Row memory{QStringLiteral("keychain: %1 reads, %2 ms in-memory keyring")
                   .arg(keychainReads)
                   .arg(keyringDelay.count()),
               {}, {}, {}};
    for (int i = 0; i < runs; ++i) {
        const KeychainRun run = keychainReadsWith(
            [] {
                auto backend = std::make_unique<DelayedMemoryBackend>(keyringDelay);
                for (int k = 0; k < keychainReads; ++k)
                    backend->write(benchKey(k), QStringLiteral("ya29.bench-%1").arg(k));
                return backend;
            },
            defaults);
        memory.add(run.project, run.rival);
    }
    rows.push_back(memory);

    if (realKeyringAnswers()) {
        {
            LibsecretBackend keyring;
            for (int k = 0; k < keychainReads; ++k)
                keyring.write(benchKey(k), QStringLiteral("ya29.bench-%1").arg(k));
        }
        Row real{QStringLiteral("keychain: %1 reads, keyring on the bus").arg(keychainReads), {}, {}, {}};
        for (int i = 0; i < runs; ++i) {
            const KeychainRun run = keychainReadsWith([] { return std::make_unique<LibsecretBackend>(); }, defaults);
            real.add(run.project, run.rival);
        }
        LibsecretBackend keyring;
        for (int k = 0; k < keychainReads; ++k)
            keyring.remove(benchKey(k));
        rows.push_back(real);
    } else {
        std::printf("No keyring answers on the session bus: the real-keyring row is left out "
                    "(bench/main_thread_stalls.sh starts one on a private bus).\n");
    }

    print(rows, runs);
    return 0;
}
