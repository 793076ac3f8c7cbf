#include "JsonText.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace JsonText {
namespace {

// Whether `literal` is exactly one number of the JSON grammar:
// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view literal)
{
    size_t index = 0;
    auto digits = [&] {
        const size_t start = index;
        while (index < literal.size() && std::isdigit(static_cast<unsigned char>(literal[index])))
            ++index;
        return index - start;
    };
    if (index < literal.size() && literal[index] == '-')
        ++index;
    if (index < literal.size() && literal[index] == '0')
        ++index;
    else if (digits() == 0)
        return false;
    if (index < literal.size() && literal[index] == '.') {
        ++index;
        if (digits() == 0)
            return false;
    }
    if (index < literal.size() && (literal[index] == 'e' || literal[index] == 'E')) {
        ++index;
        if (index < literal.size() && (literal[index] == '+' || literal[index] == '-'))
            ++index;
        if (digits() == 0)
            return false;
    }
    return index == literal.size();
}

// Rewrites number literals too large for a double as the largest finite one, so
// a value like 1e400 is clamped like any other large number instead of making
// the whole message unreadable (and its request unanswerable by id). Only a run
// that the grammar reads as one number is rewritten: "1e400e5" or "1e400-7" is
// not a number and stays as it is, for the parser to refuse.
std::string withFiniteNumbers(const std::string &text)
{
    std::string result;
    result.reserve(text.size());
    bool inString = false;
    for (size_t index = 0; index < text.size();) {
        const char character = text[index];
        if (inString) {
            result += character;
            if (character == '\\' && index + 1 < text.size()) {
                result += text[index + 1];
                index += 2;
                continue;
            }
            inString = character != '"';
            ++index;
            continue;
        }
        if (character == '"') {
            inString = true;
            result += character;
            ++index;
            continue;
        }
        if (character == '-' || std::isdigit(static_cast<unsigned char>(character))) {
            size_t end = index + 1;
            while (end < text.size()
                   && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.' || text[end] == 'e'
                       || text[end] == 'E' || text[end] == '+' || text[end] == '-'))
                ++end;
            const std::string literal = text.substr(index, end - index);
            const double value = isJsonNumber(literal) ? std::strtod(literal.c_str(), nullptr) : 0;
            if (std::isinf(value))
                result += value > 0 ? "1.7976931348623157e308" : "-1.7976931348623157e308";
            else
                result += literal;
            index = end;
            continue;
        }
        result += character;
        ++index;
    }
    return result;
}

// Whether arrays and objects nest deeper than `limit` (brackets inside texts
// do not count).
bool nestsDeeperThan(const std::string &text, size_t limit)
{
    size_t depth = 0;
    bool inString = false;
    for (size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        if (inString) {
            if (character == '\\')
                ++index;
            else if (character == '"')
                inString = false;
        } else if (character == '"') {
            inString = true;
        } else if (character == '[' || character == '{') {
            if (++depth > limit)
                return true;
        } else if ((character == ']' || character == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

} // namespace

nlohmann::json parse(const std::string &text)
{
    // The parser takes a NUL byte for the end of its input and would answer
    // the part before it as if it were the whole text. No JSON text holds a
    // raw NUL (inside a string it must be escaped), so such text is refused.
    if (text.find('\0') != std::string::npos)
        return nlohmann::json(nlohmann::json::value_t::discarded);
    // Copying or writing a value walks it recursively: a message nested
    // thousands deep would exhaust the stack, so it is not read at all.
    if (nestsDeeperThan(text, deepestNesting))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded())
        value = nlohmann::json::parse(withFiniteNumbers(text), nullptr, false);
    return value;
}

nlohmann::json parseFile(const std::string &path)
{
    const nlohmann::json unreadable(nlohmann::json::value_t::discarded);
    // Only a regular file is read: a pipe or device put in its place must not
    // block the server.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return unreadable;
    struct stat info {};
    std::string content;
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) {
        char buffer[65536];
        ssize_t count = 0;
        while ((count = ::read(descriptor, buffer, sizeof(buffer))) > 0)
            content.append(buffer, static_cast<size_t>(count));
    }
    ::close(descriptor);
    return content.empty() ? unreadable : parse(content);
}

} // namespace JsonText
