#pragma once

#include <QString>

#include <optional>
#include <variant>

// Every media link passes this check before it reaches yt-dlp: the pasted or
// requested text becomes one normalised absolute http(s) address, or is refused
// with a reason the user can act on. A text that begins with "-" is refused, so
// it can never be read as an option. Pure apart from the breadcrumb of
// validate(); any thread.
struct MediaURLRejection {
    enum class Reason { empty, looksLikeFlag, unsupportedScheme, missingHost, malformed };

    Reason reason = Reason::empty;
    std::optional<QString> host; // lower-cased; only unsupportedScheme and malformed carry one

    // "empty", "looksLikeFlag", ... as the breadcrumb names the reason.
    QString logWord() const;

    friend bool operator==(const MediaURLRejection &, const MediaURLRejection &) = default;
};

namespace MediaUrlValidation {

// The normalised address, or why the text is refused.
std::variant<QString, MediaURLRejection> parse(const QString &text);

// The normalised address, or nothing after leaving the breadcrumb
// "Media URL rejected: reason=<word> host=<host|none>" (redacted, level info,
// category "social-download").
std::optional<QString> validate(const QString &text);

// A host name guessed from a text that did not parse: at most 80 characters,
// lower-cased.
std::optional<QString> hostGuess(const QString &text);

// The user's message for a refusal.
QString rejectionMessage(const MediaURLRejection &rejection);

// The failure text of a link that validate() refused: the message of parse()'s
// reason, or "URL inválida ou não suportada." when parse() accepts it after all.
QString refusalMessage(const QString &text);

}
