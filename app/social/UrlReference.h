#pragma once

#include <QString>

#include <optional>

// A URL reference split as RFC 3986 describes (its Appendix B), with each part
// checked against the characters the RFC allows in it, percent escapes
// included. Lenient URL parsers repair what they read (drop blanks, decode
// escapes, guess a scheme); the media-link check must see a text exactly as
// written, so it splits with this instead. Pure; any thread.
struct UrlReference {
    std::optional<QString> scheme;    // without ":"; a valid scheme when present
    std::optional<QString> authority; // after "//", possibly empty
    std::optional<QString> userInfo;
    std::optional<QString> host;      // as written (escapes kept); present with an authority
    std::optional<QString> port;      // digits, possibly empty
    QString path;
    std::optional<QString> query;
    std::optional<QString> fragment;

    // Nothing when any part holds a character its place does not allow, or a
    // "%" not followed by two hexadecimal digits.
    static std::optional<UrlReference> parse(const QString &text);

    // The host with its percent escapes decoded, as a URL's host reads.
    std::optional<QString> decodedHost() const;
};
