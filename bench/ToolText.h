#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <string>

// The command-line tools of bench/ print texts that servers chose (names of
// files, error messages, whole error bodies): a tab or line break would break
// their columns and a control character could drive the terminal, so every such
// text is written escaped, on every line a tool prints, its error lines too.
// Escaped are C0 controls and DEL ("\x1b") and C1 controls, U+0080 to U+009F,
// which some terminals obey as well ("\u009b").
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
    // Printable ASCII, most of what a listing prints, is narrowed straight into
    // `out`; from the first other character on, each is looked at, and the rest is
    // converted to UTF-8 once a character past ASCII comes (its bytes past ASCII
    // never need escaping).
    const QStringView view(text);
    qsizetype plain = 0;
    while (plain < view.size()) {
        const char16_t unit = view[plain].unicode();
        if (unit < 0x20 || unit >= 0x7f || unit == '\\')
            break;
        ++plain;
    }
    const std::size_t start = out.size();
    out.resize(start + std::size_t(plain));
    for (qsizetype i = 0; i < plain; ++i)
        out[start + std::size_t(i)] = char(view[i].unicode());
    for (qsizetype i = plain; i < view.size(); ++i) {
        const char16_t unit = view[i].unicode();
        if (unit >= 0x80) {
            const QByteArray utf8 = view.sliced(i).toUtf8();
            for (qsizetype b = 0; b < utf8.size(); ++b) {
                const auto byte = static_cast<unsigned char>(utf8[b]);
                const auto next = b + 1 < utf8.size() ? static_cast<unsigned char>(utf8[b + 1]) : 0;
                // A C1 control is 0xC2 and 0x80..0x9F in UTF-8: no other
                // character's bytes hold that pair.
                if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", next);
                    out += escaped;
                    ++b;
                    continue;
                }
                appendEscapedByte(out, utf8[b]);
            }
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
