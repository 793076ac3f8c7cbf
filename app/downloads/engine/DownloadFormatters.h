#pragma once

#include <QString>

#include <cstdint>

// The size, speed and remaining-time texts of transfers, as the task rows and the
// transfers panel show them. Byte counts use decimal units (1 KB = 1000 bytes) and
// the Brazilian decimal comma: kilobytes without decimals, megabytes with one and
// larger units with two, trailing zeros dropped ("1,5 MB", "2 GB", "Zero KB").
// Pure functions; any thread.
namespace DownloadFormatters {

// Every unit up to exabytes: the error texts and `speedText`.
QString byteCount(std::int64_t bytes);
// Units up to terabytes only: sizes and progress of download tasks.
QString sizeText(std::int64_t bytes);
// The speed as "<bytes>/s".
QString speedText(std::int64_t bytesPerSecond);
// At most two of hours, minutes and seconds, abbreviated ("1h 5min", "4min 2s",
// "45s"). Empty outside (0, 86400) seconds, where the panel shows no estimate.
QString etaText(double seconds);

}
