#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Whether a text given to the program (its command-line argument, or a URI that
// another launch hands over) is a URL of the application's own scheme. Only
// those go on to the URL intake, which gives each its meaning; everything else
// stops here with a Portuguese message and has no other effect.
namespace OpenUrlArgument {

inline const QString scheme = QStringLiteral("kovidownloader");
// Longer texts are refused: nothing the scheme carries needs more.
inline constexpr qsizetype maxLength = 32 * 1024;

struct Checked {
    std::optional<QUrl> url;
    QString error; // set when url is absent
};

Checked check(const QString &text);

}
