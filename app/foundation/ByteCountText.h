#pragma once

#include <QString>

// A byte count as the file managers of the desktop write it, in Brazilian
// Portuguese: decimal units (1 KB = 1000 bytes), a decimal comma, kilobytes without
// decimals, megabytes with one, larger units with two, trailing zeros dropped
// ("512 bytes", "1 byte", "34 KB", "1,5 MB", "4,29 GB"). Every byte count the
// window shows comes from here, so one size reads the same in every list: counts are
// rounded in integers, exact halves up ("1,05 MB" of 1,050,000 bytes is "1,1 MB"),
// and a count that would round to 1000 of a unit is written in the next one.
namespace ByteCountText {

// Bytes to terabytes: sizes, progress and speeds of transfers.
QString fileStyle(qint64 bytes);
// Bytes to exabytes: error texts, where a count may be anything.
QString everyUnit(qint64 bytes);
// Kilobytes, megabytes and gigabytes only: a few hundred bytes are "0 KB" or "1 KB",
// and terabytes are counted in gigabytes ("1500 GB").
QString kilobytesToGigabytes(qint64 bytes);
// Megabytes, gigabytes and terabytes only, thousands grouped ("30.000 TB"), a
// negative count as none ("0 MB"): the storage quota.
QString megabytesToTerabytes(qint64 bytes);

}
