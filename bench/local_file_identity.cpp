// The identity check that runs before every chunk of an upload, for a 1 MiB and a
// 10 GiB sparse file: its cost must not grow with the file. The floor beside it is
// the least any such check could do: three 64 KiB reads and one SHA-256 over them
// with OpenSSL (what `sha256sum` of 192 KiB costs, without starting a process). The ratios are
// printed last.
#include "uploads/protocol/LocalFileIdentityReader.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

struct Files {
    QTemporaryDir folder;
    QString small;
    QString large;

    Files()
    {
        small = folder.filePath(QStringLiteral("1mib.bin"));
        large = folder.filePath(QStringLiteral("10gib.bin"));
        for (const auto &[path, size] : {std::pair{small, qint64(1) << 20}, std::pair{large, qint64(10) << 30}}) {
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.resize(size); // sparse: no blocks behind it
        }
    }
};

Files &files()
{
    static Files instance;
    return instance;
}

std::map<std::string, double> &medians()
{
    static std::map<std::string, double> values;
    return values;
}

void identity(benchmark::State &state, const QString &path, const char *name)
{
    for (auto _ : state) {
        auto computed = LocalFileIdentityReader::computeQuickFingerprint(path);
        if (!computed.ok())
            state.SkipWithError("identity failed");
        benchmark::DoNotOptimize(computed);
    }
    (void)name;
}

void floorOf(benchmark::State &state, const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    QByteArray sample(65536, Qt::Uninitialized);
    const off_t size = ::lseek(fd, 0, SEEK_END);
    EVP_MD_CTX *digest = EVP_MD_CTX_new();
    unsigned char result[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_DigestInit_ex(digest, EVP_sha256(), nullptr);
        for (const off_t offset : {off_t(0), size / 2 - 32768, size - 65536}) {
            benchmark::DoNotOptimize(::pread(fd, sample.data(), sample.size(), offset));
            EVP_DigestUpdate(digest, sample.constData(), sample.size());
        }
        EVP_DigestFinal_ex(digest, result, &length);
        benchmark::DoNotOptimize(result);
    }
    EVP_MD_CTX_free(digest);
    ::close(fd);
}

void BM_Identity1MiB(benchmark::State &state) { identity(state, files().small, "1 MiB"); }
void BM_Identity10GiB(benchmark::State &state) { identity(state, files().large, "10 GiB"); }
void BM_Sha256Of192KiB(benchmark::State &state) { floorOf(state, files().large); }

BENCHMARK(BM_Identity1MiB)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Identity10GiB)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Sha256Of192KiB)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps the median of every benchmark for the summary.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians()[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto &m = medians();
    if (m.count("BM_Identity1MiB") && m.count("BM_Identity10GiB") && m.count("BM_Sha256Of192KiB")) {
        std::printf("\nidentidade 10 GiB / 1 MiB: %.2f (meta: ~1, o custo não cresce com o arquivo)\n",
                    m.at("BM_Identity10GiB") / m.at("BM_Identity1MiB"));
        std::printf("identidade 10 GiB / SHA-256 de 192 KiB lidos: %.2f\n",
                    m.at("BM_Identity10GiB") / m.at("BM_Sha256Of192KiB"));
    }
    return 0;
}
