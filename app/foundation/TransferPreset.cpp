/*
 * Answers what a preset means from one constant table: its texts, transfer numbers and queue
 * settings all come through rowOf. Stored text goes the other way through fromRawValue, with the
 * fast preset as the fallback, and apply writes a choice to the user defaults.
 */
#include "foundation/TransferPreset.h"

#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"

namespace TransferPresets {
namespace {

// 64-bit, so the chunk sizes are too: 8 * mib is 8388608 bytes.
constexpr qint64 mib = 1024 * 1024;

// The rows fill these fields by position, so reordering the members of Machinery or QueueSettings
// would silently swap numbers. In the first row {4, 2, 8 * mib} is 4 connections, 2 segments and 8
// MiB chunks.
struct Row {
    TransferPreset preset;
    const char16_t *rawValue;
    const char16_t *description;
    Machinery machinery;
    QueueSettings queues;
};

// One row per preset: every number a preset decides lives here and nowhere else.
constexpr Row rows[] = {
    {TransferPreset::safe, u"Seguro", u"Menos conexões, menos chance de erro em rede instável", {4, 2, 8 * mib},
     {2, 2, 5, 5}},
    {TransferPreset::fast, u"Rápido", u"Equilíbrio para a maioria dos usuários", {12, 4, 16 * mib}, {4, 4, 3, 3}},
    {TransferPreset::maxSpeed, u"Máxima velocidade", u"Mais conexões para redes e SSDs rápidos", {24, 8, 32 * mib},
     {8, 5, 3, 3}},
    {TransferPreset::slowDisk, u"HD externo/lento", u"Reduz escrita paralela para HD externo ou disco lento",
     {2, 1, 8 * mib}, {2, 1, 5, 5}},
};

const Row &rowOf(TransferPreset preset)
{
    for (const Row &row : rows) {
        if (row.preset == preset)
            return row;
    }
    // Reached just for a value outside the enumeration; index 1 must stay the fast row.
    return rows[1];
}

}

QString rawValue(TransferPreset preset)
{
    return QString::fromUtf16(rowOf(preset).rawValue);
}

QString description(TransferPreset preset)
{
    return QString::fromUtf16(rowOf(preset).description);
}

std::optional<TransferPreset> fromRawValue(const QString &text)
{
    // The raw values are written in composed form, so composing the text makes a
    // decomposed accent the same text.
    const QString composed = text.normalized(QString::NormalizationForm_C);
    for (const Row &row : rows) {
        if (composed == QString::fromUtf16(row.rawValue))
            return row.preset;
    }
    return std::nullopt;
}

TransferPreset fromStoredText(const std::optional<QString> &stored)
{
    // The inner fallback covers an absent text, the outer one a text that matches no row.
    return fromRawValue(stored.value_or(rawValue(TransferPreset::fast))).value_or(TransferPreset::fast);
}

TransferPreset read(const UserDefaults &defaults)
{
    return fromStoredText(defaults.string(SettingKeys::transferPreset));
}

Machinery machinery(TransferPreset preset)
{
    return rowOf(preset).machinery;
}

QueueSettings queueSettings(TransferPreset preset)
{
    return rowOf(preset).queues;
}

// Overwrites queue values the user adjusted by hand: the safe preset writes 2, 2, 5 and 5. The
// machinery numbers aren't stored; they follow from the preset's name.
void apply(TransferPreset preset, UserDefaults &defaults)
{
    const QueueSettings queues = queueSettings(preset);
    defaults.setString(SettingKeys::transferPreset, rawValue(preset));
    defaults.setInteger(SettingKeys::maxConcurrent, queues.maxConcurrent);
    defaults.setInteger(SettingKeys::maxConcurrentUploads, queues.maxConcurrentUploads);
    defaults.setInteger(SettingKeys::maxDownloadRetries, queues.maxDownloadRetries);
    defaults.setInteger(SettingKeys::maxUploadRetries, queues.maxUploadRetries);
}

}
