// Write amplification of the pending-transfer store: 1,000 records, 50 of them
// updated by simulated transfers at 20 Hz for 10 s. Reports how many file writes
// the store made and the time spent encoding and writing, against a plain
// write + rename of the same bytes the same number of times (the floor).
//
//   build/bench/bench/bench_pending_store_writes --benchmark_filter=Burst
#include "foundation/PendingTransfer.h"
#include "foundation/PersistedEntry.h"
#include "foundation/TransferPersistenceStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

PendingTransfer makeRecord(int index)
{
    PendingTransfer record;
    record.id = QUuid::createUuid();
    record.type = index % 3 ? PendingTransfer::TransferType::download : PendingTransfer::TransferType::upload;
    record.fileName = QStringLiteral("arquivo de exemplo %1.mov").arg(index);
    record.fileSize = 4LL * 1024 * 1024 * 1024;
    record.driveFileID = QStringLiteral("1AbCdEfGhIjKlMnOpQrStUvWxYz%1").arg(index);
    record.driveMimeType = QStringLiteral("video/quicktime");
    record.driveSizeString = QString::number(record.fileSize);
    record.localPath = QStringLiteral("/home/ana/Downloads/Projetos/2025");
    record.accountEmail = QStringLiteral("ana@example.com");
    record.startedAt = QDateTime::currentDateTimeUtc();
    record.status = PendingTransfer::PendingStatus::waiting;
    return record;
}

// open + write + close + rename, no fsync: the least any replacing write costs.
double plainWriteAndRenameSeconds(const QString &path, const QByteArray &bytes, int times)
{
    const QByteArray target = QFile::encodeName(path);
    const QByteArray temporary = target + ".plain";
    const auto started = Clock::now();
    for (int i = 0; i < times; ++i) {
        const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
            std::perror("write");
        ::close(fd);
        ::rename(temporary.constData(), target.constData());
    }
    return std::chrono::duration<double>(Clock::now() - started).count();
}

void Burst(benchmark::State &state)
{
    constexpr int records = 1000;
    constexpr int transfers = 50;
    constexpr auto tick = std::chrono::milliseconds(50); // 20 Hz
    const int ticks = int(state.range(0)) * 20;           // seconds × 20

    for (auto _ : state) {
        QTemporaryDir dir;
        TransferPersistenceStore store(dir.filePath(QStringLiteral("pending_transfers.json")));
        QList<QUuid> active;
        for (int i = 0; i < records; ++i) {
            const PendingTransfer record = makeRecord(i);
            store.upsert(record);
            if (i < transfers)
                active.append(record.id);
        }
        store.flushSynchronously();
        const int writesBefore = store.writeCount();
        const auto durationBefore = store.writeDuration();

        const auto started = Clock::now();
        qint64 bytes = 0;
        for (int t = 0; t < ticks; ++t) {
            bytes += 256 * 1024;
            for (const QUuid &id : active)
                store.updateBytesTransferred(id, bytes);
            std::this_thread::sleep_until(started + tick * (t + 1));
        }
        store.flushSynchronously();

        const int writes = store.writeCount() - writesBefore;
        const double storeSeconds = std::chrono::duration<double>(store.writeDuration() - durationBefore).count();
        const QByteArray finalBytes = PendingTransfers::encode(store.allTransfers());
        const double floorSeconds =
            plainWriteAndRenameSeconds(dir.filePath(QStringLiteral("floor.json")), finalBytes, writes);

        state.SetIterationTime(storeSeconds);
        state.counters["updates"] = double(ticks * transfers);
        state.counters["writes"] = writes;
        state.counters["file_KiB"] = double(finalBytes.size()) / 1024.0;
        state.counters["store_write_ms"] = storeSeconds * 1000.0;
        state.counters["floor_write_ms"] = floorSeconds * 1000.0;
        state.counters["store_per_write_ms"] = writes ? storeSeconds * 1000.0 / writes : 0.0;
        state.counters["floor_per_write_ms"] = writes ? floorSeconds * 1000.0 / writes : 0.0;
    }
}
BENCHMARK(Burst)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void EncodePending(benchmark::State &state)
{
    QList<PendingTransfer> records;
    for (int i = 0; i < 1000; ++i)
        records.append(makeRecord(i));
    for (auto _ : state)
        benchmark::DoNotOptimize(PendingTransfers::encode(records));
}
BENCHMARK(EncodePending)->Unit(benchmark::kMillisecond);

void DecodePending(benchmark::State &state)
{
    QList<PendingTransfer> records;
    for (int i = 0; i < 1000; ++i)
        records.append(makeRecord(i));
    const QByteArray bytes = PendingTransfers::encode(records);
    for (auto _ : state)
        benchmark::DoNotOptimize(PendingTransfers::decode(bytes));
}
BENCHMARK(DecodePending)->Unit(benchmark::kMillisecond);

void EncodeDecodeHistory(benchmark::State &state)
{
    QList<PersistedEntry> entries;
    for (int i = 0; i < 500; ++i) {
        PersistedEntry entry;
        entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        entry.name = QStringLiteral("arquivo %1.zip").arg(i);
        entry.typeRaw = QStringLiteral("social:Twitter/X");
        entry.statusRaw = QStringLiteral("completed");
        entry.size = QStringLiteral("12,3 MB");
        entry.date = QDateTime::currentDateTimeUtc();
        entry.localPath = QStringLiteral("/home/ana/Downloads/") + entry.name;
        entry.averageSpeedBPS = 12345678;
        entries.append(entry);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(PersistedEntries::decode(PersistedEntries::encode(entries)));
}
BENCHMARK(EncodeDecodeHistory)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
