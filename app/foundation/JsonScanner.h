#pragma once

#include <QString>

#include <string>
#include <string_view>

// A forward reader over JSON text, for decoders that build records straight from a
// reply instead of through a document: a listing page decoded this way costs a
// fraction of the document's time. It accepts exactly the text RecordJson::parseBounded
// accepts (the grammar, well-formed UTF-8, a byte-order mark at the very start,
// escapes that make whole code points, numbers a double holds, the same nesting
// limit) and throws RecordJson::DecodeError on anything else. The caller walks the
// structure; whatever it does not keep it hands to skipValue, which checks it all.
class JsonScanner
{
public:
    enum class Kind { object, array, string, number, boolean, null };

    // The nesting limit of RecordJson::parseBounded. A value is at depth d when d
    // containers enclose it; values deeper than this are refused.
    static constexpr int maxDepth = 64;

    JsonScanner(const char *begin, const char *end);

    // The kind of the value that comes next (whitespace skipped), checked to be
    // allowed at `depth`; throws when no value can start there.
    Kind peek(int depth);

    // An object at the cursor: consumes "{" and says whether a member follows
    // (consuming "}" when none does). After each member, nextMember consumes ","
    // (true) or "}" (false).
    bool enterObject();
    bool nextMember();
    // The key of the member at the cursor, with its ":". The view lives until the
    // next call on this scanner.
    std::string_view key();

    // The same for arrays: "[", then "," or "]" after each element.
    bool enterArray();
    bool nextElement();

    // A string's content: UTF-8 with escapes decoded (a view of the reply, or of the
    // scanner's own buffer when there were escapes), and whether it is plain ASCII.
    struct Text {
        std::string_view utf8;
        bool ascii;

        QString toString() const;
    };

    QString string();
    // The string at the cursor without making a QString of it, for a caller that may
    // already hold that text. The view lives until the next call on this scanner.
    Text text();
    bool boolean();
    void null();
    // Checks and passes over the value at the cursor, which sits at `depth`.
    void skipValue(int depth);

    // Only whitespace is left, up to the end or a NUL byte; throws otherwise.
    void expectEnd();

private:
    const char *m_at;
    const char *m_end;
    std::string m_unescaped; // a string with escapes, decoded

    bool enter(char open, char close);
    bool next(char close);
    Text scanString();
    Text unescapeFrom(const char *start, bool ascii);
    const char *skipUtf8Sequence(const char *at) const;
    unsigned hexQuad();
    void scanNumber();
    void literal(std::string_view word);
    void skipWhitespace();
    void expect(char c);
    [[noreturn]] static void refuse(const char *reason);
};
