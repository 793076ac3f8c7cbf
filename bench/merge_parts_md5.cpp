// Driver of bench/merge_parts_md5.py: joins the parts of a segmented download into
// one file while hashing it with MD5 (the engine's merge), once per call, and
// prints the wall time and the digest as JSON.
//
//   bench_merge_parts_md5 make <folder> <count> <bytes per part>
//   bench_merge_parts_md5 merge <folder> <count> <destination> <expected md5>

#include "downloads/engine/DownloadErrors.h"
#include "downloads/engine/FilePlacement.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace {

QStringList partPaths(const QString &folder, int count)
{
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts << folder + QStringLiteral("/part-%1").arg(i);
    return parts;
}

int make(const QString &folder, int count, qint64 bytesPerPart)
{
    std::mt19937_64 random(42);
    std::vector<std::uint64_t> block(1 << 17); // 1 MiB
    QCryptographicHash md5(QCryptographicHash::Md5);
    for (const QString &path : partPaths(folder, count)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        for (qint64 written = 0; written < bytesPerPart;) {
            for (auto &word : block)
                word = random();
            const qint64 length = std::min<qint64>(bytesPerPart - written, qint64(block.size() * 8));
            const char *data = reinterpret_cast<const char *>(block.data());
            file.write(data, length);
            md5.addData(QByteArrayView(data, length));
            written += length;
        }
    }
    std::printf("{\"md5\": \"%s\"}\n", md5.result().toHex().constData());
    return 0;
}

int merge(const QString &folder, int count, const QString &destination, const QString &md5)
{
    const QStringList parts = partPaths(folder, count);
    qint64 total = 0;
    for (const QString &part : parts)
        total += localFileSize(part);
    QFile::remove(destination);
    TransferCancellationFlag flag;
    const auto started = std::chrono::steady_clock::now();
    const std::optional<PlatformError> error = mergeSegmentPartsWithMD5(parts, destination, total, md5, flag);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (error) {
        std::fprintf(stderr, "%s\n", radurevaVarorMessage(*error).toLocal8Bit().constData());
        return 1;
    }
    std::printf("{\"seconds\": %.6f, \"bytes\": %lld}\n", seconds, static_cast<long long>(total));
    return 0;
}

}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QLatin1String("make"))
        return make(args[2], args[3].toInt(), args[4].toLongLong());
    if (args.size() == 6 && args[1] == QLatin1String("merge"))
        return merge(args[2], args[3].toInt(), args[4], args[5]);
    std::fprintf(stderr, "usage: %s make <folder> <count> <bytes> | merge <folder> <count> <destination> <md5>\n", argv[0]);
    return 2;
}
