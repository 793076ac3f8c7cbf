#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <string>

// The command-line tools of bench/ print texts that servers chose (names of
// files, error messages, whole error bodies): a tab or line break would break
// their columns and a control character could drive the terminal, so every such
// text is written escaped, on every line a tool prints, its error lines too.
// Escaped are C0 controls and DEL ("\x1b"), C1 controls, U+0080 to U+009F,
// which some terminals obey as well ("\u009b"), and the bidirectional controls
// ("\u202e"), which reorder what follows them: "rtl<U+202E>gpj.exe" would read
// "rtlexe.jpg".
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

// The Unicode bidirectional controls (Bidi_Control): the Arabic letter mark, the
// left-to-right and right-to-left marks, the embeddings and overrides U+202A to
// U+202E, and the isolates U+2066 to U+2069.
inline bool isBidirectionalControl(char16_t unit)
{
    return unit == 0x061c || unit == 0x200e || unit == 0x200f || (unit >= 0x202a && unit <= 0x202e)
        || (unit >= 0x2066 && unit <= 0x2069);
}

inline void appendEscapedField(std::string &out, const QString &text)
{
    // Printable ASCII, most of what a listing prints, is narrowed straight into
    // `out`; from the first other character on, each is looked at, and each run
    // of characters past ASCII that need no escaping is converted to UTF-8 at once
    // (a surrogate pair is never split: its halves are in the same run).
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
    const auto needsLooking = [](char16_t unit) { return unit < 0xa0 || isBidirectionalControl(unit); };
    for (qsizetype i = plain; i < view.size();) {
        const char16_t unit = view[i].unicode();
        if (unit < 0x80) {
            appendEscapedByte(out, char(unit));
            ++i;
        } else if (needsLooking(unit)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(unit));
            out += escaped;
            ++i;
        } else {
            qsizetype end = i + 1;
            while (end < view.size() && !needsLooking(view[end].unicode()))
                ++end;
            const QByteArray utf8 = view.sliced(i, end - i).toUtf8();
            out.append(utf8.constData(), std::size_t(utf8.size()));
            i = end;
        }
    }
}

inline std::string escapedField(const QString &text)
{
    std::string out;
    appendEscapedField(out, text);
    return out;
}
