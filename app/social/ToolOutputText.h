#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// How the media tools' output is read as text: strictly as UTF-8 (output in any
// other encoding counts as no output at all), with only spaces and tabs trimmed
// from the ends of a line, as the tools' version and update lines are matched.
namespace ToolOutputText {

std::optional<QString> strictUtf8(const QByteArray &bytes);

QString trimmedOfSpacesAndTabs(const QString &line);

}
