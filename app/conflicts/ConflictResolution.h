#pragma once

#include <QString>

#include <array>
#include <optional>

// The answer to a name conflict. The raw value is the answer's identity and the
// only form ever stored (the setting `kovi.conflictResolution.default`); each
// screen that shows the answers has its own labels.
enum class ConflictResolution {
    ask,     // no decision yet: the user is asked
    replace, // write over the existing file
    ignore,  // skip this transfer and keep the existing file
    rename,  // keep the existing file and write under a free name
};

namespace ConflictResolutions {

// Every answer, in the order that pickers list them.
inline constexpr std::array<ConflictResolution, 4> all = {ConflictResolution::ask, ConflictResolution::replace,
                                                         ConflictResolution::ignore, ConflictResolution::rename};

QString rawValue(ConflictResolution resolution);

// Exactly the four raw values, letter case included; anything else is no answer.
std::optional<ConflictResolution> fromRawValue(const QString &text);

}
