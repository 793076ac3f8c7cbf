#pragma once

#include <QString>

// A byte count as the file managers of the desktop write it, in Brazilian
// Portuguese: decimal units (1 KB = 1000 bytes) from bytes to terabytes, a decimal
// comma, no trailing zeros ("512 bytes", "1 byte", "34 KB", "1,5 MB", "4,29 GB").
namespace ByteCountText {

QString fileStyle(qint64 bytes);
// The same with kilobytes, megabytes and gigabytes only: a few hundred bytes are
// "0 KB" or "1 KB", and terabytes are counted in gigabytes ("1.500 GB" style).
QString kilobytesToGigabytes(qint64 bytes);

}
