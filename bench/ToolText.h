#pragma once

#include <QString>

#include <cstdio>
#include <string>

// The command-line tools of bench/ print texts that servers chose (names of
// files): a tab or line break would break their columns and a control character
// could drive the terminal, so every such text is written escaped.
inline void appendEscapedField(std::string &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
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
}

inline std::string escapedField(const QString &text)
{
    std::string out;
    appendEscapedField(out, text);
    return out;
}
