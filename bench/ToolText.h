#pragma once

#include <QString>

#include <cstdio>
#include <string>

// The command-line tools of bench/ print texts that servers chose (names of
// files): a tab or line break would break their columns and a control character
// could drive the terminal, so every such text is written escaped.
inline void appendEscapedByte(std::string &out, char c)
{
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\')
        out += "\\\\";
    else if (c == '\t')
        out += "\\t";
    else if (c == '\n')
        out += "\\n";
    else if (c == '\r')
        out += "\\r";
    else if (byte < 0x20 || byte == 0x7f) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
        out += escaped;
    } else
        out += c;
}

inline void appendEscapedField(std::string &out, const QString &text)
{
    // ASCII, most of what a listing prints, goes straight from the text; from the
    // first other character on, the rest is converted to UTF-8 (whose bytes past
    // ASCII never need escaping).
    const QStringView view(text);
    for (qsizetype i = 0; i < view.size(); ++i) {
        const char16_t unit = view[i].unicode();
        if (unit >= 0x80) {
            for (const char c : view.sliced(i).toUtf8())
                appendEscapedByte(out, c);
            return;
        }
        appendEscapedByte(out, char(unit));
    }
}

inline std::string escapedField(const QString &text)
{
    std::string out;
    appendEscapedField(out, text);
    return out;
}
