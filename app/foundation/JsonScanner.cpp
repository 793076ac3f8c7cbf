/*
 * Walks JSON text forward with a single cursor and hands out values as the caller asks, without
 * building a document. A caller asks peek what comes next, then calls a fitting reader; containers
 * are walked with one enter call and then a next call after each item. Readers leave the cursor
 * just behind what they consumed, so calls must follow the order of the text. Bad text ends in
 * refuse, which throws, so no reader returns a partial result. Strings without escapes are views
 * of the input, while those with escapes share one buffer that the next such string overwrites.
 */
#include "foundation/JsonScanner.h"

#include "foundation/RecordJson.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace {

// Compares the range directly: std::isdigit is undefined for negative values, which UTF-8 bytes
// have where char is signed.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether `text` reads as a finite double, the way the document path reads a
// number (strtod in the C locale): a number too large for a double is refused there.
bool isFiniteNumber(const char *begin, const char *end)
{
    // Made once and kept for the life of the process. strtod takes the decimal separator from the
    // locale, so under one that uses a comma "1.5" would be read as 1.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    // strtod_l needs a terminating NUL, which a range inside the reply does not have.
    const std::string text(begin, end);
    // An overflow comes back as infinity, so "1e400" fails here, while "1e-400" merely underflows
    // and passes.
    return std::isfinite(strtod_l(text.c_str(), nullptr, cLocale));
}

}

// Keeps only pointers, so the text must outlive the scanner and the views it gives out.
JsonScanner::JsonScanner(const char *begin, const char *end) : m_at(begin), m_end(end)
{
    // A byte-order mark is allowed before the text, and only there.
    if (m_at != m_end && static_cast<unsigned char>(*m_at) == 0xEF) {
        // No JSON value starts with 0xEF, so anything but a whole mark is an error. The length is
        // tested first to keep the two lookups inside the text.
        if (m_end - m_at < 3 || static_cast<unsigned char>(m_at[1]) != 0xBB
            || static_cast<unsigned char>(m_at[2]) != 0xBF)
            refuse("the reply is not valid JSON");
        m_at += 3;
    }
}

// Never returns, which is why peek and the escape switch can end in it without giving a value.
void JsonScanner::refuse(const char *reason)
{
    throw RecordJson::DecodeError(reason);
}

// These four characters are all that JSON allows between tokens; std::isspace would also take form
// feeds and vertical tabs.
void JsonScanner::skipWhitespace()
{
    while (m_at != m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
        ++m_at;
}

void JsonScanner::expect(char c)
{
    skipWhitespace();
    if (m_at == m_end || *m_at != c)
        refuse("the reply is not valid JSON");
    ++m_at;
}

// Judges by the first character alone and consumes only whitespace. A word like "trap" is still a
// boolean here and is refused once boolean() compares the whole literal.
JsonScanner::Kind JsonScanner::peek(int depth)
{
    skipWhitespace();
    if (m_at == m_end)
        refuse("the reply is not valid JSON");
    // The outermost value has depth 0, so a value inside 64 containers is still allowed and one
    // inside 65 is refused.
    if (depth > maxDepth)
        refuse("the reply nests too deep");
    switch (*m_at) {
    case '{': return Kind::object;
    case '[': return Kind::array;
    case '"': return Kind::string;
    case 't':
    case 'f': return Kind::boolean;
    case 'n': return Kind::null;
    case '-': return Kind::number;
    default:
        if (isDigit(*m_at))
            return Kind::number;
        refuse("the reply is not valid JSON");
    }
}

bool JsonScanner::enterObject()
{
    return enter('{', '}');
}

bool JsonScanner::nextMember()
{
    return next('}');
}

// The view stays valid across the ":" because expect moves the cursor but never touches the
// unescape buffer.
std::string_view JsonScanner::key()
{
    skipWhitespace();
    if (m_at == m_end || *m_at != '"')
        refuse("the reply is not valid JSON");
    const Text text = scanString();
    expect(':');
    return text.utf8;
}

bool JsonScanner::enterArray()
{
    return enter('[', ']');
}

bool JsonScanner::nextElement()
{
    return next(']');
}

// False means the closing bracket is already consumed, so the caller must not call next for this
// container: "[]" is finished here, while "[1]" leaves the cursor at the 1.
bool JsonScanner::enter(char open, char close)
{
    expect(open);
    skipWhitespace();
    if (m_at != m_end && *m_at == close) {
        ++m_at;
        return false;
    }
    return true;
}

// Looks no further than the comma. For "[1,]" this returns true, and the following peek refuses
// the "]"; after a trailing comma in an object, key() refuses the "}".
bool JsonScanner::next(char close)
{
    skipWhitespace();
    if (m_at != m_end && *m_at == ',') {
        ++m_at;
        return true;
    }
    expect(close);
    return false;
}

// ASCII bytes mean the same in Latin-1, which spares the UTF-8 decoding. The result is a copy and
// may outlive the scanner.
QString JsonScanner::Text::toString() const
{
    const auto size = qsizetype(utf8.size());
    return ascii ? QString::fromLatin1(utf8.data(), size) : QString::fromUtf8(utf8.data(), size);
}

QString JsonScanner::string()
{
    return text().toString();
}

JsonScanner::Text JsonScanner::text()
{
    skipWhitespace();
    if (m_at == m_end || *m_at != '"')
        refuse("the reply is not valid JSON");
    return scanString();
}

// Whatever does not start with "t" is compared with "false", so a value of another kind, or the
// end of the text, is refused by literal.
bool JsonScanner::boolean()
{
    skipWhitespace();
    if (m_at != m_end && *m_at == 't') {
        literal("true");
        return true;
    }
    literal("false");
    return false;
}

void JsonScanner::null()
{
    skipWhitespace();
    literal("null");
}

// Compares just the word itself. In "[truex]" the "x" is left for the next call, which finds
// neither a comma nor a bracket. The length test keeps memcmp inside the text.
void JsonScanner::literal(std::string_view word)
{
    if (std::size_t(m_end - m_at) < word.size() || std::memcmp(m_at, word.data(), word.size()) != 0)
        refuse("the reply is not valid JSON");
    m_at += word.size();
}

// Recurses once per container level. The peek at the top throws before a level beyond maxDepth is
// entered, which bounds the stack.
void JsonScanner::skipValue(int depth)
{
    switch (peek(depth)) {
    case Kind::object:
        if (enterObject()) {
            do {
                // The key's text is dropped, but reading it still checks its string and its colon.
                key();
                skipValue(depth + 1);
            } while (nextMember());
        }
        return;
    case Kind::array:
        if (enterArray()) {
            do
                skipValue(depth + 1);
            while (nextElement());
        }
        return;
    case Kind::string:
        scanString();
        return;
    // peek has already skipped the whitespace, and scanNumber relies on standing at the first
    // character.
    case Kind::number:
        scanNumber();
        return;
    case Kind::boolean:
        boolean();
        return;
    case Kind::null:
        null();
        return;
    }
}

// Belongs after the outermost value: without it "[] x" would pass, as no other call looks at what
// follows.
void JsonScanner::expectEnd()
{
    skipWhitespace();
    // The document path's lexer takes a NUL byte between tokens for the end of the
    // text, and reads nothing after it.
    if (m_at != m_end && *m_at != '\0')
        refuse("the reply is not valid JSON");
}

JsonScanner::Text JsonScanner::scanString()
{
    // At the opening quote. Plain ASCII is the common case and is only looked at once.
    const char *start = ++m_at;
    bool ascii = true;
    for (;;) {
        if (m_at == m_end)
            refuse("the reply is not valid JSON");
        const auto c = static_cast<unsigned char>(*m_at);
        if (c == '"') {
            // Taken before the cursor passes the closing quote, so the view holds the content
            // without its quotes.
            const Text text{std::string_view(start, std::size_t(m_at - start)), ascii};
            ++m_at;
            return text;
        }
        // An escape means the content differs from the input bytes, so the rest is built in the
        // buffer. The ASCII finding so far goes along.
        if (c == '\\')
            return unescapeFrom(start, ascii);
        if (c < 0x20)
            refuse("the reply is not valid JSON"); // control characters must be escaped
        if (c < 0x80) {
            ++m_at;
        } else {
            ascii = false;
            m_at = skipUtf8Sequence(m_at);
        }
    }
}

// Finishes a string whose first escape is at the cursor. The text before it, from `start`, has
// been checked already and is copied as it stands.
JsonScanner::Text JsonScanner::unescapeFrom(const char *start, bool ascii)
{
    m_unescaped.assign(start, m_at);
    // Writes a code point as UTF-8, six bits to each continuation byte. U+00E9 gives 0xC0 | 3 and
    // 0x80 | 0x29, the bytes C3 A9; U+20AC takes the three-byte branch and gives E2 82 AC.
    const auto append = [this](unsigned codePoint) {
        if (codePoint < 0x80) {
            m_unescaped += char(codePoint);
        } else if (codePoint < 0x800) {
            m_unescaped += char(0xC0 | (codePoint >> 6));
            m_unescaped += char(0x80 | (codePoint & 0x3F));
        } else if (codePoint < 0x10000) {
            m_unescaped += char(0xE0 | (codePoint >> 12));
            m_unescaped += char(0x80 | ((codePoint >> 6) & 0x3F));
            m_unescaped += char(0x80 | (codePoint & 0x3F));
        } else {
            m_unescaped += char(0xF0 | (codePoint >> 18));
            m_unescaped += char(0x80 | ((codePoint >> 12) & 0x3F));
            m_unescaped += char(0x80 | ((codePoint >> 6) & 0x3F));
            m_unescaped += char(0x80 | (codePoint & 0x3F));
        }
    };
    for (;;) {
        if (m_at == m_end)
            refuse("the reply is not valid JSON");
        const auto c = static_cast<unsigned char>(*m_at);
        if (c == '"') {
            ++m_at;
            return {m_unescaped, ascii};
        }
        if (c < 0x20)
            refuse("the reply is not valid JSON");
        if (c >= 0x80) {
            // Copied as a whole, so that continuation bytes are not examined again as characters
            // of their own.
            const char *next = skipUtf8Sequence(m_at);
            m_unescaped.append(m_at, next);
            m_at = next;
            ascii = false;
            continue;
        }
        if (c != '\\') {
            m_unescaped += char(c);
            ++m_at;
            continue;
        }
        // Steps over the backslash; a text that ends right behind it has no escape to read.
        if (++m_at == m_end)
            refuse("the reply is not valid JSON");
        const char escaped = *m_at++;
        switch (escaped) {
        case '"': m_unescaped += '"'; break;
        case '\\': m_unescaped += '\\'; break;
        case '/': m_unescaped += '/'; break;
        case 'b': m_unescaped += '\b'; break;
        case 'f': m_unescaped += '\f'; break;
        case 'n': m_unescaped += '\n'; break;
        case 'r': m_unescaped += '\r'; break;
        case 't': m_unescaped += '\t'; break;
        case 'u': {
            unsigned codePoint = hexQuad();
            if (codePoint >= 0xDC00 && codePoint <= 0xDFFF)
                refuse("the reply is not valid JSON"); // a low surrogate alone
            if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
                // Only a pair of escapes makes a code point beyond the first plane.
                if (m_end - m_at < 2 || m_at[0] != '\\' || m_at[1] != 'u')
                    refuse("the reply is not valid JSON");
                m_at += 2;
                const unsigned low = hexQuad();
                if (low < 0xDC00 || low > 0xDFFF)
                    refuse("the reply is not valid JSON");
                codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
            }
            if (codePoint >= 0x80)
                ascii = false;
            append(codePoint);
            break;
        }
        default:
            refuse("the reply is not valid JSON");
        }
    }
}

// Expects the cursor just behind the "u" and consumes exactly four digits of either case.
unsigned JsonScanner::hexQuad()
{
    if (m_end - m_at < 4)
        refuse("the reply is not valid JSON");
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = *m_at++;
        unsigned digit = 0;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            refuse("the reply is not valid JSON");
        // Shifts one hex digit in at a time: "00e9" goes through 0, 0, 0xE and 0xE9.
        value = value << 4 | digit;
    }
    return value;
}

// One multi-byte UTF-8 sequence starting at `at`, as the Unicode standard's table
// of well-formed sequences allows it: no overlong forms, no surrogates, nothing
// beyond U+10FFFF. Returns where the next character starts.
const char *JsonScanner::skipUtf8Sequence(const char *at) const
{
    const auto byte = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(at[i]); };
    const auto within = [&](std::ptrdiff_t i, unsigned low, unsigned high) {
        // The end is tested before the byte is read, so a sequence cut off by the end of the text
        // is refused without reading past it.
        return at + i < m_end && byte(i) >= low && byte(i) <= high;
    };
    const unsigned lead = byte(0);
    // Stays false for bytes that cannot lead a sequence: 0x80 to 0xC1 and 0xF5 to 0xFF.
    bool wellFormed = false;
    int length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        wellFormed = within(1, 0x80, 0xBF);
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After 0xE0 a second byte below 0xA0 would be an overlong form; after 0xED one above 0x9F
        // would be a surrogate.
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = lead == 0xED ? 0x9F : 0xBF;
        wellFormed = within(1, low, high) && within(2, 0x80, 0xBF);
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After 0xF0 a second byte below 0x90 would encode less than U+10000; after 0xF4 one above
        // 0x8F would pass U+10FFFF.
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
        wellFormed = within(1, low, high) && within(2, 0x80, 0xBF) && within(3, 0x80, 0xBF);
    }
    if (!wellFormed)
        refuse("the reply is not valid JSON");
    return at + length;
}

// Checks the number without handing out its value. The cursor must be at "-" or a digit, since the
// first character is read without an end test.
void JsonScanner::scanNumber()
{
    const char *start = m_at;
    if (*m_at == '-')
        ++m_at;
    if (m_at == m_end || !isDigit(*m_at))
        refuse("the reply is not valid JSON");
    // A leading zero stands alone; what follows it is the next token's problem.
    if (*m_at++ != '0') {
        while (m_at != m_end && isDigit(*m_at))
            ++m_at;
    }
    if (m_at != m_end && *m_at == '.') {
        ++m_at;
        // A point needs a digit behind it, so "1." is refused, as is "1e+" further down.
        if (m_at == m_end || !isDigit(*m_at))
            refuse("the reply is not valid JSON");
        while (m_at != m_end && isDigit(*m_at))
            ++m_at;
    }
    bool exponent = false;
    if (m_at != m_end && (*m_at == 'e' || *m_at == 'E')) {
        exponent = true;
        ++m_at;
        if (m_at != m_end && (*m_at == '+' || *m_at == '-'))
            ++m_at;
        if (m_at == m_end || !isDigit(*m_at))
            refuse("the reply is not valid JSON");
        while (m_at != m_end && isDigit(*m_at))
            ++m_at;
    }
    // Without an exponent, fewer than 300 characters stay far below a double's
    // largest value; only longer ones, or exponents, can overflow.
    if ((exponent || m_at - start >= 300) && !isFiniteNumber(start, m_at))
        refuse("the reply holds a number too large");
}
