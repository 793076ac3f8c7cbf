#pragma once

#include <QString>

// Orders version texts the way people read them: runs of digits compare as
// numbers ("3.10" after "3.9", "3.9.1" after "3.9"), everything else character
// by character. Returns <0, 0 or >0.
namespace VersionOrder {
int compare(const QString &a, const QString &b);
}
