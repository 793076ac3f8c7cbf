// The reporter's redaction (QRegularExpression, compiled once) against the
// same four base patterns with std::regex, on a 1000-character report text.
#include "foundation/HandledErrorReporter.h"

#include <benchmark/benchmark.h>

#include <string>

// libstdc++'s <regex> trips a false "maybe uninitialized" warning in g++ 12.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>

namespace {

std::string sampleText()
{
    std::string text = "Falha ao enviar /home/maria/Videos/ferias.mp4 para https://www.googleapis.com/upload/drive/v3/"
                       "files?uploadType=resumable conta maria.silva@example.com access_token=ya29.a0AfH6SMBx ";
    while (text.size() < 1000)
        text += "status 503 tentativa 2 de 3 aguardando nova tentativa ";
    return text.substr(0, 1000);
}

void BM_RedactQRegularExpression(benchmark::State &state)
{
    const QString text = QString::fromStdString(sampleText());
    for (auto _ : state)
        benchmark::DoNotOptimize(HandledErrorReporter::redact(text));
}
BENCHMARK(BM_RedactQRegularExpression);

void BM_RedactStdRegex(benchmark::State &state)
{
    const std::string text = sampleText();
    const std::regex email(R"(\b[A-Z0-9._%+-]+@[A-Z0-9.-]+\.[A-Z]{2,}\b)", std::regex::icase);
    const std::regex url(R"(https?://[^\s\]\)\}\>]+)", std::regex::icase);
    const std::regex path(R"(/Users/[^/\s]+/[^\s]*)");
    const std::regex credential(R"((access_token|refresh_token|authorization|bearer|client_secret|token)\s*[=:]\s*[^\s,&]+)",
                                std::regex::icase);
    for (auto _ : state) {
        std::string out = std::regex_replace(text, email, "<email>");
        out = std::regex_replace(out, url, "<url>");
        out = std::regex_replace(out, path, "<path>");
        out = std::regex_replace(out, credential, "$1=<redacted>");
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_RedactStdRegex);

}

#pragma GCC diagnostic pop

BENCHMARK_MAIN();
