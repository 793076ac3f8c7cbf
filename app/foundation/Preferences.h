#pragma once

#include "foundation/UserDefaults.h"

#include <QString>

// Typed reads of the `kovi.*` settings that apply the table of SettingKeys:
// an absent value, or one of another type, reads as the setting's default;
// numbers outside the range are brought into it; text outside a fixed
// vocabulary reads as the default. Nothing here writes: a stored value stays
// as it was written, as the settings window shows it.
namespace Preferences {

bool boolean(const QString &key, const UserDefaults &defaults = UserDefaults::shared());

// Below the minimum: the default; above the maximum: the maximum.
qint64 integer(const QString &key, const UserDefaults &defaults = UserDefaults::shared());

// For the readers that honour any larger stored value (the attempt counts of
// the download and upload queues): below the minimum the default, else as stored.
qint64 integerWithoutUpperBound(const QString &key, const UserDefaults &defaults = UserDefaults::shared());

double real(const QString &key, const UserDefaults &defaults = UserDefaults::shared());

QString text(const QString &key, const UserDefaults &defaults = UserDefaults::shared());

// Whether Claude may control the application (`kovi.claude.controlEnabled`),
// read as kovi-mcp reads it (common/ControlSwitch.h): the two programs must agree
// on whether the control socket is there.
bool claudeControlEnabled(const UserDefaults &defaults = UserDefaults::shared());

}
