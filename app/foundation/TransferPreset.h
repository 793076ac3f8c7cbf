#pragma once

#include <QString>

#include <array>
#include <optional>

class UserDefaults;

// The four named transfer presets and everything each one decides: the numbers
// the download engine and the upload protocols read every time they need them,
// and the queue sizes and attempt counts written with it when the user applies
// one. Every reader goes through read(), so an absent or unrecognised stored text
// means `fast` everywhere, and only apply() writes `kovi.transferPreset`.
// Pure values; any thread.
enum class TransferPreset { safe, fast, maxSpeed, slowDisk };

namespace TransferPresets {

// In the order the settings list shows them.
inline constexpr std::array<TransferPreset, 4> all{TransferPreset::safe, TransferPreset::fast,
                                                   TransferPreset::maxSpeed, TransferPreset::slowDisk};

// "Seguro", "Rápido", "Máxima velocidade", "HD externo/lento": stored and shown.
QString rawValue(TransferPreset preset);
// The line under the name in the settings list.
QString description(TransferPreset preset);

// The preset whose raw value is the same text (canonically equivalent forms are
// equal; letter case and accents must match), else nothing.
std::optional<TransferPreset> fromRawValue(const QString &text);
// The reading rule: nothing stored reads as "Rápido", any other text as `fast`.
TransferPreset fromStoredText(const std::optional<QString> &stored);
// The preset in force, from `kovi.transferPreset` (a value of another type counts
// as unrecognised text).
TransferPreset read(const UserDefaults &defaults);

// What the preset sets for the transfer machinery.
struct Machinery {
    qint64 connectionCap;   // the download engine's global connection limit
    qint64 segmentsPerFile; // byte ranges of one file fetched side by side
    qint64 uploadChunkBase; // bytes per resumable-upload chunk, before the budget cap
};
Machinery machinery(TransferPreset preset);

// The ordinary settings written with the preset; the steppers change them later
// without touching the preset.
struct QueueSettings {
    qint64 maxConcurrent;
    qint64 maxConcurrentUploads;
    qint64 maxDownloadRetries;
    qint64 maxUploadRetries;
    bool operator==(const QueueSettings &) const = default;
};
QueueSettings queueSettings(TransferPreset preset);

// Writes, one key after the other, `kovi.transferPreset`, `kovi.maxConcurrent`,
// `kovi.maxConcurrentUploads`, `kovi.maxDownloadRetries` and `kovi.maxUploadRetries`.
// The upload values are written even while uploads are not offered, so they are
// in place when they are.
void apply(TransferPreset preset, UserDefaults &defaults);

}
