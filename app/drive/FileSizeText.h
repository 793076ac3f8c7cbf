#pragma once

#include <QString>

// A byte count as file sizes are shown to the user: decimal units (1 KB = 1000
// bytes), Brazilian Portuguese digits and words, bytes and KB without decimals, MB
// with one, GB and larger with two, trailing zeros dropped: "Zero KB", "1 byte",
// "999 bytes", "2 KB", "1,5 MB", "1,23 GB". A value that would round to 1000 of a
// unit is shown in the next one ("1 MB", never "1000 KB"). The rule is
// ByteCountText's, with every unit up to exabytes.
namespace FileSizeText {

QString format(qint64 bytes);

}
