// The speed diagnostic's bands, rows and recommendation at the boundaries of
// their tables.
#include "settings/diagnostic/SpeedDiagnosticTexts.h"

#include <gtest/gtest.h>

namespace {

using namespace SpeedDiagnosticTexts;

// Tables of inputs go straight into the pure text and recommendation functions, with no network,
// disk or event loop. Values sit on either side of each threshold, so a changed bound or a swapped
// comparison shows up as a wrong sentence, colour or preset. Samples become rows, and a row's
// second part carries the figure in MiB/s that recommendedPreset() would work with. The helper
// turns the Portuguese texts into UTF-8 strings, which compare with literals and print readably on
// failure.
std::string bandText(const QString &value)
{
    return value.toStdString();
}

TEST(SpeedDiagnosticTexts, LatencyBands)
{
    // The lower bound of a band belongs to it: 350 already leaves the good band and 1200 the
    // acceptable one.
    const std::pair<qint64, const char *> cases[] = {
        {0, "Resposta boa do Drive."},
        {349, "Resposta boa do Drive."},
        {350, "Resposta aceitável, mas pode oscilar em arquivos grandes."},
        {1199, "Resposta aceitável, mas pode oscilar em arquivos grandes."},
        {1200, "Latência alta. Rede/região/provedor podem limitar a velocidade."},
    };
    for (const auto &[milliseconds, expected] : cases)
        EXPECT_EQ(bandText(latencyDetail(milliseconds, QStringLiteral("Drive"))), expected) << milliseconds;
    EXPECT_EQ(bandText(latencyDetail(10, QStringLiteral("Dropbox"))), "Resposta boa do Dropbox.");
}

TEST(SpeedDiagnosticTexts, BandwidthBandsInMegabitsOfMebibytes)
{
    // Figures are MiB/s and the text shows them times 8, rounded. The band is chosen before
    // rounding: 12.49 gives 99.92, shown as ~100 just like 12.5, yet it gets the more cautious
    // advice. In the same way 2.49 gives 19.92 and shows as ~20.
    const std::pair<double, const char *> cases[] = {
        {12.5, "~100 Mbps — suporta muitas transferências em paralelo."},
        {12.49, "~100 Mbps — poucas transferências simultâneas rendem mais."},
        {2.5, "~20 Mbps — poucas transferências simultâneas rendem mais."},
        {2.49, "~20 Mbps — conexão limitada; evite muitas transferências ao mesmo tempo."},
        {0.1, "~1 Mbps — conexão limitada; evite muitas transferências ao mesmo tempo."},
    };
    for (const auto &[figure, expected] : cases)
        EXPECT_EQ(bandText(bandwidthDetail(figure)), expected) << figure;
}

TEST(SpeedDiagnosticTexts, RecommendationTable)
{
    struct Case {
        double network;
        // Empty means that the disk was not measured, which must not count as slow.
        std::optional<double> disk;
        TransferPreset expected;
    };
    // Network speed comes first: below 2.5 the answer is the safe preset even with a disk at 500.
    // The disk then decides only from 12.5 upwards in these cases, where anything under 50 MiB/s
    // calls for the slow-disk preset.
    const Case cases[] = {
        {12.5, 60, TransferPreset::maxSpeed},   {12.5, 49, TransferPreset::slowDisk},
        {100, 49.99, TransferPreset::slowDisk}, {12.49, std::nullopt, TransferPreset::fast},
        {2.5, 50, TransferPreset::fast},        {2.49, 500, TransferPreset::safe},
        {0, std::nullopt, TransferPreset::safe},
        // 51,000,000 bytes per second is about 48.6 MiB/s: a slow disk.
        {30, 51000000.0 / 1048576.0, TransferPreset::slowDisk},
    };
    // The -1 appears only in the failure message, for a disk without a figure.
    for (const Case &c : cases)
        EXPECT_EQ(recommendedPreset(c.network, c.disk), c.expected) << c.network << " " << c.disk.value_or(-1);
}

TEST(SpeedDiagnosticTexts, RecommendationSentence)
{
    // 10.6 times 8 is 84.8, shown as ~85. The disk figure is already a whole number and is printed
    // as given.
    EXPECT_EQ(bandText(recommendationDetail(TransferPreset::fast, 10.6, 412)),
              "Com ~85 Mbps e disco de ~412 MB/s, \"Rápido\" equilibra rede e disco. O upload permanece "
              "conservador porque conexões residenciais podem ter envio mais lento que o download.");
    // Without figures the network reads as 0 and the clause about the disk is left out. The 22
    // counts bytes of UTF-8, which works because this opening is plain ASCII; a longer cut could
    // split an accented letter.
    EXPECT_EQ(bandText(recommendationDetail(TransferPreset::safe, std::nullopt, std::nullopt)).substr(0, 22),
              "Com ~0 Mbps, \"Seguro\" ");
}

TEST(SpeedDiagnosticTexts, BandwidthRows)
{
    struct Case {
        // The fields are bytes received, seconds, HTTP status and error text, in that order.
        BandwidthProbeSample sample;
        const char *value;
        const char *detail;
        QString color;
        bool hasFigure;
    };
    // The order of the checks matters. A bad status wins over an error text, as in the second
    // case. Next comes the amount: exactly 524,288 bytes is too little and one more is enough. An
    // error counts only below that amount, so 614,400 bytes with a dropped connection still give a
    // speed: 1,228,800 bytes per second, shown as 1,2 MB/s in decimal units but as 9 Mbps from
    // 1.17 MiB/s times 8.
    const Case cases[] = {
        {{0, 0.2, 404, std::nullopt}, "indisponível", "O servidor de teste não respondeu (HTTP 404).", warningColor, false},
        {{0, 0.2, 0, QStringLiteral("Sem conexão")}, "indisponível", "O servidor de teste não respondeu (HTTP 0).",
         warningColor, false},
        {{524288, 12, 200, std::nullopt}, "instável", "Não foi possível medir de forma confiável.", warningColor, false},
        {{1000, 1, 200, QStringLiteral("A conexão caiu.")}, "falhou", "Falha de rede: A conexão caiu.", failureColor,
         false},
        {{524289, 1, 200, std::nullopt}, "524 KB/s", "~4 Mbps — conexão limitada; evite muitas transferências ao mesmo tempo.",
         successColor, true},
        {{614400, 0.5, 200, QStringLiteral("A conexão caiu.")}, "1,2 MB/s",
         "~9 Mbps — conexão limitada; evite muitas transferências ao mesmo tempo.", successColor, true},
        {{10485760, 0.5, 200, std::nullopt}, "21 MB/s", "~160 Mbps — suporta muitas transferências em paralelo.",
         successColor, true},
    };
    for (const Case &c : cases) {
        const MeasuredRow row = bandwidthRow(c.sample);
        EXPECT_EQ(bandText(row.first.title), "Velocidade da internet");
        EXPECT_EQ(bandText(row.first.value), c.value) << c.detail;
        EXPECT_EQ(bandText(row.first.detail), c.detail);
        EXPECT_EQ(row.first.color, c.color) << c.detail;
        EXPECT_EQ(row.second.has_value(), c.hasFigure) << c.detail;
    }
    // 10,485,760 bytes in half a second are 20,971,520 per second, exactly 20 MiB/s. The row
    // displays the same speed as 21 MB/s because its value text is decimal.
    EXPECT_NEAR(*bandwidthRow({10485760, 0.5, 200, std::nullopt}).second, 20.0, 1e-9);
}

TEST(SpeedDiagnosticTexts, DiskRows)
{
    // These bands are in decimal bytes per second, whereas the recommendation compares MiB/s with
    // 50. A disk at 51,000,000 is therefore described as acceptable here and still leads to the
    // slow-disk preset in the table above.
    const std::pair<double, const char *> cases[] = {
        {150000000, "Disco rápido para downloads em partes."},
        {149999999, "Disco aceitável. Use modo Rápido ou Seguro em pastas grandes."},
        {51000000, "Disco aceitável. Use modo Rápido ou Seguro em pastas grandes."},
        {49999999, "Disco lento. Use o preset HD externo/lento para evitar travadas."},
    };
    for (const auto &[speed, detail] : cases) {
        const MeasuredRow row = diskRow({speed, std::nullopt});
        EXPECT_EQ(bandText(row.first.detail), detail) << speed;
        // The colour says that the measurement worked, not that the disk is fast: the slow case
        // has it too.
        EXPECT_EQ(row.first.color, successColor);
        EXPECT_NEAR(*row.second, speed / 1048576.0, 1e-9);
    }
    EXPECT_EQ(bandText(diskRow({51000000, std::nullopt}).first.value), "51 MB/s");

    const MeasuredRow failed = diskRow({std::nullopt, QStringLiteral("Não foi possível criar o arquivo de teste.")});
    EXPECT_EQ(bandText(failed.first.value), "falhou");
    EXPECT_EQ(bandText(failed.first.detail), "Não consegui escrever na pasta: Não foi possível criar o arquivo de teste.");
    EXPECT_FALSE(failed.second);
    // With neither a speed nor an error text the row must still end in a readable reason.
    EXPECT_EQ(bandText(diskRow({}).first.detail), "Não consegui escrever na pasta: erro desconhecido");
}

TEST(SpeedDiagnosticTexts, LatencyRows)
{
    // Compares the whole row, icon name included. The three values are status, milliseconds and
    // error text.
    EXPECT_EQ(driveLatencyRow({200, 184, {}}), (SpeedDiagnosticResult{QStringLiteral("Google Drive"), QStringLiteral("184 ms"),
                                                                      QStringLiteral("Resposta boa do Drive."),
                                                                      QStringLiteral("checkmark.circle.fill"), successColor}));
    EXPECT_EQ(bandText(driveLatencyRow({403, 90, {}}).value), "HTTP 403");
    EXPECT_EQ(bandText(driveLatencyRow({301, 90, {}}).value), "HTTP 301");
    EXPECT_EQ(driveLatencyRow({301, 90, {}}).color, warningColor);
    // The redirect that is an error for Drive two lines up shows its time here, as a route that
    // answered.
    EXPECT_EQ(bandText(dropboxRouteRow({301, 90, {}}).value), "90 ms");
    EXPECT_EQ(dropboxRouteRow({301, 90, {}}).color, successColor);
    EXPECT_EQ(bandText(dropboxRouteRow({404, 90, {}}).detail), "A rota pública do Dropbox respondeu com erro.");
    // With no status the error text is used and the time is ignored, so the 20000 ms do not appear
    // as a latency.
    EXPECT_EQ(bandText(driveLatencyRow({std::nullopt, 20000, QStringLiteral("Tempo esgotado.")}).detail),
              "Falha de rede/autenticação: Tempo esgotado.");
    EXPECT_EQ(bandText(dropboxRouteRow({std::nullopt, 3, QStringLiteral("Recusada.")}).detail), "Falha de rede: Recusada.");
    EXPECT_EQ(bandText(signedOutDriveRow().value), "login");
}

}
